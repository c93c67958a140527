// system_probe.exe: loads gfxinv.dll as a host program would and reads one value of each
// system category, the first of them starting the full system collection. One line per
// read: the value path, the result and the number read. Exit code 10 when the library
// does not load.
#include <windows.h>

#include <cstdio>

using Read = int(__stdcall*)(unsigned, const char*, char*, unsigned);

int main(int argc, char** argv) {
  HMODULE module = LoadLibraryA(argc > 1 ? argv[1] : "gfxinv.dll");
  if (!module) return 10;
  auto read = reinterpret_cast<Read>(GetProcAddress(module, "ReadInfoValue"));
  if (!read) return 11;
  const char* const paths[] = {
      "System\\CpuFamily",           "DisplayAdapters\\DriverName",  "DisplayAdapters\\D3DDevCapsWord",
      "SoftwareKeys\\InstalledProgramCount", "Devices\\DeviceCount", "System\\PhysicalMemoryMiB",
      "System\\DirectXRelease",      "System\\OsVersionMajor",
  };
  for (const char* path : paths) {
    char number[32] = "";
    int result = read(0, path, number, sizeof number);
    std::printf("%s %d %s\n", path, result, number);
  }
  FreeLibrary(module);
  return 0;
}
