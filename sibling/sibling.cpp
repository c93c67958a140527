// Stand-in for the library of the older consumer platform. It collects nothing; its
// answers show exactly which arguments reached it, so forwarding can be checked.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr int SIBLING_MARK = 9000;

int Length(const char* text) { return text ? static_cast<int>(std::strlen(text)) : -1; }

void Answer(char* output, unsigned size, const char* format, ...) {
  if (!output || size == 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(output, size, format, args);
  va_end(args);
  output[size - 1] = '\0';
}
}  // namespace

// Result: 9000 + 100 * (root length + 1) + (code length + 1); a null argument counts -1.
extern "C" int __stdcall CollectBoardInfo(const char* rootPath, const char* languageCode) {
  return SIBLING_MARK + 100 * (Length(rootPath) + 1) + (Length(languageCode) + 1);
}

extern "C" int __stdcall ReadInfoValue(unsigned instance, const char* valuePath, char* output, unsigned size) {
  Answer(output, size, "read %u %s %u", instance, valuePath ? valuePath : "(null)", size);
  return SIBLING_MARK + 1;
}

extern "C" int __stdcall DescribeInfoValue(unsigned instance, const char* valuePath, char* output, unsigned size,
                                           const char* languageCode) {
  Answer(output, size, "describe %u %s %u %s", instance, valuePath ? valuePath : "(null)", size,
         languageCode ? languageCode : "(null)");
  return SIBLING_MARK + 2;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
