// Builds video BIOS images with their information tables, in the older or the newer
// table format, for tests and the built-in machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class BiosFormat { Older, Newer };

class BiosImageBuilder {
 public:
  static constexpr uint32_t IMAGE_SIZE = 0x10000;

  // A ROM header, the information table at infoOffset (older: its revision byte;
  // newer: the signature and an empty data table list).
  explicit BiosImageBuilder(BiosFormat format, uint16_t infoOffset = 0x200, uint8_t revision = 5);

  // Raw access, for tables of any later layout and for broken images.
  void SetByte(uint32_t offset, uint8_t value);
  void SetWord(uint32_t offset, uint16_t value);
  void SetBytes(uint32_t offset, const std::vector<uint8_t>& bytes);
  void SetInfoWord(uint16_t offset, uint16_t value);  // a word of the information table
  void SetListWord(uint16_t offset, uint16_t value);  // a word of the newer format's data table list
  // Places bytes in free space (after everything placed so far) and returns their offset.
  uint16_t Place(const std::vector<uint8_t>& bytes);
  uint16_t PlaceText(const std::string& text);  // zero-terminated

  // Old-style multimedia table, revision 0 ("MMEDIA" mark, 8 data bytes) or revision 1
  // (12 data bytes), its pointer in the information-table word infoWord (0x38 for
  // family 6, 0x46 for the others). Returns the offset of the first data byte.
  uint16_t AddMultimediaTableRev0(const std::vector<uint8_t>& data8, uint16_t infoWord);
  uint16_t AddMultimediaTableRev1(const std::vector<uint8_t>& data12, uint16_t infoWord, uint8_t sizeByte = 12);
  // Newer format: "$MMT" table with 12 data bytes, linked from the data table list.
  uint16_t AddMultimediaTableNew(const std::vector<uint8_t>& data12);
  // TV table: "$TV", revision, 8 data bytes; older format through information word 0x32,
  // newer through the data table list.
  uint16_t AddTvTable(uint8_t revision, const std::vector<uint8_t>& data8);
  // Output information table: "$XEL" and the bytes after it (older format: revision at
  // table byte 4, output kind at 6, output byte at 7; newer: output byte at 8). Older
  // format: its start in the information-table word infoWord (0x36 for family 6, 0x48
  // for the others); newer: 4 header bytes before the signature, the header's offset in
  // the data table list's word 0x06. Returns the offset of the signature.
  uint16_t AddOutputTable(const std::vector<uint8_t>& afterSignature, uint16_t infoWord = 0x48);
  // Older format: the feature pair that makes the BIOS give the device id.
  void SetDeviceIdFromBios(uint16_t deviceId, bool featureBit = true);

  // Texts the identity and memory decoders read.
  // A text (zero-terminated) at a fixed image offset: 0x50 the image text, 0x80 the
  // newer format's marked text.
  void SetText(uint32_t offset, const std::string& text);
  // A zero-terminated text placed in free space and named by the information word
  // infoWord: 0x12 the older format's version and marked text, 0x14 the memory text.
  uint16_t AddInfoText(uint16_t infoWord, const std::string& text);
  // The name text (information word 0x10, newer format 0x0C) placed right after the
  // 10 bytes of window (cut or padded with blanks to 10), which may carry the hex code.
  uint16_t AddNameText(const std::string& name, const std::string& window);
  // Bytes of the information table from offset on (family-6 older format: bytes 2 to
  // 5 are the version).
  void SetInfoBytes(uint16_t offset, const std::vector<uint8_t>& bytes);
  // Newer format: the version record named by the data table list's word 0x0C.
  uint16_t SetNewerVersion(uint32_t version);
  // Newer format: the zero-separated pieces at image offset 0x94; the third is the
  // memory type text.
  void SetMemoryTypePieces(const std::vector<std::string>& pieces);

  uint16_t infoOffset() const { return infoOffset_; }
  uint16_t listOffset() const { return listOffset_; }
  const std::vector<uint8_t>& bytes() const { return image_; }

 private:
  BiosFormat format_;
  uint16_t infoOffset_;
  uint16_t listOffset_ = 0;
  uint32_t free_;
  std::vector<uint8_t> image_;
};
