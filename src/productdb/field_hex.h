// The hexadecimal texts of product database fields, apart from the cryptographic
// provider: pure (no Windows header), so any text a database row may hold is also tried
// natively.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t FIELD_WORK_BUFFER_SIZE = 256;
// The longest hexadecimal text whose bytes and terminator fit the working buffer.
constexpr size_t FIELD_MAX_HEX_LENGTH = 2 * (FIELD_WORK_BUFFER_SIZE - 1);

// Decodes pairs of hexadecimal digits (an odd last character is ignored; a pair stops at
// its first non-digit). Writes at most capacity - 1 bytes and a zero byte behind them;
// count is the number of bytes decoded. Always 1.
int HexDecode(const char* text, uint8_t* bytes, size_t capacity, size_t length, size_t* count);

// The bytes of a protected field's hexadecimal text in the working buffer, a zero byte
// behind them. False, with nothing decoded, when the text is longer than
// FIELD_MAX_HEX_LENGTH + 1 characters: it would be cut, and is refused rather than half read.
bool DecodeFieldHex(const char* hexText, uint8_t (&work)[FIELD_WORK_BUFFER_SIZE], size_t& count);

// Writes length bytes as upper-case digit pairs and a terminator. False, with nothing
// written, when the 2 * length + 1 characters do not fit size.
bool HexEncode(const uint8_t* bytes, size_t length, char* output, size_t size);

// Reads at most maxChars characters of text as a base-16 number: leading blanks, an
// optional sign, an optional 0x or 0X prefix, then digits up to the first other character.
int32_t ReadHexNumber(const char* text, size_t maxChars);
