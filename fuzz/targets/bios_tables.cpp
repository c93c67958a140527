// Video BIOS images: the table search over one image of any size and content, with the
// board facts it depends on. The decoders of the image's tables join this target.
//
// Input: an 8-byte header of board facts, then the image.
//   0  family code (word)
//   2  flags: bit 0, the board is the boot display
//   3  reserved for the decoders' facts
//   4  image length (word): the image ends there when it is shorter than the rest of the
//      input (0: the whole rest), so that two bytes move the image's end anywhere
//   6  reserved for the decoders' facts
#include <cstring>

#include "board/bios_tables.h"
#include "board/board.h"
#include "fuzz_target.h"

namespace {
constexpr size_t HEADER_SIZE = 8;

bool Within(const BiosImage& image, const uint8_t* copy, size_t length) {
  for (size_t at = 0; at + length <= image.size; ++at) {
    if (std::memcmp(image.bytes + at, copy, length) == 0) return true;
  }
  return false;
}
}  // namespace

GFXINV_FUZZ_TARGET(bios_tables, data, size) {
  FuzzInput input(data, size);
  uint16_t family = input.Word();
  bool bootDisplay = (input.Byte() & 1) != 0;
  input.Byte();
  size_t length = input.Word();
  if (size < HEADER_SIZE) return;
  // The image in an allocation of its own size: a read past its end is a read past the
  // allocation.
  size_t rest = size - HEADER_SIZE;
  std::vector<char> bytes = ExactCopy(data + HEADER_SIZE, length != 0 && length < rest ? length : rest);
  BiosImage image;
  image.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
  image.size = bytes.size();

  BiosTables found = SearchBiosTables(image, family, bootDisplay);
  FUZZ_CHECK(found.multimediaTableVersion <= 2);
  // Only the boot display's tables are read, and only the newer layout has a TV table.
  if (!bootDisplay) FUZZ_CHECK(found.multimediaTableVersion == 0 && found.tvTablePresent == 0);
  if (found.tvTablePresent) {
    FUZZ_CHECK(family == FAMILY_NEW_LAYOUT && std::memcmp(found.tvTable, "$TV", 3) == 0);
  }
  // Every table copied is bytes of the image.
  if (found.multimediaTableVersion == 1) FUZZ_CHECK(Within(image, found.multimediaTable1, MULTIMEDIA_TABLE1_SIZE));
  if (found.multimediaTableVersion == 2) FUZZ_CHECK(Within(image, found.multimediaTable2, MULTIMEDIA_TABLE2_SIZE));
  if (found.deviceIdFromBios) FUZZ_CHECK(!found.newBiosFormat);

  // The bounded accessors the decoders use, at every information-table word.
  uint32_t info;
  if (InfoTableOffset(image, info)) {
    FUZZ_CHECK(info < image.size);
    for (uint16_t word = 0; word < 0x80; word += 2) {
      uint32_t table;
      if (InfoSubTable(image, word, table)) FUZZ_CHECK(table > 0 && table < image.size);
    }
  }
}
