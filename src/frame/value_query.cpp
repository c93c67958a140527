// Value query and description: value paths mapped to keys of the tree, the on-demand
// system collection, the instance search and the describer dispatch.
#include "frame/value_query.h"

#include <windows.h>

#include <cstring>

#include "frame/frame.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "text/language_module.h"

#define COMPANION_KEY_NAME "Companion"

namespace {
struct DispatchRow {
  const char* category;
  Describer describer;  // null: the category has no describer yet
};

// First match wins, compared over the category name's length: no key may begin with
// a key above it.
const DispatchRow DISPATCH_TABLE[] = {
    {"AboutLibrary", DescribeLibraryVersion},
    {"Attachment", nullptr},
    {"Audio", nullptr},
    {"BIOS", nullptr},
    {"Capabilities", nullptr},
    {COMPANION_KEY_NAME, nullptr},
    {"Driver", nullptr},
    {"Devices", nullptr},
    {"DisplayAdapters", nullptr},
    {"Memory", nullptr},
    {"Multimedia", nullptr},
    {"PciDevice", nullptr},
    {"VideoInput", nullptr},
    {"VideoExtra", nullptr},
    {"VideoOut", nullptr},
    {"Tuner", nullptr},
    {"TvExtras", nullptr},
    {"EnumeratedDevices", nullptr},
    {"System", nullptr},
    {"SoftwareKeys", nullptr},
};

constexpr unsigned HIGHEST_INSTANCE = 10;
constexpr size_t NUMBER_TEXT_SIZE = 24;

bool IsSystemCategory(const char* subkey) {
  return StartsWith(subkey, "System") || StartsWith(subkey, "Devices") || StartsWith(subkey, "SoftwareKeys");
}
}  // namespace

Describer FindDescriber(const char* subkeyPart) {
  for (const DispatchRow& row : DISPATCH_TABLE) {
    if (StartsWith(subkeyPart, row.category)) return row.describer;
  }
  return nullptr;
}

int DescribeLibraryVersion(const char* valuePath, int32_t number, char* text, unsigned size) {
  if (!LeafNameEquals(valuePath, LIBRARY_VERSION_VALUE_NAME)) return 255;
  uint32_t value = static_cast<uint32_t>(number);
  FormatText(text, size, VERSION_TEXT_FORMAT, static_cast<unsigned>(value >> 8), static_cast<unsigned>(value & 0xFF));
  return 0;
}

int ReadInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize) {
  if (!valuePath) return 1;
  char subkey[SUBKEY_PART_SIZE];
  char leaf[LEAF_SIZE];
  // A path beyond the limits names no value that could have been written.
  if (!SplitValuePath(valuePath, subkey, leaf)) return 1;

  char root[KEY_PATH_SIZE];
  if (rootKeyPath[0]) CopyText(root, sizeof root, rootKeyPath);
  else MakeTreePath(root, nullptr);

  unsigned boardNumber = instance & 0xFFFFu;
  char baseKey[KEY_PATH_SIZE + SUBKEY_PART_SIZE];
  const char* instanceFormat = INSTANCE_KEY_FORMAT;
  bool boardValue = false;
  if (IsSystemCategory(subkey)) {
    bool full = StartsWith(valuePath, FULL_COLLECTION_PREFIX_A) || StartsWith(valuePath, FULL_COLLECTION_PREFIX_B);
    CollectSystemInfo(full ? 1 : 0);
    if (rootKeyPath[0]) CopyText(root, sizeof root, rootKeyPath);
    FormatText(baseKey, sizeof baseKey, PATH_JOIN_FORMAT, root, subkey);
  } else if (StartsWith(subkey, COMPANION_KEY_NAME) || StartsWith(subkey, "DisplayAdapters")) {
    FormatText(baseKey, sizeof baseKey, INSTANCE_BASE_FORMAT, root, subkey, boardNumber);
  } else {
    FormatText(baseKey, sizeof baseKey, BOARD_BASE_FORMAT, root, boardNumber);
    instanceFormat = BOARD_INSTANCE_FORMAT;
    boardValue = true;
  }

  HKEY base;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, baseKey, 0, KEY_ALL_ACCESS, &base) != ERROR_SUCCESS) return 1;
  int result = 1;
  for (unsigned i = HIGHEST_INSTANCE + 1; i-- > 0 && result != 0;) {
    char instanceKey[SUBKEY_PART_SIZE + 16];
    if (boardValue) FormatText(instanceKey, sizeof instanceKey, instanceFormat, i, subkey);
    else FormatText(instanceKey, sizeof instanceKey, instanceFormat, i);
    HKEY key;
    if (RegOpenKeyExA(base, instanceKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
    DWORD type = 0;
    DWORD length = VALUE_BUFFER_SIZE;
    if (RegQueryValueExA(key, leaf, nullptr, &type, reinterpret_cast<BYTE*>(valueBuffer), &length) == ERROR_SUCCESS) {
      // Stored data need not be terminated: the buffer is, after what was read.
      if (length >= VALUE_BUFFER_SIZE) length = VALUE_BUFFER_SIZE - 1;
      valueBuffer[length] = '\0';
      if (outputSize > 0) ExtractValueNumber(valueBuffer, length, output, outputSize);
      result = 0;
    }
    RegCloseKey(key);
  }
  RegCloseKey(base);
  return result;
}

int DescribeInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize,
                            const char* languageCodeArg) {
  LoadLanguageModule(languageCodeArg);
  int result = ReadInfoValueNative(instance, valuePath, output, outputSize);
  if (result != 0) return result;

  // The number is taken from the stored text, not from the caller's buffer, which
  // may have been too small to hold all of it.
  char numberText[NUMBER_TEXT_SIZE];
  ExtractValueNumber(valueBuffer, static_cast<DWORD>(std::strlen(valueBuffer)), numberText, sizeof numberText);
  char suffix[NUMBER_TEXT_SIZE + 8];
  FormatText(suffix, sizeof suffix, NUMBER_SUFFIX_FORMAT, numberText);
  int32_t number = static_cast<int32_t>(ParseNumber(numberText));

  char subkey[SUBKEY_PART_SIZE];
  char leaf[LEAF_SIZE];
  SplitValuePath(valuePath, subkey, leaf);
  Describer describer = FindDescriber(subkey);
  if (!describer) return 1;
  result = describer(valuePath, number, output, outputSize);
  if (result != 0) return result;
  if (outputSize > 0) AppendText(output, outputSize, suffix);
  return 0;
}
