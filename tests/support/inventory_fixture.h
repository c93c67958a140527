// Seeded components of the prefix for the inventory and end-to-end tests: registry keys
// (devices of the Plug and Play registry, services, class keys) and files with version
// resources, all removed when the test ends.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace inventory_testing {

// Everything a test seeds; removed in reverse order when it goes out of scope.
class Seeds {
 public:
  Seeds() = default;
  Seeds(const Seeds&) = delete;
  Seeds& operator=(const Seeds&) = delete;
  ~Seeds();

  // Values under HKEY_LOCAL_MACHINE (or root); the key is created when missing. The key
  // given to Own is removed whole at the end.
  void Own(const std::string& keyPath, HKEY root = HKEY_LOCAL_MACHINE);
  // A key below a volatile key (such keys must be volatile too).
  void OwnVolatile(const std::string& keyPath);
  void Text(const std::string& keyPath, const std::string& name, const std::string& value,
            HKEY root = HKEY_LOCAL_MACHINE);
  void MultiText(const std::string& keyPath, const std::string& name, const std::vector<std::string>& values);
  void Dword(const std::string& keyPath, const std::string& name, DWORD value);
  void Raw(const std::string& keyPath, const std::string& name, DWORD type, const std::string& bytes);
  // A value of a key that is not the test's own, removed (the value only) at the end.
  void OwnValue(const std::string& keyPath, const std::string& name);
  // A file that is removed at the end.
  void OwnFile(const std::string& path);
  // A folder (removed, with the files owned in it, at the end).
  void OwnFolder(const std::string& path);

 private:
  std::vector<std::pair<HKEY, std::string>> keys_;
  std::vector<std::pair<std::string, std::string>> values_;
  std::vector<std::string> files_;
  std::vector<std::string> folders_;
};

constexpr const char* PCI_ENUM = "SYSTEM\\CurrentControlSet\\Enum\\PCI";
constexpr const char* DISPLAY_CLASS_GUID = "{4D36E968-E325-11CE-BFC1-08002BE10318}";

// One device instance of the PCI enumerator; empty fields are not written.
struct PciDeviceSeed {
  std::string deviceKey;  // e.g. VEN_1E3C&DEV_5A0E&SUBSYS_20001E3C&REV_A1
  std::string instance = "0000";
  std::vector<std::string> hardwareIds;
  std::string description;
  std::string service;
  std::string location;
  std::string classGuid = DISPLAY_CLASS_GUID;
  std::string driver;
};
// Seeds the instance; the device key is owned (removed at the end).
void SeedPciDevice(Seeds& seeds, const PciDeviceSeed& device);

// A scratch folder of the running test below the temporary folder (never below the
// checkout), owned by seeds.
std::string ScratchFolder(Seeds& seeds);
// A copy of a resource-only module with a version resource of version a.b.c.d (or with
// a version resource that has no fixed record, or with none at all), owned by seeds.
void WriteVersionedFile(Seeds& seeds, const std::string& path, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
void WriteFileWithoutFixedRecord(Seeds& seeds, const std::string& path);
void WriteFileWithoutVersion(Seeds& seeds, const std::string& path);

// How many handles the process has open (handle values probed one by one).
size_t OpenHandleCount();

// Opens HKLM\keyPath (created) as the library's currentKey, with writeIntoOpenKey set, as
// the system collection does for a category; closes it (whatever currentKey then is)
// when it goes out of scope.
class CurrentKeyScope {
 public:
  explicit CurrentKeyScope(const std::string& keyPath);
  ~CurrentKeyScope();
  CurrentKeyScope(const CurrentKeyScope&) = delete;
  CurrentKeyScope& operator=(const CurrentKeyScope&) = delete;
};

// The prefix's system and Windows folders.
std::string SystemFolder();
std::string WindowsFolder();
// The real system folder as this process can name it: SystemFolder() itself, but for a
// 32-bit process on 64-bit Windows, whose SystemFolder() is redirected to the 32-bit
// one, the Sysnative alias of the real one (where the display driver lives).
std::string RealSystemFolder();
// Whether the system folder this process names is redirected (a 32-bit process on
// 64-bit Windows).
bool SystemFolderRedirected();

// The inventory probe copied under its own program name, run with the Windows version
// that Wine gives that name (win95, win98, winme, nt40, win2k; empty: the default);
// its output and exit code. Wine maps its own module for any file named like one of its
// modules, wherever the file lies, unless the program is told to take the file itself:
// nativeModules names those (ddraw, d3d9, ...).
struct ProbeRun {
  DWORD exitCode;
  std::string output;
};
ProbeRun RunProbeAs(Seeds& seeds, const std::string& windowsVersion, const std::string& arguments,
                    const std::vector<std::string>& nativeModules = {});

}  // namespace inventory_testing
