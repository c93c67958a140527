#include "decoders/tuner.h"

// ---- pure ----

namespace {
// Type of code 0; like the -1 type of codes 20 to 26, it marks a code with no tuner, so these
// codes are never written.
constexpr int32_t NO_TUNER_TYPE = 0x1000;
constexpr int32_t HIGHEST_LISTED_CODE = 30;

// A tuner code's type, its TV standard set and its standard group. Codes that share a
// type share the rest.
struct TunerCodeRow {
  int32_t type;
  int32_t standards;
  uint8_t group;
};
// Rows are indexed directly by the tuner code, so a row's position is its code; for example, codes
// 3 and 9 both give type 0x1009, standards 0x080 and group 2.
constexpr TunerCodeRow TUNER_CODES[HIGHEST_LISTED_CODE + 1] = {
    {NO_TUNER_TYPE, -1, 0},                                                         // 0
    {0x1001, 0x001, 1}, {0x1006, 0x010, 1}, {0x1009, 0x080, 2}, {0x100A, 0x100, 2},  // 1-4
    {0x1005, 0x0C0, 4}, {0x1008, 0x001, 1}, {0x100B, 0x040, 3}, {0x1011, 0x001, 1},  // 5-8
    {0x1009, 0x080, 2}, {0x100A, 0x100, 2}, {0x1005, 0x0C0, 4}, {0x1008, 0x001, 1},  // 9-12
    {0x100D, 0x200, 5}, {0x100E, 0x200, 5}, {0x100F, 0x001, 1}, {0x1020, 0x042, 4},  // 13-16
    {0x1021, 0x001, 1}, {0x1022, 0x042, 4}, {0x1023, 0x200, 5},                      // 17-19
    {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0},  // 20-26
    {0x1025, 0x001, 1}, {0x1026, 0x042, 4}, {0x101D, 0x001, 1}, {0x101E, 0x200, 5},  // 27-30
};

// Where each field sits in the two layouts.
struct TunerLayout {
  size_t codeByte;
  uint8_t codeMask;
  bool hasInput;  // bits 5-7 of the code byte
  size_t flagByte;
  size_t optionByte;
  uint8_t optionMask;
};
// Layout 1 keeps the whole of byte 0 as the code and has no input. Layout 2 keeps the low five
// bits, so its codes run 0 to 31, and bits 5-7 give an input of 0 to 7. Each layout reads the flag
// (bit 0) and the option (mask bits) from one byte: byte 6 or byte 3.
constexpr TunerLayout LAYOUT_1 = {0, 0xFF, false, 6, 6, 0x30};
constexpr TunerLayout LAYOUT_2 = {0, 0x1F, true, 3, 3, 0x0C};
}  // namespace

TunerFacts ComputeTunerFacts(uint8_t version, const uint8_t* table, size_t length) {
  TunerFacts f;
  // Version 0 or a null table yields every number -1 and written false. Any nonzero version other
  // than 1 uses layout 2, and an empty table stops at the byte 0 check below.
  if (version == 0 || !table) return f;
  const TunerLayout& layout = version == 1 ? LAYOUT_1 : LAYOUT_2;
  if (layout.codeByte >= length) return f;
  uint8_t codeByte = table[layout.codeByte];
  f.code = codeByte & layout.codeMask;
  if (layout.hasInput) f.input = codeByte >> 5;
  if (layout.flagByte < length) f.flag = table[layout.flagByte] & 1;

  // Example: under layout 2, byte 0 = 0x45 gives code 5 and input 2, and row 5 gives type 0x1005,
  // standards 0x0C0 and group 4. Under layout 1 the same byte is code 69, which is above 30, so
  // the code becomes the type itself.
  if (f.code > HIGHEST_LISTED_CODE) {
    f.type = f.code;  // an unlisted code names itself, with no standards and no group
  } else {
    const TunerCodeRow& row = TUNER_CODES[f.code];
    f.type = row.type;
    f.standards = row.standards;
    f.group = row.group;
  }
  // Codes 0 and 20 to 26 are not written. Every code above 30 is written, since its type equals
  // the code, which is at most 255.
  f.written = f.type != -1 && f.type != NO_TUNER_TYPE;
  return f;
}

int32_t TunerOptionField(uint8_t version, const uint8_t* table, size_t length) {
  if ((version != 1 && version != 2) || !table) return -1;
  const TunerLayout& layout = version == 1 ? LAYOUT_1 : LAYOUT_2;
  if (layout.optionByte >= length) return -1;
  // The bits are returned unshifted: under layout 1, byte 6 = 0x25 gives 0x20. DecodeTunerOption
  // only tests the result for being above zero.
  return table[layout.optionByte] & layout.optionMask;
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "board/bios_tables.h"
#include "board/board.h"
#include "decoders/decoder_framework.h"
#include "decoders/decoders.h"
#include "support/text_util.h"

namespace {
#define TUNER_KEY "Tuner\\"
#define TV_EXTRAS_KEY "TvExtras\\"
#define TUNER_CODE_LABEL "code"  // built in; the language module has its own
#define TUNER_CODE_FORMAT "%s %lu"
constexpr unsigned TUNER_OPTION_TEXT_SIZE = 100;
// Bit 3 of multimediaFeatures marks written tuner values; bits 0-2 carry the standard group, whose
// values 0 to 5 fit that mask.
constexpr uint8_t TUNER_WRITTEN_FEATURE = 0x08;
constexpr uint8_t TUNER_GROUP_FEATURES = 0x07;

const ValueNameRow STANDARD_NAMES[] = {
    {0x001, TEXT_STANDARD_NTSC_M},  {0x002, TEXT_STANDARD_SECAM_BG}, {0x004, TEXT_STANDARD_PAL_M},
    {0x008, TEXT_STANDARD_PAL_N},   {0x010, TEXT_STANDARD_NTSC_JAPAN}, {0x020, TEXT_STANDARD_SECAM_DK},
    {0x040, TEXT_STANDARD_PAL_BG},  {0x080, TEXT_STANDARD_PAL_I},    {0x100, TEXT_STANDARD_PAL_DK},
    {0x200, TEXT_STANDARD_SECAM_L},
};
static_assert(sizeof STANDARD_NAMES / sizeof STANDARD_NAMES[0] == 10, "ten standards");

#define TYPE_ROW(key) {0x##key, TEXT_TUNER_TYPE_##key}
const ValueNameRow TUNER_TYPE_NAMES[] = {
    TYPE_ROW(1000), TYPE_ROW(1001), TYPE_ROW(1002), TYPE_ROW(1003), TYPE_ROW(1004), TYPE_ROW(1005), TYPE_ROW(1006),
    TYPE_ROW(1007), TYPE_ROW(1008), TYPE_ROW(1009), TYPE_ROW(100A), TYPE_ROW(100B), TYPE_ROW(100C), TYPE_ROW(100D),
    TYPE_ROW(100E), TYPE_ROW(100F), TYPE_ROW(1010), TYPE_ROW(1011), TYPE_ROW(1012), TYPE_ROW(1013), TYPE_ROW(1014),
    TYPE_ROW(1015), TYPE_ROW(1016), TYPE_ROW(101D), TYPE_ROW(101E), TYPE_ROW(1020), TYPE_ROW(1021), TYPE_ROW(1022),
    TYPE_ROW(1023), TYPE_ROW(1024), TYPE_ROW(1025), TYPE_ROW(1026),
};
#undef TYPE_ROW
static_assert(sizeof TUNER_TYPE_NAMES / sizeof TUNER_TYPE_NAMES[0] == 32, "32 tuner types");

const ValueNameRow TUNER_INPUT_NAMES[] = {
    {0, TEXT_TUNER_INPUT_0}, {1, TEXT_TUNER_INPUT_1}, {2, TEXT_TUNER_INPUT_2},
    {3, TEXT_TUNER_INPUT_3}, {4, TEXT_TUNER_INPUT_4},
};
const ValueNameRow TUNER_OPTION_NAMES[] = {{0, TEXT_TUNER_OPTION_ABSENT}, {1, TEXT_TUNER_OPTION_PRESENT}};

void TranslateTunerType(int32_t number, char* text, unsigned size) {
  TranslateByTable(TUNER_TYPE_NAMES, number, text, size);
}
void TranslateTunerInput(int32_t number, char* text, unsigned size) {
  TranslateByTable(TUNER_INPUT_NAMES, number, text, size);
}
void TranslateTunerOption(int32_t number, char* text, unsigned size) {
  TranslateByTable(TUNER_OPTION_NAMES, number, text, size);
}

const LookupRow TUNER_LOOKUP[] = {
    {TUNER_KEY "TunerType", TranslateTunerType, nullptr},
    {TUNER_KEY "TunerStandards", TranslateStandards, nullptr},
    {TUNER_KEY "TunerFlag", TranslateTwoEntry, nullptr},
    {TUNER_KEY "TunerInput", TranslateTunerInput, nullptr},
};
const LookupRow TV_EXTRA_LOOKUP[] = {
    {TV_EXTRAS_KEY "TunerOption", TranslateTunerOption, nullptr},
    {TV_EXTRAS_KEY "TunerOptionLevel", nullptr, nullptr},
};

}  // namespace

void TranslateStandards(int32_t number, char* text, unsigned size) {
  TranslateFlags(STANDARD_NAMES, number, text, size);
}

void DecodeTuner() {
  size_t length = 0;
  const uint8_t* table = CurrentMultimediaTable(length);
  TunerFacts f = ComputeTunerFacts(multimediaTableVersion, table, length);
  // The group is ORed in before the written test. Every unwritten code has group 0, so in practice
  // only written tuners add bits here.
  boardContext.multimediaFeatures = static_cast<uint8_t>(boardContext.multimediaFeatures |
                                                         (f.group & TUNER_GROUP_FEATURES));
  if (!f.written) return;
  boardContext.multimediaFeatures = static_cast<uint8_t>(boardContext.multimediaFeatures | TUNER_WRITTEN_FEATURE);
  WriteDecodedValue(TUNER_KEY "TunerType", f.type, TranslateTunerType);
  WriteDecodedValue(TUNER_KEY "TunerStandards", f.standards, TranslateStandards);
  WriteDecodedValue(TUNER_KEY "TunerFlag", f.flag, TranslateTwoEntry);
  WriteDecodedValue(TUNER_KEY "TunerInput", f.input, TranslateTunerInput);
  char codeText[DECODER_TEXT_SIZE];
  char label[DECODER_TEXT_SIZE];
  LoadFixedText(TEXT_CODE_LABEL, TUNER_CODE_LABEL, label, sizeof label);
  // The code is written as the label text followed by the number, e.g. "code 5" with the built-in
  // label, together with the number itself.
  FormatText(codeText, sizeof codeText, TUNER_CODE_FORMAT, label, static_cast<unsigned long>(f.code));
  WriteDecodedText(TUNER_KEY "TunerCode", codeText, f.code);
}

void DecodeTunerOption() {
  size_t length = 0;
  const uint8_t* table = CurrentMultimediaTable(length);
  int32_t field = TunerOptionField(multimediaTableVersion, table, length);
  // Both -1 (no usable version, a null table or a short table) and 0 (option bits clear) write
  // nothing.
  if (field <= 0) return;
  char text[TUNER_OPTION_TEXT_SIZE] = "";
  // The value is written as 1 whatever option bits were set, so layout 1's 0x10, 0x20 and 0x30 all
  // read the same.
  FormatInfoValue(TranslateTunerOption, 1, text, sizeof text);
  WriteDecodedText(TV_EXTRAS_KEY "TunerOption", text, 1);
}

int DescribeTunerValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(TUNER_LOOKUP, valuePath, number, text, size);
}

int DescribeTvExtraValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(TV_EXTRA_LOOKUP, valuePath, number, text, size);
}
#endif
