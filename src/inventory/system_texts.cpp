// The texts the system facts are read from, parsed with no Windows call: the processor
// identifier's words, version texts, memory sizes, decimal numbers, framework versions.
#include "inventory/system_texts.h"

#include <cstring>

#include "support/text_util.h"

namespace {
constexpr unsigned HEX_WORD_DIGITS = 8;
constexpr uint64_t BYTES_PER_MIB = 0x100000;
constexpr uint64_t LARGEST_SIGNED_64 = 0x7FFFFFFFFFFFFFFFull;
constexpr uint32_t LARGEST_SIGNED_32 = 0x7FFFFFFF;
constexpr uint32_t EXTENDED_FAMILY_BASE = 15;  // the base family that says "see the extended family"
constexpr uint32_t EXTENDED_MODEL_FAMILY = 6;  // the other base family with an extended model

// Reads exactly eight digits, most significant first, so "0000F001" gives 0xF001. A terminator
// inside the eight stops it with false, so a short text is never read past its end.
bool ParseHexDigits(const char* text, uint32_t* value) {
  uint32_t result = 0;
  for (unsigned i = 0; i < HEX_WORD_DIGITS; ++i) {
    char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return false;  // also the end of a short text
    result = result << 4 | digit;
  }
  *value = result;
  return true;
}

}  // namespace

bool ParseProcessorFeatures(const char* identifier, uint32_t* features) {
  return identifier && BoundedLength(identifier, HEX_WORD_DIGITS) == HEX_WORD_DIGITS &&
         ParseHexDigits(identifier, features);
}

bool ParseProcessorSignature(const char* identifier, uint32_t* signature) {
  return identifier && BoundedLength(identifier, 2 * HEX_WORD_DIGITS) == 2 * HEX_WORD_DIGITS &&
         ParseHexDigits(identifier + HEX_WORD_DIGITS, signature);
}

// Example: 0x00100F22 has base family 15 and extended family 1, giving 16, while 0x000306A9 has
// base family 6 and stays 6.
uint32_t ProcessorFamily(uint32_t signature) {
  uint32_t family = signature >> 8 & 0xF;
  if (family == EXTENDED_FAMILY_BASE) family += signature >> 20 & 0xFF;
  return family;
}

uint32_t ProcessorModel(uint32_t signature) {
  uint32_t family = signature >> 8 & 0xF;
  uint32_t model = signature >> 4 & 0xF;
  // Example: 0x000306A9 has base model 0xA and extended model 3, giving 0x3A (58).
  if (family == EXTENDED_FAMILY_BASE || family == EXTENDED_MODEL_FAMILY) model |= (signature >> 16 & 0xF) << 4;
  return model;
}

void SplitVersionText(const char* text, char* first, size_t firstSize, char* second, size_t secondSize) {
  first[0] = '\0';
  second[0] = '\0';
  const char* point = std::strchr(text, '.');
  // With no point, or a point first, the whole text (cut) goes to first and second stays empty, so
  // "10" gives "10" and "".
  if (!point || point == text) {
    CopyText(first, firstSize, text);
    return;
  }
  size_t length = static_cast<size_t>(point - text);
  size_t take = length < firstSize ? length : firstSize - 1;
  std::memcpy(first, text, take);
  first[take] = '\0';
  const char* rest = point + 1;
  const char* next = std::strchr(rest, '.');
  // "6.1.7601" gives "6" and "1"; with no second point, as in "6.1", all of the rest goes to
  // second.
  if (!next || next == rest) {
    CopyText(second, secondSize, rest);
    return;
  }
  length = static_cast<size_t>(next - rest);
  take = length < secondSize ? length : secondSize - 1;
  std::memcpy(second, rest, take);
  second[take] = '\0';
}

bool MemorySizeInMiB(const char* text, uint64_t* mib) {
  if (!text || !*text) return false;
  uint64_t bytes = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Keeps bytes * 10 + digit within 2^63 - 1 before it is computed; "8589934592" gives 8192 MiB.
    if (bytes > (LARGEST_SIGNED_64 - digit) / 10) return false;  // beyond a signed 64-bit number
    bytes = bytes * 10 + digit;
  }
  *mib = bytes / BYTES_PER_MIB;
  return true;
}

uint32_t DecimalTextValue(const char* text) {
  uint64_t value = 0;
  // Stops at the first non-digit, so "7601 Service Pack" gives 7601; checking after each digit
  // caps the value long before the 64-bit sum could overflow.
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > LARGEST_SIGNED_32) return LARGEST_SIGNED_32;
  }
  return static_cast<uint32_t>(value);
}

bool IsFrameworkVersionName(const char* name) {
  // The && order reads name[3] only after name[2] was a point, so a short name ends the test at
  // its terminator; "v4.0.30319" passes and "v10" fails.
  return name[0] == 'v' && name[1] >= '0' && name[1] <= '9' && name[2] == '.' && name[3] >= '0' && name[3] <= '9';
}
