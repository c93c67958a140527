/*
 * Builds the stored text of a value and reads it back, without the registry: names split at their
 * last backslash, and a stored number is found in the last parenthesised group, then parsed.
 */
#include "registry/value_path.h"

#include <cstring>

#include "support/text_util.h"

// The number suffix of VALUE_TEXT_FORMAT takes at most " (4294967295)": 13 characters.
void FormatValueText(char (&out)[VALUE_TEXT_SIZE], const char* text, int32_t number) {
  char suffix[16];
  // The cast through uint32_t prints -1 as 4294967295, which ParseNumber reads back as the same 32
  // bits.
  FormatText(suffix, sizeof suffix, VALUE_TEXT_FORMAT, "", static_cast<unsigned long>(static_cast<uint32_t>(number)));
  // The text's room excludes the suffix: a 13-character suffix leaves 186 text characters, and
  // both together fill the 199.
  CopyText(out, sizeof out - std::strlen(suffix), text ? text : "");
  AppendText(out, sizeof out, suffix);
}

bool SplitValuePath(const char* path, char (&subkey)[SUBKEY_PART_SIZE], char (&leaf)[LEAF_SIZE]) {
  subkey[0] = '\0';
  leaf[0] = '\0';
  const char* slash = std::strrchr(path, '\\');
  if (!slash) return CopyText(leaf, sizeof leaf, path);
  size_t subkeyLength = static_cast<size_t>(slash - path);
  bool fits = subkeyLength < sizeof subkey;
  // An overlong subkey part is cut to 99 characters and reported as false; the leaf is still
  // copied.
  size_t copied = fits ? subkeyLength : sizeof subkey - 1;
  std::memcpy(subkey, path, copied);
  subkey[copied] = '\0';
  return CopyText(leaf, sizeof leaf, slash + 1) && fits;
}

namespace {
const char* LeafOf(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}
}  // namespace

int LeafNameEquals(const char* a, const char* b) { return std::strcmp(LeafOf(a), LeafOf(b)) == 0 ? 1 : 0; }

int LeafIsNumberedName(const char* path, const char* prefix) {
  const char* leaf = LeafOf(path);
  size_t length = std::strlen(prefix);
  // Any character after the prefix counts, not only a digit; the bare prefix gives 0.
  return std::strncmp(leaf, prefix, length) == 0 && leaf[length] != '\0' ? 1 : 0;
}

void ExtractValueNumber(const char* data, size_t length, char* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = '\0';
  size_t open = length;
  for (size_t i = length; i > 0; --i) {
    if (data[i - 1] == '(') {
      open = i - 1;
      break;
    }
  }
  if (open == length) return;
  size_t n = 0;
  // Copying stops at ')', at the end of data or when out is full: "Yes (1)" gives "1".
  for (size_t i = open + 1; i < length && data[i] != ')' && n + 1 < outSize; ++i) out[n++] = data[i];
  out[n] = '\0';
}

uint32_t ParseNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  uint32_t base = 10;
  for (int i = 0; i < 4 && text[i]; ++i) {
    if (text[i] == 'x' || text[i] == 'X') {
      base = 16;
      text += i + 1;
      break;
    }
  }
  uint32_t value = 0;
  // Overflow wraps; the first character that is no digit of the base ends the number, so "0x1F)"
  // gives 31.
  for (;; ++text) {
    char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    value = value * base + digit;
  }
  return value;
}
