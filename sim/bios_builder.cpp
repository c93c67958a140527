/*
 * Builds a 64 KB video BIOS image in memory. The constructor writes the ROM header, points word
 * 0x48 at the information table and, for the newer format, places an empty data table list. The
 * Add methods build each table as bytes, put it in free space through Place and store its offset
 * in an information-table word or a data-table-list word. The raw setters drop any byte beyond the
 * image, so damaged layouts can be built without faults.
 */
#include "bios_builder.h"

#include <stdexcept>

namespace {
constexpr uint16_t INFO_TABLE_WORD = 0x48;
constexpr uint16_t INFO_SIZE = 0x80;        // room for every information-table word
constexpr uint16_t LIST_SIZE = 0x40;
// This word has two uses: the newer format keeps the data table list's offset in it, and the older
// format keeps the device id written by SetDeviceIdFromBios.
constexpr uint16_t INFO_DEVICE_ID = 0x20;   // newer format: the data table list
constexpr uint16_t INFO_TV_TABLE = 0x32;
constexpr uint16_t INFO_FEATURE_PAIR = 0x5E;
constexpr uint16_t LIST_MULTIMEDIA = 0x08;
constexpr uint16_t LIST_TV = 0x14;
constexpr uint16_t LIST_OUTPUT = 0x06;
constexpr uint16_t LIST_VERSION = 0x0C;
constexpr uint16_t INFO_NAME_TEXT = 0x10;
constexpr uint16_t INFO_NAME_TEXT_NEW = 0x0C;
// A fixed image offset, written directly and never through Place, so free space does not advance
// past it.
constexpr uint32_t MEMORY_TYPE_PIECES = 0x94;
constexpr size_t HEX_WINDOW = 10;
}  // namespace

BiosImageBuilder::BiosImageBuilder(BiosFormat format, uint16_t infoOffset, uint8_t revision)
    : format_(format), infoOffset_(infoOffset), free_(0x1000), image_(IMAGE_SIZE, 0) {
  image_[0] = 0x55;
  image_[1] = 0xAA;
  // The size byte counts 512-byte blocks: 0x10000 / 512 = 128.
  image_[2] = static_cast<uint8_t>(IMAGE_SIZE / 512);
  SetWord(INFO_TABLE_WORD, infoOffset);
  // If the information table reaches past 0x1000, free space starts after it. For example,
  // infoOffset 0x1000 gives 0x1080. The sum is taken in 32 bits so that it cannot wrap.
  if (uint32_t{infoOffset} + INFO_SIZE > free_) free_ = uint32_t{infoOffset} + INFO_SIZE;
  if (infoOffset < IMAGE_SIZE) SetByte(infoOffset, revision);
  if (format == BiosFormat::Newer) {
    SetBytes(uint32_t{infoOffset} + 4, {'Z', 'E', 'P', 'H'});
    // The list is placed before anything else, so it takes the first free paragraph.
    listOffset_ = Place(std::vector<uint8_t>(LIST_SIZE, 0));
    SetInfoWord(INFO_DEVICE_ID, listOffset_);
  }
}

void BiosImageBuilder::SetByte(uint32_t offset, uint8_t value) {
  // Offsets at or past the image size are ignored without an error, and SetWord and SetBytes
  // inherit this.
  if (offset < image_.size()) image_[offset] = value;
}

void BiosImageBuilder::SetWord(uint32_t offset, uint16_t value) {
  SetByte(offset, static_cast<uint8_t>(value));
  SetByte(offset + 1, static_cast<uint8_t>(value >> 8));
}

void BiosImageBuilder::SetBytes(uint32_t offset, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) SetByte(offset + static_cast<uint32_t>(i), bytes[i]);
}

void BiosImageBuilder::SetInfoWord(uint16_t offset, uint16_t value) { SetWord(uint32_t{infoOffset_} + offset, value); }

void BiosImageBuilder::SetListWord(uint16_t offset, uint16_t value) {
  if (format_ != BiosFormat::Newer) throw std::logic_error("the older format has no data table list");
  SetWord(uint32_t{listOffset_} + offset, value);
}

uint16_t BiosImageBuilder::Place(const std::vector<uint8_t>& bytes) {
  // The check runs before anything is written, so a failed Place leaves both the image and free_
  // unchanged.
  if (free_ + bytes.size() > IMAGE_SIZE) throw std::length_error("BIOS image is full");
  uint16_t at = static_cast<uint16_t>(free_);
  SetBytes(at, bytes);
  free_ += static_cast<uint32_t>(bytes.size());
  // Rounds up to 16: an end of 0x1002 becomes 0x1010, and 0x1040 stays 0x1040.
  free_ = (free_ + 15) & ~15u;  // tables start on paragraphs, as in a real image
  return at;
}

uint16_t BiosImageBuilder::PlaceText(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return Place(bytes);
}

uint16_t BiosImageBuilder::AddMultimediaTableRev0(const std::vector<uint8_t>& data8, uint16_t infoWord) {
  std::vector<uint8_t> table = {'M', 'M', 'E', 'D', 'I', 'A', 0, 8};
  table.insert(table.end(), data8.begin(), data8.end());
  // The returned pointer skips the 8-byte mark and header and names the first data byte.
  uint16_t p = static_cast<uint16_t>(Place(table) + 8);
  SetInfoWord(infoWord, p);
  return p;
}

uint16_t BiosImageBuilder::AddMultimediaTableRev1(const std::vector<uint8_t>& data12, uint16_t infoWord,
                                                  uint8_t sizeByte) {
  std::vector<uint8_t> table = {1, sizeByte};
  table.insert(table.end(), data12.begin(), data12.end());
  uint16_t p = static_cast<uint16_t>(Place(table) + 2);
  SetInfoWord(infoWord, p);
  return p;
}

uint16_t BiosImageBuilder::AddMultimediaTableNew(const std::vector<uint8_t>& data12) {
  std::vector<uint8_t> table = {0x01, 0x00, 0x14, 0x00, '$', 'M', 'M', 'T'};
  table.insert(table.end(), data12.begin(), data12.end());
  uint16_t start = Place(table);
  SetListWord(LIST_MULTIMEDIA, start);
  return start;
}

uint16_t BiosImageBuilder::AddTvTable(uint8_t revision, const std::vector<uint8_t>& data8) {
  std::vector<uint8_t> table = {'$', 'T', 'V', revision};
  table.insert(table.end(), data8.begin(), data8.end());
  uint16_t start = Place(table);
  if (format_ == BiosFormat::Newer) SetListWord(LIST_TV, start);
  else SetInfoWord(INFO_TV_TABLE, start);
  return start;
}

uint16_t BiosImageBuilder::AddOutputTable(const std::vector<uint8_t>& afterSignature, uint16_t infoWord) {
  std::vector<uint8_t> table = {'$', 'X', 'E', 'L'};
  table.insert(table.end(), afterSignature.begin(), afterSignature.end());
  if (format_ == BiosFormat::Newer) {
    // The size byte counts the signature, the data and these 4 header bytes. It is computed before
    // the insert, so 5 data bytes give 4 + 5 + 4 = 13.
    table.insert(table.begin(), {0x01, 0x00, static_cast<uint8_t>(table.size() + 4), 0x00});
    uint16_t start = Place(table);
    SetListWord(LIST_OUTPUT, start);
    // The caller gets the signature's offset, while the list holds the header's.
    return static_cast<uint16_t>(start + 4);
  }
  uint16_t start = Place(table);
  SetInfoWord(infoWord, start);
  return start;
}

void BiosImageBuilder::SetDeviceIdFromBios(uint16_t deviceId, bool featureBit) {
  // The pair's second byte is 0x02 only when featureBit is set.
  uint16_t pair = Place({0x00, static_cast<uint8_t>(featureBit ? 0x02 : 0x00)});
  SetInfoWord(INFO_FEATURE_PAIR, pair);
  SetInfoWord(INFO_DEVICE_ID, deviceId);
}

void BiosImageBuilder::SetText(uint32_t offset, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  SetBytes(offset, bytes);
}

uint16_t BiosImageBuilder::AddInfoText(uint16_t infoWord, const std::string& text) {
  uint16_t at = PlaceText(text);
  SetInfoWord(infoWord, at);
  return at;
}

uint16_t BiosImageBuilder::AddNameText(const std::string& name, const std::string& window) {
  std::string bytes = window.substr(0, HEX_WINDOW);
  bytes.resize(HEX_WINDOW, ' ');
  // PlaceText returns the start of the window, so adding 10 gives the first byte of the name.
  uint16_t at = static_cast<uint16_t>(PlaceText(bytes + name) + HEX_WINDOW);
  SetInfoWord(format_ == BiosFormat::Newer ? INFO_NAME_TEXT_NEW : INFO_NAME_TEXT, at);
  return at;
}

void BiosImageBuilder::SetInfoBytes(uint16_t offset, const std::vector<uint8_t>& bytes) {
  SetBytes(uint32_t{infoOffset_} + offset, bytes);
}

uint16_t BiosImageBuilder::SetNewerVersion(uint32_t version) {
  // A 4-byte header, then the version in little-endian order.
  uint16_t record = Place({0x01, 0x00, 0x08, 0x00, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
                           static_cast<uint8_t>(version >> 16), static_cast<uint8_t>(version >> 24)});
  SetListWord(LIST_VERSION, record);
  return record;
}

void BiosImageBuilder::SetMemoryTypePieces(const std::vector<std::string>& pieces) {
  std::vector<uint8_t> bytes;
  for (const std::string& piece : pieces) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    bytes.push_back(0);
  }
  SetBytes(MEMORY_TYPE_PIECES, bytes);
}
