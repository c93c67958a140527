// Reading collected values back, and describing them in the caller's language.
#pragma once
#include <cstddef>
#include <cstdint>

// The describer of one category: 0 when the leaf is one of its value names (the text is
// then in the buffer), 255 when it is not (the buffer is left as it was).
using Describer = int (*)(const char* valuePath, int32_t number, char* text, unsigned size);

// The tree's layout, shared by its writers and ReadInfoValue. Instance 0 of anything
// numbered is the key itself ("%.0u" prints nothing for 0), instance n its subkey "n":
//   <root>                       board 0: its category keys, and the settings values
//   <root>\<n>                   board n
//   <root>\DisplayAdapters[\<n>] display adapter n      (BOARD_KEY_FORMAT of the category)
//   <root>\Companion[\<n>]       companion chip n       (COMPANION_KEY_FORMAT)
//   <root>\System, \Devices, \SoftwareKeys              (CATEGORY_KEY_FORMAT)
//   <root>\EnumeratedDevices\<k> PCI device list entries: read as board 0 values with
//                                the path EnumeratedDevices\<k>\<Name>
// A format applied to 0 ends in a backslash: FormatKeyPath drops it.
#define PATH_JOIN_FORMAT "%s\\%s"
#define CATEGORY_KEY_FORMAT "%s"
#define INSTANCE_BASE_FORMAT "%s\\%s\\%.0u"
#define BOARD_BASE_FORMAT "%s\\%.0u"
// Higher instance keys are named 0x1 to 0xa below the key of instance 0 ("" for 0),
// never a plain number: below display adapter 0 and companion chip 0 the plain numbers
// are the other adapters and chips, which must not answer for instance 0. The common
// prefix also lets the instance search stop early. A board read's instance key, from
// the subkey part and the instance (note the order), is the subkey part itself for 0.
#define INSTANCE_KEY_FORMAT "%#.0x"
#define BOARD_INSTANCE_FORMAT "%s\\%#.0x"
#define NUMBER_SUFFIX_FORMAT " (%s)"                          // at most 31 characters
#define FULL_COLLECTION_PREFIX_A "System\\Cpu"                // 10 characters
#define FULL_COLLECTION_PREFIX_B "System\\PhysicalMemoryKiB"  // 24 characters
#define COMPANION_KEY_NAME "Companion"
#define COMPANION_KEY_FORMAT INSTANCE_BASE_FORMAT  // boardRootKeyPath, COMPANION_KEY_NAME, chip
#define DISPLAY_ADAPTERS_KEY_NAME "DisplayAdapters"
#define ENUMERATED_DEVICES_KEY_NAME "EnumeratedDevices"

constexpr unsigned HIGHEST_INSTANCE = 10;

// Formats a key path and drops the backslash that a number 0 leaves at its end. False
// when the path did not fit (the output is then cut).
bool FormatKeyPath(char* out, size_t size, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));

int ReadInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize);
int DescribeInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize,
                            const char* languageCodeArg);
int DescribeLibraryVersion(const char* valuePath, int32_t number, char* text, unsigned size);
// The describer of the PCI device list (EnumeratedDevices): its values are texts.
int DescribePciDeviceListValue(const char* valuePath, int32_t number, char* text, unsigned size);
// The describer of the category a value path's subkey part belongs to (null: no
// category, or its describer is not built yet).
Describer FindDescriber(const char* subkeyPart);
// Whether a key of the tree root named `keyName` is a category of board 0 (its other
// keys are system categories, display adapters, companion chips, the PCI device list,
// other boards and settings keys).
bool IsBoardCategory(const char* keyName);

// For describers that answer with the stored text: the value ReadInfoValue has just
// read (in valueBuffer) without its number suffix.
void CopyStoredText(char* text, unsigned size);

// The reverse of the layout: the instance and value path under which ReadInfoValue finds
// the value `leaf` of the key `relativeKey` (a key path below the tree root, empty for
// the root itself). False when the path does not fit.
bool ValuePathForKey(const char* relativeKey, const char* leaf, unsigned& instance, char* path, size_t size);
