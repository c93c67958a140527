#include <gtest/gtest.h>

#include <map>
#include <string>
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

TEST_F(BoardTest, ViewWithoutTheRomSignatureIsNoImage) {
  // Five boot-display boards of family 2, each reporting its own ROM segment (register
  // 0x84 counts 0x80-paragraph steps from 0xC000). Only the last holds a whole image.
  BiosImageBuilder real(BiosFormat::Older, 0x180, 3);
  real.AddMultimediaTableRev0({0x12, 0x45, 0x31, 0x00, 0x44, 0x21, 0x03, 0x10}, 0x46);
  real.AddInfoText(0x12, "A2 PCI BIOS 2.104 BLD0412 (C)\r\n");
  real.SetText(0x50, "A2-PCI-0412");
  std::vector<uint8_t> randomBytes(1000);
  uint32_t seed = 0x2545F491u;
  for (uint8_t& b : randomBytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  randomBytes[0] = 0x74;  // whatever the seed gives, not the signature
  // The ROMs below the whole image are 32 KB each, so that they do not overlap.
  const size_t half = BIOS_VIEW_SIZE / 2;
  randomBytes.resize(half, 0xFF);
  std::vector<uint8_t> cut(real.bytes().begin() + 2, real.bytes().begin() + 2 + half);
  struct Case {
    const char* what;
    uint8_t segmentStep;
    std::vector<uint8_t> rom;  // empty: nothing decodes at the segment
  } cases[] = {
      {"no ROM at all", 0x00, {}},
      {"a ROM of all 0xFF", 0x10, std::vector<uint8_t>(half, 0xFF)},
      {"1000 random bytes", 0x20, randomBytes},
      {"an image whose signature is cut off", 0x30, cut},
      {"the whole image", 0x40, real.bytes()},
  };
  uint8_t device = 3;
  for (const Case& c : cases) {
    uint32_t bar2 = 0xA0000000u + 0x01000000u * device;
    SimFunction& board = AddBoard(0, device, 0, 0x5A04, VGA, 0x0003).SetMemoryBar(2, bar2, 0x1000);
    machine.AddRegisterBlock(board, 2, 0, 0x800).Put(0x484, {c.segmentStep}).Put32(0x400 + 0xB0, 7);
    if (!c.rom.empty()) machine.AddRom((0xC000u + 0x80u * c.segmentStep) << 4, c.rom);
    ++device;
  }
  Start();
  const unsigned last = sizeof cases / sizeof cases[0] - 1;
  for (unsigned n = 0; n <= last; ++n) {
    ASSERT_TRUE(Select(n)) << cases[n].what;
    if (n == last) {
      EXPECT_NE(boardContext.biosImage, nullptr) << cases[n].what;
      EXPECT_EQ(multimediaTableVersion, 1) << cases[n].what;
    } else {
      EXPECT_EQ(boardContext.biosImage, nullptr) << cases[n].what;
      EXPECT_EQ(multimediaTableVersion, 0) << cases[n].what;
      EXPECT_EQ(BiosInfoTable(0x46), nullptr) << cases[n].what;
    }
    Release();
    EXPECT_EQ(machine.openViewCount(), 0u) << cases[n].what;
  }

  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
  for (unsigned n = 0; n <= last; ++n) {
    std::string key = Tree() + (n ? "\\" + std::to_string(n) : std::string()) + "\\BIOS";
    std::map<std::string, std::string> values = testing_support::ReadValues(key);
    if (n == last) {
      EXPECT_EQ(values["BiosImageText"].rfind("A2-PCI-0412 (", 0), 0u) << values["BiosImageText"];
    } else {
      EXPECT_TRUE(values.empty()) << cases[n].what << ": " << values.begin()->first << " = " << values.begin()->second;
    }
    // The board is still described from its registers and configuration space.
    EXPECT_TRUE(ReadString(Tree() + (n ? "\\" + std::to_string(n) : std::string()) + "\\Attachment", "BoardBusType"))
        << cases[n].what;
  }
  EXPECT_EQ(machine.openViewCount(), 0u);
}
