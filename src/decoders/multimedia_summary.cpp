/*
 * Works out a board's video output kind and which multimedia features it has, then writes seven
 * summary values. ComputeOutputKind prefers the kind byte of the BIOS output table and falls back
 * to a per-family default. ComputeMultimediaSummary uses the feature bits left by earlier decoders
 * or, when none are set, the PCI subsystem id. The Win32 part gathers both sets of inputs from the
 * board globals and answers text requests for the values.
 */
#include "decoders/multimedia_summary.h"

#include "board/board.h"
#include "decoders/video_out.h"

// ---- pure ----

namespace {
constexpr uint32_t OLDER_KIND_BYTE = 6;
constexpr uint32_t NEWER_KIND_BYTE = 8;
constexpr uint8_t HIGHEST_OUTPUT_KIND = 4;

constexpr uint8_t FEATURE_TUNER_GROUP = 0x07;
constexpr uint8_t FEATURE_TUNER = 0x08;
constexpr uint8_t FEATURE_VIDEO_IN = 0x10;
constexpr uint8_t FEATURE_VIDEO_OUT = 0x20;

constexpr uint16_t SUBSYSTEM_NO_FEATURES = 0x80;
constexpr uint16_t SUBSYSTEM_VIDEO_OUT = 0x40;
constexpr unsigned SUBSYSTEM_INPUT_SHIFT = 4;  // bits 4-5: 1 input, 2 input and tuner, 3 and the extra
}  // namespace

uint8_t ComputeOutputKind(const OutputKindInputs& in) {
  // The newer byte offset applies only when the family is the new layout and the BIOS uses the
  // newer format. A table byte above 4 reports no kind.
  bool newFormat = in.family == FAMILY_NEW_LAYOUT && in.newFormat;
  uint32_t t = 0;
  if (in.image.bytes && FindOutputInfoTable(in.image, in.family, newFormat, t)) {
    uint8_t kind = in.image.bytes[t + (newFormat ? NEWER_KIND_BYTE : OLDER_KIND_BYTE)];
    return kind <= HIGHEST_OUTPUT_KIND ? kind : NO_OUTPUT_KIND;
  }
  // Without a table, families 1, 2 and 5 give 0 and family 4 gives 2. Family 3 gives 0 only for
  // revision 3 or the two listed device ids, and 2 otherwise.
  switch (in.family) {
    case 1:
    case 2:
    case 5:
      return 0;
    case 4:
      return 2;
    case 3:
      return in.revisionLow == 3 || in.deviceId == 0x5B0A || in.deviceId == 0x5B0B ? 0 : 2;
    default:
      return NO_OUTPUT_KIND;
  }
}

MultimediaSummary ComputeMultimediaSummary(uint8_t outputKind, const MultimediaSummaryInputs& in) {
  MultimediaSummary s;
  s.outputKind = outputKind == NO_OUTPUT_KIND ? -1 : outputKind;
  s.tableRead = in.multimediaTableVersion != 0 ? 1 : 0;
  // Feature bits take precedence. Bit 3 marks a tuner, and only then are the low three bits kept
  // as its group; bits 4 and 5 mark video input and video output. Fields that are not set stay -1.
  if (in.features != 0) {
    if (in.features & FEATURE_TUNER) {
      s.hasTuner = 1;
      s.tunerGroup = in.features & FEATURE_TUNER_GROUP;
    }
    if (in.features & FEATURE_VIDEO_IN) s.hasVideoIn = 1;
    if (in.features & FEATURE_VIDEO_OUT) s.hasVideoOut = 1;
  } else if (!in.registersMapped && in.subsystemId != 0 && in.subsystemId != in.pciDeviceId &&
             (in.subsystemId & SUBSYSTEM_NO_FEATURES) == 0) {
    if (in.subsystemId & SUBSYSTEM_VIDEO_OUT) s.hasVideoOut = 1;
    unsigned input = (in.subsystemId >> SUBSYSTEM_INPUT_SHIFT) & 3;
    if (input >= 1) s.hasVideoIn = 1;
    if (input >= 2) s.hasTuner = 1;
    if (input == 3) s.hasMediaExtra = 1;
    s.tunerGroup = in.subsystemId & FEATURE_TUNER_GROUP;
  }
  return s;
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "decoders/decoder_framework.h"
#include "decoders/decoders.h"

namespace {
#define MULTIMEDIA_KEY "Multimedia\\"

const ValueNameRow OUTPUT_KIND_NAMES[] = {
    {0, TEXT_OUTPUT_KIND_0}, {1, TEXT_OUTPUT_KIND_1}, {2, TEXT_OUTPUT_KIND_2},
    {3, TEXT_OUTPUT_KIND_3}, {4, TEXT_OUTPUT_KIND_4}, {NO_OUTPUT_KIND, TEXT_OUTPUT_KIND_NONE},
};
const ValueNameRow TUNER_GROUP_NAMES[] = {
    {1, TEXT_TUNER_GROUP_1}, {2, TEXT_TUNER_GROUP_2}, {3, TEXT_TUNER_GROUP_3},
    {4, TEXT_TUNER_GROUP_4}, {5, TEXT_TUNER_GROUP_5},
};

void TranslateOutputKind(int32_t n, char* t, unsigned s) { TranslateByTable(OUTPUT_KIND_NAMES, n, t, s); }
void TranslateTunerGroup(int32_t n, char* t, unsigned s) { TranslateByTable(TUNER_GROUP_NAMES, n, t, s); }

const LookupRow MULTIMEDIA_LOOKUP[] = {
    {MULTIMEDIA_KEY "OutputKind", TranslateOutputKind, nullptr},
    {MULTIMEDIA_KEY "MultimediaTableRead", TranslateTwoEntry, nullptr},
    {MULTIMEDIA_KEY "HasTuner", TranslateTwoEntry, nullptr},
    {MULTIMEDIA_KEY "HasVideoOut", TranslateTwoEntry, nullptr},
    {MULTIMEDIA_KEY "HasVideoIn", TranslateTwoEntry, nullptr},
    {MULTIMEDIA_KEY "HasMediaExtra", TranslateTwoEntry, nullptr},
    {MULTIMEDIA_KEY "TunerGroup", TranslateTunerGroup, nullptr},
};
}  // namespace

uint8_t GetOutputKind() {
  OutputKindInputs in;
  in.family = boardContext.boardType;
  in.newFormat = newBiosFormat != 0;
  in.image = CurrentBiosImage();
  in.revisionLow = boardContext.revisionLow;
  in.deviceId = boardContext.deviceId;
  return ComputeOutputKind(in);
}

void DecodeMultimediaSummary() {
  MultimediaSummaryInputs in;
  in.features = boardContext.multimediaFeatures;
  in.registersMapped = registersMapped != 0;
  in.subsystemId = boardContext.subsystemId;
  in.pciDeviceId = boardContext.pciDeviceId;
  in.multimediaTableVersion = multimediaTableVersion;
  MultimediaSummary s = ComputeMultimediaSummary(GetOutputKind(), in);
  WriteDecodedValue(MULTIMEDIA_KEY "OutputKind", s.outputKind, TranslateOutputKind);
  WriteDecodedValue(MULTIMEDIA_KEY "MultimediaTableRead", s.tableRead, TranslateTwoEntry);
  WriteDecodedValue(MULTIMEDIA_KEY "HasTuner", s.hasTuner, TranslateTwoEntry);
  WriteDecodedValue(MULTIMEDIA_KEY "HasVideoOut", s.hasVideoOut, TranslateTwoEntry);
  WriteDecodedValue(MULTIMEDIA_KEY "HasVideoIn", s.hasVideoIn, TranslateTwoEntry);
  WriteDecodedValue(MULTIMEDIA_KEY "HasMediaExtra", s.hasMediaExtra, TranslateTwoEntry);
  WriteDecodedValue(MULTIMEDIA_KEY "TunerGroup", s.tunerGroup, TranslateTunerGroup);
}

int DescribeMultimediaValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(MULTIMEDIA_LOOKUP, valuePath, number, text, size);
}
#endif
