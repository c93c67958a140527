// The device lists of the setup service: the host vendor's PCI devices with their
// identifiers, location and driver service (one key each under EnumeratedDevices), and
// one line per present device of any class with their count (the Devices category).
#pragma once
#include <windows.h>
#include <setupapi.h>

#include <cstdint>

#define DEVICE_COUNT_VALUE_NAME "DeviceCount"
#define DEVICE_LINE_VALUE_PREFIX "Device"

// Every value of one PCI device list entry, in the order they are written.
extern const char* const PCI_DEVICE_LIST_VALUES[11];

// Rebuilds <basePath>\EnumeratedDevices from the present PCI devices of the host vendor,
// one subkey per device named by its enumeration index. Each device key becomes
// currentKey in turn (the one before is closed); the caller closes the last. 0 when the
// enumeration ran to its end, 1 when the set could not be opened, a device key could not
// be created or the enumeration failed.
int CollectPciDevices(const char* basePath);

// The device's property as text, in the property buffer that all reads of one PCI list
// run share (it grows for a long property). An empty text when it cannot be read.
const char* ReadDeviceProperty(DWORD property, HDEVINFO set, SP_DEVINFO_DATA* device);

// Writes Device0, Device1, ... (class text and description of each present device that
// has both) and DeviceCount into currentKey. A set that cannot be opened lists nothing:
// the count is 0.
void CollectAllDevices();
// The all-devices list on NT 5 and later only; returns the operating-system code.
int CollectAllDevicesIfSupported();

// The describer of the Devices category: the count as plain decimal, a numbered line as
// its stored text.
int DescribeDeviceListValue(const char* valuePath, int32_t number, char* text, unsigned size);

#ifdef GFXINV_TEST_HOOKS
// Tests only (never in the shipped library): stands in for SetupDiGetClassDevsA when
// set, so that a set that will not open can be tried.
extern HDEVINFO (*openDeviceSetHook)(const char* enumerator, DWORD flags);
// The size of the PCI list's property buffer (0 when it is not held).
DWORD PropertyBufferSize();
#endif
