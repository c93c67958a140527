#include "board/bios_tables.h"

#include <cstring>

#include "board/board.h"

int newBiosFormat = 0;
uint8_t multimediaTableVersion = 0;
uint8_t multimediaTable1[MULTIMEDIA_TABLE1_SIZE];
uint8_t multimediaTable2[MULTIMEDIA_TABLE2_SIZE];
uint8_t tvTablePresent = 0;
uint8_t tvTable[TV_TABLE_SIZE];
int newBiosFormatSeen = 0;

namespace {
constexpr uint16_t INFO_DEVICE_ID = 0x20;        // also: the data table list of the newer format
constexpr uint16_t INFO_TV_TABLE = 0x32;
constexpr uint16_t INFO_MULTIMEDIA_TABLE = 0x38;
constexpr uint16_t INFO_MULTIMEDIA_TABLE_OTHER = 0x46;
constexpr uint16_t INFO_FEATURE_PAIR = 0x5E;
constexpr uint8_t FIRST_REVISION_WITH_FEATURES = 5;
constexpr uint8_t FEATURE_DEVICE_ID_FROM_BIOS = 0x02;
constexpr uint16_t LIST_MULTIMEDIA_TABLE = 0x08;
constexpr uint16_t LIST_TV_TABLE = 0x14;

bool ImageTextAt(const BiosImage& image, uint32_t offset, const char* text) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  return ImageHas(image, offset, length) && std::memcmp(image.bytes + offset, text, length) == 0;
}

// The information-table word at offset; false outside the image.
bool InfoWord(const BiosImage& image, uint16_t offset, uint16_t& word) {
  uint32_t table;
  return InfoTableOffset(image, table) && ImageWord(image, table + offset, word);
}

// Copies an old-style multimedia table whose first data byte is at p.
void CopyOldStyleMultimediaTable(const BiosImage& image, uint32_t p, BiosTables& found) {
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

BiosImage CurrentImage() {
  BiosImage image;
  image.bytes = boardContext.biosImage;
  image.size = image.bytes ? BIOS_VIEW_SIZE : 0;
  return image;
}
}  // namespace

bool ImageHas(const BiosImage& image, uint32_t offset, uint32_t length) {
  return image.bytes && offset <= image.size && length <= image.size - offset;
}

bool ImageWord(const BiosImage& image, uint32_t offset, uint16_t& word) {
  if (!ImageHas(image, offset, 2)) return false;
  word = static_cast<uint16_t>(image.bytes[offset] | (image.bytes[offset + 1] << 8));
  return true;
}

bool InfoTableOffset(const BiosImage& image, uint32_t& offset) {
  uint16_t word;
  if (!ImageWord(image, BIOS_INFO_TABLE_WORD, word) || word >= image.size) return false;
  offset = word;
  return true;
}

bool InfoSubTable(const BiosImage& image, uint16_t wordOffset, uint32_t& tableOffset) {
  uint16_t word;
  if (!InfoWord(image, wordOffset, word) || word == 0 || word >= image.size) return false;
  tableOffset = word;
  return true;
}

BiosTables SearchBiosTables(const BiosImage& image, uint16_t family, bool bootDisplay) {
  BiosTables found;
  uint32_t info = 0;
  bool hasInfo = InfoTableOffset(image, info);
  bool newLayout = family == FAMILY_NEW_LAYOUT;

  if (newLayout && hasInfo) {
    if (ImageTextAt(image, info + 4, "ZEPH")) {
      found.newBiosFormat = 1;
    } else if (image.bytes[info] >= FIRST_REVISION_WITH_FEATURES) {
      uint16_t pairOffset = 0, deviceId = 0;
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
    if (InfoSubTable(image, INFO_MULTIMEDIA_TABLE_OTHER, p)) CopyOldStyleMultimediaTable(image, p, found);
    return found;  // these families have no TV table
  }

  uint32_t tv = 0;
  bool hasTv = false;
  if (!found.newBiosFormat) {
    uint32_t p;
    if (InfoSubTable(image, INFO_MULTIMEDIA_TABLE, p)) CopyOldStyleMultimediaTable(image, p, found);
    hasTv = InfoSubTable(image, INFO_TV_TABLE, tv);
  } else {
    // Words of 0 in the data table list mean "no table": taken as offsets they would
    // point the search at the ROM header.
    uint16_t list = 0, multimedia = 0, tvWord = 0;
    if (InfoWord(image, INFO_DEVICE_ID, list) && list != 0) {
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
  if (hasTv && ImageTextAt(image, tv, "$TV") && ImageHas(image, tv, TV_TABLE_SIZE) &&
      (found.newBiosFormat || image.bytes[tv + 3] == 1)) {
    std::memcpy(found.tvTable, image.bytes + tv, TV_TABLE_SIZE);
    found.tvTablePresent = 1;
  }
  return found;
}

const uint8_t* BiosInfoPointer(uint16_t offset) {
  BiosImage image = CurrentImage();
  uint32_t info;
  if (!InfoTableOffset(image, info) || !ImageHas(image, info + offset, 1)) return nullptr;
  return image.bytes + info + offset;
}

uint16_t BiosInfoWord(uint16_t offset) {
  uint16_t word = 0;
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
  return image.size - static_cast<size_t>(p - image.bytes);
}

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
