/*
 * Seeds registry keys, values, files and folders for the inventory tests and records each one so
 * the Seeds destructor can remove it. SeedPciDevice builds a PCI enumerator instance from these
 * primitives. The version-file writers copy a resource-only template module and then rewrite or
 * remove its version resource with an in-memory VS_VERSIONINFO block. The rest of the file holds
 * small helpers: a handle counter, a scope that opens the library's current key, folder lookups,
 * and RunProbeAs. RunProbeAs runs a renamed copy of the probe under a per-program Wine Windows
 * version and module overrides.
 */
#include "inventory_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "registry/registry_output.h"
#include "test_support.h"

namespace inventory_testing {

namespace {
// Creates the key or opens it if it exists. A failure is recorded as a non-fatal test failure and
// returns null, so callers can skip their work.
HKEY CreateKey(HKEY root, const std::string& keyPath) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << keyPath;
  return key;
}

void SetValue(HKEY root, const std::string& keyPath, const std::string& name, DWORD type, const void* data,
              DWORD size) {
  HKEY key = CreateKey(root, keyPath);
  // The failure was already reported by CreateKey, so nothing is written.
  if (!key) return;
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS)
      << keyPath << " " << name;
  RegCloseKey(key);
}

// The VS_VERSIONINFO block: its header and key, then the fixed record (or none).
std::vector<uint8_t> VersionBlock(bool withFixedRecord, uint32_t versionMS, uint32_t versionLS) {
  std::vector<uint8_t> block;
  auto word = [&](uint16_t w) {
    block.push_back(static_cast<uint8_t>(w));
    block.push_back(static_cast<uint8_t>(w >> 8));
  };
  auto dword = [&](uint32_t d) {
    word(static_cast<uint16_t>(d));
    word(static_cast<uint16_t>(d >> 16));
  };
  // A placeholder; the real length is patched in at the end, once the whole block is built.
  word(0);  // length, set below
  // The value length is the 52-byte fixed record (13 dwords), or 0 when there is none.
  word(withFixedRecord ? sizeof(VS_FIXEDFILEINFO) : 0);
  word(0);  // binary
  // Writes the key as UTF-16 code units. The terminating zero is written too, because each unit is
  // pushed before the test.
  for (const char* c = "VS_VERSION_INFO"; ; ++c) {
    word(static_cast<uint16_t>(*c));
    if (!*c) break;
  }
  while (block.size() % 4) block.push_back(0);
  if (withFixedRecord) {
    // The dwords follow VS_FIXEDFILEINFO order: signature, structure version, file version, then
    // product version set to the same pair. Seven zero dwords fill the remaining fields.
    dword(0xFEEF04BD);
    dword(0x00010000);
    dword(versionMS);
    dword(versionLS);
    dword(versionMS);
    dword(versionLS);
    for (int i = 0; i < 7; ++i) dword(0);
  }
  // The length is stored little-endian: 92 bytes with the fixed record (40 + 52), 40 without.
  block[0] = static_cast<uint8_t>(block.size());
  block[1] = static_cast<uint8_t>(block.size() >> 8);
  return block;
}

// A resource-only module of the build (no version resource of its own) as template.
std::string TemplateModule() { return testing_support::ProgramDirectory() + "gfxtxENU.dll"; }

void CopyTemplate(Seeds& seeds, const std::string& path) {
  // Ownership is recorded before the copy, so a partly written file is still removed if the copy
  // fails.
  seeds.OwnFile(path);
  ASSERT_TRUE(CopyFileA(TemplateModule().c_str(), path.c_str(), FALSE)) << path << " " << GetLastError();
}

void SetVersionResource(const std::string& path, const std::vector<uint8_t>* block) {
  HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
  ASSERT_NE(update, nullptr) << path;
  // Null data removes the resource.
  UpdateResourceA(update, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                  block ? const_cast<uint8_t*>(block->data()) : nullptr,
                  block ? static_cast<DWORD>(block->size()) : 0);
  // Passing FALSE commits the pending update. Without this call the module keeps its old
  // resources.
  ASSERT_TRUE(EndUpdateResourceA(update, FALSE)) << path << " " << GetLastError();
}

std::string Folder(UINT (WINAPI* getter)(LPSTR, UINT)) {
  char folder[MAX_PATH];
  // The getter returns the count without the terminator, and 0 on failure, which gives an empty
  // string.
  UINT length = getter(folder, sizeof folder);
  return std::string(folder, length);
}
}  // namespace

// Values go first, then keys newest-first so children precede parents, then files, and folders
// last so the owned files in them are already gone. Values are reopened under HKEY_LOCAL_MACHINE
// only.
Seeds::~Seeds() {
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
    HKEY key;
    // A value whose key has already disappeared is skipped.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, it->first.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
    RegDeleteValueA(key, it->second.c_str());
    RegCloseKey(key);
  }
  for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) {
    // RegDeleteTreeA clears the subkeys and values; RegDeleteKeyA then removes the now-empty key
    // itself.
    RegDeleteTreeA(it->first, it->second.c_str());
    RegDeleteKeyA(it->first, it->second.c_str());
  }
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) DeleteFileA(it->c_str());
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryA(it->c_str());
}

void Seeds::Own(const std::string& keyPath, HKEY root) {
  // The key is recorded even if creation fails, so cleanup still tries it.
  keys_.emplace_back(root, keyPath);
  HKEY key = CreateKey(root, keyPath);
  if (key) RegCloseKey(key);
}

void Seeds::OwnVolatile(const std::string& keyPath) {
  keys_.emplace_back(HKEY_LOCAL_MACHINE, keyPath);
  HKEY key = nullptr;
  // REG_OPTION_VOLATILE keeps the key in memory only, which a key below a volatile parent
  // requires.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << keyPath;
  if (key) RegCloseKey(key);
}

void Seeds::Text(const std::string& keyPath, const std::string& name, const std::string& value, HKEY root) {
  // The size counts the terminating null.
  SetValue(root, keyPath, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void Seeds::MultiText(const std::string& keyPath, const std::string& name, const std::vector<std::string>& values) {
  std::string data;
  // Each string is followed by a null, and a final null ends the list: {"a","b"} gives "a\0b\0\0",
  // 5 bytes.
  for (const std::string& value : values) data += value + '\0';
  data += '\0';
  SetValue(HKEY_LOCAL_MACHINE, keyPath, name, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
}

void Seeds::Dword(const std::string& keyPath, const std::string& name, DWORD value) {
  SetValue(HKEY_LOCAL_MACHINE, keyPath, name, REG_DWORD, &value, sizeof value);
}

void Seeds::Raw(const std::string& keyPath, const std::string& name, DWORD type, const std::string& bytes) {
  SetValue(HKEY_LOCAL_MACHINE, keyPath, name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Only records the value for removal; the caller writes it through Text, Dword or the other
// setters.
void Seeds::OwnValue(const std::string& keyPath, const std::string& name) { values_.emplace_back(keyPath, name); }

void Seeds::OwnFile(const std::string& path) { files_.push_back(path); }

void Seeds::OwnFolder(const std::string& path) {
  folders_.push_back(path);
  // A failure here, such as an existing folder, is ignored; the folder is still removed at the
  // end.
  CreateDirectoryA(path.c_str(), nullptr);
}

void SeedPciDevice(Seeds& seeds, const PciDeviceSeed& device) {
  std::string deviceKey = std::string(PCI_ENUM) + "\\" + device.deviceKey;
  // Both the device key and its instance are owned. Reverse-order cleanup deletes the instance
  // before the device key.
  seeds.Own(deviceKey);
  std::string instance = deviceKey + "\\" + device.instance;
  seeds.Own(instance);
  if (!device.hardwareIds.empty()) seeds.MultiText(instance, "HardwareID", device.hardwareIds);
  if (!device.description.empty()) seeds.Text(instance, "DeviceDesc", device.description);
  if (!device.service.empty()) seeds.Text(instance, "Service", device.service);
  if (!device.location.empty()) seeds.Text(instance, "LocationInformation", device.location);
  if (!device.classGuid.empty()) seeds.Text(instance, "ClassGUID", device.classGuid);
  if (!device.driver.empty()) seeds.Text(instance, "Driver", device.driver);
}

std::string ScratchFolder(Seeds& seeds) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id and test name keep concurrent runs and tests apart; outside a running test the
  // name falls back to "scratch".
  std::string folder = std::string(temp) + "gfxinv_" + std::to_string(GetCurrentProcessId()) + "_" +
                       (info ? info->name() : "scratch");
  seeds.OwnFolder(folder);
  return folder;
}

void WriteVersionedFile(Seeds& seeds, const std::string& path, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  CopyTemplate(seeds, path);
  std::vector<uint8_t> block = VersionBlock(true, static_cast<uint32_t>(a) << 16 | b, static_cast<uint32_t>(c) << 16 | d);
  SetVersionResource(path, &block);
}

void WriteFileWithoutFixedRecord(Seeds& seeds, const std::string& path) {
  CopyTemplate(seeds, path);
  std::vector<uint8_t> block = VersionBlock(false, 0, 0);
  SetVersionResource(path, &block);
}

void WriteFileWithoutVersion(Seeds& seeds, const std::string& path) {
  CopyTemplate(seeds, path);
  SetVersionResource(path, nullptr);
}

size_t OpenHandleCount() {
  size_t count = 0;
  // Tries every multiple of 4 from 4 to 0xFFFC. GetHandleInformation succeeds only for an open
  // handle; values above this range are not counted.
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

CurrentKeyScope::CurrentKeyScope(const std::string& keyPath) {
  currentKey = CreateKey(HKEY_LOCAL_MACHINE, keyPath);
  // Sets the library's globals the way the system collection does for a category.
  writeIntoOpenKey = 1;
}

CurrentKeyScope::~CurrentKeyScope() {
  // Closes whatever currentKey holds now, which the code under test may have replaced, and clears
  // it.
  writeIntoOpenKey = 0;
  if (currentKey) RegCloseKey(currentKey);
  currentKey = nullptr;
}

std::string SystemFolder() { return Folder(GetSystemDirectoryA); }
std::string WindowsFolder() { return Folder(GetWindowsDirectoryA); }

bool SystemFolderRedirected() {
  BOOL wow64 = FALSE;
  // Gives false when IsWow64Process itself fails.
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::string RealSystemFolder() { return SystemFolderRedirected() ? WindowsFolder() + "\\Sysnative" : SystemFolder(); }

ProbeRun RunProbeAs(Seeds& seeds, const std::string& windowsVersion, const std::string& arguments,
                    const std::vector<std::string>& nativeModules) {
  std::string folder = ScratchFolder(seeds);
  // A name unique to the version and process makes the per-program Wine settings apply to this
  // copy only.
  std::string name = "gfxprobe_" + (windowsVersion.empty() ? std::string("default") : windowsVersion) + "_" +
                     std::to_string(GetCurrentProcessId()) + ".exe";
  std::string program = folder + "\\" + name;
  seeds.OwnFile(program);
  EXPECT_TRUE(CopyFileA((testing_support::ProgramDirectory() + "inventory_probe.exe").c_str(), program.c_str(), FALSE));
  std::string key = "Software\\Wine\\AppDefaults\\" + name;
  // The AppDefaults key under HKEY_CURRENT_USER is owned, so the version and overrides vanish with
  // the test.
  seeds.Own(key, HKEY_CURRENT_USER);
  if (!windowsVersion.empty()) seeds.Text(key, "Version", windowsVersion, HKEY_CURRENT_USER);
  for (const std::string& module : nativeModules) {
    // Each listed module is set to "native", so Wine loads the file itself instead of its built-in
    // module.
    seeds.Text(key + "\\DllOverrides", module, "native", HKEY_CURRENT_USER);
  }
  // The program path is quoted in case the temporary folder contains spaces; the scratch folder
  // becomes the working directory.
  testing_support::ProgramRun run = testing_support::RunProgram("\"" + program + "\" " + arguments, folder);
  return ProbeRun{run.exitCode, run.output};
}

}  // namespace inventory_testing
