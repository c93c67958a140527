// Machines with host-vendor boards for the board tests: built by each test, then the
// library attached to them.
#pragma once
#include <string>

#include <vector>

#include "board/board.h"
#include "frame/frame.h"
#include "test_support.h"

namespace board_testing {

constexpr uint32_t VGA = 0x030000;
constexpr uint32_t OTHER_DISPLAY = 0x038000;
constexpr uint16_t OTHER_VENDOR = 0x1F83;

inline uint8_t DevFn(int device, int function) { return static_cast<uint8_t>(device << 3 | function); }

class BoardTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    attachInSetUp = false;
    LibraryTest::SetUp();
  }
  void TearDown() override {
    if (boardSelected) ReleaseBoard();
    LibraryTest::TearDown();
  }
  // The 16 MB aperture AddBoard gives a function: below 0x80000000, one per location.
  static uint32_t Aperture(uint8_t bus, uint8_t device, uint8_t function) {
    return 0x40000000u + 0x01000000u * (bus * 64u + device * 2u + function);
  }
  // A host-vendor function decoding I/O and memory, with its aperture.
  SimFunction& AddBoard(uint8_t bus, uint8_t device, uint8_t function, uint16_t deviceId, uint32_t classCode = VGA,
                        uint16_t command = 0x0003) {
    return machine.AddFunction(bus, device, function, HOST_VENDOR_ID, deviceId, classCode)
        .SetCommand(command)
        .SetMemoryBar(0, Aperture(bus, device, function), 0x01000000);
  }
  void Start() {
    machine.TakeSnapshot();
    Attach();
  }
  bool Select(unsigned n) {
    if (boardSelected) ReleaseBoard();
    boardSelected = SelectBoard(n);
    return boardSelected;
  }
  void Release() {
    ReleaseBoard();
    boardSelected = false;
  }
  // Map requests of the given length in the journal, by physical address.
  std::vector<uint32_t> Mapped(uint32_t length) const;
  std::string Tree() const { return root + ROOT_KEY_SUFFIX; }

  bool boardSelected = false;
};

}  // namespace board_testing
