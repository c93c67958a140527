/*
 * Keeps the current board's BIOS search results in globals and gives bounded accessors into the
 * board's mapped BIOS view. Each accessor wraps boardContext.biosImage in a BiosImage of 64 KB, or
 * of size 0 with no image, and reuses the pure image reads, so a missing image gives null or 0.
 * ReadBiosTables clears the results first, runs SearchBiosTables, then copies what was found and
 * may replace the board's device ids.
 */
#include "board/bios_tables.h"

#include <cstring>

#include "board/board.h"

int newBiosFormat = 0;
uint8_t multimediaTableVersion = 0;
uint8_t multimediaTable1[MULTIMEDIA_TABLE1_SIZE];
uint8_t multimediaTable2[MULTIMEDIA_TABLE2_SIZE];
uint8_t tvTablePresent = 0;
uint8_t tvTable[TV_TABLE_SIZE];
// Set once any board shows the new format and never cleared here, not even by ClearBiosTables.
int newBiosFormatSeen = 0;

namespace {
BiosImage CurrentImage() {
  BiosImage image;
  image.bytes = boardContext.biosImage;
  // Size 0 makes every ImageHas test fail when nothing is mapped.
  image.size = image.bytes ? BIOS_VIEW_SIZE : 0;
  return image;
}
}  // namespace

const uint8_t* BiosInfoPointer(uint16_t offset) {
  BiosImage image = CurrentImage();
  uint32_t info;
  // Only one byte is checked. Longer reads must be bounded by the caller, for example with
  // BiosBytesFrom.
  if (!InfoTableOffset(image, info) || !ImageHas(image, info + offset, 1)) return nullptr;
  return image.bytes + info + offset;
}

uint16_t BiosInfoWord(uint16_t offset) {
  uint16_t word = 0;
  // The word stays 0 when it cannot be read, so 0 stands for both absent and a real 0.
  InfoWord(CurrentImage(), offset, word);
  return word;
}

const uint8_t* BiosInfoTable(uint16_t offset) {
  BiosImage image = CurrentImage();
  uint32_t table;
  return InfoSubTable(image, offset, table) ? image.bytes + table : nullptr;
}

size_t BiosBytesFrom(const uint8_t* p) {
  BiosImage image = CurrentImage();
  if (!image.bytes || !p || p < image.bytes || p >= image.bytes + image.size) return 0;
  // With p at bytes + 0xFFF0, 0x10 bytes remain.
  return image.size - static_cast<size_t>(p - image.bytes);
}

// The table arrays are not zeroed. The version and present flags decide whether they may be read.
void ClearBiosTables() {
  newBiosFormat = 0;
  boardContext.deviceIdBeforeBios = 0;
  boardContext.deviceIdFromBios = 0;
  multimediaTableVersion = 0;
  tvTablePresent = 0;
}

void ReadBiosTables() {
  ClearBiosTables();
  BiosTables found = SearchBiosTables(CurrentImage(), boardContext.boardType, IsBootDisplay());
  newBiosFormat = found.newBiosFormat;
  if (found.newBiosFormat) newBiosFormatSeen = 1;
  if (found.deviceIdFromBios) {
    // The id read from PCI is kept before both deviceId and pciDeviceId take the BIOS id.
    boardContext.deviceIdBeforeBios = boardContext.deviceId;
    boardContext.deviceId = found.biosDeviceId;
    boardContext.pciDeviceId = found.biosDeviceId;
    boardContext.deviceIdFromBios = 1;
  }
  multimediaTableVersion = found.multimediaTableVersion;
  if (found.multimediaTableVersion == 1) std::memcpy(multimediaTable1, found.multimediaTable1, sizeof multimediaTable1);
  if (found.multimediaTableVersion == 2) std::memcpy(multimediaTable2, found.multimediaTable2, sizeof multimediaTable2);
  tvTablePresent = found.tvTablePresent;
  if (found.tvTablePresent) std::memcpy(tvTable, found.tvTable, sizeof tvTable);
}
