// What every board decoder shares: bounded reads of BIOS texts (pure: no Windows
// header, fixed-width types, so the native fuzz build can take them), and the one
// write pattern and the one by-name lookup pattern of the Win32 side.
//
// Each decoder file holds its pure computation first and its Win32 edge (the reads of
// the board and the writes of its values) after it; defining GFXINV_PURE_ONLY leaves
// the edges out, so the pure parts compile without the rest of the library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/bios_tables.h"

// ---- pure ----

// A BIOS text ends at a line feed, carriage return, blank or zero byte.
inline bool EndsBiosText(uint8_t c) { return c == '\n' || c == '\r' || c == ' ' || c == 0; }

// Copies the text that starts at image offset `offset` up to its end (EndsBiosText),
// at most maxChars characters and never past the image, into out (outSize bytes, at
// least maxChars + 1). Returns the characters copied; an offset outside the image
// copies nothing.
size_t CopyBiosText(const BiosImage& image, uint32_t offset, size_t maxChars, char* out, size_t outSize);

// Copies at most maxChars bytes from image offset `offset`, stopping before a zero byte
// and at the end of the image, into out (terminated). Returns the length.
size_t CopyImageString(const BiosImage& image, uint32_t offset, size_t maxChars, char* out, size_t outSize);

// The first place of marker in text[0, length), or -1. Never reads past length.
int FindMarker(const char* text, size_t length, const char* marker);

// The decimal digits of text[0, length) in turn, each shifted in as a 4-bit nibble;
// other characters are skipped; 0 when there are none.
uint32_t DigitNibbles(const char* text, size_t length);

// The byte at index of a table copy of length bytes; false when the table does not hold it.
inline bool TableByte(const uint8_t* table, size_t length, size_t index, uint8_t& byte) {
  if (!table || index >= length) return false;
  byte = table[index];
  return true;
}

// A field whose 0 means "none": the field, or -1.
inline int32_t NonzeroOrAbsent(int32_t field) { return field == 0 ? -1 : field; }

// Reads a register of the current board (the pure decoders take it as a parameter).
using RegisterReader32 = uint32_t (*)(uint16_t offset);
using RegisterReader16 = uint16_t (*)(uint16_t offset);

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "text/value_text.h"

// Size of the text buffer a decoder formats one value into: more than the 100 bytes a
// decoder's text is given elsewhere, which costs nothing (the stored value is cut to
// VALUE_TEXT_SIZE with its number kept) and never cuts a long translation short.
constexpr unsigned DECODER_TEXT_SIZE = 256;

// The one write pattern: the number formatted with its translator (or none), then
// written under name into the board key; a number of -1 writes nothing.
void WriteDecodedValue(const char* name, int32_t number, Translator translator);
// The same for a value of a numbered group: name from format with the group's number n
// and the leaf ("...Input%u\\%s").
void WriteIndexedValue(const char* format, unsigned n, const char* leaf, int32_t number, Translator translator);
// A value whose text is the decoder's own (a BIOS text, a fixed text).
void WriteDecodedText(const char* name, const char* text, int32_t number);

// One name of a by-name lookup: the number is formatted with translator, or, when
// answer is set, answer writes the text (it is called whether or not a language
// module is loaded, and also for -1).
struct LookupRow {
  const char* name;
  Translator translator;
  Translator answer;
};

// The one lookup pattern: the first row whose leaf equals the asked path's leaf answers
// (0, text in the buffer); no such row: 255 and the buffer as it was.
int LookupByName(const LookupRow* rows, unsigned rowCount, const char* valuePath, int32_t number, char* text,
                 unsigned size);
template <unsigned N>
int LookupByName(const LookupRow (&rows)[N], const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(rows, N, valuePath, number, text, size);
}

// The current board's BIOS image as the pure decoders read it (empty without one).
BiosImage CurrentBiosImage();
// The copy of the current board's multimedia table that its version names (version 1:
// the eight-byte copy; any other: the twelve-byte copy), and its length.
const uint8_t* CurrentMultimediaTable(size_t& length);

// For describers that answer with the stored text of the value just read: that text
// cut at its first or last opening parenthesis (without the blank before it) or at its
// last blank, at most size - 1 characters.
enum class StoredTextCut { FIRST_PARENTHESIS, LAST_PARENTHESIS, LAST_BLANK };
void CopyStoredTextCut(char* text, unsigned size, StoredTextCut cut);
#endif
