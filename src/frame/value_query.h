// Reading collected values back, and describing them in the caller's language.
#pragma once
#include <cstdint>

// The describer of one category: 0 when the leaf is one of its value names (the text is
// then in the buffer), 255 when it is not (the buffer is left as it was).
using Describer = int (*)(const char* valuePath, int32_t number, char* text, unsigned size);

#define PATH_JOIN_FORMAT "%s\\%s"
#define CATEGORY_KEY_FORMAT "%s"
#define INSTANCE_BASE_FORMAT "%s\\%s%u"
#define BOARD_BASE_FORMAT "%s\\Board%u"
#define INSTANCE_KEY_FORMAT "%.0u"
#define BOARD_INSTANCE_FORMAT "%.0u%s"
#define NUMBER_SUFFIX_FORMAT " (%s)"
#define FULL_COLLECTION_PREFIX_A "System\\Cpu"                // 10 characters
#define FULL_COLLECTION_PREFIX_B "System\\PhysicalMemoryKiB"   // 24 characters

int ReadInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize);
int DescribeInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize,
                            const char* languageCodeArg);
int DescribeLibraryVersion(const char* valuePath, int32_t number, char* text, unsigned size);
// The describer of the category a value path belongs to (null: none, or not built).
Describer FindDescriber(const char* subkeyPart);
