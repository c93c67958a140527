/*
 * Tests how the BoardTest fixture's simulated machine is turned into numbered boards. The cases
 * cover the order of numbering, the limit of twenty display functions, device id renumbering and
 * family rows, when a second function counts as secondary, the command word, where the register
 * block lies, bounded register accessors, the choice of I/O base, and mapping the boot display's
 * BIOS with its tables. Each test adds functions to machine, calls Start, and then Select(n) fills
 * boardContext and the table globals for board n. Release drops the views and restores the command
 * word. Mapped(size) lists, in order, the bases of every mapping of that size made so far.
 */
#include <gtest/gtest.h>

#include "bios_builder.h"
#include "board/bios_tables.h"
#include "board_fixture.h"
#include "hw/transport.h"

using namespace board_testing;
using namespace testing_support;

namespace {
// A board's bus and devFn pair, so that expected and current locations compare in one EXPECT_EQ.
struct Location {
  uint8_t bus, devFn;
  bool operator==(const Location& o) const { return bus == o.bus && devFn == o.devFn; }
};
// Prints bus:device.function, where the device is the upper five bits of devFn and the function
// the low three. For example, devFn 0x19 prints as 3.1.
std::ostream& operator<<(std::ostream& os, const Location& l) {
  return os << int(l.bus) << ":" << int(l.devFn >> 3) << "." << int(l.devFn & 7);
}
// Reads the location of the board that Select last made current.
Location Current() { return {boardContext.bus, boardContext.devFn}; }
}  // namespace

// The other maker's VGA function is skipped. Host VGA boards come first in bus order (0:3, 0:5,
// 1:0), and the host board of another display class comes after them. Selecting past the end fails
// and leaves the bus at NO_BOARD_BUS.
TEST_F(BoardTest, BoardsAreNumberedVgaFirstSkippingOtherVendors) {
  machine.AddFunction(0, 2, 0, OTHER_VENDOR, 0x0700, VGA).SetCommand(3);
  AddBoard(0, 3, 0, 0x5A04);
  AddBoard(0, 4, 0, 0x5A09, OTHER_DISPLAY);
  AddBoard(0, 5, 0, 0x5A05);
  AddBoard(1, 0, 0, 0x5A06);
  Start();
  const Location expected[] = {{0, DevFn(3, 0)}, {0, DevFn(5, 0)}, {1, DevFn(0, 0)}, {0, DevFn(4, 0)}};
  for (unsigned n = 0; n < 4; ++n) {
    ASSERT_TRUE(Select(n)) << n;
    EXPECT_EQ(Current(), expected[n]) << n;
    EXPECT_EQ(boardContext.vendorId, HOST_VENDOR_ID);
  }
  EXPECT_FALSE(Select(4));
  EXPECT_EQ(boardContext.bus, NO_BOARD_BUS);
}

// The twenty functions of the other maker use up the limit, so neither host board is ever reached
// and there is no board 0.
TEST_F(BoardTest, OnlyTwentyDisplayFunctionsAreLookedAt) {
  for (int device = 0; device < 20; ++device) machine.AddFunction(0, device, 0, OTHER_VENDOR, 0x0700, VGA);
  AddBoard(0, 20, 0, 0x5A04);  // the 21st display function
  AddBoard(1, 0, 0, 0x5A05, OTHER_DISPLAY);
  Start();
  EXPECT_FALSE(Select(0));
}

// pciDeviceId keeps the id as read, while deviceId may be another one. For example, 0x5A01 becomes
// 0x5A05 with family 1, and 0x5A03 becomes 0x5A04 with family 2.
TEST_F(BoardTest, DeviceIdsAreRenumberedAndTheFamilyComesFromTheRowAsRead) {
  struct Case {
    uint16_t read, deviceId, family;
  } cases[] = {{0x5A01, 0x5A05, 1}, {0x5A02, 0x5A06, 1}, {0x5A03, 0x5A04, 2}, {0x5A04, 0x5A04, 2}, {0x5A0E, 0x5A0E, 6}};
  for (int i = 0; i < 5; ++i) AddBoard(0, 3 + i, 0, cases[i].read);
  Start();
  for (unsigned n = 0; n < 5; ++n) {
    ASSERT_TRUE(Select(n));
    EXPECT_EQ(boardContext.pciDeviceId, cases[n].read);
    EXPECT_EQ(boardContext.deviceId, cases[n].deviceId) << std::hex << cases[n].read;
    EXPECT_EQ(boardContext.boardType, cases[n].family) << std::hex << cases[n].read;
  }
}

struct TwoFunctionCase {
  const char* name;
  // Adds a board with the second function's id at device 1, so that id is found at function 0
  // first and the numbering moves by one.
  bool decoy;  // the second function's id also at function 0 of an earlier device
  uint16_t first, second;
  bool multiFunction;
  bool secondary;
};
// Without the decoy, a second function whose id is found first at its own function
// number is secondary when function 0 of its device is multi-function; with it, only
// a multi-function partner makes it secondary.
const TwoFunctionCase TWO_FUNCTION_CASES[] = {
    {"UniqueIdOnMultiFunctionDevice", false, 0x5A31, 0x5A01, true, true},
    {"SameIdNoPartner", false, 0x5A01, 0x5A01, true, false},
    {"PartnerByExclusiveOr20", true, 0x5A21, 0x5A01, true, true},
    {"PartnerByExclusiveOr2", true, 0x5A03, 0x5A01, true, true},
    {"PartnerNotMultiFunction", true, 0x5A21, 0x5A01, false, false},
    {"ListedIdPartnerBy8Only", true, 0x5A0F, 0x5A07, true, true},
    {"ListedIdTakesNo20", true, 0x5A27, 0x5A07, true, false},
};

// Each case in a process of its own: the device table is built once per process.
class TwoFunctionBoardTest : public BoardTest, public ::testing::WithParamInterface<TwoFunctionCase> {};

// A secondary function takes its registers from base address register 1 and has no I/O base. A
// function that is not secondary uses register 2. Function 0 is never secondary.
TEST_P(TwoFunctionBoardTest, SecondFunctionIsSecondaryOnlyWithAMultiFunctionPartner) {
  const TwoFunctionCase& c = GetParam();
  if (c.decoy) AddBoard(0, 1, 0, c.second);
  AddBoard(0, 2, 0, c.first).SetMultiFunction(c.multiFunction);
  AddBoard(0, 2, 1, c.second, OTHER_DISPLAY).SetMemoryBar(1, 0x80000000u, 0x10000).SetMemoryBar(2, 0x90000000u, 0x1000);
  Start();
  unsigned firstNumber = c.decoy ? 1 : 0;
  ASSERT_TRUE(Select(firstNumber + 1));
  EXPECT_EQ(boardContext.devFn, DevFn(2, 1));
  EXPECT_EQ(boardContext.isSecondaryFunction, c.secondary ? 1 : 0);
  if (c.secondary) {
    EXPECT_EQ(boardContext.registerBase, 0x80000000u);  // base address register 1
    EXPECT_EQ(boardContext.ioBase, 0);
  } else {
    EXPECT_EQ(boardContext.registerBase, 0x90000000u);  // base address register 2
  }
  ASSERT_TRUE(Select(firstNumber));
  EXPECT_EQ(boardContext.isSecondaryFunction, 0);
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Cases, TwoFunctionBoardTest, ::testing::ValuesIn(TWO_FUNCTION_CASES),
                         [](const ::testing::TestParamInfo<TwoFunctionCase>& info) { return info.param.name; });

// Board 0's register word 0x14, bytes 0x00 0xC0, gives segment 0xC000, so its BIOS is mapped at
// 0xC0000. Board 1's id 0x5A2E is 0x5A0E exclusive-or 0x20. The secondary function must not
// inherit board 0's corrected id or tables, and no further BIOS view is mapped for it.
TEST_F(BoardTest, SecondaryFunctionGetsNoBiosTablesNorThoseOfTheBoardBefore) {
  // Board 0: a family-6 boot display whose older-format BIOS gives the device id.
  SimFunction& first = AddBoard(1, 0, 0, 0x5A0E, VGA, 0x0007).SetMultiFunction().SetMemoryBar(2, 0xF4000000, 0x4000);
  machine.AddRegisterBlock(first, 2, 0, 0x2000).Put(0x14, {0x00, 0xC0});
  BiosImageBuilder bios(BiosFormat::Older, 0x200, 5);
  bios.SetDeviceIdFromBios(0x5A0F);
  bios.AddTvTable(1, {1, 2, 3, 4, 5, 6, 7, 8});
  machine.AddRom(0xC0000, bios.bytes());
  // Board 1: its secondary function (device id exclusive-or 0x20 ... here the partner 0x5A2E).
  AddBoard(1, 0, 1, 0x5A2E, OTHER_DISPLAY, 0x0007).SetMemoryBar(1, 0xF5000000, 0x10000);
  Start();

  ASSERT_TRUE(Select(0));
  EXPECT_EQ(boardContext.deviceIdFromBios, 1);
  EXPECT_EQ(boardContext.deviceIdBeforeBios, 0x5A0E);
  EXPECT_EQ(boardContext.deviceId, 0x5A0F);
  EXPECT_EQ(tvTablePresent, 1);
  ASSERT_EQ(Mapped(0x10000), std::vector<uint32_t>{0xC0000});

  ASSERT_TRUE(Select(1));
  EXPECT_EQ(boardContext.isSecondaryFunction, 1);
  EXPECT_EQ(boardContext.deviceIdFromBios, 0);
  EXPECT_EQ(boardContext.deviceIdBeforeBios, 0);
  EXPECT_EQ(boardContext.deviceId, 0x5A2E);
  EXPECT_EQ(newBiosFormat, 0);
  EXPECT_EQ(tvTablePresent, 0);
  EXPECT_EQ(multimediaTableVersion, 0);
  EXPECT_EQ(Mapped(0x10000).size(), 1u);  // no product row for the second function: no views
}

// A command of 0x04 gains the memory decoding bit 0x02 while the board is current and returns to
// 0x04 on Release, with savedCommand holding the original. A command of 0 is not changed.
TEST_F(BoardTest, MemoryDecodingIsSwitchedOnWhileTheBoardIsCurrent) {
  AddBoard(0, 3, 0, 0x5A04, VGA, 0x0004);  // bus master only, aperture set
  AddBoard(0, 4, 0, 0x5A04, VGA, 0x0000);  // a command word of 0 is left alone
  Start();
  SimFunction* on = machine.FindFunction(0, DevFn(3, 0));
  SimFunction* off = machine.FindFunction(0, DevFn(4, 0));
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(on->config[4], 0x06);
  EXPECT_EQ(boardContext.savedCommand, 0x04);
  Release();
  EXPECT_EQ(on->config[4], 0x04);
  ASSERT_TRUE(Select(1));
  EXPECT_EQ(off->config[4], 0x00);
  EXPECT_EQ(boardContext.biosImage, nullptr);  // not the boot display: no BIOS view
}

// For family 2 with register 2 set, registerView lies 0x400 into the block and offsets are 16-bit.
// So 0xFFFC reaches block offset 0x3FC, and 0x10 reaches 0x410. The 16-bit read at 0x12 is the
// upper half of 0x55667788, and the 16-bit write at 0x10 changes only the lower half; it is
// written back afterwards. Family 2 without register 2 sits at aperture plus 0xFFF800, family 1 at
// aperture plus 0x7FF800, and family 6 maps 0x2000 bytes from registerView.
TEST_F(BoardTest, RegisterBlockPlacesAndOffsetsThatCountBack) {
  // Family 2 with base address register 2 set, family 2 and 1 at the top of their
  // apertures, family 6 with its larger block.
  SimFunction& withBar = AddBoard(0, 3, 0, 0x5A04, VGA, 0x0002).SetMemoryBar(2, 0xA0000000, 0x1000);
  SimBlock& block = machine.AddRegisterBlock(withBar, 2, 0, 0x800);
  block.Put32(0x3FC, 0x11223344).Put32(0x410, 0x55667788);
  SimFunction& top2 = AddBoard(0, 4, 0, 0x5A04, VGA, 0x0002);
  machine.AddRegisterBlock(top2, 0, 0xFFF800, 0x800).Put32(0x400, 0xA2A2A2A2);
  SimFunction& top1 = AddBoard(0, 5, 0, 0x5A01, VGA, 0x0002);
  machine.AddRegisterBlock(top1, 0, 0x7FF800, 0x800).Put32(0x400, 0xA1A1A1A1);
  SimFunction& six = AddBoard(0, 6, 0, 0x5A0E, VGA, 0x0002).SetMemoryBar(2, 0xA1000000, 0x4000);
  machine.AddRegisterBlock(six, 2, 0, 0x2000).Put32(0x1FFC, 0x66666666);
  Start();

  ASSERT_TRUE(Select(0));
  EXPECT_EQ(boardContext.registerBase, 0xA0000000u);
  EXPECT_EQ(ReadBoardRegister32(0xFFFC), 0x11223344u);  // 4 bytes below registerView
  EXPECT_EQ(ReadBoardRegister32(0x10), 0x55667788u);
  EXPECT_EQ(ReadBoardRegister16(0x12), 0x5566u);
  EXPECT_EQ(ReadBoardRegister8(0x13), 0x55u);
  WriteBoardRegister16(0x10, 0xBEEF);
  EXPECT_EQ(ReadBoardRegister32(0x10), 0x5566BEEFu);
  WriteBoardRegister16(0x10, 0x7788);

  ASSERT_TRUE(Select(1));
  EXPECT_EQ(boardContext.registerBase, boardContext.memoryBase + 0xFFF800u);
  EXPECT_EQ(ReadBoardRegister32(0), 0xA2A2A2A2u);
  ASSERT_TRUE(Select(2));
  EXPECT_EQ(boardContext.registerBase, boardContext.memoryBase + 0x7FF800u);
  EXPECT_EQ(ReadBoardRegister32(0), 0xA1A1A1A1u);
  ASSERT_TRUE(Select(3));
  EXPECT_EQ(ReadBoardRegister32(0x1FFC), 0x66666666u);
  EXPECT_EQ(Mapped(0x800), (std::vector<uint32_t>{0xA0000000u, Aperture(0, 4, 0) + 0xFFF800u,
                                                   Aperture(0, 5, 0) + 0x7FF800u}));
  EXPECT_EQ(Mapped(0x2000), std::vector<uint32_t>{0xA1000000u});
  Release();
  EXPECT_EQ(ReadBoardRegister32(0x1FFC), 0u);  // no view once released
}

// Base address register 1 gives the I/O base directly. Otherwise the low two bits of configuration
// byte 0x40 choose 0x2EC, 0x1CC, 0x1C8 or 0, and the upper bits are set to show that they play no
// part.
TEST_F(BoardTest, IoBaseFromTheRegisterOrTheLegacyChoice) {
  AddBoard(0, 2, 0, 0x5A04).SetIoBar(1, 0xC400, 0x100);
  const uint16_t legacy[] = {0x2EC, 0x1CC, 0x1C8, 0};
  for (int choice = 0; choice < 4; ++choice) AddBoard(0, 3 + choice, 0, 0x5A04).Set(0x40, 0xFC | choice, 1);
  Start();
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(boardContext.ioBase, 0xC400);
  EXPECT_EQ(boardContext.ioBaseFromBar, 1);
  for (int choice = 0; choice < 4; ++choice) {
    ASSERT_TRUE(Select(1 + choice));
    EXPECT_EQ(boardContext.ioBase, legacy[choice]) << choice;
    EXPECT_EQ(boardContext.ioBaseFromBar, 0);
  }
}

// Block offset 0x484 is register 0x84 from registerView. 0x9F gives segment 0xCF80 by the shown
// formula, so the whole ROM at 0xCF800 is mapped as one 64 KB view. BiosInfoWord(0) reads the
// revision byte as its low byte.
TEST_F(BoardTest, BootDisplayBiosIsMappedFromTheSegmentItsRegistersGive) {
  SimFunction& board = AddBoard(0, 3, 0, 0x5A04, VGA, 0x0003).SetMemoryBar(2, 0xA0000000, 0x1000);
  machine.AddRegisterBlock(board, 2, 0, 0x800).Put(0x484, {0x9F});  // (0x1F + 0x180) << 7 = 0xCF80
  BiosImageBuilder bios(BiosFormat::Older);
  bios.AddMultimediaTableRev0({9, 8, 7, 6, 5, 4, 3, 2}, 0x46);
  machine.AddRom(0xCF800, bios.bytes());
  Start();
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(Mapped(0x10000), std::vector<uint32_t>{0xCF800});
  ASSERT_NE(boardContext.biosImage, nullptr);
  EXPECT_EQ(multimediaTableVersion, 1);
  EXPECT_EQ(multimediaTable1[0], 9);
  EXPECT_EQ(BiosInfoWord(0), 5);  // the information table's revision byte and the next
  Release();
  EXPECT_EQ(boardContext.biosImage, nullptr);
}

// Device 0x5A0D has no product row, so its family is 0 and nothing is mapped. Collection still
// writes the bus type, but no product description.
TEST_F(BoardTest, BoardWithoutProductRowGetsNoViewsButItsValues) {
  AddBoard(0, 3, 0, 0x5A0D, VGA, 0x0003).SetMemoryBar(2, 0xA0000000, 0x1000);
  Start();
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(boardContext.boardType, 0);
  EXPECT_EQ(registersMapped, 0);
  EXPECT_EQ(ReadBoardRegister32(0x10), 0u);
  EXPECT_TRUE(Mapped(0x800).empty());
  EXPECT_TRUE(Mapped(0x10000).empty());
  Release();
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
  EXPECT_EQ(ReadString(Tree() + "\\Attachment", "BoardBusType"), "PCI (7)");
  EXPECT_FALSE(ReadString(Tree() + "\\Attachment", "ProductDescription").has_value());
}

// The twentieth display function is still counted. The other display board would be the 21st,
// because the limit counts host VGA boards and other display boards together.
TEST_F(BoardTest, TheTwentiethDisplayFunctionIsStillLookedAt) {
  // 19 functions of another maker, the host board as the 20th, a second host board as
  // the 21st (the first of the other display phase: the limit counts both phases).
  for (int device = 0; device < 19; ++device) machine.AddFunction(0, device, 0, OTHER_VENDOR, 0x0700, VGA);
  AddBoard(0, 19, 0, 0x5A04);
  AddBoard(0, 20, 0, 0x5A05, OTHER_DISPLAY);
  Start();
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(Current(), (Location{0, DevFn(19, 0)}));
  EXPECT_FALSE(Select(1));
}

// Without base address register 0, memoryBase stays 0 and the memory decoding bit is not set.
TEST_F(BoardTest, MemoryDecodingIsLeftAloneWithoutAnAperture) {
  machine.AddFunction(0, 3, 0, HOST_VENDOR_ID, 0x5A04, VGA).SetCommand(0x0004);  // no base address register 0
  Start();
  SimFunction* board = machine.FindFunction(0, DevFn(3, 0));
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(boardContext.memoryBase, 0u);
  EXPECT_EQ(board->config[4], 0x04);
}

// Register word 0x14, bytes 0x00 0xE0, gives segment 0xE000. The information table sits at 0x300,
// so BiosInfoWord(0xFCFF) would read 0xFFFF and 0x10000 and returns 0, while
// BiosInfoPointer(0xFD00) would point at 0x10000. BiosBytesFrom counts the bytes left up to the
// view's end. newBiosFormatSeen stays 1 after an older-format board.
TEST_F(BoardTest, FamilySixBiosFromRegister14AndTheFormatSeenStays) {
  // Board 0: family 6, its ROM segment in register 0x14 (register 0x84 would give 0xC000),
  // a newer-format BIOS. Board 1: family 2 with an older-format BIOS. Board 2: no
  // product row, so no image.
  SimFunction& six = AddBoard(0, 3, 0, 0x5A0E, VGA, 0x0007).SetMemoryBar(2, 0xA1000000, 0x4000);
  machine.AddRegisterBlock(six, 2, 0, 0x2000).Put(0x14, {0x00, 0xE0});
  BiosImageBuilder newer(BiosFormat::Newer, 0x300, 1);
  newer.AddMultimediaTableNew({11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
  uint16_t tv = newer.AddTvTable(2, {1, 2, 3, 4, 5, 6, 7, 8});
  machine.AddRom(0xE0000, newer.bytes());
  SimFunction& two = AddBoard(0, 4, 0, 0x5A04, VGA, 0x0003).SetMemoryBar(2, 0xA0000000, 0x1000);
  machine.AddRegisterBlock(two, 2, 0, 0x800).Put(0x484, {0x20});  // segment 0xD000
  BiosImageBuilder older(BiosFormat::Older, 0x180, 3);
  older.AddMultimediaTableRev0({9, 8, 7, 6, 5, 4, 3, 2}, 0x46);
  machine.AddRom(0xD0000, older.bytes());
  AddBoard(0, 5, 0, 0x5A0D, VGA, 0x0003);
  Start();

  ASSERT_TRUE(Select(0));
  ASSERT_EQ(Mapped(0x10000), std::vector<uint32_t>{0xE0000});
  ASSERT_NE(boardContext.biosImage, nullptr);
  EXPECT_EQ(newBiosFormat, 1);
  EXPECT_EQ(newBiosFormatSeen, 1);
  EXPECT_EQ(multimediaTableVersion, 2);
  EXPECT_EQ(multimediaTable2[0], 11);
  EXPECT_EQ(multimediaTable2[11], 22);
  EXPECT_EQ(tvTablePresent, 1);
  EXPECT_EQ(tvTable[3], 2);
  EXPECT_EQ(tvTable[11], 8);
  // The accessors count from the information table and stay inside the view.
  EXPECT_EQ(BiosInfoPointer(4), boardContext.biosImage + 0x304);
  EXPECT_EQ(BiosInfoWord(0x20), newer.listOffset());
  EXPECT_EQ(BiosInfoTable(0x20), boardContext.biosImage + newer.listOffset());
  EXPECT_EQ(BiosInfoTable(0x32), nullptr);                    // a word of 0: no table
  EXPECT_EQ(BiosInfoWord(0xFCFF), 0);                         // the word would end past the view
  EXPECT_EQ(BiosInfoPointer(0xFD00), nullptr);                // the first byte past the view
  EXPECT_EQ(BiosBytesFrom(boardContext.biosImage + tv), 0x10000u - tv);

  ASSERT_TRUE(Select(1));
  EXPECT_EQ(Mapped(0x10000), (std::vector<uint32_t>{0xE0000, 0xD0000}));
  EXPECT_EQ(newBiosFormat, 0);
  EXPECT_EQ(newBiosFormatSeen, 1);  // never cleared
  EXPECT_EQ(multimediaTableVersion, 1);
  EXPECT_EQ(multimediaTable1[0], 9);
  EXPECT_EQ(tvTablePresent, 0);

  ASSERT_TRUE(Select(2));
  EXPECT_EQ(boardContext.biosImage, nullptr);
  EXPECT_EQ(BiosInfoPointer(0), nullptr);
  EXPECT_EQ(BiosInfoWord(0), 0);
  EXPECT_EQ(BiosInfoTable(0x46), nullptr);
  EXPECT_EQ(multimediaTableVersion, 0);
}

// The newer format of board 0 must not carry over to its secondary function, though the seen flag
// stays set.
TEST_F(BoardTest, SecondaryFunctionAfterANewerFormatBoardIsNotNewerFormat) {
  SimFunction& first = AddBoard(1, 0, 0, 0x5A0E, VGA, 0x0007).SetMultiFunction().SetMemoryBar(2, 0xF4000000, 0x4000);
  machine.AddRegisterBlock(first, 2, 0, 0x2000).Put(0x14, {0x00, 0xC0});
  BiosImageBuilder bios(BiosFormat::Newer);
  bios.AddTvTable(1, {1, 2, 3, 4, 5, 6, 7, 8});
  machine.AddRom(0xC0000, bios.bytes());
  AddBoard(1, 0, 1, 0x5A2E, OTHER_DISPLAY, 0x0007).SetMemoryBar(1, 0xF5000000, 0x10000);
  Start();
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(newBiosFormat, 1);
  EXPECT_EQ(tvTablePresent, 1);
  ASSERT_TRUE(Select(1));
  EXPECT_EQ(boardContext.isSecondaryFunction, 1);
  EXPECT_EQ(newBiosFormat, 0);
  EXPECT_EQ(tvTablePresent, 0);
  EXPECT_EQ(newBiosFormatSeen, 1);
}

// Family 2 maps 0x800 bytes starting 0x400 before registerView, so 0xFC00 counts back to the
// block's first byte and 0x3FC holds the last whole register. Offset 0x3FD would end past the
// block, and 0xFBFF would start before it. Out-of-range reads give 0, and no request is sent for
// them or for the writes. The one byte read at 0x3FF fits, so exactly one request follows. Family
// 6 maps from registerView, so 0xFFFC lies before its block.
TEST_F(BoardTest, RegistersOutsideTheMappedBlockAreNeverRequested) {
  // Family 2 maps 0x800 bytes from 0x400 before registerView; family 6 maps 0x2000 from it.
  SimFunction& two = AddBoard(0, 3, 0, 0x5A04, VGA, 0x0002).SetMemoryBar(2, 0xA0000000, 0x1000);
  machine.AddRegisterBlock(two, 2, 0, 0x800).Put32(0x7FC, 0x22222222).Put32(0, 0x11111111);
  SimFunction& six = AddBoard(0, 4, 0, 0x5A0E, VGA, 0x0002).SetMemoryBar(2, 0xA1000000, 0x4000);
  machine.AddRegisterBlock(six, 2, 0, 0x2000);
  Start();
  auto registerRequests = [this] {
    size_t n = 0;
    // Counts only the register access requests in the journal, so requests of other kinds do not
    // affect the comparison.
    for (const SimRequest& r : machine.journal) n += r.code == IOCTL_ACCESS_MAPPED_REGISTER;
    return n;
  };
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(ReadBoardRegister32(0x3FC), 0x22222222u);  // the last register of the block
  EXPECT_EQ(ReadBoardRegister32(0xFC00), 0x11111111u);  // the first, counting back
  size_t before = registerRequests();
  for (uint16_t offset : {0x3FD, 0x400, 0x1000, 0xFBFF, 0xF000}) {
    EXPECT_EQ(ReadBoardRegister32(offset), 0u) << std::hex << offset;
    WriteBoardRegister32(offset, 0xFFFFFFFF);
  }
  EXPECT_EQ(ReadBoardRegister8(0x3FF), 0x22);  // one byte still fits
  EXPECT_EQ(registerRequests(), before + 1);
  ASSERT_TRUE(Select(1));
  before = registerRequests();
  for (uint16_t offset : {0x1FFD, 0x2000, 0xFFFC}) EXPECT_EQ(ReadBoardRegister32(offset), 0u) << std::hex << offset;
  EXPECT_EQ(registerRequests(), before);
}
