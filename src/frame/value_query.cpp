// Value query and description: value paths mapped to keys of the tree, the on-demand
// system collection, the instance search and the describer dispatch.
#include "frame/value_query.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>

#include "board/capability.h"
#include "board/companion_chip.h"
#include "decoders/chipset_companions.h"
#include "decoders/decoders.h"
#include "frame/collection_lock.h"
#include "frame/frame.h"
#include "inventory/device_list.h"
#include "inventory/display_adapters.h"
#include "inventory/driver_versions.h"
#include "inventory/registry_scans.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "text/language_module.h"

namespace {
struct DispatchRow {
  const char* category;
  Describer describer;  // null: the category's describer is not built yet
};

// A value path belongs to the first row whose category its subkey part begins with, so
// no key may begin with a key above it. A category's describer goes into its row.
const DispatchRow DISPATCH_TABLE[] = {
    {"AboutLibrary", DescribeLibraryVersion},
    {"Attachment", DescribeCapabilityValue},
    {"Audio", DescribeAudioValue},
    {"BIOS", DescribeBiosValue},
    {"Capabilities", DescribeCapabilityFlag},
    {COMPANION_KEY_NAME, DescribeCompanionValue},
    {"Driver", DescribeDriverValue},
    {"Devices", DescribeDeviceListValue},
    {DISPLAY_ADAPTERS_KEY_NAME, DescribeDisplayAdapterValue},
    {"Memory", DescribeMemoryValue},
    {"Multimedia", DescribeMultimediaValue},
    {"PciDevice", DescribePciValue},
    {"VideoInput", DescribeVideoInValue},
    {"VideoExtra", DescribeVideoExtraValue},
    {"VideoOut", DescribeVideoOutValue},
    {"Tuner", DescribeTunerValue},
    {"TvExtras", DescribeTvExtraValue},
    {ENUMERATED_DEVICES_KEY_NAME, DescribePciDeviceListValue},
    {"System", DescribeSystemValue},
    {"SoftwareKeys", DescribeInstalledSoftwareValue},
};

// The number suffix holds at most 31 characters: " (" and ")" around 28.
constexpr size_t NUMBER_TEXT_SIZE = 29;
constexpr size_t BASE_KEY_SIZE = KEY_PATH_SIZE + SUBKEY_PART_SIZE + 16;
constexpr size_t INSTANCE_KEY_SIZE = SUBKEY_PART_SIZE + 16;
constexpr size_t REGISTRY_NAME_SIZE = 256;  // a key name holds at most 255 characters

bool IsSystemCategory(const char* subkey) {
  return StartsWith(subkey, "System") || StartsWith(subkey, "Devices") || StartsWith(subkey, "SoftwareKeys");
}

bool IsInstanceCategory(const char* subkey) {
  return StartsWith(subkey, COMPANION_KEY_NAME) || StartsWith(subkey, DISPLAY_ADAPTERS_KEY_NAME);
}

bool IsDigits(const char* text, size_t length) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Where to look for one value: the key of instance 0. The keys of instances 1 to
// HIGHEST_INSTANCE are its subkeys named by INSTANCE_KEY_FORMAT, so one open of this key
// serves the search for the others and the read of instance 0.
struct Lookup {
  char searchKey[BASE_KEY_SIZE];
};

bool MakeLookup(unsigned instance, const char* valuePath, const char* subkey, Lookup& lookup) {
  char root[KEY_PATH_SIZE];
  if (rootKeyPath[0]) CopyText(root, sizeof root, rootKeyPath);
  else MakeTreePath(root, nullptr);

  unsigned number = instance & 0xFFFFu;
  if (IsSystemCategory(subkey)) {
    bool full = StartsWith(valuePath, FULL_COLLECTION_PREFIX_A) || StartsWith(valuePath, FULL_COLLECTION_PREFIX_B);
    if (!CollectSystemInfo(full ? 1 : 0)) return false;
    // The collection sets the tree path when it had been forgotten.
    if (rootKeyPath[0]) CopyText(root, sizeof root, rootKeyPath);
    return FormatKeyPath(lookup.searchKey, sizeof lookup.searchKey, PATH_JOIN_FORMAT, root, subkey);
  }
  if (IsInstanceCategory(subkey)) {
    return FormatKeyPath(lookup.searchKey, sizeof lookup.searchKey, INSTANCE_BASE_FORMAT, root, subkey, number);
  }
  // A board value: the board's key, then the instance-0 key of its subkey part.
  char base[BASE_KEY_SIZE];
  char instanceKey[INSTANCE_KEY_SIZE];
  return FormatKeyPath(base, sizeof base, BOARD_BASE_FORMAT, root, number) &&
         FormatKeyPath(instanceKey, sizeof instanceKey, BOARD_INSTANCE_FORMAT, subkey, 0u) &&
         FormatKeyPath(lookup.searchKey, sizeof lookup.searchKey, instanceKey[0] ? PATH_JOIN_FORMAT : "%s", base,
                       instanceKey);
}

bool InstanceKey(unsigned i, char (&key)[INSTANCE_KEY_SIZE]) { return FormatText(key, sizeof key, INSTANCE_KEY_FORMAT, i); }

// The instance (1 to HIGHEST_INSTANCE) this subkey name of the search key stands for, or
// 0 for none.
unsigned InstanceOfName(const char* name) {
  for (unsigned i = 1; i <= HIGHEST_INSTANCE; ++i) {
    char key[INSTANCE_KEY_SIZE];
    if (InstanceKey(i, key) && _stricmp(name, key) == 0) return i;
  }
  return 0;
}

// Marks the instances 1 to HIGHEST_INSTANCE whose key may exist below the search key,
// from one pass over its subkey names instead of one open per instance. Their names
// begin with "0x" (the format's prefix for a number above 0), and the registry lists
// subkeys sorted by name (letter case ignored), so the pass ends at the first name that
// sorts after "0": usually the first name of all, or none.
void FindPresentInstances(HKEY key, bool (&present)[HIGHEST_INSTANCE + 1]) {
  for (DWORD index = 0;; ++index) {
    char name[REGISTRY_NAME_SIZE];
    DWORD length = sizeof name;
    LONG status = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return;
    if (static_cast<unsigned char>(name[0]) > '0') return;
    if (name[0] == '0') present[InstanceOfName(name)] = true;
  }
}

// The length of the data last read into valueBuffer, as the registry gave it: the
// data may hold a zero byte before its number, so its text length is not its length.
DWORD valueLength = 0;

// Reads the leaf from one key into valueBuffer; the data's length, or 0 when it is not there.
DWORD QueryLeaf(HKEY key, const char* leaf) {
  DWORD type = 0;
  DWORD length = VALUE_BUFFER_SIZE;
  if (RegQueryValueExA(key, leaf, nullptr, &type, reinterpret_cast<BYTE*>(valueBuffer), &length) != ERROR_SUCCESS) {
    return 0;
  }
  // Stored data need not be terminated: the buffer is, after what was read.
  if (length >= VALUE_BUFFER_SIZE) length = VALUE_BUFFER_SIZE - 1;
  valueBuffer[length] = '\0';
  valueLength = length;
  return length == 0 ? 1 : length;  // an empty value is still a value
}

DWORD QueryInstance(HKEY base, const char* instanceKey, const char* leaf) {
  if (instanceKey[0] == '\0') return QueryLeaf(base, leaf);
  HKEY key;
  if (RegOpenKeyExA(base, instanceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD length = QueryLeaf(key, leaf);
  RegCloseKey(key);
  return length;
}
}  // namespace

bool FormatKeyPath(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool fits = FormatTextV(out, size, format, args);
  va_end(args);
  if (size == 0) return false;
  size_t length = std::strlen(out);
  while (length > 0 && out[length - 1] == '\\') out[--length] = '\0';
  return fits;
}

Describer FindDescriber(const char* subkeyPart) {
  for (const DispatchRow& row : DISPATCH_TABLE) {
    if (StartsWith(subkeyPart, row.category)) return row.describer;
  }
  return nullptr;
}

bool IsBoardCategory(const char* keyName) {
  if (IsSystemCategory(keyName) || IsInstanceCategory(keyName) || StartsWith(keyName, ENUMERATED_DEVICES_KEY_NAME)) {
    return false;
  }
  for (const DispatchRow& row : DISPATCH_TABLE) {
    if (std::strcmp(keyName, row.category) == 0) return true;
  }
  return false;
}

int DescribeLibraryVersion(const char* valuePath, int32_t number, char* text, unsigned size) {
  if (!LeafNameEquals(valuePath, LIBRARY_VERSION_VALUE_NAME)) return 255;
  uint32_t value = static_cast<uint32_t>(number);
  FormatText(text, size, VERSION_TEXT_FORMAT, static_cast<unsigned>(value >> 8), static_cast<unsigned>(value & 0xFF));
  return 0;
}

void CopyStoredText(char* text, unsigned size) {
  if (size == 0) return;
  const char* open = std::strrchr(valueBuffer, '(');
  size_t length = open ? static_cast<size_t>(open - valueBuffer) : std::strlen(valueBuffer);
  // VALUE_TEXT_FORMAT puts one blank between the text and its number.
  if (open && length > 0 && valueBuffer[length - 1] == ' ') --length;
  if (length >= size) length = size - 1;
  std::memcpy(text, valueBuffer, length);
  text[length] = '\0';
}

int DescribePciDeviceListValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  (void)number;  // every value of the list carries 0: its text is the fact
  for (const char* name : PCI_DEVICE_LIST_VALUES) {
    if (LeafNameEquals(valuePath, name)) {
      CopyStoredText(text, size);
      return 0;
    }
  }
  return 255;
}

// The read, for a caller that holds the process's lock.
static int ReadStoredValue(unsigned instance, const char* valuePath, char* output, unsigned outputSize) {
  if (!valuePath) return 1;
  if (!output) outputSize = 0;
  char subkey[SUBKEY_PART_SIZE];
  char leaf[LEAF_SIZE];
  // A path beyond the limits names no value that could have been written.
  if (!SplitValuePath(valuePath, subkey, leaf)) return 1;

  Lookup lookup;
  if (!MakeLookup(instance, valuePath, subkey, lookup)) return 1;
  HKEY search;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, lookup.searchKey, 0, KEY_READ, &search) != ERROR_SUCCESS) return 1;

  bool present[HIGHEST_INSTANCE + 1] = {};
  FindPresentInstances(search, present);
  present[0] = true;
  DWORD length = 0;
  for (unsigned i = HIGHEST_INSTANCE + 1; i-- > 0 && length == 0;) {
    char instanceKey[INSTANCE_KEY_SIZE];
    if (present[i] && InstanceKey(i, instanceKey)) length = QueryInstance(search, instanceKey, leaf);
  }
  RegCloseKey(search);
  if (length == 0) return 1;
  if (outputSize > 0) ExtractValueNumber(valueBuffer, valueLength, output, outputSize);
  return 0;
}

int ReadInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize) {
  CollectionLock lock(nullptr);
  return lock.Held() ? ReadStoredValue(instance, valuePath, output, outputSize) : 1;
}

int DescribeInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize,
                            const char* languageCodeArg) {
  CollectionLock lock(nullptr);
  if (!lock.Held()) return 1;
  LoadLanguageModule(languageCodeArg);
  int result = ReadStoredValue(instance, valuePath, output, outputSize);
  if (result != 0) return result;
  char none[1];
  if (!output || outputSize == 0) {
    output = none;  // describers see a buffer of size 0 and write nothing
    outputSize = 0;
  }

  // The number is taken from the stored text, not from the caller's buffer, which may
  // have been too small for it. A longer number text than the suffix holds is cut.
  char numberText[NUMBER_TEXT_SIZE];
  ExtractValueNumber(valueBuffer, valueLength, numberText, sizeof numberText);
  char suffix[NUMBER_TEXT_SIZE + 4];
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

bool ValuePathForKey(const char* relativeKey, const char* leaf, unsigned& instance, char* path, size_t size) {
  instance = 0;
  const char* rest = relativeKey;
  const char* slash = std::strchr(relativeKey, '\\');
  size_t first = slash ? static_cast<size_t>(slash - relativeKey) : std::strlen(relativeKey);
  char category[SUBKEY_PART_SIZE] = "";
  if (IsDigits(relativeKey, first)) {
    // Board n: its category keys lie below its number.
    instance = static_cast<unsigned>(ParseNumber(relativeKey)) & 0xFFFFu;
    rest = slash ? slash + 1 : "";
  } else if (slash && IsInstanceCategory(relativeKey)) {
    // Display adapter or companion chip n: the category, then the number.
    const char* number = slash + 1;
    if (IsDigits(number, std::strlen(number)) && first < sizeof category) {
      instance = static_cast<unsigned>(ParseNumber(number)) & 0xFFFFu;
      std::memcpy(category, relativeKey, first);
      category[first] = '\0';
      rest = category;
    }
  }
  if (rest[0] == '\0') return CopyText(path, size, leaf);
  return FormatText(path, size, PATH_JOIN_FORMAT, rest, leaf);
}
