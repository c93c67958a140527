// The table search of a video BIOS image: pure reads of the image's bytes, apart from
// the board and its mapped view, so any image can also be tried natively.
#include "board/bios_tables.h"

#include <cstring>

#include "board/board.h"

// The bounds check comes before memcmp, so a text that would run past the end of the image gives
// false and nothing outside the image is read.
bool ImageTextAt(const BiosImage& image, uint32_t offset, const char* text) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  return ImageHas(image, offset, length) && std::memcmp(image.bytes + offset, text, length) == 0;
}

namespace {
constexpr uint16_t INFO_DEVICE_ID = 0x20;        // also: the data table list of the newer format
constexpr uint16_t INFO_TV_TABLE = 0x32;
constexpr uint16_t INFO_MULTIMEDIA_TABLE = 0x38;
constexpr uint16_t INFO_MULTIMEDIA_TABLE_OTHER = 0x46;
constexpr uint16_t INFO_FEATURE_PAIR = 0x5E;
// The byte at the information table's offset 0 acts as its revision. The feature pair is only
// consulted from this value upward.
constexpr uint8_t FIRST_REVISION_WITH_FEATURES = 5;
constexpr uint8_t FEATURE_DEVICE_ID_FROM_BIOS = 0x02;
constexpr uint16_t LIST_MULTIMEDIA_TABLE = 0x08;
constexpr uint16_t LIST_TV_TABLE = 0x14;

// Copies an old-style multimedia table whose first data byte is at p.
void CopyOldStyleMultimediaTable(const BiosImage& image, uint32_t p, BiosTables& found) {
  // Version 1 needs "MMEDIA" eight bytes before p and a 0 byte two before p. The p >= 8 test keeps
  // p - 8 from wrapping below the image start. When neither form matches, found keeps version 0.
  if (p >= 8 && ImageTextAt(image, p - 8, "MMEDIA") && image.bytes[p - 2] == 0 &&
      ImageHas(image, p, MULTIMEDIA_TABLE1_SIZE)) {
    std::memcpy(found.multimediaTable1, image.bytes + p, MULTIMEDIA_TABLE1_SIZE);
    found.multimediaTableVersion = 1;
  } else if (p >= 2 && image.bytes[p - 2] == 1 && image.bytes[p - 1] == MULTIMEDIA_TABLE2_SIZE &&
             ImageHas(image, p, MULTIMEDIA_TABLE2_SIZE)) {
    std::memcpy(found.multimediaTable2, image.bytes + p, MULTIMEDIA_TABLE2_SIZE);
    found.multimediaTableVersion = 2;
  }
}
}  // namespace

bool ImageHas(const BiosImage& image, uint32_t offset, uint32_t length) {
  // The test subtracts instead of adding offset + length, so it cannot overflow. With size
  // 0x10000, offset 0xFFFF and length 2, the room left is 1, which is less than 2, so it returns
  // false.
  return image.bytes && offset <= image.size && length <= image.size - offset;
}

bool ImageHasRomSignature(const BiosImage& image) {
  return ImageHas(image, 0, 2) && image.bytes[0] == 0x55 && image.bytes[1] == 0xAA;
}

bool ImageWord(const BiosImage& image, uint32_t offset, uint16_t& word) {
  if (!ImageHas(image, offset, 2)) return false;
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  word = static_cast<uint16_t>(image.bytes[offset] | (image.bytes[offset + 1] << 8));
  return true;
}

bool InfoTableOffset(const BiosImage& image, uint32_t& offset) {
  uint16_t word;
  // Only the table's start is checked here. Each later read through InfoWord or ImageHas checks
  // its own span.
  if (!ImageWord(image, BIOS_INFO_TABLE_WORD, word) || word >= image.size) return false;
  offset = word;
  return true;
}

bool InfoWord(const BiosImage& image, uint16_t offset, uint16_t& word) {
  uint32_t table;
  return InfoTableOffset(image, table) && ImageWord(image, table + offset, word);
}

bool InfoSubTable(const BiosImage& image, uint16_t wordOffset, uint32_t& tableOffset) {
  uint16_t word;
  // A word of 0 means the table is absent. Otherwise it would point at the ROM header.
  if (!InfoWord(image, wordOffset, word) || word == 0 || word >= image.size) return false;
  tableOffset = word;
  return true;
}

BiosTables SearchBiosTables(const BiosImage& image, uint16_t family, bool bootDisplay) {
  BiosTables found;
  uint32_t info = 0;
  bool hasInfo = InfoTableOffset(image, info);
  bool newLayout = family == FAMILY_NEW_LAYOUT;

  // The format and device-id checks run whether or not the board is the boot display. Only the
  // table copies further down depend on bootDisplay.
  if (newLayout && hasInfo) {
    if (ImageTextAt(image, info + 4, "ZEPH")) {
      found.newBiosFormat = 1;
    } else if (image.bytes[info] >= FIRST_REVISION_WITH_FEATURES) {
      uint16_t pairOffset = 0, deviceId = 0;
      // The pair word names a two-byte record. Bit 0x02 of its second byte says the device id word
      // at information offset 0x20 should be used instead of the PCI id.
      if (InfoWord(image, INFO_FEATURE_PAIR, pairOffset) && pairOffset != 0 && ImageHas(image, pairOffset, 2) &&
          (image.bytes[pairOffset + 1] & FEATURE_DEVICE_ID_FROM_BIOS) && InfoWord(image, INFO_DEVICE_ID, deviceId)) {
        found.deviceIdFromBios = 1;
        found.biosDeviceId = deviceId;
      }
    }
  }
  if (!bootDisplay || !hasInfo) return found;

  if (!newLayout) {
    uint32_t p;
    // Older families take their multimedia table from information offset 0x46 instead of 0x38.
    if (InfoSubTable(image, INFO_MULTIMEDIA_TABLE_OTHER, p)) CopyOldStyleMultimediaTable(image, p, found);
    return found;  // these families have no TV table
  }

  uint32_t tv = 0;
  bool hasTv = false;
  // The older format still used by the new-layout family keeps both table offsets directly in the
  // information table.
  if (!found.newBiosFormat) {
    uint32_t p;
    if (InfoSubTable(image, INFO_MULTIMEDIA_TABLE, p)) CopyOldStyleMultimediaTable(image, p, found);
    hasTv = InfoSubTable(image, INFO_TV_TABLE, tv);
  } else {
    // Words of 0 in the data table list mean "no table": taken as offsets they would
    // point the search at the ROM header.
    uint16_t list = 0, multimedia = 0, tvWord = 0;
    if (InfoWord(image, INFO_DEVICE_ID, list) && list != 0) {
      // The multimedia table must carry "$MMT" four bytes past its start. Its data begins eight
      // bytes past its start.
      if (ImageWord(image, uint32_t{list} + LIST_MULTIMEDIA_TABLE, multimedia) && multimedia != 0 &&
          ImageTextAt(image, uint32_t{multimedia} + 4, "$MMT") &&
          ImageHas(image, uint32_t{multimedia} + 8, MULTIMEDIA_TABLE2_SIZE)) {
        std::memcpy(found.multimediaTable2, image.bytes + multimedia + 8, MULTIMEDIA_TABLE2_SIZE);
        found.multimediaTableVersion = 2;
      }
      if (ImageWord(image, uint32_t{list} + LIST_TV_TABLE, tvWord) && tvWord != 0) {
        tv = tvWord;
        hasTv = true;
      }
    }
  }
  // The whole 12-byte table must fit, and that check comes before byte tv + 3 is read. The older
  // format also needs that byte, just after "$TV", to be 1.
  if (hasTv && ImageTextAt(image, tv, "$TV") && ImageHas(image, tv, TV_TABLE_SIZE) &&
      (found.newBiosFormat || image.bytes[tv + 3] == 1)) {
    std::memcpy(found.tvTable, image.bytes + tv, TV_TABLE_SIZE);
    found.tvTablePresent = 1;
  }
  return found;
}
