// Boards with register blocks and BIOS images for the decoder tests, a collection, and
// reads and descriptions of the values it wrote.
#pragma once
#include <optional>
#include <string>

#include "bios_builder.h"
#include "board_fixture.h"

namespace decoder_testing {

// What one test board is made of, for the test to arrange further.
struct TestBoard {
  SimFunction* function = nullptr;
  SimBlock* registers = nullptr;
  SimBlock* rom = nullptr;  // null without a BIOS
  bool newLayout = false;
};

class DecoderTest : public board_testing::BoardTest {
 protected:
  // A board of an older family at slot device of bus 0, decoding I/O and memory, its
  // BIOS (when given) in ROM slot romSlot (0 to 2: 0xC0000, 0xD0000, 0xE0000).
  TestBoard AddOlderBoard(uint8_t device, uint16_t deviceId, const BiosImageBuilder* bios, unsigned romSlot = 0);
  // A family-6 board with its 8 KB register block behind base address register 2.
  TestBoard AddNewLayoutBoard(uint8_t device, uint16_t deviceId, const BiosImageBuilder* bios, unsigned romSlot = 0);
  static void SetRegister(const TestBoard& board, uint16_t offset, uint32_t value) {
    PutBoardRegister(*board.registers, board.newLayout, offset, value);
  }

  // A collection (the reuse gate opened first) in the language code.
  void Collect(uint32_t flags = COLLECT_ALL, const char* languageCode = "ENU");
  // The stored text of board n's value (path: category, backslash, name).
  std::optional<std::string> Value(unsigned board, const std::string& path) const;
  // DescribeInfoValue of board n's value in the language code; "255" or the like for
  // any result other than 0.
  std::string Describe(unsigned board, const char* path, const char* languageCode = "ENU");
};

}  // namespace decoder_testing
