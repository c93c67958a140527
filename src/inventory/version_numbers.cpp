/*
 * Version arithmetic with no system calls: the platform and version fields become an
 * operating-system code, two 32-bit words become one 64-bit version, and those words print as four
 * dotted numbers.
 */
#include "inventory/version_numbers.h"

#include "support/text_util.h"

#define FILE_VERSION_FORMAT "%u.%u.%u.%u"

int ClassifyOsVersion(uint32_t platformId, uint32_t major, uint32_t minor) {
  if (platformId == PLATFORM_NT) return major < 5 ? OS_CODE_NT4 : OS_CODE_NT5;
  if (platformId != PLATFORM_CONSUMER) return OS_CODE_UNKNOWN;
  // For major 4, minor 90 gives LATER, minor 10 gives 4_10 and minor 0 gives 4_0.
  if (major > 4 || (major == 4 && minor > 10)) return OS_CODE_CONSUMER_LATER;
  if (major == 4 && minor >= 1) return OS_CODE_CONSUMER_4_10;
  return OS_CODE_CONSUMER_4_0;
}

uint64_t VersionFromWords(uint32_t versionMS, uint32_t versionLS) {
  return static_cast<uint64_t>(versionMS) << 32 | versionLS;
}

int CompareVersion64(uint64_t a, uint64_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

void FormatFileVersion(uint32_t versionMS, uint32_t versionLS, char* text, size_t size) {
  FormatText(text, size, FILE_VERSION_FORMAT, versionMS >> 16, versionMS & 0xFFFFu, versionLS >> 16,
             versionLS & 0xFFFFu);
}
