// device_list_bench.exe: seeds 200 PCI devices of the host vendor in the prefix's Plug and
// Play registry, then times the PCI and all-devices lists against a straight-line
// program that makes the same setup-service calls and registry writes. The seeded
// devices and the written keys are removed at the end.
// The last line is "ratio <library time / straight-line time>".
#include <windows.h>
#include <setupapi.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "inventory/device_list.h"
#include "registry/registry_output.h"

namespace {
const char BENCH_ROOT[] = "SOFTWARE\\GfxInvBench\\Devices";
// Each seeded device gets a key made of this prefix, a four-digit hex id and "\\0000";
// RemoveDevices deletes the same paths.
const char SEED_PREFIX[] = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\GFXBENCH_";
const char DISPLAY_CLASS[] = "{4D36E968-E325-11CE-BFC1-08002BE10318}";
constexpr int DEVICES = 200;
// The timing loop runs ROUNDS + 1 passes; pass 0 only warms up and is not counted.
constexpr int ROUNDS = 5;

// Writes size() + 1 bytes so the terminating NUL is stored; for a multi-string whose last
// character is an added '\0', that gives the closing double NUL.
void SetText(HKEY key, const char* name, const std::string& value, DWORD type = REG_SZ) {
  RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(value.data()), static_cast<DWORD>(value.size() + 1));
}

void SeedDevices() {
  for (int i = 0; i < DEVICES; ++i) {
    char id[8];
    // The id is 0x7000 + i in four hex digits, from "7000" (i = 0) to "70C7" (i = 199).
    std::snprintf(id, sizeof id, "%04X", 0x7000 + i);
    std::string path = std::string(SEED_PREFIX) + id + "\\0000";
    HKEY key;
    // Any nonzero result means the create failed, and that device is skipped.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) continue;
    std::string hardwareId = std::string("PCI\\VEN_1E3C&DEV_") + id + "&SUBSYS_20001E3C&REV_A1";
    hardwareId.push_back('\0');  // a multi-string: one text and the closing empty one
    SetText(key, "HardwareID", hardwareId, REG_MULTI_SZ);
    SetText(key, "DeviceDesc", std::string("Graphics board ") + id);
    SetText(key, "Service", "gfxbench");
    // Sets 32 devices to a bus; for example, i = 45 gives "PCI bus 1, device 13, function 0",
    // which StraightPciList parses back with sscanf.
    SetText(key, "LocationInformation", "PCI bus " + std::to_string(i / 32) + ", device " + std::to_string(i % 32) +
                                            ", function 0");
    SetText(key, "ClassGUID", DISPLAY_CLASS);
    RegCloseKey(key);
  }
}

void RemoveDevices() {
  for (int i = 0; i < DEVICES; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "%04X", 0x7000 + i);
    std::string path = std::string(SEED_PREFIX) + id;
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    // RegDeleteTreeA clears what lies under the device key, and RegDeleteKeyA removes that key.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
  }
}

// The straight-line program: the same calls, nothing else.
void WriteValue(HKEY key, const char* name, const char* text, unsigned number) {
  char value[VALUE_TEXT_SIZE];
  // Formats the text and the number as "text (number)", for example "1E3C (0)"; the stored length
  // includes the NUL.
  std::snprintf(value, sizeof value, "%s (%u)", text, number);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
}

// Copies at most length characters after the first occurrence of marker, so out needs length + 1
// bytes. For example, "VEN_" in "PCI\\VEN_1E3C&DEV_7000&..." gives "1E3C". Without the marker, out
// is empty.
void Field(const char* text, const char* marker, size_t length, char* out) {
  const char* at = std::strstr(text, marker);
  out[0] = '\0';
  if (!at) return;
  at += std::strlen(marker);
  size_t n = 0;
  while (n < length && at[n]) out[n] = at[n], ++n;
  out[n] = '\0';
}

void Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, char (&buffer)[4096]) {
  buffer[0] = '\0';
  // Asks for one byte less than the buffer holds. On failure the buffer is left empty. For the
  // multi-string hardware ID, strstr sees only its first string.
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buffer),
                                         sizeof buffer - 1, nullptr)) {
    buffer[0] = '\0';
  }
}

void StraightPciList(const std::string& base) {
  std::string list = base + "\\EnumeratedDevices";
  // Removes the previous pass's list first, so entries from earlier rounds do not pile up.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, list.c_str());
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof device;
  // Entries are named by enumeration index, so the numbers have gaps where devices of other
  // vendors were passed over.
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    char text[4096];
    char vendor[8], deviceId[8], subsystem[12], revision[8];
    Property(set, device, SPDRP_HARDWAREID, text);
    Field(text, "VEN_", 4, vendor);
    // Only the seeded vendor's devices are listed.
    if (std::strcmp(vendor, "1E3C") != 0) continue;
    Field(text, "DEV_", 4, deviceId);
    Field(text, "SUBSYS_", 8, subsystem);
    Field(text, "REV_", 4, revision);
    HKEY key;
    std::string path = list + "\\" + std::to_string(index);
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    WriteValue(key, "HwVendorId", vendor, 0);
    WriteValue(key, "HwDeviceId", deviceId, 0);
    WriteValue(key, "HwSubsystemId", subsystem, 0);
    WriteValue(key, "Revision", revision, 0);
    Property(set, device, SPDRP_DEVICEDESC, text);
    WriteValue(key, "Description", text, 0);
    Property(set, device, SPDRP_SERVICE, text);
    WriteValue(key, "ServiceName", text, 0);
    Property(set, device, SPDRP_LOCATION_INFORMATION, text);
    WriteValue(key, "Location", text, 0);
    char bus[32] = "", dev[32] = "", function[32] = "";
    // If the location text has another form, the fields that did not match stay empty and are
    // written empty.
    std::sscanf(text, "PCI bus %31[^,], device %31[^,], function %31s", bus, dev, function);
    WriteValue(key, "BusNumber", bus, 0);
    WriteValue(key, "DeviceNumber", dev, 0);
    WriteValue(key, "FunctionNumber", function, 0);
    Property(set, device, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, text);
    WriteValue(key, "PhysicalDeviceObject", text, 0);
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
}

// Uses the class description, or the class name if there is none, and skips devices that lack a
// class text or a description. count moves on only on a write, so the names run Device0, Device1
// and so on without gaps.
void StraightAllDevices(HKEY key) {
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof device;
  unsigned count = 0;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    char classText[261] = "", description[261] = "";
    // 260 of the 261 bytes are offered, which keeps a terminating zero at the end.
    if (!SetupDiGetClassDescriptionA(&device.ClassGuid, classText, 260, nullptr) || !classText[0]) {
      SetupDiClassNameFromGuidA(&device.ClassGuid, classText, 260, nullptr);
    }
    SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(description),
                                      260, nullptr);
    if (!classText[0] || !description[0]) continue;
    char line[530], name[32];
    std::snprintf(line, sizeof line, "%s: %s", classText, description);
    std::snprintf(name, sizeof name, "Device%u", count++);
    WriteValue(key, name, line, 0);
  }
  char countText[16];
  std::snprintf(countText, sizeof countText, "%u", count);
  WriteValue(key, "DeviceCount", countText, count);
  SetupDiDestroyDeviceInfoList(set);
}

HKEY OpenKey(const std::string& path) {
  HKEY key = nullptr;
  // Creates the key if it is missing; returns null when that fails.
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}
}  // namespace

int main() {
  SeedDevices();
  std::string libraryBase = std::string(BENCH_ROOT) + "\\Library";
  std::string straightBase = std::string(BENCH_ROOT) + "\\Straight";
  double libraryTime = 0, straightTime = 0;
  // Library and straight-line passes take turns, so that a slower or faster stretch of
  // the machine weighs on both alike. A first pass of each warms the setup service.
  for (int round = 0; round <= ROUNDS; ++round) {
    LARGE_INTEGER start, middle, end;
    QueryPerformanceCounter(&start);
    // The library writes into currentKey while writeIntoOpenKey is set, so the key must be open
    // and the flag raised before each collect call.
    currentKey = OpenKey(libraryBase + "\\System");
    writeIntoOpenKey = 1;
    CollectPciDevices(libraryBase.c_str());
    RegCloseKey(currentKey);
    currentKey = OpenKey(libraryBase + "\\Devices");
    CollectAllDevices();
    RegCloseKey(currentKey);
    // The flag is cleared before timing stops, so the straight-line half writes only through its
    // own handles.
    writeIntoOpenKey = 0;
    QueryPerformanceCounter(&middle);
    StraightPciList(straightBase);
    HKEY devices = OpenKey(straightBase + "\\Devices");
    StraightAllDevices(devices);
    RegCloseKey(devices);
    QueryPerformanceCounter(&end);
    // Round 0 is the warm-up pass and adds nothing to either total.
    if (round == 0) continue;
    libraryTime += Seconds(start, middle);
    straightTime += Seconds(middle, end);
  }
  DWORD libraryEntries = 0, straightEntries = 0;
  HKEY list;
  // RegOpenKeyExA returns zero on success. The subkey count of the library's EnumeratedDevices key
  // gives the number of entries listed.
  if (!RegOpenKeyExA(HKEY_LOCAL_MACHINE, (libraryBase + "\\EnumeratedDevices").c_str(), 0, KEY_READ, &list)) {
    RegQueryInfoKeyA(list, nullptr, nullptr, nullptr, &libraryEntries, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(list);
  }
  if (!RegOpenKeyExA(HKEY_LOCAL_MACHINE, (straightBase + "\\EnumeratedDevices").c_str(), 0, KEY_READ, &list)) {
    RegQueryInfoKeyA(list, nullptr, nullptr, nullptr, &straightEntries, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(list);
  }
  RemoveDevices();
  // Clears both the Library and Straight trees, then removes the empty bench key.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\GfxInvBench");
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\GfxInvBench");

  std::printf("devices %d, entries %lu (straight line %lu), rounds %d\n", DEVICES,
              static_cast<unsigned long>(libraryEntries), static_cast<unsigned long>(straightEntries), ROUNDS);
  std::printf("library %.3f s, straight line %.3f s\n", libraryTime, straightTime);
  // A result is printed only when the library listed exactly the 200 seeded devices; another
  // device of the same vendor on the host would also fail this check.
  if (straightTime <= 0 || libraryEntries != DEVICES) {
    std::puts("no devices to time");
    return 1;
  }
  std::printf("ratio %.2f\n", libraryTime / straightTime);
  return 0;
}
