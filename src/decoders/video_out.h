// The board's video output: type, standards, mode, code, sense, connector and presence,
// from the BIOS output information table, the TV table, the information table and the
// multimedia table, by board family. Pure computation first; the output information
// table is also read by the multimedia summary.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/bios_tables.h"
#include "decoders/decoder_framework.h"

constexpr uint16_t VIDEO_OUT_SENSE_REGISTER = 0xE4;

// The output information table ("$XEL") of an image: its image offset, when the family's
// table word names one whose bytes up to the output byte of its format lie in the image.
// A table word of 0 names no table.
bool FindOutputInfoTable(const BiosImage& image, uint16_t family, bool newFormat, uint32_t& table);

// Everything the video output decoder reads.
struct VideoOutInputs {
  uint16_t family = 0;
  bool newFormat = false;
  BiosImage image;  // empty: no BIOS image
  bool tvTablePresent = false;
  const uint8_t* tvTable = nullptr;  // TV_TABLE_SIZE bytes when present
  uint8_t multimediaTableVersion = 0;
  const uint8_t* multimediaTable1 = nullptr;  // MULTIMEDIA_TABLE1_SIZE bytes for version 1
  RegisterReader32 readRegister = nullptr;     // the sense register (family 6); null reads 0
};

// What the sources give (every number -1 when absent).
struct VideoOutFacts {
  int32_t type = -1;
  int32_t standards = -1;  // the standard bit of the standards code
  int32_t mode = -1;
  int32_t code = -1;
  int32_t sense = -1;
  int32_t connector = -1;
  int32_t present = -1;
  bool written = false;  // the values are written (bit 5 of the features)
};

VideoOutFacts ComputeVideoOutFacts(const VideoOutInputs& in);
// The standard bit of a standards code (0 to 15; -1 stays -1) for a family.
int32_t VideoOutStandardBit(int32_t standardsCode, uint16_t family);

#ifndef GFXINV_PURE_ONLY
// VideoOutStandardNames: the texts of the standards a standard bit set holds.
void TranslateVideoOutStandards(int32_t number, char* text, unsigned size);
#endif
