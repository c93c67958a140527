// The driver inventory of one graphics board: its device instance in the Plug and Play
// registry, the driver's class key and service, the driver's texts and information
// file, the versions of the driver file and of a few system files, and the hardware
// acceleration setting of its video device. Written into the board's Driver subkey.
#pragma once
#include <windows.h>

#include <cstdint>

#define DRIVER_KEY_NAME "Driver"
#define PCI_ENUM_KEY "SYSTEM\\CurrentControlSet\\Enum\\PCI"
#define SERVICES_KEY_FORMAT "SYSTEM\\CurrentControlSet\\Services\\%s\\Enum"
#define DRIVER_CLASS_KEY_PREFIX "SYSTEM\\CurrentControlSet\\Control\\Class\\"
#define VIDEO_DEVICE_MAP_KEY "HARDWARE\\DEVICEMAP\\VIDEO"
#define VIDEO_DEVICE_VALUE_FORMAT "\\Device\\Video%u"
// The instance key's name of its video device, as the video device map spells it.
#define INSTANCE_VIDEO_SUBKEY "Device Parameters"
#define INSTANCE_VIDEO_VALUE "VideoID"
// The video device's hardware acceleration level, 0 (full) to 5 (none).
#define VIDEO_SETTING_VALUE "Acceleration.Level"
// The driver key's texts and its settings subkey.
#define DRIVER_TEXT1_VALUE "DriverDesc"
#define DRIVER_INF_VALUE "InfPath"
#define DRIVER_TEXT3_VALUE "DriverVersion"
#define DRIVER_TEXT4_VALUE "DriverDate"
#define DRIVER_SETTINGS_SUBKEY "Settings"
#define DRIVER_SETTING1_VALUE "DriverName"
#define DRIVER_SETTING2_VALUE "DriverFile"  // a file of the system folder
// Information files lie in this folder of the Windows folder.
#define INF_SUBDIRECTORY "\\inf\\"
// The DirectDraw runtime, and the Direct3D kernel thunk of NT 5 and later.
#define SYSTEM_FILE1_NAME "\\ddraw.dll"
#define SYSTEM_FILE2_NAME "\\d3d8thk.dll"
// The control program that comes with the board's driver.
#define REGISTERED_FILE_KEY "SOFTWARE\\GfxInv\\ControlPanel"
#define REGISTERED_FILE_VALUE "ProgramPath"

constexpr DWORD DRIVER_TEXT_SIZE = 260;

// Writes the current board's driver values into currentKey's Driver subkey. File
// versions and the system folder are read once per collection: ForgetFileVersions at the
// start of each.
void CollectDriverVersions();
void ForgetFileVersions();

// Searches the PCI device keys whose name contains searchText (upper case) for the
// instance that its service drives; its key path (upper case) goes to instancePath.
// videoSetting takes that instance's acceleration setting when it has one.
int FindDeviceInstance(const char* searchText, char (&instancePath)[DRIVER_TEXT_SIZE], int32_t* videoSetting);
// 1 when the instance's service lists it; videoSetting as above.
int IsActiveInstance(const char* instancePath, int32_t* videoSetting);
// 1 when the service's enumeration list names the instance.
int IsListedByService(const char* instancePath, const char* serviceName);
// The driver's class key from the instance's Driver value; 0 when it cannot be read.
int ReadDriverKeyPath(const char* instancePath, char (&driverKeyPath)[DRIVER_TEXT_SIZE]);

int DescribeDriverValue(const char* valuePath, int32_t number, char* text, unsigned size);
