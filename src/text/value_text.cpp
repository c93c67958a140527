#include "text/value_text.h"

#include <windows.h>

#include <cstring>

#include "support/text_util.h"
#include "text/language_module.h"

namespace {
// The shared table of two-valued properties.
const ValueNameRow TWO_ENTRY_TABLE[2] = {{0, TEXT_NO}, {1, TEXT_YES}};
// Texts are read through this buffer, so a missing id cannot wipe the number text.
constexpr unsigned LOAD_BUFFER_SIZE = 512;

void WriteNumber(int32_t number, char* text, unsigned size) {
  FormatText(text, size, NUMBER_TEXT_FORMAT, static_cast<unsigned long>(static_cast<uint32_t>(number)));
}
}  // namespace

bool LoadText(uint32_t textId, char* text, unsigned size) {
  if (!languageModule || size == 0) return false;
  char loaded[LOAD_BUFFER_SIZE];
  int length = LoadStringA(languageModule, textId, loaded, sizeof loaded);
  if (length <= 0) return false;
  CopyText(text, size, loaded);
  return true;
}

void FormatInfoValue(Translator translator, int32_t number, char* text, unsigned size) {
  if (size == 0) return;
  if (number == -1) {
    LoadText(NOT_AVAILABLE_TEXT_ID, text, size);
    return;
  }
  WriteNumber(number, text, size);
  if (translator && languageModule) translator(number, text, size);
}

int TranslateByTable(const ValueNameRow* table, unsigned rowCount, int32_t number, char* text, unsigned size) {
  if (size == 0) return 0;
  WriteNumber(number, text, size);
  for (unsigned i = 0; i < rowCount; ++i) {
    if (table[i].key == number) {
      LoadText(table[i].textId, text, size);
      return 1;
    }
  }
  return 0;
}

void TranslateFlags(const ValueNameRow* table, unsigned rowCount, int32_t number, char* text, unsigned size) {
  if (size == 0) return;
  WriteNumber(number, text, size);
  size_t budget = size;
  bool taken = false;
  for (unsigned i = 0; i < rowCount; ++i) {
    // A row names what all its bits together mean: a several-bit row is taken only when
    // the number holds every one of them (a single-bit row: when it shares that bit).
    uint32_t mask = static_cast<uint32_t>(table[i].key);
    if (mask == 0 || (mask & static_cast<uint32_t>(number)) != mask) continue;
    char flagText[FLAG_TEXT_SIZE] = "";
    if (!LoadText(table[i].textId, flagText, sizeof flagText)) continue;
    size_t length = std::strlen(flagText);
    // A text that does not fit is skipped; a later, shorter one may still fit.
    if (budget <= length + 2) continue;
    if (taken) {
      AppendText(text, size, LIST_SEPARATOR);
      AppendText(text, size, flagText);
    } else {
      CopyText(text, size, flagText);
      taken = true;
    }
    budget -= length + 2;
  }
}

void TranslateFixed(uint32_t textId, char* text, unsigned size, int32_t number) {
  if (size == 0) return;
  WriteNumber(number, text, size);
  LoadText(textId, text, size);
}

void LoadFixedText(uint32_t textId, const char* builtIn, char* text, unsigned size) {
  if (size == 0) return;
  CopyText(text, size, builtIn);
  LoadText(textId, text, size);
}

void TranslateTwoEntry(int32_t number, char* text, unsigned size) {
  TranslateByTable(TWO_ENTRY_TABLE, number, text, size);
}
