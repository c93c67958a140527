// The vendor's chip groups that the memory and BIOS identity decoders sort chips by
// (matched against the board's device id). Pure: no Windows header.
#pragma once
#include <cstdint>

enum ChipGroup : uint32_t {
  SIZE_GROUP_A = 1u << 0,         // family-6 size formula A
  SIZE_GROUP_B = 1u << 1,         // family-6 size formula B
  SIZE_FALLBACK_GROUP = 1u << 2,  // size 16 when the size register reads 0
  TYPE_GROUP_E = 1u << 3,         // memory type from a register bit
  TYPE_GROUP_F = 1u << 4,         // fixed memory type
  TYPE_GROUP_G = 1u << 5,         // memory type from the BIOS memory code
  PROBE_GROUP_1 = 1u << 6,        // board flag by revision 0x80
  PROBE_GROUP_2 = 1u << 7,        // board flag from register 0xE4 at revision 0x80
  PROBE_GROUP_3 = 1u << 8,        // board flag from register 0x28 (newer format)
  PROBE_FAMILIES = 1u << 9,       // as group 3, by the id's high byte
};

bool ChipInGroup(uint16_t deviceId, ChipGroup group);