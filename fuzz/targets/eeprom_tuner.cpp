// A companion chip's EEPROM image and the tuner record in it, with the chip's identity
// (some subsystems fix the tuner whatever the EEPROM holds). Real images are 256 bytes;
// the decoder takes any length.
//
// Input: vendor id (word), device id (word), subsystem (doubleword), then the image.
#include <cstring>

#include "board/companion_chip.h"
#include "fuzz_target.h"

namespace {
bool SameRecord(const TunerRecord& a, const TunerRecord& b) {
  return a.prefix == b.prefix && std::memcmp(a.words, b.words, sizeof a.words) == 0 && a.tunerCode == b.tunerCode &&
         a.standards == b.standards;
}
}  // namespace

GFXINV_FUZZ_TARGET(eeprom_tuner, data, size) {
  FuzzInput input(data, size);
  uint16_t vendorId = input.Word();
  uint16_t deviceId = input.Word();
  uint32_t subsystem = input.Dword();
  std::vector<char> bytes = ExactCopy(input.rest(), input.restSize());
  const uint8_t* image = bytes.empty() ? nullptr : reinterpret_cast<const uint8_t*>(bytes.data());

  TunerRecord record = DecodeTunerRecord(image, bytes.size());
  FUZZ_CHECK(record.tunerCode >= 0 && record.tunerCode <= 31);
  FUZZ_CHECK(record.standards == ChipStandardSet(record.tunerCode));
  FUZZ_CHECK(record.prefix >= -1 && record.prefix <= 0xFFFFFF);
  for (int32_t word : record.words) FUZZ_CHECK(word >= 0 && word <= 0xFFFFFF);

  // A byte the image does not hold reads as an unread byte: the image filled up to its
  // full size with 0xFF gives the same record.
  if (bytes.size() < EEPROM_IMAGE_SIZE) {
    std::vector<uint8_t> full(EEPROM_IMAGE_SIZE, 0xFF);
    if (!bytes.empty()) std::memcpy(full.data(), bytes.data(), bytes.size());
    FUZZ_CHECK(SameRecord(record, DecodeTunerRecord(full.data(), full.size())));
  }

  if (ApplySubsystemException(vendorId, deviceId, subsystem, record)) {
    FUZZ_CHECK(record.standards != -1);
  }
  CompanionVendorAccepted(CompanionScan::VIDEO, vendorId);
  CompanionVendorAccepted(CompanionScan::OTHER_MULTIMEDIA, vendorId);
  uint32_t location = CompanionLocationCode(static_cast<uint8_t>(subsystem), static_cast<uint8_t>(subsystem >> 8));
  FUZZ_CHECK((location & ~0xFF1F07u) == 0);
}
