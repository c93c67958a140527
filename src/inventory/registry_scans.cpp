#include "inventory/registry_scans.h"

#include <cstring>

#include "decoders/chipset_companions.h"
#include "frame/value_query.h"
#include "hw/pci_config.h"
#include "inventory/driver_versions.h"
#include "inventory/windows_versions.h"
#include "inventory/registry_read.h"
#include "inventory/version_numbers.h"
#include "inventory/wmi_facts.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "text/value_text.h"

namespace {
#define DISPLAY_NAME_VALUE "DisplayName"
#define UNINSTALL_STRING_VALUE "UninstallString"
#define PROGRAM_TEXT_FORMAT "%s"
#define BRIDGE_DEVICE_KEY_FORMAT "VEN_%04X&DEV_%04X&SUBSYS_%08X&REV_%02X"
// The driver key's two texts (names of at most 11 and 15 characters).
#define BRIDGE_DRIVER_TEXT1_VALUE DRIVER_TEXT1_VALUE
#define BRIDGE_DRIVER_TEXT2_VALUE DRIVER_TEXT3_VALUE

constexpr DWORD NAME_SIZE = 260;           // subkey names as the enumeration hands them out
constexpr DWORD PROGRAM_TEXT_SIZE = 261;   // a display name or uninstall command, cut
constexpr size_t REGISTRY_PATH_SIZE = 600;  // a root, a device key, an instance and a subkey

constexpr uint8_t BRIDGE_BASE_CLASS = 0x06;
constexpr uint8_t HOST_BRIDGE_SUBCLASS = 0x00;
constexpr uint8_t PCI_TO_PCI_BRIDGE_SUBCLASS = 0x04;

// The bridge values, in the order written.
struct BridgeValueNames {
  const char* vendorId;
  const char* deviceId;
  const char* revision;
  const char* driverText1;
  const char* driverText2;
};
const BridgeValueNames HOST_BRIDGE_VALUES = {"HostBridgeVendorId", "HostBridgeDeviceId", "HostBridgeRevision",
                                             "HostBridgeDriverText1", "HostBridgeDriverText2"};
const BridgeValueNames PCI_BRIDGE_VALUES = {"PciBridgeVendorId", "PciBridgeDeviceId", "PciBridgeRevision",
                                            "PciBridgeDriverText1", "PciBridgeDriverText2"};

// The next subkey name of an enumeration: ERROR_SUCCESS, ERROR_NO_MORE_ITEMS or an error.
// A name cut short by the buffer (ERROR_MORE_DATA) is used as it came, terminated.
LONG EnumerateSubkey(HKEY key, DWORD index, char (&name)[NAME_SIZE]) {
  DWORD length = NAME_SIZE;
  name[0] = '\0';
  LONG status = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
  name[NAME_SIZE - 1] = '\0';
  return status == ERROR_MORE_DATA ? ERROR_SUCCESS : status;
}

// The program's display name when it has one and an uninstall command; else empty.
void ReadListedProgram(const char* listKeyPath, const char* name, char (&displayName)[PROGRAM_TEXT_SIZE]) {
  displayName[0] = '\0';
  char path[REGISTRY_PATH_SIZE];
  if (!FormatText(path, sizeof path, PATH_JOIN_FORMAT, listKeyPath, name)) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  char uninstall[PROGRAM_TEXT_SIZE];
  if (ReadRegistryTextCut(key, UNINSTALL_STRING_VALUE, uninstall, sizeof uninstall) && uninstall[0] != '\0') {
    ReadRegistryTextCut(key, DISPLAY_NAME_VALUE, displayName, sizeof displayName);
  }
  RegCloseKey(key);
}

// The bridge of this class at the front of the PCI device table; numbers -1 when absent.
BridgeRecord ReadBridge(uint8_t subclass) {
  BridgeRecord bridge = {};
  bridge.vendorId = bridge.deviceId = bridge.revisionId = static_cast<uint32_t>(NO_VALUE);
  uint8_t bus = 0;
  uint8_t devFn = 0;
  if (FindPciClass(0, BRIDGE_BASE_CLASS, subclass, 0, &bus, &devFn) == PCI_SUCCESSFUL) {
    uint16_t vendorId = 0;
    uint16_t deviceId = 0;
    uint8_t revision = 0;
    uint32_t subsystem = 0;
    ReadConfigWord(bus, devFn, PCI_VENDOR_ID, &vendorId);
    ReadConfigWord(bus, devFn, PCI_DEVICE_ID, &deviceId);
    ReadConfigByte(bus, devFn, PCI_REVISION_ID, &revision);
    ReadConfigDword(bus, devFn, PCI_SUBSYSTEM_VENDOR_ID, &subsystem);
    bridge.vendorId = vendorId;
    bridge.deviceId = deviceId;
    bridge.revisionId = revision;
    bridge.subsystem = subsystem;
  }
  LookUpBridgeDriver(bridge);
  return bridge;
}

void WriteBridge(const BridgeRecord& bridge, const BridgeValueNames& names) {
  WriteNumberValue(names.vendorId, bridge.vendorId);
  WriteNumberValue(names.deviceId, bridge.deviceId);
  WriteNumberValue(names.revision, bridge.revisionId);
  WriteInfoValue(names.driverText1, bridge.driverText1, 0);
  WriteInfoValue(names.driverText2, bridge.driverText2, 0);
}

// The Driver value of the device key's first started instance. False when there is
// none, or the instances cannot be listed to their end.
bool FindStartedInstanceDriver(HKEY deviceKey, char (&driver)[DRIVER_TEXT_SIZE]) {
  char instance[NAME_SIZE];
  for (DWORD index = 0;; ++index) {
    LONG status = EnumerateSubkey(deviceKey, index, instance);
    if (status != ERROR_SUCCESS) return false;  // the end of the list, or an error: no driver
    char control[REGISTRY_PATH_SIZE];
    if (!FormatText(control, sizeof control, PATH_JOIN_FORMAT, instance, DEVICE_CONTROL_SUBKEY)) continue;
    RegistryKey started(deviceKey, control);
    if (!started) continue;
    RegistryKey instanceKey(deviceKey, instance);
    // A started instance without a readable driver ends the search without one.
    return ReadRegistryText(instanceKey.handle, nullptr, "Driver", driver, sizeof driver) && driver[0] != '\0';
  }
}
}  // namespace

void CollectInstalledSoftwareFrom(const char* listKeyPath) {
  unsigned long count = 0;
  HKEY list;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, listKeyPath, 0, KEY_READ, &list) == ERROR_SUCCESS) {
    char name[NAME_SIZE];
    for (DWORD index = 0; EnumerateSubkey(list, index, name) == ERROR_SUCCESS; ++index) {
      char displayName[PROGRAM_TEXT_SIZE];
      ReadListedProgram(listKeyPath, name, displayName);
      if (displayName[0] == '\0') continue;
      char valueName[LEAF_SIZE];
      FormatText(valueName, sizeof valueName, INSTALLED_PROGRAM_VALUE_PREFIX "%lu", count);
      char text[PROGRAM_TEXT_SIZE];
      FormatText(text, sizeof text, PROGRAM_TEXT_FORMAT, displayName);
      if (WriteInfoValue(valueName, text, 0)) ++count;
    }
    RegCloseKey(list);
  }
  // A list that could not be read to its end still tells how much of it was listed.
  WriteNumberValue(INSTALLED_PROGRAM_COUNT_VALUE, count);
}

void CollectInstalledSoftware() { CollectInstalledSoftwareFrom(UNINSTALL_LIST_KEY); }

int DescribeInstalledSoftwareValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  if (LeafNameEquals(valuePath, INSTALLED_PROGRAM_COUNT_VALUE)) {
    FormatText(text, size, NUMBER_TEXT_FORMAT, static_cast<unsigned long>(static_cast<uint32_t>(number)));
    return 0;
  }
  if (LeafIsNumberedName(valuePath, INSTALLED_PROGRAM_VALUE_PREFIX)) {
    CopyStoredText(text, size);
    return 0;
  }
  return 255;
}

void LookUpBridgeDriverIn(BridgeRecord& bridge, const char* enumRoot, const char* classRoot) {
  LoadFixedText(TEXT_NO_DRIVER, NO_DRIVER_TEXT, bridge.driverText1, sizeof bridge.driverText1);
  CopyText(bridge.driverText2, sizeof bridge.driverText2, bridge.driverText1);
  if (!enumRoot[0] || !classRoot[0]) return;
  char deviceKeyName[64];
  FormatText(deviceKeyName, sizeof deviceKeyName, BRIDGE_DEVICE_KEY_FORMAT, bridge.vendorId, bridge.deviceId,
             bridge.subsystem, bridge.revisionId);
  char path[REGISTRY_PATH_SIZE];
  if (!FormatText(path, sizeof path, PATH_JOIN_FORMAT, enumRoot, deviceKeyName)) return;
  RegistryKey deviceKey(HKEY_LOCAL_MACHINE, path);
  if (!deviceKey) return;
  char driver[DRIVER_TEXT_SIZE];
  if (!FindStartedInstanceDriver(deviceKey.handle, driver)) return;
  if (!FormatText(path, sizeof path, PATH_JOIN_FORMAT, classRoot, driver)) return;
  RegistryKey driverKey(HKEY_LOCAL_MACHINE, path);
  if (!driverKey) return;
  ReadRegistryTextCut(driverKey.handle, BRIDGE_DRIVER_TEXT1_VALUE, bridge.driverText1, BRIDGE_DRIVER_TEXT_READ_SIZE);
  ReadRegistryTextCut(driverKey.handle, BRIDGE_DRIVER_TEXT2_VALUE, bridge.driverText2, BRIDGE_DRIVER_TEXT_READ_SIZE);
}

void LookUpBridgeDriver(BridgeRecord& bridge) {
  bool nt5 = GetOsCode() == OS_CODE_NT5;
  // The class root without its trailing backslash.
  char classRoot[sizeof DRIVER_CLASS_KEY_PREFIX];
  CopyText(classRoot, sizeof classRoot - 1, DRIVER_CLASS_KEY_PREFIX);
  LookUpBridgeDriverIn(bridge, nt5 ? PCI_ENUM_KEY : "", nt5 ? classRoot : "");
}

void CollectSystemFacts(int mode) {
  (void)mode;
  BridgeRecord host = ReadBridge(HOST_BRIDGE_SUBCLASS);
  BridgeRecord pciBridge = ReadBridge(PCI_TO_PCI_BRIDGE_SUBCLASS);
  WriteBridge(host, HOST_BRIDGE_VALUES);
  WriteBridge(pciBridge, PCI_BRIDGE_VALUES);
  CollectWmiFacts();
}

int DescribeSystemValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  if (DescribeChipsetCompanionValue(valuePath, number, text, size) == 0) return 0;
  // A stored text without a number suffix leaves the output as it was.
  if (std::strchr(valueBuffer, '(')) CopyStoredText(text, size);
  return 0;
}
