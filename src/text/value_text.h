// Value texts: a number written as plain text, replaced by a text of the language module
// when a translator knows one. Collectors and describers share these translators, so a
// stored text and a later description of the same number agree.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text_ids.h"

// One row of a ValueNameTable: a key (or, for flag lists, a bit mask) and the string id
// of its text. A category's tables are constant arrays of these rows.
struct ValueNameRow {
  int32_t key;
  uint32_t textId;
};
static_assert(sizeof(ValueNameRow) == 8, "a row is two 32-bit words");

// Leaves a text for the number in the buffer; the result is not used.
using Translator = void (*)(int32_t number, char* text, unsigned size);

// Unsigned decimal, as the number is stored, so a text and its stored number read alike.
#define NUMBER_TEXT_FORMAT "%lu"
#define LIST_SEPARATOR ", "
constexpr uint32_t NOT_AVAILABLE_TEXT_ID = TEXT_NOT_AVAILABLE;
constexpr size_t FLAG_TEXT_SIZE = 80;

void FormatInfoValue(Translator translator, int32_t number, char* text, unsigned size);
int TranslateByTable(const ValueNameRow* table, unsigned rowCount, int32_t number, char* text, unsigned size);
// The texts of every row whose mask bits are all set in the number, joined while they
// fit; a row of several bits (a combination) is not taken for only some of them.
void TranslateFlags(const ValueNameRow* table, unsigned rowCount, int32_t number, char* text, unsigned size);
void TranslateFixed(uint32_t textId, char* text, unsigned size, int32_t number);
// A fixed text of the library in the loaded language: the built-in text when no module
// is loaded or the module lacks the id.
void LoadFixedText(uint32_t textId, const char* builtIn, char* text, unsigned size);
void TranslateTwoEntry(int32_t number, char* text, unsigned size);
// Copies the text of the id from the language module (cut to size - 1 characters).
// Leaves the buffer as it was when no module is loaded or the module lacks the id.
// Returns true when a text was copied.
bool LoadText(uint32_t textId, char* text, unsigned size);

// A category's table passed with its own row count.
template <unsigned N>
int TranslateByTable(const ValueNameRow (&table)[N], int32_t number, char* text, unsigned size) {
  return TranslateByTable(table, N, number, text, size);
}
template <unsigned N>
void TranslateFlags(const ValueNameRow (&table)[N], int32_t number, char* text, unsigned size) {
  TranslateFlags(table, N, number, text, size);
}
