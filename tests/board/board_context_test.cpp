#include <gtest/gtest.h>

#include <vector>

#include "bios_builder.h"
#include "board/bios_tables.h"
#include "board_fixture.h"

using namespace board_testing;
using testing_support::ReadString;

// What the board context holds for the decoders that read it, and where each family's
// register block lies when its base address register leaves it to the aperture.

TEST_F(BoardTest, RegisterBlockAtTheTopOfTheApertureForEveryFamily) {
  struct Case {
    uint16_t deviceId;
    uint16_t family;
    uint32_t offset;  // of the block in the aperture
    uint32_t span;    // of the mapping
    uint32_t view;    // of registerView in the block
  } cases[] = {
      {0x5A07, 3, 0xFFF800, 0x800, 0x400},  {0x5A0B, 5, 0xFFF800, 0x800, 0x400},
      {0x5A10, 7, 0xFFF800, 0x800, 0x400},  {0x5A12, 8, 0xFFF800, 0x800, 0x400},
      {0x5A0E, 6, 0x7FF800, 0x2000, 0x000},
  };
  int device = 2;
  for (const Case& c : cases) {
    SimFunction& board = AddBoard(0, static_cast<uint8_t>(device), 0, c.deviceId, VGA, 0x0002);
    machine.AddRegisterBlock(board, 0, c.offset, c.span).Put32(c.view, 0xC0DE0000u + c.family);
    ++device;
  }
  Start();
  for (unsigned n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
    const Case& c = cases[n];
    ASSERT_TRUE(Select(n));
    EXPECT_EQ(boardContext.boardType, c.family);
    EXPECT_EQ(boardContext.registerBase, boardContext.memoryBase + c.offset) << c.family;
    EXPECT_EQ(ReadBoardRegister32(0), 0xC0DE0000u + c.family) << c.family;
    EXPECT_EQ(Mapped(c.span).back(), boardContext.memoryBase + c.offset) << c.family;
  }
}

TEST_F(BoardTest, RecordFieldsTheDecodersRead) {
  // A family-6 boot display with an older-format BIOS that gives another device id.
  SimFunction& board = AddBoard(0, 3, 0, 0x5A0E, VGA, 0x0003).SetMemoryBar(2, 0xA0000000, 0x4000);
  board.SetRevision(0x2D).SetSubsystem(0x1E3C, 0x4711);
  machine.AddRegisterBlock(board, 2, 0, 0x2000).Put(0x14, {0x00, 0xC0});
  BiosImageBuilder bios(BiosFormat::Older, 0x200, 5);
  bios.SetDeviceIdFromBios(0x5A0F);
  machine.AddRom(0xC0000, bios.bytes());
  Start();
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(boardContext.subsystemId, 0x4711);
  EXPECT_EQ(boardContext.revisionLow, 0x05);  // bits 0 to 2 of 0x2D
  EXPECT_EQ(boardContext.deviceIdFromBios, 1);
  EXPECT_EQ(boardContext.deviceIdBeforeBios, 0x5A0E);
  EXPECT_EQ(boardContext.deviceId, 0x5A0F);
  EXPECT_EQ(boardContext.pciDeviceId, 0x5A0F);  // replaced together with the device id
}

TEST_F(BoardTest, NewerFormatImageNeverGivesTheDeviceId) {
  // The same feature pair in a newer-format image is no device id correction.
  SimFunction& board = AddBoard(0, 3, 0, 0x5A0E, VGA, 0x0003).SetMemoryBar(2, 0xA0000000, 0x4000);
  machine.AddRegisterBlock(board, 2, 0, 0x2000).Put(0x14, {0x00, 0xC0});
  BiosImageBuilder newer(BiosFormat::Newer, 0x200, 5);
  newer.SetDeviceIdFromBios(0x5A0F);
  std::vector<uint8_t> image = newer.bytes();
  machine.AddRom(0xC0000, image);
  Start();
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(newBiosFormat, 1);
  EXPECT_EQ(boardContext.deviceIdFromBios, 0);
  EXPECT_EQ(boardContext.deviceId, 0x5A0E);
  EXPECT_EQ(boardContext.pciDeviceId, 0x5A0E);
}

TEST_F(BoardTest, RefusedMappingsLeaveNoViews) {
  // Board 0: its register block cannot be mapped; board 1: its BIOS cannot.
  SimFunction& noRegisters = AddBoard(0, 3, 0, 0x5A04, VGA, 0x0003).SetMemoryBar(2, 0xA0000000, 0x1000);
  machine.AddRegisterBlock(noRegisters, 2, 0, 0x800).Put(0x484, {0x00});
  SimFunction& noBios = AddBoard(0, 4, 0, 0x5A04, VGA, 0x0003).SetMemoryBar(2, 0xA1000000, 0x1000);
  machine.AddRegisterBlock(noBios, 2, 0, 0x800).Put(0x484, {0x00}).Put32(0x400, 0x12345678);
  machine.AddRom(0xC0000, BiosImageBuilder(BiosFormat::Older).bytes());
  machine.refusedMaps = {0xA0000000, 0xC0000};
  Start();

  ASSERT_TRUE(Select(0));
  EXPECT_EQ(registersMapped, 0);
  EXPECT_EQ(ReadBoardRegister32(0), 0u);
  EXPECT_EQ(boardContext.biosImage, nullptr);  // no registers, no segment to read

  ASSERT_TRUE(Select(1));
  EXPECT_EQ(registersMapped, 1);
  EXPECT_EQ(ReadBoardRegister32(0), 0x12345678u);
  EXPECT_EQ(boardContext.biosImage, nullptr);
  EXPECT_EQ(multimediaTableVersion, 0);
  Release();
  EXPECT_EQ(machine.openViewCount(), 0u);

  // A whole collection over them: values without the views, nothing left mapped.
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
  EXPECT_TRUE(ReadString(Tree() + "\\Attachment", "BoardBusType").has_value());
  EXPECT_EQ(machine.openViewCount(), 0u);
}
