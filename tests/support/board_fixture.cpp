/*
 * Collects the physical address of each map-memory request in the simulated machine's journal
 * whose input carries the given length.
 */
#include "board_fixture.h"

#include "hw/transport.h"

namespace board_testing {

std::vector<uint32_t> BoardTest::Mapped(uint32_t length) const {
  std::vector<uint32_t> addresses;
  for (const SimRequest& r : machine.journal) {
    // The input must hold at least 24 bytes so both 32-bit reads, at offset 20 for the length and
    // offset 8 for the address, stay inside it.
    if (r.code == IOCTL_MAP_PHYSICAL_MEMORY && r.input.size() >= 24 && GetU32(&r.input[20]) == length) {
      addresses.push_back(GetU32(&r.input[8]));
    }
  }
  return addresses;
}

}  // namespace board_testing
