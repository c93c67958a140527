/*
 * Helpers for the decoder tests: they add simulated boards in the older or newer register layout,
 * run collection into the fixture's tree, and read the results back. Each board gets a register
 * block that tells it where its ROM lies, and a BIOS image can be placed in a 64 KB slot above
 * 0xC0000 that several boards may share. Tests add boards, call Start and Collect, then read the
 * results through Value (the stored text) and Describe (the library's description).
 */
#include "decoder_fixture.h"

#include "frame/frame.h"
#include "test_support.h"

namespace decoder_testing {

namespace {
constexpr uint32_t ROM_BASE = 0xC0000;
constexpr uint32_t ROM_SLOT_SIZE = 0x10000;
}  // namespace

TestBoard DecoderTest::AddOlderBoard(uint8_t device, uint16_t deviceId, const BiosImageBuilder* bios,
                                     unsigned romSlot) {
  TestBoard board;
  board.function = &AddBoard(0, device, 0, deviceId);
  // The register block lies 0x800 below the top of the aperture: 16 MB of it for most
  // families, 8 MB for the first family's chips.
  bool firstFamily = deviceId == 0x5A01 || deviceId == 0x5A02 || deviceId == 0x5A05 || deviceId == 0x5A06;
  // The block sits at 0x7FF800 for the four listed device ids and at 0xFFF800 for every other id.
  board.registers = &machine.AddRegisterBlock(*board.function, 0, firstFamily ? 0x7FF800 : 0xFFF800, 0x800);
  // The ROM segment register: ((value & 0x7F) + 0x180) << 7.
  board.registers->Put(0x400 + 0x84, {static_cast<uint8_t>(romSlot * 0x20)});
  // The ROM is added only when an image is given, so several boards can point at one slot that
  // only one of them fills.
  if (bios) board.rom = &machine.AddRom(ROM_BASE + romSlot * ROM_SLOT_SIZE, bios->bytes());
  return board;
}

TestBoard DecoderTest::AddNewLayoutBoard(uint8_t device, uint16_t deviceId, const BiosImageBuilder* bios,
                                         unsigned romSlot) {
  TestBoard board;
  board.newLayout = true;
  board.function = &AddBoard(0, device, 0, deviceId, board_testing::VGA, 0x0007)
                        .SetMemoryBar(2, 0xF0000000u + 0x10000u * device, 0x4000);
  board.registers = &machine.AddRegisterBlock(*board.function, 2, 0, 0x2000);
  uint32_t segment = (ROM_BASE + romSlot * ROM_SLOT_SIZE) >> 4;
  // The ROM segment is the address shifted right by 4, stored low byte first: slot 1 gives 0xD000,
  // stored as 00 D0.
  board.registers->Put(0x14, {static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8)});
  if (bios) board.rom = &machine.AddRom(ROM_BASE + romSlot * ROM_SLOT_SIZE, bios->bytes());
  return board;
}

void DecoderTest::Collect(uint32_t flags, const char* languageCode) {
  collectionCurrent = 0;
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), languageCode, flags), 0);
}

// Splits the path at its last backslash into a key and a value name. Board 0 lives directly under
// Tree() and board n under Tree()\n, so board 1 with "Audio\\AudioType" reads AudioType from
// Tree()\1\Audio.
std::optional<std::string> DecoderTest::Value(unsigned board, const std::string& path) const {
  size_t slash = path.rfind('\\');
  std::string key = Tree() + (board ? "\\" + std::to_string(board) : std::string()) + "\\" + path.substr(0, slash);
  return testing_support::ReadString(key, path.substr(slash + 1));
}

std::string DecoderTest::Describe(unsigned board, const char* path, const char* languageCode) {
  char text[256] = "";
  int result = DescribeInfoValue(board, path, text, sizeof text, languageCode);
  // On success this returns the description; otherwise it returns the result code as decimal text,
  // which is why tests can expect strings such as "255".
  return result == 0 ? std::string(text) : std::to_string(result);
}

}  // namespace decoder_testing
