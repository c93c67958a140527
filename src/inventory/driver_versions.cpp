#include "inventory/driver_versions.h"

#include <cstring>

#include "board/board.h"
#include "frame/value_query.h"
#include "hw/pci_config.h"
#include "inventory/windows_versions.h"
#include "inventory/registry_read.h"
#include "inventory/system_folder.h"
#include "inventory/version_numbers.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "text/value_text.h"

namespace {
#define EXACT_SEARCH_FORMAT "VEN_%04X&DEV_%04X&SUBSYS_%08lX&REV_%02X"
#define DEVICE_SEARCH_FORMAT "VEN_%04X&DEV_%04X"
#define REGISTRY_PATH_PREFIX "\\registry\\machine\\"  // 18 characters
#define VALUE(name) DRIVER_KEY_NAME "\\" name
constexpr unsigned WRITE_TEXT_SIZE = 256;
constexpr int32_t NO_SETTING = -1;
// The most entries of a service's instance list that are read (a service drives a few).
constexpr DWORD MAX_SERVICE_LIST_ENTRIES = 1024;

enum DriverValue {
  DRIVER_FILE_VERSION, SYSTEM_FILE1_VERSION, SYSTEM_FILE2_VERSION, REGISTERED_FILE_VERSION, VIDEO_SETTING,
  INSTANCE_KEY, DRIVER_KEY, DRIVER_SETTING1, DRIVER_TEXT1, DRIVER_FILE_FULL_PATH, INF_FILE, DRIVER_TEXT3,
  DRIVER_TEXT4, DRIVER_VALUE_COUNT,
};
// The values in the order they are written.
const char* const DRIVER_VALUES[DRIVER_VALUE_COUNT] = {
    VALUE("DriverFileVersion"), VALUE("SystemFile1Version"), VALUE("SystemFile2Version"),
    VALUE("RegisteredFileVersion"), VALUE("VideoSetting"), VALUE("InstanceKey"), VALUE("DriverKey"),
    VALUE("DriverSetting1"), VALUE("DriverText1"), VALUE("DriverFileFullPath"), VALUE("InfFile"),
    VALUE("DriverText3"), VALUE("DriverText4"),
};

const ValueNameRow VIDEO_SETTING_NAMES[] = {
    {0, TEXT_ACCELERATION_FULL},     {1, TEXT_ACCELERATION_NO_CURSOR}, {2, TEXT_ACCELERATION_NO_3D},
    {3, TEXT_ACCELERATION_BASIC},    {4, TEXT_ACCELERATION_MINIMAL},   {5, TEXT_ACCELERATION_NONE},
};
void TranslateVideoSetting(int32_t n, char* t, unsigned s) { TranslateByTable(VIDEO_SETTING_NAMES, n, t, s); }

// The working texts of one board's run; each starts empty.
struct DriverTexts {
  char text[DRIVER_VALUE_COUNT][DRIVER_TEXT_SIZE] = {};
  char infFileName[DRIVER_TEXT_SIZE] = "";
  char driverFileName[DRIVER_TEXT_SIZE] = "";
};

void UpperCase(char* text) {
  for (; *text; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

void LowerCase(char* text) {
  for (; *text; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  }
}

// Does the path end with the entry as a whole last part ("...\PCI\VEN_X\01" ends with
// "PCI\VEN_X\01", not with "VEN_X\0")?
bool EndsWithEntry(const char* path, const char* entry) {
  size_t pathLength = std::strlen(path);
  size_t entryLength = std::strlen(entry);
  if (entryLength == 0 || entryLength > pathLength) return false;
  const char* tail = path + pathLength - entryLength;
  return std::strcmp(tail, entry) == 0 && (tail == path || tail[-1] == '\\');
}

// The acceleration setting of the instance's video device, through the video device
// map; false when the instance names no video device or the map has no such entry.
bool ReadVideoSetting(HKEY instance, DWORD* setting) {
  char videoId[DRIVER_TEXT_SIZE];
  if (!ReadRegistryText(instance, INSTANCE_VIDEO_SUBKEY, INSTANCE_VIDEO_VALUE, videoId, sizeof videoId) ||
      videoId[0] == '\0') {
    return false;
  }
  RegistryKey map(HKEY_LOCAL_MACHINE, VIDEO_DEVICE_MAP_KEY);
  if (!map) return false;
  char entry[DRIVER_TEXT_SIZE];
  for (unsigned n = 0;; ++n) {
    char name[32];
    FormatText(name, sizeof name, VIDEO_DEVICE_VALUE_FORMAT, n);
    if (!ReadRegistryText(map.handle, nullptr, name, entry, sizeof entry)) return false;
    if (std::strstr(entry, videoId)) break;
  }
  LowerCase(entry);
  const char* prefix = std::strstr(entry, REGISTRY_PATH_PREFIX);
  if (!prefix) return false;
  return ReadRegistryDword(HKEY_LOCAL_MACHINE, prefix + sizeof(REGISTRY_PATH_PREFIX) - 1, VIDEO_SETTING_VALUE, setting);
}

void ReadDriverTexts(const char* driverKeyPath, DriverTexts& texts) {
  RegistryKey driver(HKEY_LOCAL_MACHINE, driverKeyPath);
  ReadRegistryText(driver.handle, nullptr, DRIVER_TEXT1_VALUE, texts.text[DRIVER_TEXT1], DRIVER_TEXT_SIZE);
  ReadRegistryText(driver.handle, nullptr, DRIVER_INF_VALUE, texts.infFileName, DRIVER_TEXT_SIZE);
  ReadRegistryText(driver.handle, nullptr, DRIVER_TEXT3_VALUE, texts.text[DRIVER_TEXT3], DRIVER_TEXT_SIZE);
  ReadRegistryText(driver.handle, nullptr, DRIVER_TEXT4_VALUE, texts.text[DRIVER_TEXT4], DRIVER_TEXT_SIZE);
  ReadRegistryText(driver.handle, DRIVER_SETTINGS_SUBKEY, DRIVER_SETTING1_VALUE, texts.text[DRIVER_SETTING1],
                   DRIVER_TEXT_SIZE);
  ReadRegistryText(driver.handle, DRIVER_SETTINGS_SUBKEY, DRIVER_SETTING2_VALUE, texts.driverFileName,
                   DRIVER_TEXT_SIZE);
}

// The information file's full path when it exists in the Windows folder's information
// folder, else empty. Existence is asked of the file system directly, so long paths count.
void FindInformationFile(const char* fileName, char (&path)[DRIVER_TEXT_SIZE]) {
  path[0] = '\0';
  if (fileName[0] == '\0') return;
  char windows[DRIVER_TEXT_SIZE];
  if (!GetShortWindowsDirectory(windows, sizeof windows)) return;
  if (!FormatText(path, sizeof path, "%s%s%s", windows, INF_SUBDIRECTORY, fileName)) {
    path[0] = '\0';  // a cut path would name another file
    return;
  }
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) path[0] = '\0';
}

// What one board collection has already read of the file system: every board asks for
// the same system folder and system files (and mostly the same driver file), and a file
// version costs a millisecond or more. Forgotten when the next collection starts, so a
// driver updated between collections is read anew.
struct FileVersionMemo {
  char path[DRIVER_TEXT_SIZE];
  char text[DRIVER_TEXT_SIZE];
};
constexpr unsigned FILE_VERSION_MEMO_SIZE = 8;
FileVersionMemo fileVersionMemo[FILE_VERSION_MEMO_SIZE];
unsigned fileVersionMemoCount = 0;
bool systemFolderKnown = false;
char systemFolder[DRIVER_TEXT_SIZE];

// The version text of a file; "0.0.0.0" when it has no version (or the path is empty).
void VersionText(const char* path, char (&text)[DRIVER_TEXT_SIZE]) {
  for (unsigned i = 0; i < fileVersionMemoCount; ++i) {
    if (std::strcmp(fileVersionMemo[i].path, path) == 0) {
      CopyText(text, sizeof text, fileVersionMemo[i].text);
      return;
    }
  }
  VS_FIXEDFILEINFO info = {};
  // The driver and system files as they are, not the 32-bit copies a 32-bit process would see.
  if (path[0] != '\0') ReadSystemFileFixedInfo(&info, path);
  FormatFileVersion(info.dwFileVersionMS, info.dwFileVersionLS, text, sizeof text);
  if (path[0] != '\0' && fileVersionMemoCount < FILE_VERSION_MEMO_SIZE) {
    FileVersionMemo& memo = fileVersionMemo[fileVersionMemoCount++];
    CopyText(memo.path, sizeof memo.path, path);
    CopyText(memo.text, sizeof memo.text, text);
  }
}

// The system folder in its short form, empty when it cannot be read.
const char* SystemFolder() {
  if (!systemFolderKnown) {
    if (!GetShortSystemDirectory(systemFolder, sizeof systemFolder)) systemFolder[0] = '\0';
    systemFolderKnown = true;
  }
  return systemFolder;
}

void VersionOfFolderFile(const char* folder, const char* name, char (&text)[DRIVER_TEXT_SIZE]) {
  char path[DRIVER_TEXT_SIZE];
  if (folder[0] == '\0' || !FormatText(path, sizeof path, "%s%s", folder, name)) path[0] = '\0';
  VersionText(path, text);
}

// The board's exact identifier text and its device-only form; false with no board.
bool BoardSearchTexts(char (&exact)[DRIVER_TEXT_SIZE], char (&deviceOnly)[DRIVER_TEXT_SIZE]) {
  if (boardContext.bus == NO_BOARD_BUS) return false;
  unsigned deviceId = boardContext.deviceIdFromBios ? boardContext.deviceIdBeforeBios : boardContext.pciDeviceId;
  unsigned revision = boardContext.revisionId & 0xFFu;
  uint32_t subsystem = 0;
  ReadConfigDword(boardContext.bus, boardContext.devFn, PCI_SUBSYSTEM_VENDOR_ID, &subsystem);
  FormatText(exact, sizeof exact, EXACT_SEARCH_FORMAT, static_cast<unsigned>(HOST_VENDOR_ID), deviceId,
             static_cast<unsigned long>(subsystem), revision);
  FormatText(deviceOnly, sizeof deviceOnly, DEVICE_SEARCH_FORMAT, static_cast<unsigned>(HOST_VENDOR_ID), deviceId);
  return true;
}
}  // namespace

int IsListedByService(const char* instancePath, const char* serviceName) {
  char path[DRIVER_TEXT_SIZE];
  if (serviceName[0] == '\0' || !FormatText(path, sizeof path, SERVICES_KEY_FORMAT, serviceName)) return 0;
  RegistryKey list(HKEY_LOCAL_MACHINE, path);
  DWORD count = 0;
  if (!list || !ReadRegistryDword(list.handle, nullptr, "Count", &count)) return 0;
  // An entry that cannot be read is a gap, not the list's end: the instances after it
  // are still looked at. A count beyond any real list reads no further than the bound.
  if (count > MAX_SERVICE_LIST_ENTRIES) count = MAX_SERVICE_LIST_ENTRIES;
  for (DWORD i = 0; i < count; ++i) {
    char name[16];
    FormatText(name, sizeof name, "%lu", static_cast<unsigned long>(i));
    char entry[DRIVER_TEXT_SIZE];
    if (!ReadRegistryText(list.handle, nullptr, name, entry, sizeof entry)) continue;
    UpperCase(entry);
    if (EndsWithEntry(instancePath, entry)) return 1;
  }
  return 0;
}

int IsActiveInstance(const char* instancePath, int32_t* videoSetting) {
  RegistryKey instance(HKEY_LOCAL_MACHINE, instancePath);
  if (!instance) return 0;
  char service[DRIVER_TEXT_SIZE];
  int active = ReadRegistryText(instance.handle, nullptr, "Service", service, sizeof service) &&
                       IsListedByService(instancePath, service)
                   ? 1
                   : 0;
  // Only the instance that is driven speaks for the board's setting: one that is skipped
  // must not leave its own behind.
  DWORD setting = 0;
  if (active && videoSetting && ReadVideoSetting(instance.handle, &setting)) *videoSetting = static_cast<int32_t>(setting);
  return active;
}

int FindDeviceInstance(const char* searchText, char (&instancePath)[DRIVER_TEXT_SIZE], int32_t* videoSetting) {
  instancePath[0] = '\0';
  RegistryKey root(HKEY_LOCAL_MACHINE, PCI_ENUM_KEY);
  if (!root) return 0;
  char deviceName[DRIVER_TEXT_SIZE];
  for (DWORD index = 0; RegEnumKeyA(root.handle, index, deviceName, sizeof deviceName) == ERROR_SUCCESS; ++index) {
    char upper[DRIVER_TEXT_SIZE];
    CopyText(upper, sizeof upper, deviceName);
    UpperCase(upper);
    if (!std::strstr(upper, searchText)) continue;
    RegistryKey device(root.handle, deviceName);
    if (!device) continue;
    char instanceName[DRIVER_TEXT_SIZE];
    for (DWORD i = 0; RegEnumKeyA(device.handle, i, instanceName, sizeof instanceName) == ERROR_SUCCESS; ++i) {
      char path[DRIVER_TEXT_SIZE];
      if (!FormatText(path, sizeof path, "%s\\%s\\%s", PCI_ENUM_KEY, deviceName, instanceName)) continue;
      UpperCase(path);
      if (IsActiveInstance(path, videoSetting)) {
        CopyText(instancePath, sizeof instancePath, path);
        return 1;
      }
    }
  }
  return 0;
}

int ReadDriverKeyPath(const char* instancePath, char (&driverKeyPath)[DRIVER_TEXT_SIZE]) {
  driverKeyPath[0] = '\0';
  if (instancePath[0] == '\0') return 0;
  RegistryKey instance(HKEY_LOCAL_MACHINE, instancePath);
  char driver[DRIVER_TEXT_SIZE];
  if (!instance || !ReadRegistryText(instance.handle, nullptr, "Driver", driver, sizeof driver) || driver[0] == '\0') {
    return 0;
  }
  if (!FormatText(driverKeyPath, sizeof driverKeyPath, "%s%s", DRIVER_CLASS_KEY_PREFIX, driver)) {
    driverKeyPath[0] = '\0';
    return 0;
  }
  return 1;
}

void CollectDriverVersions() {
  DriverTexts texts;
  bool nt5 = GetOsCode() == OS_CODE_NT5;
  int32_t videoSetting = nt5 ? 0 : NO_SETTING;

  char exact[DRIVER_TEXT_SIZE];
  char deviceOnly[DRIVER_TEXT_SIZE];
  if (nt5 && BoardSearchTexts(exact, deviceOnly)) {
    char (&instancePath)[DRIVER_TEXT_SIZE] = texts.text[INSTANCE_KEY];
    if (!FindDeviceInstance(exact, instancePath, &videoSetting)) FindDeviceInstance(deviceOnly, instancePath, &videoSetting);
    if (ReadDriverKeyPath(instancePath, texts.text[DRIVER_KEY])) {
      ReadDriverTexts(texts.text[DRIVER_KEY], texts);
      FindInformationFile(texts.infFileName, texts.text[INF_FILE]);
    }
  }

  const char* system = SystemFolder();
  char (&driverFile)[DRIVER_TEXT_SIZE] = texts.text[DRIVER_FILE_FULL_PATH];
  // No driver file named: no path to show, and no version.
  if (system[0] == '\0' || texts.driverFileName[0] == '\0' ||
      !FormatText(driverFile, sizeof driverFile, "%s\\%s", system, texts.driverFileName)) {
    driverFile[0] = '\0';
  }
  VersionText(driverFile, texts.text[DRIVER_FILE_VERSION]);
  VersionOfFolderFile(system, SYSTEM_FILE1_NAME, texts.text[SYSTEM_FILE1_VERSION]);
  // Not looked at before NT 5: it reads as a file without a version.
  VersionOfFolderFile(nt5 ? system : "", SYSTEM_FILE2_NAME, texts.text[SYSTEM_FILE2_VERSION]);
  char registered[DRIVER_TEXT_SIZE];
  ReadRegistryText(HKEY_LOCAL_MACHINE, REGISTERED_FILE_KEY, REGISTERED_FILE_VALUE, registered, sizeof registered);
  VersionText(registered, texts.text[REGISTERED_FILE_VERSION]);

  for (int value = 0; value < DRIVER_VALUE_COUNT; ++value) {
    if (value == VIDEO_SETTING) {
      char text[WRITE_TEXT_SIZE];
      FormatInfoValue(TranslateVideoSetting, videoSetting, text, sizeof text);
      WriteInfoValue(DRIVER_VALUES[value], text, videoSetting);  // nothing for NO_SETTING
    } else if (texts.text[value][0] != '\0') {
      WriteInfoValue(DRIVER_VALUES[value], texts.text[value], 0);
    }
  }
}

void ForgetFileVersions() {
  fileVersionMemoCount = 0;
  systemFolderKnown = false;
}

int DescribeDriverValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  for (int value = 0; value < DRIVER_VALUE_COUNT; ++value) {
    if (!LeafNameEquals(valuePath, DRIVER_VALUES[value])) continue;
    // The setting is a number: described in the language asked for, not as the stored
    // text of the collection's language (the one name that does not give its stored text:
    // a number read back is what makes a value describable in another language). The
    // others are texts found on the machine.
    if (value == VIDEO_SETTING) FormatInfoValue(TranslateVideoSetting, number, text, size);
    else CopyStoredText(text, size);
    return 0;
  }
  return 255;
}
