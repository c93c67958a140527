// The summary that closes a board's multimedia values: the output kind, whether a
// multimedia table was read, and which multimedia features the board has (from the
// bits the tuner, video output and video input decoders left, or from the PCI
// subsystem id). Pure computation first.
#pragma once
#include <cstdint>

#include "board/bios_tables.h"

constexpr uint8_t NO_OUTPUT_KIND = 0xFF;

struct OutputKindInputs {
  uint16_t family = 0;
  bool newFormat = false;
  BiosImage image;  // empty: no BIOS image
  uint8_t revisionLow = 0;
  uint16_t deviceId = 0;
};
// The output kind 0 to 4, or NO_OUTPUT_KIND.
uint8_t ComputeOutputKind(const OutputKindInputs& in);

struct MultimediaSummaryInputs {
  uint8_t features = 0;  // multimediaFeatures
  bool registersMapped = false;
  uint16_t subsystemId = 0;
  uint16_t pciDeviceId = 0;
  uint8_t multimediaTableVersion = 0;
};

// The seven summary numbers (-1 when absent; the table flag is always 0 or 1).
struct MultimediaSummary {
  int32_t outputKind = -1;
  int32_t tableRead = 0;
  int32_t hasTuner = -1;
  int32_t hasVideoOut = -1;
  int32_t hasVideoIn = -1;
  int32_t hasMediaExtra = -1;
  int32_t tunerGroup = -1;
};
MultimediaSummary ComputeMultimediaSummary(uint8_t outputKind, const MultimediaSummaryInputs& in);

#ifndef GFXINV_PURE_ONLY
uint8_t GetOutputKind();
#endif
