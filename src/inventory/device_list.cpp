#include "inventory/device_list.h"

#include <cstring>

#include "board/board.h"
#include "frame/frame.h"
#include "frame/value_query.h"
#include "inventory/device_fields.h"
#include "inventory/windows_versions.h"
#include "inventory/version_numbers.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "text/value_text.h"

const char* const PCI_DEVICE_LIST_VALUES[11] = {
    "HwVendorId", "HwDeviceId", "HwSubsystemId", "Revision", "Description", "ServiceName",
    "Location", "BusNumber", "DeviceNumber", "FunctionNumber", "PhysicalDeviceObject",
};

#ifdef GFXINV_TEST_HOOKS
HDEVINFO (*openDeviceSetHook)(const char* enumerator, DWORD flags) = nullptr;
#endif

namespace {
enum PciValue {
  HW_VENDOR_ID, HW_DEVICE_ID, HW_SUBSYSTEM_ID, REVISION, DESCRIPTION, SERVICE_NAME,
  LOCATION, BUS_NUMBER, DEVICE_NUMBER, FUNCTION_NUMBER, PHYSICAL_DEVICE_OBJECT,
};

#define PCI_ENUMERATOR "PCI"
#define HOST_VENDOR_TEXT_FORMAT "%04X"
#define DEVICE_KEY_FORMAT "%s\\%lu"
#define DEVICE_LINE_FORMAT "%s: %s"
#define DEVICE_LINE_NAME_FORMAT DEVICE_LINE_VALUE_PREFIX "%lu"
constexpr DWORD DEVICE_SET_FLAGS = DIGCF_PRESENT | DIGCF_ALLCLASSES;
constexpr DWORD INITIAL_PROPERTY_BUFFER_SIZE = 2048;
// A property that keeps asking for more than it was given is not chased further.
constexpr int MAX_PROPERTY_REGROWTHS = 2;
constexpr DWORD DEVICE_TEXT_SIZE = 260;  // class text and description of the all-devices list
constexpr size_t FIELD_SIZE = 260;
// The list key and one device key: the base path, "\EnumeratedDevices\" and the index.
constexpr size_t LIST_KEY_SIZE = KEY_PATH_SIZE + sizeof(ENUMERATED_DEVICES_KEY_NAME) + 1;
constexpr size_t DEVICE_KEY_SIZE = LIST_KEY_SIZE + 12;

// The property buffer shared by the reads of one PCI list run; freed at the run's end.
BYTE* propertyBuffer = nullptr;
DWORD propertyBufferSize = 0;
const char EMPTY_TEXT[] = "";

void FreePropertyBuffer() {
  if (propertyBuffer) LocalFree(propertyBuffer);
  propertyBuffer = nullptr;
  propertyBufferSize = 0;
}

bool AllocatePropertyBuffer(DWORD size) {
  BYTE* buffer = static_cast<BYTE*>(LocalAlloc(LPTR, size));
  if (!buffer) return false;
  FreePropertyBuffer();
  propertyBuffer = buffer;
  propertyBufferSize = size;
  return true;
}

HDEVINFO OpenDeviceSet(const char* enumerator) {
#ifdef GFXINV_TEST_HOOKS
  if (openDeviceSetHook) return openDeviceSetHook(enumerator, DEVICE_SET_FLAGS);
#endif
  return SetupDiGetClassDevsA(nullptr, enumerator, nullptr, DEVICE_SET_FLAGS);
}

// The device set, destroyed when the collector leaves by any path.
struct DeviceSet {
  HDEVINFO handle;
  explicit DeviceSet(const char* enumerator) : handle(OpenDeviceSet(enumerator)) {}
  ~DeviceSet() {
    if (handle != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(handle);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
  // The member at index; false at the end of the set or on an error (the last error
  // then tells which).
  bool Member(DWORD index, SP_DEVINFO_DATA& device) const {
    device = {};
    device.cbSize = sizeof device;
    SetLastError(ERROR_SUCCESS);
    return SetupDiEnumDeviceInfo(handle, index, &device) != FALSE;
  }
};

bool EnumerationCompleted() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS || error == ERROR_NO_MORE_ITEMS;
}

void WriteText(PciValue value, const char* text) { WriteInfoValue(PCI_DEVICE_LIST_VALUES[value], text, 0); }

// Creates the device's key and makes it currentKey (closing the one before). False when
// the key could not be created; currentKey is then unchanged.
bool OpenDeviceKey(const char* listKey, DWORD index, bool& pathFits) {
  char deviceKey[DEVICE_KEY_SIZE];
  // A path that does not fit is never cut: the shorter path would name another key.
  pathFits = FormatText(deviceKey, sizeof deviceKey, DEVICE_KEY_FORMAT, listKey, static_cast<unsigned long>(index));
  if (!pathFits) return true;
  HKEY key;
  if (CreateOwnKey(HKEY_LOCAL_MACHINE, deviceKey, &key) != ERROR_SUCCESS) return false;
  if (currentKey) RegCloseKey(currentKey);
  currentKey = key;
  return true;
}

// Writes the values of one device of the host vendor into currentKey. The hardware
// identifier's fields have already been cut out of it.
void WriteDeviceValues(HDEVINFO set, SP_DEVINFO_DATA& device, char (&hardwareFields)[4][FIELD_SIZE]) {
  for (int field = HW_VENDOR_ID; field <= REVISION; ++field) WriteText(static_cast<PciValue>(field), hardwareFields[field]);
  WriteText(DESCRIPTION, ReadDeviceProperty(SPDRP_DEVICEDESC, set, &device));
  WriteText(SERVICE_NAME, ReadDeviceProperty(SPDRP_SERVICE, set, &device));
  const char* location = ReadDeviceProperty(SPDRP_LOCATION_INFORMATION, set, &device);
  WriteText(LOCATION, location);
  char field[FIELD_SIZE];
  CutBusNumber(location, field, sizeof field);
  WriteText(BUS_NUMBER, field);
  CutDeviceNumber(location, field, sizeof field);
  WriteText(DEVICE_NUMBER, field);
  CutFunctionNumber(location, field, sizeof field);
  WriteText(FUNCTION_NUMBER, field);
  WriteText(PHYSICAL_DEVICE_OBJECT, ReadDeviceProperty(SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, set, &device));
}

int CollectPciDeviceSet(const char* listKey) {
  char hostVendor[8];
  FormatText(hostVendor, sizeof hostVendor, HOST_VENDOR_TEXT_FORMAT, static_cast<unsigned>(HOST_VENDOR_ID));
  DeviceSet set(PCI_ENUMERATOR);
  if (!set.IsOpen()) return 1;
  SP_DEVINFO_DATA device;
  for (DWORD index = 0; set.Member(index, device); ++index) {
    const char* hardwareId = ReadDeviceProperty(SPDRP_HARDWAREID, set.handle, &device);
    char fields[4][FIELD_SIZE];
    CutMarkedField(hardwareId, HARDWARE_ID_VENDOR_MARKER, VENDOR_FIELD_LENGTH, fields[HW_VENDOR_ID], FIELD_SIZE);
    if (std::strcmp(fields[HW_VENDOR_ID], hostVendor) != 0) continue;
    CutMarkedField(hardwareId, HARDWARE_ID_DEVICE_MARKER, DEVICE_FIELD_LENGTH, fields[HW_DEVICE_ID], FIELD_SIZE);
    CutMarkedField(hardwareId, HARDWARE_ID_SUBSYSTEM_MARKER, SUBSYSTEM_FIELD_LENGTH, fields[HW_SUBSYSTEM_ID],
                   FIELD_SIZE);
    CutMarkedField(hardwareId, HARDWARE_ID_REVISION_MARKER, REVISION_FIELD_LENGTH, fields[REVISION], FIELD_SIZE);
    bool pathFits = true;
    if (!OpenDeviceKey(listKey, index, pathFits)) return 1;
    if (pathFits) WriteDeviceValues(set.handle, device, fields);
    // Reads of the device's properties leave their own errors: the next member's
    // enumeration starts from a clear one.
  }
  return EnumerationCompleted() ? 0 : 1;
}

// The class text of a device: its class's description, or its name when the class has
// none. Empty when neither can be read.
// The texts of the all-devices list are read into DEVICE_TEXT_SIZE bytes; the buffers
// have one byte more, which no call writes, so a text always ends inside them.
using DeviceText = char[DEVICE_TEXT_SIZE + 1];

void ReadClassText(const GUID& classGuid, DeviceText& text) {
  std::memset(text, 0, sizeof text);
  DWORD required = 0;
  if (SetupDiGetClassDescriptionA(&classGuid, text, DEVICE_TEXT_SIZE, &required) && text[0] != '\0') return;
  std::memset(text, 0, sizeof text);
  if (!SetupDiClassNameFromGuidA(&classGuid, text, DEVICE_TEXT_SIZE, &required)) text[0] = '\0';
}

void ReadDescription(HDEVINFO set, SP_DEVINFO_DATA& device, DeviceText& text) {
  std::memset(text, 0, sizeof text);
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(text),
                                         DEVICE_TEXT_SIZE, nullptr)) {
    text[0] = '\0';  // a description longer than the buffer is not read at all
  }
}
}  // namespace

const char* ReadDeviceProperty(DWORD property, HDEVINFO set, SP_DEVINFO_DATA* device) {
  if (!propertyBuffer && !AllocatePropertyBuffer(INITIAL_PROPERTY_BUFFER_SIZE)) return EMPTY_TEXT;
  for (int regrowths = 0;; ++regrowths) {
    // The buffer's last byte is never handed out, so it always ends the text.
    DWORD offered = propertyBufferSize - 1;
    DWORD required = 0;
    // An earlier call's error must not pass for this call's: some failed reads leave
    // the last error as it was.
    SetLastError(ERROR_SUCCESS);
    if (SetupDiGetDeviceRegistryPropertyA(set, device, property, nullptr, propertyBuffer, offered, &required)) {
      return reinterpret_cast<const char*>(propertyBuffer);
    }
    // Only a real shortage makes the buffer grow, and only to a larger size.
    bool grows = GetLastError() == ERROR_INSUFFICIENT_BUFFER && required > offered && required < MAXDWORD;
    if (!grows || regrowths == MAX_PROPERTY_REGROWTHS) return EMPTY_TEXT;
    if (!AllocatePropertyBuffer(required + 1)) return EMPTY_TEXT;
  }
}

#ifdef GFXINV_TEST_HOOKS
DWORD PropertyBufferSize() { return propertyBufferSize; }
#endif

int CollectPciDevices(const char* basePath) {
  char listKey[LIST_KEY_SIZE];
  if (!basePath || !FormatText(listKey, sizeof listKey, PATH_JOIN_FORMAT, basePath, ENUMERATED_DEVICES_KEY_NAME)) {
    return 1;
  }
  // An old list that cannot be removed is not mixed with a new one.
  if (!DeleteKeyTree(HKEY_LOCAL_MACHINE, listKey)) return 1;
  int result = CollectPciDeviceSet(listKey);
  // Each run starts again from a small buffer.
  FreePropertyBuffer();
  return result;
}

void CollectAllDevices() {
  unsigned long count = 0;
  DeviceSet set(nullptr);
  SP_DEVINFO_DATA device;
  for (DWORD index = 0; set.IsOpen() && set.Member(index, device); ++index) {
    DeviceText classText;
    DeviceText description;
    ReadClassText(device.ClassGuid, classText);
    ReadDescription(set.handle, device, description);
    if (classText[0] == '\0' || description[0] == '\0') continue;
    char line[2 * DEVICE_TEXT_SIZE + 4];
    FormatText(line, sizeof line, DEVICE_LINE_FORMAT, classText, description);
    char name[LEAF_SIZE];
    FormatText(name, sizeof name, DEVICE_LINE_NAME_FORMAT, count);
    if (WriteInfoValue(name, line, 0)) ++count;
  }
  WriteNumberValue(DEVICE_COUNT_VALUE_NAME, static_cast<uint32_t>(count));
}

int CollectAllDevicesIfSupported() {
  int osCode = GetOsCode();
  if (osCode == OS_CODE_NT5) CollectAllDevices();
  return osCode;
}

int DescribeDeviceListValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  if (LeafNameEquals(valuePath, DEVICE_COUNT_VALUE_NAME)) {
    FormatText(text, size, NUMBER_TEXT_FORMAT, static_cast<unsigned long>(static_cast<uint32_t>(number)));
    return 0;
  }
  if (LeafIsNumberedName(valuePath, DEVICE_LINE_VALUE_PREFIX)) {
    CopyStoredText(text, size);
    return 0;
  }
  return 255;
}

#ifndef _WIN64
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "the device record of the 32-bit library");
#endif
