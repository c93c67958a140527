// The simulated machine answers as the hardware and the kernel would: these tests pin
// the behaviour the library's tests rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hw/transport.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// Device 0 function 0 packs to devFn 0.
constexpr uint8_t BOARD_DEVFN = 0 << 3;

// Queries the page that starts at a view's end address; true only when that page is committed with
// `PAGE_NOACCESS`, so any read past the view faults.
bool FollowedByNoAccessPage(uint32_t end) {
  MEMORY_BASIC_INFORMATION info;
  if (!VirtualQuery(reinterpret_cast<void*>(static_cast<uintptr_t>(end)), &info, sizeof info)) return false;
  return info.State == MEM_COMMIT && info.Protect == PAGE_NOACCESS;
}

// A write-one-to-clear status register: the bits written as 1 are cleared.
class ClearOnWrite : public SimRegister {
 public:
  // Returns the new held value; for example, held 0xF0 written with 0x30 gives 0xC0.
  uint32_t Write(uint32_t held, uint32_t value) override { return held & ~value; }
};

class SimMachineTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The board sits at bus 1 device 0, with command 0x0003 and memory BAR 0 at 0xD0000000, 16
    // MiB, prefetchable.
    board = &machine.AddFunction(1, 0, 0, 0x1E3C, 0x5A10, 0x030000)
                 .SetCommand(0x0003)
                 .SetMemoryBar(0, 0xD0000000, 0x1000000, true);
    // Starts at offset 0xFFF800 of BAR 0, so the block covers 0xD0FFF800 to 0xD0FFFFFF, the last 2
    // KiB of the aperture.
    registers = &machine.AddRegisterBlock(*board, 0, 0xFFF800, 0x800);
    registers->Put32(0x400, 0x12345678);
    // The register at block offset 0x410 (aperture offset 0xFFFC10) holds 0xF0 and clears the bits
    // written to it.
    registers->AddRegister(0x410, 4, std::make_shared<ClearOnWrite>(), 0x000000F0);
    machine.TakeSnapshot();
  }
  SimFunction* board = nullptr;
  SimBlock* registers = nullptr;
};
}  // namespace

TEST_F(SimMachineTest, RegisterBlockAtTheTopOfItsApertureIsMappedFromMidPage) {
  uint32_t view = 0;
  ASSERT_EQ(MapPhysicalMemory(0xD0FFF800, 0x800, &view), 1);
  ASSERT_NE(view, 0u);
  // 0xD0FFF800 & 0xFFF is 0x800, so the view starts partway into a page.
  EXPECT_EQ(view & 0xFFF, 0x800u);  // the offset within the page is kept
  EXPECT_EQ(ReadMappedRegister(view + 0x400, 4), 0x12345678u);
  uint32_t direct;
  std::memcpy(&direct, reinterpret_cast<const void*>(static_cast<uintptr_t>(view + 0x400)), 4);
  EXPECT_EQ(direct, 0x12345678u);
  // The block's end at view + 0x800 is a page boundary, so the next page is the no-access one.
  EXPECT_TRUE(FollowedByNoAccessPage(view + 0x800));

  WriteMappedRegister(view + 0x404, 0xCAFE, 2);
  std::memcpy(&direct, reinterpret_cast<const void*>(static_cast<uintptr_t>(view + 0x404)), 4);
  EXPECT_EQ(direct, 0xCAFEu);  // what was stored shows through the view
  // The invariant reports the changed value; it is empty again only after the value is restored
  // and the view unmapped.
  EXPECT_NE(machine.CheckInvariant(), "");
  WriteMappedRegister(view + 0x404, 0, 2);
  UnmapPhysicalMemory(&view);
  EXPECT_EQ(machine.CheckInvariant(), "");
}

// A BIOS image whose segment is not page-aligned (0xCF80): its view still ends right
// before a no-access page, so a read one byte past it faults.
TEST_F(SimMachineTest, BiosViewOffThePageStillEndsAtANoAccessPage) {
  std::vector<uint8_t> rom(0x20000, 0);
  rom[0xF800] = 0x55;
  rom[0xF801] = 0xAA;
  rom[0x1F7FF] = 0x7E;
  // The 128 KiB ROM spans 0xC0000 to 0xDFFFF; mapping at 0xCF800 starts at ROM offset 0xF800.
  machine.AddRom(0xC0000, rom);
  machine.TakeSnapshot();
  uint32_t view = 0;
  ASSERT_EQ(MapPhysicalMemory(0xCF800, 0x10000, &view), 1);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(view));
  EXPECT_EQ(bytes[0], 0x55);
  EXPECT_EQ(bytes[1], 0xAA);
  // View offset 0xFFFF is ROM offset 0x1F7FF.
  EXPECT_EQ(bytes[0xFFFF], 0x7E);
  EXPECT_TRUE(FollowedByNoAccessPage(view + 0x10000));
  UnmapPhysicalMemory(&view);
  EXPECT_EQ(machine.CheckInvariant(), "");
}

TEST_F(SimMachineTest, BiosViewIsSixtyFourKilobytesOfReadOnlyImage) {
  std::vector<uint8_t> rom(0x10000, 0);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[0xFFFF] = 0x7E;
  machine.AddRom(0xC0000, rom);
  machine.TakeSnapshot();
  uint32_t view = 0;
  ASSERT_EQ(MapPhysicalMemory(0xC0000, 0x10000, &view), 1);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(view));
  EXPECT_EQ(bytes[0], 0x55);
  EXPECT_EQ(bytes[1], 0xAA);
  EXPECT_EQ(bytes[0xFFFF], 0x7E);
  EXPECT_TRUE(FollowedByNoAccessPage(view + 0x10000));
  // The write is ignored, so the first two bytes still read back little-endian as 0xAA55.
  WriteMappedRegister(view, 0, 1);
  EXPECT_EQ(ReadMappedRegister(view, 2), 0xAA55u);
  UnmapPhysicalMemory(&view);
}

TEST_F(SimMachineTest, RegisterBlockDecodesWhereItsBarPointsAndOnlyWithMemorySpaceOn) {
  uint32_t at = 0, moved = 0;
  // 0xD0FFFC00 is block offset 0x400, holding 0x12345678; nothing decodes at 0xC8FFFC00 yet, so it
  // reads all ones.
  ASSERT_EQ(MapPhysicalMemory(0xD0FFFC00, 4, &at), 1);
  ASSERT_EQ(MapPhysicalMemory(0xC8FFFC00, 4, &moved), 1);
  EXPECT_EQ(ReadMappedRegister(at, 4), 0x12345678u);
  EXPECT_EQ(ReadMappedRegister(moved, 4), 0xFFFFFFFFu);

  // Command 0x01 clears bit 1, the memory-space enable.
  WritePciConfig(1, BOARD_DEVFN, 0x04, 8, 0x01);  // memory space off
  EXPECT_EQ(ReadMappedRegister(at, 4), 0xFFFFFFFFu);
  WritePciConfig(1, BOARD_DEVFN, 0x04, 8, 0x03);
  WritePciConfig(1, BOARD_DEVFN, 0x10, 32, 0xC8000000);
  // The new base keeps bit 3 set, giving 0xC8000008.
  EXPECT_EQ(ReadPciConfig(1, BOARD_DEVFN, 0x10, 32), 0xC8000008u);
  EXPECT_EQ(ReadMappedRegister(at, 4), 0xFFFFFFFFu);
  EXPECT_EQ(ReadMappedRegister(moved, 4), 0x12345678u);
  // Moves the BAR back to its original base before unmapping.
  WritePciConfig(1, BOARD_DEVFN, 0x10, 32, 0xD0000000);
  UnmapPhysicalMemory(&at);
  UnmapPhysicalMemory(&moved);
}

TEST_F(SimMachineTest, RegistersWithBehaviourAnswerWholeAndByteWideAccesses) {
  uint32_t view = 0;
  ASSERT_EQ(MapPhysicalMemory(0xD0FFF800, 0x800, &view), 1);
  EXPECT_EQ(ReadMappedRegister(view + 0x410, 4), 0xF0u);
  WriteMappedRegister(view + 0x410, 0x30, 4);
  // 0xF0 with 0x30 cleared leaves 0xC0; the byte write of 0x40 then leaves 0x80.
  EXPECT_EQ(ReadMappedRegister(view + 0x410, 4), 0xC0u);
  WriteMappedRegister(view + 0x410, 0x40, 1);  // a byte of the register: the same rule
  EXPECT_EQ(ReadMappedRegister(view + 0x410, 1), 0x80u);
  std::string problems = machine.CheckInvariant();
  // The invariant names the register by bus:device.function, BAR and aperture offset, and gives
  // its current value and its snapshot value.
  EXPECT_NE(problems.find("register 01:00.0 bar 0 offset 0xFFFC10 is 0x80, was 0xF0"), std::string::npos) << problems;
  EXPECT_NE(problems.find("still mapped"), std::string::npos) << problems;
  // Setting the snapshot value back clears this report.
  registers->SetHeld(registers->registers[0], 0xF0);  // the machine resets it
  UnmapPhysicalMemory(&view);
  EXPECT_EQ(machine.CheckInvariant(), "");
}

TEST_F(SimMachineTest, BridgesBringTheirBusesAndHeaderTypeBitsAreReadOnly) {
  SimFunction& bridge = machine.AddBridge(0, 1, 0, 0x1F50, 0x0C01, 3, 4);
  SimFunction& multi = machine.AddFunction(0, 2, 0, 0x1F50, 0x0C02, 0x088000).SetMultiFunction();
  machine.TakeSnapshot();
  uint8_t reply[PCI_HEADER_REPLY_SIZE];
  // Bus 4 is the bridge's subordinate bus, so it answers with a count of 2 for an empty slot; bus
  // 5 lies beyond it and answers 0.
  ReadPciHeader(4, 0, reply);
  EXPECT_EQ(GetU32(reply), 2u);  // the bus is there, the slot empty
  ReadPciHeader(5, 0, reply);
  EXPECT_EQ(GetU32(reply), 0u);
  // Low three bytes at 0x18 are primary 0, secondary 3, subordinate 4, giving 0x040300.
  EXPECT_EQ(ReadPciConfig(0, bridge.devFn(), 0x18, 32) & 0xFFFFFF, 0x040300u);
  // Header type 0x01 marks a bridge header.
  EXPECT_EQ(ReadPciConfig(0, bridge.devFn(), 0x0E, 8), 0x01u);
  WritePciConfig(0, multi.devFn(), 0x0E, 8, 0x00);
  // Writing 0 leaves the multi-function bit 0x80 set.
  EXPECT_EQ(ReadPciConfig(0, multi.devFn(), 0x0E, 8), 0x80u);
  EXPECT_EQ(machine.CheckInvariant(), "");
}
