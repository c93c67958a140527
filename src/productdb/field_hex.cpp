/*
 * Converts between hexadecimal text and bytes for product database fields. HexDecode and
 * DecodeFieldHex turn digit pairs into a zero-terminated byte buffer, HexEncode writes bytes back
 * as upper-case pairs, and ReadHexNumber parses a bounded base-16 number. None of them keeps state
 * between calls.
 */
#include "productdb/field_hex.h"

#include "support/text_util.h"

namespace {
// Gives the value 0 to 15 of a digit in either case, and -1 for any other character; callers use
// -1 to stop or to fall back.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

int HexDecode(const char* text, uint8_t* bytes, size_t capacity, size_t length, size_t* count) {
  size_t n = length / 2;
  if (capacity == 0) {
    *count = 0;
    return 1;
  }
  // One byte is kept for the zero terminator: with capacity 256 and 600 characters, n drops from
  // 300 to 255.
  if (n > capacity - 1) n = capacity - 1;
  for (size_t i = 0; i < n; ++i) {
    int high = HexDigit(text[2 * i]);
    int value = 0;
    if (high >= 0) {
      int low = HexDigit(text[2 * i + 1]);
      // A pair whose second character is no digit gives the first digit's value alone, so "A?"
      // gives 10; a pair whose first character is no digit gives 0.
      value = low >= 0 ? high * 16 + low : high;
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  bytes[n] = 0;
  *count = n;
  return 1;
}

bool DecodeFieldHex(const char* hexText, uint8_t (&work)[FIELD_WORK_BUFFER_SIZE], size_t& count) {
  count = 0;
  // Reading FIELD_MAX_HEX_LENGTH + 2 characters is enough to see an overlong text: 510 or 511
  // characters give 255 pairs and pass, while 512 gives 256 pairs and is refused.
  size_t length = BoundedLength(hexText, FIELD_MAX_HEX_LENGTH + 2);
  if (length / 2 > FIELD_MAX_HEX_LENGTH / 2) return false;
  HexDecode(hexText, work, sizeof work, length, &count);
  return true;
}

bool HexEncode(const uint8_t* bytes, size_t length, char* output, size_t size) {
  // (size - 1) / 2 is the number of bytes whose pairs and terminator fit: size 7 allows 3 bytes,
  // that is 6 digits plus the terminator.
  if (size == 0 || length > (size - 1) / 2) return false;
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; ++i) {
    output[2 * i] = kDigits[bytes[i] >> 4];
    output[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  output[2 * length] = '\0';
  return true;
}

int32_t ReadHexNumber(const char* text, size_t maxChars) {
  size_t i = 0;
  auto at = [&](size_t k) -> char { return k < maxChars ? text[k] : '\0'; };
  while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r')) ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = text[i++] == '-';
  // A prefix counts only when a digit follows it; "0x" alone reads as 0.
  if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X') && HexDigit(at(i + 2)) >= 0) i += 2;
  uint32_t value = 0;
  for (int d; (d = HexDigit(at(i))) >= 0; ++i) value = value * 16 + static_cast<uint32_t>(d);
  // The magnitude is accumulated unsigned and negated in unsigned arithmetic before the cast, so
  // "-1" gives 0xFFFFFFFF, which is returned as -1.
  return static_cast<int32_t>(negative ? 0u - value : value);
}
