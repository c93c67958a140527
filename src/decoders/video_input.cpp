#include "decoders/video_input.h"
#include "decoders/decoder_framework.h"

// ---- pure ----

namespace {
// This is byte 7 of the TV table; FIRST_INPUT_BYTE is byte 7 of the multimedia table.
constexpr size_t TV_CLOCKS_BYTE = 7;
constexpr int32_t FIRST_TV_CLOCK_CODE = 4;
constexpr int32_t LAST_TV_CLOCK_CODE = 7;
constexpr size_t FIRST_INPUT_BYTE = 7;

// Clock sets of clock codes 0 to 3.
constexpr int32_t FIXED_CLOCKS[4] = {0x3, 0x1, 0x2, 0x7};

// Decoder codes 6 and 7 of the eight-byte layout name the decoders 10 and 11; the
// twelve-byte layout numbers them the same way and goes on to 15.
int32_t DecoderNumber(int32_t code) {
  // ComputeVideoInputFacts calls this only for codes above 0, so it never reaches this -1; codes 1
  // to 5 and 8 to 15 pass through unchanged.
  if (code == 0) return -1;
  if (code == 6) return 0xA;
  if (code == 7) return 0xB;
  return code;
}
}  // namespace

VideoInputFacts ComputeVideoInputFacts(uint8_t version, const uint8_t* table, size_t length, const uint8_t* tvTable,
                                       size_t tvLength) {
  VideoInputFacts f;
  if (version == 0) return f;
  uint8_t b = 0;
  int32_t decoderCode = -1, clockCode = -1;
  if (version == 1) {
    // Example: byte 2 = 0x2E gives decoder code 6 (decoder 0xA) and clock code 5, so the clock set
    // comes from the TV table.
    if (TableByte(table, length, 2, b)) {
      decoderCode = b & 0x07;
      clockCode = (b >> 3) & 0x07;
    }
    if (TableByte(table, length, 1, b)) f.optionA = b & 0x03;
  } else {
    // These fields are four bits wide, so decoder and clock codes run 0 to 15. Clock codes 8 to 15
    // match neither clock branch below and leave clocks and clockCode at -1.
    if (TableByte(table, length, 5, b)) {
      decoderCode = b & 0x0F;
      clockCode = b >> 4;
    }
    if (TableByte(table, length, 6, b)) f.optionB = b & 0x07;
    for (unsigned n = 0; n < VIDEO_INPUT_SLOTS; ++n) {
      // A missing byte or a type of 0 leaves the slot at -1. Example: 0x1D gives type 1, flag 1
      // and index 3.
      if (!TableByte(table, length, FIRST_INPUT_BYTE + n, b) || (b & 0x03) == 0) continue;
      f.inputs[n].type = b & 0x03;
      f.inputs[n].flag = (b >> 2) & 1;
      f.inputs[n].index = (b >> 3) & 0x07;
    }
  }
  // Decoder code 0 leaves decoder at -1, so nothing is written, even though options or clocks may
  // already be set.
  if (decoderCode > 0) f.decoder = DecoderNumber(decoderCode);

  // A clock code of -1 (byte absent) matches neither branch. Codes 4 to 7 keep the code and read
  // the set from the low four bits of TV byte 7; the set stays -1 when that byte is not held.
  if (clockCode >= 0 && clockCode < FIRST_TV_CLOCK_CODE) {
    f.clocks = FIXED_CLOCKS[clockCode];
  } else if (clockCode >= FIRST_TV_CLOCK_CODE && clockCode <= LAST_TV_CLOCK_CODE) {
    f.clockCode = clockCode;
    if (TableByte(tvTable, tvLength, TV_CLOCKS_BYTE, b)) f.clocks = b & 0x0F;
  }
  f.written = f.decoder != -1;
  return f;
}

int32_t VideoExtraCode(uint8_t version, const uint8_t* table, size_t length) {
  uint8_t b = 0;
  if (version != 1 || !TableByte(table, length, 1, b)) return -1;
  // These are bits 6-7 of byte 1, whose low two bits are optionA in version 1; a zero pair counts
  // as absent.
  return NonzeroOrAbsent(b >> 6);
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "board/bios_tables.h"
#include "board/board.h"
#include "decoders/decoder_framework.h"
#include "decoders/decoders.h"
#include "support/text_util.h"

namespace {
#define VIDEO_INPUT_KEY "VideoInput\\"
#define VIDEO_EXTRA_KEY "VideoExtra\\"
#define INPUT_VALUE_FORMAT VIDEO_INPUT_KEY "Input%u\\%s"
// Bit 4 of boardContext.multimediaFeatures, set only when decoder values are written.
constexpr uint8_t VIDEO_INPUT_FEATURE = 0x10;

const ValueNameRow VIDEO_DECODER_NAMES[] = {
    {0x1, TEXT_VIDEO_DECODER_1}, {0x2, TEXT_VIDEO_DECODER_2}, {0x3, TEXT_VIDEO_DECODER_3},
    {0x4, TEXT_VIDEO_DECODER_4}, {0x5, TEXT_VIDEO_DECODER_5}, {0x6, TEXT_VIDEO_DECODER_6},
    {0x7, TEXT_VIDEO_DECODER_7}, {0x8, TEXT_VIDEO_DECODER_8}, {0x9, TEXT_VIDEO_DECODER_9},
    {0xA, TEXT_VIDEO_DECODER_A}, {0xB, TEXT_VIDEO_DECODER_B},
};
static_assert(sizeof VIDEO_DECODER_NAMES / sizeof VIDEO_DECODER_NAMES[0] == 11, "eleven decoders");
const ValueNameRow DECODER_CLOCK_NAMES[] = {
    {0x1, TEXT_DECODER_CLOCK_1}, {0x2, TEXT_DECODER_CLOCK_2}, {0x4, TEXT_DECODER_CLOCK_4}, {0x8, TEXT_DECODER_CLOCK_8}};
const ValueNameRow DECODER_CLOCK_CODE_NAMES[] = {{4, TEXT_DECODER_CLOCK_CODE_4},
                                                 {5, TEXT_DECODER_CLOCK_CODE_5},
                                                 {6, TEXT_DECODER_CLOCK_CODE_6},
                                                 {7, TEXT_DECODER_CLOCK_CODE_7}};
const ValueNameRow DECODER_OPTION_A_NAMES[] = {
    {0, TEXT_DECODER_OPTION_A_0}, {1, TEXT_DECODER_OPTION_A_1}, {2, TEXT_DECODER_OPTION_A_2}};
const ValueNameRow DECODER_OPTION_B_NAMES[] = {
    {0, TEXT_DECODER_OPTION_B_0}, {1, TEXT_DECODER_OPTION_B_1}, {2, TEXT_DECODER_OPTION_B_2},
    {3, TEXT_DECODER_OPTION_B_3}, {4, TEXT_DECODER_OPTION_B_4}, {5, TEXT_DECODER_OPTION_B_5},
};
const ValueNameRow INPUT_TYPE_NAMES[] = {{1, TEXT_INPUT_TYPE_1}, {2, TEXT_INPUT_TYPE_2}, {3, TEXT_INPUT_TYPE_3}};
const ValueNameRow INPUT_FLAG_NAMES[] = {{0, TEXT_INPUT_FLAG_0}, {1, TEXT_INPUT_FLAG_1}};
const ValueNameRow VIDEO_EXTRA_NAMES[] = {
    {0, TEXT_VIDEO_EXTRA_0}, {1, TEXT_VIDEO_EXTRA_1}, {2, TEXT_VIDEO_EXTRA_2},
    {3, TEXT_VIDEO_EXTRA_3}, {4, TEXT_VIDEO_EXTRA_4}, {5, TEXT_VIDEO_EXTRA_5},
};

void TranslateVideoDecoder(int32_t n, char* t, unsigned s) { TranslateByTable(VIDEO_DECODER_NAMES, n, t, s); }
void TranslateDecoderClocks(int32_t n, char* t, unsigned s) { TranslateFlags(DECODER_CLOCK_NAMES, n, t, s); }
void TranslateDecoderClockCode(int32_t n, char* t, unsigned s) { TranslateByTable(DECODER_CLOCK_CODE_NAMES, n, t, s); }
void TranslateDecoderOptionA(int32_t n, char* t, unsigned s) { TranslateByTable(DECODER_OPTION_A_NAMES, n, t, s); }
void TranslateDecoderOptionB(int32_t n, char* t, unsigned s) { TranslateByTable(DECODER_OPTION_B_NAMES, n, t, s); }
void TranslateInputType(int32_t n, char* t, unsigned s) { TranslateByTable(INPUT_TYPE_NAMES, n, t, s); }
void TranslateInputFlag(int32_t n, char* t, unsigned s) { TranslateByTable(INPUT_FLAG_NAMES, n, t, s); }
void TranslateVideoExtra(int32_t n, char* t, unsigned s) { TranslateByTable(VIDEO_EXTRA_NAMES, n, t, s); }

const LookupRow VIDEO_INPUT_LOOKUP[] = {
    {VIDEO_INPUT_KEY "VideoDecoder", TranslateVideoDecoder, nullptr},
    {VIDEO_INPUT_KEY "DecoderClocks", TranslateDecoderClocks, nullptr},
    {VIDEO_INPUT_KEY "DecoderClockCode", TranslateDecoderClockCode, nullptr},
    {VIDEO_INPUT_KEY "DecoderOptionA", TranslateDecoderOptionA, nullptr},
    {VIDEO_INPUT_KEY "DecoderOptionB", TranslateDecoderOptionB, nullptr},
    {VIDEO_INPUT_KEY "Input1\\Type", TranslateInputType, nullptr},
    {VIDEO_INPUT_KEY "Input1\\Flag", TranslateInputFlag, nullptr},
};
const LookupRow VIDEO_EXTRA_LOOKUP[] = {
    {VIDEO_EXTRA_KEY "VideoExtraCode", TranslateVideoExtra, nullptr},
};
}  // namespace

void DecodeVideoIn() {
  size_t length = 0;
  const uint8_t* table = CurrentMultimediaTable(length);
  // The TV table is passed only when tvTablePresent is set; otherwise clock codes 4 to 7 get no
  // clock set. Its length is the whole tvTable array.
  VideoInputFacts f = ComputeVideoInputFacts(multimediaTableVersion, table, length, tvTablePresent ? tvTable : nullptr,
                                             sizeof tvTable);
  if (!f.written) return;
  boardContext.multimediaFeatures = static_cast<uint8_t>(boardContext.multimediaFeatures | VIDEO_INPUT_FEATURE);
  WriteDecodedValue(VIDEO_INPUT_KEY "VideoDecoder", f.decoder, TranslateVideoDecoder);
  WriteDecodedValue(VIDEO_INPUT_KEY "DecoderClocks", f.clocks, TranslateDecoderClocks);
  WriteDecodedValue(VIDEO_INPUT_KEY "DecoderClockCode", f.clockCode, TranslateDecoderClockCode);
  WriteDecodedValue(VIDEO_INPUT_KEY "DecoderOptionA", f.optionA, TranslateDecoderOptionA);
  WriteDecodedValue(VIDEO_INPUT_KEY "DecoderOptionB", f.optionB, TranslateDecoderOptionB);
  // Slots are numbered from 1 in the value path, so slot 0 writes under Input1. A slot whose type
  // stayed -1 or 0 writes nothing.
  for (unsigned n = 0; n < VIDEO_INPUT_SLOTS; ++n) {
    const VideoInputSlot& input = f.inputs[n];
    if (input.type < 1) continue;
    WriteIndexedValue(INPUT_VALUE_FORMAT, n + 1, "Type", input.type, TranslateInputType);
    WriteIndexedValue(INPUT_VALUE_FORMAT, n + 1, "Flag", input.flag, TranslateInputFlag);
    WriteIndexedValue(INPUT_VALUE_FORMAT, n + 1, "Index", input.index, nullptr);
  }
}

void DecodeVideoExtra() {
  size_t length = 0;
  const uint8_t* table = CurrentMultimediaTable(length);
  int32_t code = VideoExtraCode(multimediaTableVersion, table, length);
  // This value is written on every call, with no feature bit, even when the code is -1.
  WriteDecodedValue(VIDEO_EXTRA_KEY "VideoExtraCode", code, TranslateVideoExtra);
}

int DescribeVideoInValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(VIDEO_INPUT_LOOKUP, valuePath, number, text, size);
}

int DescribeVideoExtraValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(VIDEO_EXTRA_LOOKUP, valuePath, number, text, size);
}
#endif
