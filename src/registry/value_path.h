// Value paths and the stored value form, without the registry: splitting a value path,
// forming a value text and reading its number back. Pure (no Windows header), so the
// texts any program can leave in the registry are also tried natively.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t SUBKEY_PART_SIZE = 100;  // subkey part of a value name: at most 99 characters
constexpr size_t LEAF_SIZE = 80;          // leaf (registry value name): at most 79 characters
constexpr size_t VALUE_TEXT_SIZE = 200;   // stored value text: at most 199 characters
constexpr size_t VALUE_BUFFER_SIZE = 201;
constexpr int32_t NO_VALUE = -1;          // a number that was not found; never written

// Display text first, the number last in parentheses. Unsigned decimal, so every
// 32-bit number (also a "negative" one) reads back through ParseNumber unchanged.
#define VALUE_TEXT_FORMAT "%s (%lu)"

// The stored text of a value: the display text (null reads as empty), cut where needed
// so that the number suffix always stays whole.
void FormatValueText(char (&out)[VALUE_TEXT_SIZE], const char* text, int32_t number);

// Splits at the last backslash. Returns false when a part did not fit its buffer
// (the outputs are then cut and terminated).
bool SplitValuePath(const char* path, char (&subkey)[SUBKEY_PART_SIZE], char (&leaf)[LEAF_SIZE]);
// 1 when the leaves (the parts after the last backslash) of two paths are equal.
int LeafNameEquals(const char* a, const char* b);
// 1 when the leaf of path is prefix followed by at least one more character (a numbered
// value of a list: Device3, DDCapsFlag12).
int LeafIsNumberedName(const char* path, const char* prefix);
// Copies the text of the last parenthesised group of data (length bytes, not necessarily
// terminated) into out: at most outSize - 1 characters, always terminated.
void ExtractValueNumber(const char* data, size_t length, char* out, size_t outSize);
// Decimal, or hexadecimal when an x is among the first four characters after blanks.
uint32_t ParseNumber(const char* text);
