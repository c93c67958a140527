// What identifies the board's video BIOS: version, hex code, texts of the image, the
// multimedia table flag and the board flag. Pure computation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/bios_tables.h"
#include "decoders/decoder_framework.h"

constexpr size_t BIOS_TEXT_FIELD_SIZE = 20;  // 19 characters
#define HEX_CODE_MARKER "HC="
#define MARKED_TEXT_MARKER "BLD"

struct BiosIdentity {
  int32_t version = -1;
  int32_t reserved1 = -1, reserved2 = -1;
  int32_t hexCode = -1;
  int32_t hasMultimediaTable = -1;
  int32_t boardFlag = -1;
  char nameText[BIOS_TEXT_FIELD_SIZE] = "";
  char markedText[BIOS_TEXT_FIELD_SIZE] = "";
  char imageText[BIOS_TEXT_FIELD_SIZE] = "";
};

struct BiosIdentityInputs {
  BiosImage image;  // empty: no BIOS image
  bool newBiosFormat;
  uint16_t family;
  uint16_t deviceId;
  uint32_t revisionId;
  int32_t productShortCode;  // 0 when the board has no product record or code
  RegisterReader32 readRegister32;
  RegisterReader16 readRegister16;
};

// A packed version from a text at most `available` bytes long (a zero byte ends it
// earlier), or 0. Never reads past the zero byte or the available bytes.
uint32_t ParseVersionText(const uint8_t* text, size_t available);
// Fills the record; 1, or 0 without an image or for a family-6 older-format table whose
// revision is outside 1 to 15 (the record is then not to be written).
int GetBiosIdentity(const BiosIdentityInputs& inputs, BiosIdentity& identity);
// The number written with a text: its digits (from the fourth character for the
// marked text, which needs more than 3).
uint32_t MarkedTextDigits(const char* text);
