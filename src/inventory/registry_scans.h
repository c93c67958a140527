// The registry scans of the system collection: the installed programs that can be
// uninstalled (SoftwareKeys), and the machine's PCI host bridge and first PCI-to-PCI
// bridge with their drivers' texts from the Plug and Play registry (System, followed by
// the system facts).
#pragma once
#include <windows.h>

#include <cstdint>

#define UNINSTALL_LIST_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define INSTALLED_PROGRAM_VALUE_PREFIX "InstalledProgram"
#define INSTALLED_PROGRAM_COUNT_VALUE "InstalledProgramCount"
// A bridge without a driver of its own, or not found (at most 15 characters).
#define NO_DRIVER_TEXT "No driver"
#define DEVICE_CONTROL_SUBKEY "Control"  // present only while the device is started

constexpr DWORD BRIDGE_TEXT_SIZE = 260;
// Driver texts are read into this many bytes (a longer one is cut).
constexpr DWORD BRIDGE_DRIVER_TEXT_READ_SIZE = 100;

struct BridgeRecord {
  uint32_t vendorId;
  uint32_t deviceId;
  uint32_t subsystem;
  uint32_t revisionId;
  char driverText1[BRIDGE_TEXT_SIZE];
  char driverText2[BRIDGE_TEXT_SIZE];
};

// Writes InstalledProgram0, 1, ... and InstalledProgramCount into currentKey. A list key
// that cannot be opened or read to its end ends the list there: its count is still
// written.
void CollectInstalledSoftware();
// The same from another list key below HKEY_LOCAL_MACHINE.
void CollectInstalledSoftwareFrom(const char* listKeyPath);
int DescribeInstalledSoftwareValue(const char* valuePath, int32_t number, char* text, unsigned size);

// The bridges' values, then the system facts (CollectWmiFacts). The mode is not used.
void CollectSystemFacts(int mode);
// Fills the record's driver texts from the Plug and Play registry (NO_DRIVER_TEXT when
// its started instance or driver is not found).
void LookUpBridgeDriver(BridgeRecord& bridge);
// The same with the enumeration and class roots given (empty: nothing is found).
void LookUpBridgeDriverIn(BridgeRecord& bridge, const char* enumRoot, const char* classRoot);
// Every System value is described by its stored text (the chipset companions' values by
// their own describer).
int DescribeSystemValue(const char* valuePath, int32_t number, char* text, unsigned size);
