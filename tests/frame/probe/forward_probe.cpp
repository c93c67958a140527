// Loads gfxinv.dll as a host program would, calls its three entry points and prints
// what they answered: one line per call. Exit code 10 when the library does not load.
#include <windows.h>

#include <cstdio>

using Collect = int(__stdcall*)(const char*, const char*);
using Read = int(__stdcall*)(unsigned, const char*, char*, unsigned);
using Describe = int(__stdcall*)(unsigned, const char*, char*, unsigned, const char*);

int main(int argc, char** argv) {
  const char* library = argc > 1 ? argv[1] : "gfxinv.dll";
  const char* root = argc > 2 ? argv[2] : "SOFTWARE\\GfxInvTests\\Probe";
  HMODULE module = LoadLibraryA(library);
  if (!module) {
    std::printf("load failed %lu\n", GetLastError());
    return 10;
  }
  auto collect = reinterpret_cast<Collect>(GetProcAddress(module, "CollectBoardInfo"));
  auto read = reinterpret_cast<Read>(GetProcAddress(module, "ReadInfoValue"));
  auto describe = reinterpret_cast<Describe>(GetProcAddress(module, "DescribeInfoValue"));
  if (!collect || !read || !describe) {
    std::printf("entry point missing\n");
    return 11;
  }
  std::printf("collect %d\n", collect(root, "ENU"));
  char out[64] = "untouched";
  int result = read(7, "Tuner\\TunerType", out, sizeof out);
  std::printf("read %d %s\n", result, out);
  char described[64] = "untouched";
  result = describe(3, "AboutLibrary\\LibraryVersion", described, 60, "DEU");
  std::printf("describe %d %s\n", result, described);
  FreeLibrary(module);
  return 0;
}
