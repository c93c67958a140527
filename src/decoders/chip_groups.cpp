#include "decoders/chip_groups.h"

namespace {
// Ranges of device ids and the groups their chips belong to. The product table's
// family-6 chips (0x5A0E, 0x5A0F) and its older chips come first; the other ranges are
// chips the product table does not list yet.
struct ChipRange {
  uint16_t first, last;
  uint32_t groups;
};
constexpr ChipRange CHIP_RANGES[] = {
    {0x5A07, 0x5A08, PROBE_GROUP_1},
    {0x5A09, 0x5A0C, PROBE_GROUP_2},
    {0x5A12, 0x5A12, PROBE_GROUP_2},
    {0x5A0E, 0x5A0E, SIZE_GROUP_A | SIZE_FALLBACK_GROUP | TYPE_GROUP_E | PROBE_GROUP_3},
    {0x5A0F, 0x5A0F, SIZE_GROUP_B | TYPE_GROUP_F | TYPE_GROUP_G},
    {0x5B00, 0x5B02, SIZE_GROUP_A | SIZE_FALLBACK_GROUP},
    {0x5B03, 0x5B04, SIZE_GROUP_A},
    {0x5B10, 0x5B1A, SIZE_GROUP_B},
    {0x5B20, 0x5B26, SIZE_FALLBACK_GROUP},
    {0x5B30, 0x5B52, TYPE_GROUP_E},
    {0x5D00, 0x5DB1, TYPE_GROUP_F},
    {0x5DB2, 0x5DBE, TYPE_GROUP_F | TYPE_GROUP_G},
};
// Whole id ranges by their high byte.
constexpr uint8_t TYPE_GROUP_E_HIGH_BYTE = 0x5C;
constexpr uint8_t PROBE_FAMILY_HIGH_BYTES[] = {0x5E, 0x5F};

constexpr unsigned Listed(uint32_t group) {
  unsigned count = 0;
  for (const ChipRange& range : CHIP_RANGES) {
    if (range.groups & group) count += static_cast<unsigned>(range.last - range.first + 1);
  }
  return count;
}
constexpr unsigned ListedInBoth(uint32_t a, uint32_t b) {
  unsigned count = 0;
  for (const ChipRange& range : CHIP_RANGES) {
    if ((range.groups & a) && (range.groups & b)) count += static_cast<unsigned>(range.last - range.first + 1);
  }
  return count;
}
// The group sizes the decoders were made for.
static_assert(Listed(SIZE_GROUP_A) == 6 && Listed(SIZE_GROUP_B) == 12, "size groups");
static_assert(Listed(SIZE_FALLBACK_GROUP) == 11 && ListedInBoth(SIZE_FALLBACK_GROUP, SIZE_GROUP_A) == 4, "fallback");
static_assert(Listed(TYPE_GROUP_E) == 36 && Listed(TYPE_GROUP_F) == 192 && Listed(TYPE_GROUP_G) == 14, "type groups");
static_assert(ListedInBoth(TYPE_GROUP_G, TYPE_GROUP_F) == 14, "group G lies inside group F");
static_assert(Listed(PROBE_GROUP_1) == 2 && Listed(PROBE_GROUP_2) == 5 && Listed(PROBE_GROUP_3) == 1, "probes");
}  // namespace

bool ChipInGroup(uint16_t deviceId, ChipGroup group) {
  uint8_t highByte = static_cast<uint8_t>(deviceId >> 8);
  if (group == TYPE_GROUP_E && highByte == TYPE_GROUP_E_HIGH_BYTE) return true;
  if (group == PROBE_FAMILIES) {
    for (uint8_t high : PROBE_FAMILY_HIGH_BYTES) {
      if (highByte == high) return true;
    }
  }
  for (const ChipRange& range : CHIP_RANGES) {
    if ((range.groups & group) && deviceId >= range.first && deviceId <= range.last) return true;
  }
  return false;
}
