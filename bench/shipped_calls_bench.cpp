// shipped_calls_bench.exe [FOLDER]: the shipped 32-bit gfxinv.dll (FOLDER, the shipped
// tree's bin folder by default) as a host calls it: the time of a load and unload, and of
// one ReadInfoValue and one DescribeInfoValue of a stored value, averaged. One line each.
// Only the i686 build has it: a 64-bit program cannot load the library.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <string>

#include "frame/frame.h"

namespace {
using Read = int(__stdcall*)(unsigned, const char*, char*, unsigned);
using Describe = int(__stdcall*)(unsigned, const char*, char*, unsigned, const char*);
const std::string TREE = std::string(DEFAULT_ROOT_KEY_PATH) + ROOT_KEY_SUFFIX;
constexpr int LOADS = 20;
constexpr int CALLS = 2000;

std::string DefaultFolder() {
  std::string folder = GFXINV_SHIPPED_FOLDER;
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  return folder[0] == '\\' ? "Z:" + folder : folder;
}

void Seed(const char* text) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, (TREE + "\\Tuner").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, "TunerType", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
  RegCloseKey(key);
}
}  // namespace

int main(int argc, char** argv) {
  std::string library = (argc > 1 ? std::string(argv[1]) : DefaultFolder()) + "\\gfxinv.dll";
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < LOADS; ++i) {
    HMODULE module = LoadLibraryA(library.c_str());
    if (!module) {
      std::printf("%s does not load (%lu)\n", library.c_str(), GetLastError());
      return 1;
    }
    FreeLibrary(module);
  }
  QueryPerformanceCounter(&end);
  std::printf("load and unload %.2f ms\n", Seconds(start, end) * 1000 / LOADS);

  Seed("stored (4105)");
  HMODULE module = LoadLibraryA(library.c_str());
  auto read = reinterpret_cast<Read>(GetProcAddress(module, "ReadInfoValue"));
  auto describe = reinterpret_cast<Describe>(GetProcAddress(module, "DescribeInfoValue"));
  char out[64];
  int failures = 0;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < CALLS; ++i) failures += read(0, "Tuner\\TunerType", out, sizeof out) != 0;
  QueryPerformanceCounter(&end);
  std::printf("ReadInfoValue %.3f ms\n", Seconds(start, end) * 1000 / CALLS);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < CALLS; ++i) failures += describe(0, "Tuner\\TunerType", out, sizeof out, "DEU") != 0;
  QueryPerformanceCounter(&end);
  std::printf("DescribeInfoValue %.3f ms\n", Seconds(start, end) * 1000 / CALLS);
  FreeLibrary(module);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, (TREE + "\\Tuner").c_str());
  if (failures) std::printf("%d calls failed\n", failures);
  return failures ? 1 : 0;
}
