/*
 * Decodes the audio facts of the current multimedia table and stores them as six translated
 * values. The pure part, ComputeAudioFacts, picks a bit layout by table version. DecodeAudio takes
 * the table and its version from CurrentMultimediaTable and multimediaTableVersion and writes each
 * fact with its translator. AUDIO_LOOKUP repeats those names and translators, so
 * DescribeAudioValue renders a stored value as it was written.
 */
#include "decoders/audio.h"
#include "decoders/decoder_framework.h"

// ---- pure ----

namespace {
// The audio type is 0x10 plus the table's 4-bit code.
constexpr int32_t AUDIO_TYPE_BASE = 0x10;
// Highest code each layout accepts: layout 1 maps codes 0-6 to 0x10-0x16, and layout 2 maps codes
// 0-8 to 0x10-0x18.
constexpr int32_t HIGHEST_CODE_LAYOUT_1 = 6;
constexpr int32_t HIGHEST_CODE_LAYOUT_2 = 8;

int32_t AudioType(uint8_t codeByte, int32_t highestCode) {
  int32_t code = codeByte & 0x0F;
  // Example: code byte 0x27 has code 7, which gives -1 in layout 1 but 0x17 in layout 2; the high
  // nibble is ignored.
  return code <= highestCode ? AUDIO_TYPE_BASE + code : -1;
}
}  // namespace

// A fact is set only when TableByte yields its byte within length; any other version, or a missing
// byte, leaves that fact as AudioFacts starts it.
AudioFacts ComputeAudioFacts(uint8_t version, const uint8_t* table, size_t length) {
  AudioFacts f;
  uint8_t b = 0;
  // Version 1: type in byte 3, flags A and B in bits 4 and 5 of byte 1, and the extra field in
  // bits 6-7 of byte 6.
  if (version == 1) {
    if (TableByte(table, length, 3, b)) f.type = AudioType(b, HIGHEST_CODE_LAYOUT_1);
    if (TableByte(table, length, 1, b)) {
      f.flagA = (b >> 4) & 1;
      f.flagB = (b >> 5) & 1;
    }
    if (TableByte(table, length, 6, b)) f.extra = NonzeroOrAbsent((b >> 6) & 3);
  } else if (version == 2) {
    // Version 2 moves the extra field to bits 4-5 of byte 3 and the type to byte 1, and adds
    // config (bits 2-4 of byte 4) and flag C (bit 5 of byte 4).
    if (TableByte(table, length, 3, b)) f.extra = NonzeroOrAbsent((b >> 4) & 3);
    if (TableByte(table, length, 4, b)) {
      f.config = NonzeroOrAbsent((b >> 2) & 7);
      f.flagC = (b >> 5) & 1;
    }
    if (TableByte(table, length, 1, b)) f.type = AudioType(b, HIGHEST_CODE_LAYOUT_2);
  }
  return f;
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "board/bios_tables.h"
#include "decoders/decoder_framework.h"
#include "decoders/decoders.h"

namespace {
#define AUDIO_KEY "Audio\\"

// AUDIO_ROW(1A) expands to {0x1A, TEXT_AUDIO_TYPE_1A}: the argument serves as both the hex number
// and the text suffix.
#define AUDIO_ROW(key) {0x##key, TEXT_AUDIO_TYPE_##key}
const ValueNameRow AUDIO_TYPE_NAMES[] = {
    AUDIO_ROW(10), AUDIO_ROW(11), AUDIO_ROW(12), AUDIO_ROW(13), AUDIO_ROW(14), AUDIO_ROW(15), AUDIO_ROW(16), AUDIO_ROW(17),
    AUDIO_ROW(18), AUDIO_ROW(19), AUDIO_ROW(1A), AUDIO_ROW(1B), AUDIO_ROW(1C), AUDIO_ROW(1D), AUDIO_ROW(1E),
};
#undef AUDIO_ROW
static_assert(sizeof AUDIO_TYPE_NAMES / sizeof AUDIO_TYPE_NAMES[0] == 15, "15 audio types");
const ValueNameRow AUDIO_CONFIG_NAMES[] = {
    {1, TEXT_AUDIO_CONFIG_1}, {2, TEXT_AUDIO_CONFIG_2}, {3, TEXT_AUDIO_CONFIG_3}, {4, TEXT_AUDIO_CONFIG_4}};
const ValueNameRow AUDIO_EXTRA_NAMES[] = {{1, TEXT_AUDIO_EXTRA_DIGITAL_OUT}};

void TranslateAudioType(int32_t number, char* text, unsigned size) {
  TranslateByTable(AUDIO_TYPE_NAMES, number, text, size);
}
void TranslateAudioConfig(int32_t number, char* text, unsigned size) {
  TranslateByTable(AUDIO_CONFIG_NAMES, number, text, size);
}
void TranslateAudioExtra(int32_t number, char* text, unsigned size) {
  TranslateByTable(AUDIO_EXTRA_NAMES, number, text, size);
}

// Must keep the names and translators that DecodeAudio writes, or a stored value would be
// described differently from how it was written.
const LookupRow AUDIO_LOOKUP[] = {
    {AUDIO_KEY "AudioType", TranslateAudioType, nullptr},
    {AUDIO_KEY "AudioFlagA", TranslateTwoEntry, nullptr},
    {AUDIO_KEY "AudioFlagB", TranslateTwoEntry, nullptr},
    {AUDIO_KEY "AudioFlagC", TranslateTwoEntry, nullptr},
    {AUDIO_KEY "AudioConfig", TranslateAudioConfig, nullptr},
    {AUDIO_KEY "AudioExtra", TranslateAudioExtra, nullptr},
};
}  // namespace

// All six values are written on every call, each through its translator.
void DecodeAudio() {
  size_t length = 0;
  const uint8_t* table = CurrentMultimediaTable(length);
  AudioFacts f = ComputeAudioFacts(multimediaTableVersion, table, length);
  WriteDecodedValue(AUDIO_KEY "AudioType", f.type, TranslateAudioType);
  WriteDecodedValue(AUDIO_KEY "AudioFlagA", f.flagA, TranslateTwoEntry);
  WriteDecodedValue(AUDIO_KEY "AudioFlagB", f.flagB, TranslateTwoEntry);
  WriteDecodedValue(AUDIO_KEY "AudioFlagC", f.flagC, TranslateTwoEntry);
  WriteDecodedValue(AUDIO_KEY "AudioConfig", f.config, TranslateAudioConfig);
  WriteDecodedValue(AUDIO_KEY "AudioExtra", f.extra, TranslateAudioExtra);
}

int DescribeAudioValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(AUDIO_LOOKUP, valuePath, number, text, size);
}
#endif
