/*
 * Pins the exact bytes the library sends to the driver service, using the simulated machine's
 * journal of request codes and inputs. It covers configuration reads and writes, header reads, and
 * mapping, accessing and unmapping physical memory. It also checks what the calls return when the
 * driver is absent and how pending and rejected completions are handled. `TearDown` closes the
 * driver before the base teardown, so each test starts without an open driver.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hw/driver_service.h"
#include "hw/transport.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// Narrows each int to a byte, so an expected request can be compared with a journal input.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

class TransportTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // devFn 0x0A is device 1 function 2, which the requests encode as slot 1 | 2 << 5 = 0x41.
    SimFunction& f = machine.AddFunction(2, 1, 2, 0x1E3C, 0x0104, 0x030000);  // devFn 0x0A
    f.config[8] = 0x5A;                                                         // revision
    // The low nibble of the BAR's first byte and all other BAR bytes before 0x10 are read-only;
    // every bit of bytes 0x10 to 0x13 except that low nibble is writable.
    f.writeMask[0x10] = 0xF0;
    f.writeMask[0x11] = f.writeMask[0x12] = f.writeMask[0x13] = 0xFF;
    std::vector<uint8_t> block(0x2000, 0);
    block[0x1800] = 0x11;
    block[0x1801] = 0x22;
    // 8 KiB of memory at 0xE0000000, with 0x11 and 0x22 at offsets 0x1800 and 0x1801.
    machine.AddMemory(0xE0000000, block);
    machine.TakeSnapshot();
  }
  void TearDown() override {
    CloseDriver();
    LibraryTest::TearDown();
  }
};
}  // namespace

TEST_F(TransportTest, ConfigurationRequestsCarryTheExactLayout) {
  EXPECT_EQ(ReadPciConfig(2, 0x0A, 8, 8) & 0xFF, 0x5Au);
  ASSERT_EQ(machine.journal.size(), 1u);
  EXPECT_EQ(machine.journal[0].code, 0x22E008u);
  // Direction, bus, slot (device 1 in bits 0-4, function 2 in bits 5-7), offset, data, width in bytes.
  EXPECT_EQ(machine.journal[0].input, Bytes({0, 2, 0, 0, 0, 0x41, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));

  // The 21-byte layout: direction at 0, then bus, slot, offset, data and width as little-endian
  // 32-bit values at 1, 5, 9, 13 and 17.
  WritePciConfig(2, 0x0A, 0x10, 32, 0xFEDCBA98);
  EXPECT_EQ(machine.journal[1].input,
            Bytes({1, 2, 0, 0, 0, 0x41, 0, 0, 0, 0x10, 0, 0, 0, 0x98, 0xBA, 0xDC, 0xFE, 4, 0, 0, 0}));
  // The read shows the mask applied: 0x98 & 0xF0 is 0x90 in the low byte.
  EXPECT_EQ(ReadPciConfig(2, 0x0A, 0x10, 32), 0xFEDCBA90u);  // the base address register's mask
  EXPECT_EQ(ReadPciConfig(2, 0x0A, 0, 16), 0x1E3Cu);
  // Clears the BAR again after the test.
  WritePciConfig(2, 0x0A, 0x10, 32, 0);
}

TEST_F(TransportTest, PciHeaderReplyCountsWhatAnswered) {
  uint8_t reply[PCI_HEADER_REPLY_SIZE];
  std::memset(reply, 0xEE, sizeof reply);
  // The request is bus then slot, each four bytes; the reply is a 32-bit count followed by header
  // bytes from offset 4.
  ReadPciHeader(2, SlotFromDevFn(0x0A), reply);
  EXPECT_EQ(machine.journal.back().input, Bytes({2, 0, 0, 0, 0x41, 0, 0, 0}));
  EXPECT_EQ(GetU32(reply), 256u);
  EXPECT_EQ(reply[4], 0x3C);
  EXPECT_EQ(reply[5], 0x1E);
  // Reply byte 12 is config offset 8, the revision.
  EXPECT_EQ(reply[4 + 8], 0x5A);

  ReadPciHeader(2, 0, reply);
  EXPECT_LE(GetU32(reply), 2u);  // the bus answers, no device in the slot
  EXPECT_GE(GetU32(reply), 1u);
  ReadPciHeader(7, 0, reply);
  EXPECT_EQ(GetU32(reply), 0u);  // no such bus
}

TEST_F(TransportTest, ShortPciHeaderReplyLeavesZerosNotOldBytes) {
  // Limits the header this function answers with to its first 8 bytes.
  machine.FindFunction(2, 0x0A)->headerBytes = 8;  // ids, command and status only
  uint8_t reply[PCI_HEADER_REPLY_SIZE];
  std::memset(reply, 0xEE, sizeof reply);
  ReadPciHeader(2, SlotFromDevFn(0x0A), reply);
  EXPECT_EQ(GetU32(reply), 8u);
  EXPECT_EQ(reply[4], 0x3C);
  // Every byte past those 8 must be zero, not the 0xEE written before.
  for (size_t i = 4 + 8; i < sizeof reply; ++i) ASSERT_EQ(reply[i], 0) << "byte " << i;
}

TEST_F(TransportTest, RegisterBlockIsMappedAccessedAndUnmapped) {
  uint32_t view = 0xDEAD;
  ASSERT_EQ(MapPhysicalMemory(0xE0001800, 0x800, &view), 1);
  ASSERT_NE(view, 0u);
  EXPECT_EQ(machine.journal.back().code, 0x22E014u);
  // Physical address 0xE0001800 sits at bytes 8 to 11 and size 0x800 at bytes 20 to 23,
  // little-endian.
  EXPECT_EQ(machine.journal.back().input,
            Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0x18, 0, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}));
  // The block does not start on a page: the view starts where asked, not at the page.
  EXPECT_EQ(ReadMappedRegister(view, 2), 0x2211u);
  const std::vector<uint8_t>& read = machine.journal.back().input;
  // Byte 0 is 0 for a read; the view is at bytes 1 to 4 and the width at byte 9.
  EXPECT_EQ(read[0], 0);
  EXPECT_EQ(GetU32(&read[1]), view);
  EXPECT_EQ(GetU32(&read[9]), 2u);

  WriteMappedRegister(view + 4, 0x0BADF00D, 4);
  EXPECT_EQ(ReadMappedRegister(view + 4, 4), 0x0BADF00Du);
  WriteMappedRegister(view + 4, 0, 4);

  UnmapPhysicalMemory(&view);
  EXPECT_EQ(machine.journal.back().code, 0x22E018u);
  // The unmap request carries the view value.
  EXPECT_EQ(GetU32(machine.journal.back().input.data()), view);
  EXPECT_EQ(machine.openViewCount(), 0u);
}

TEST_F(TransportTest, AbsentDriverSendsNothingAndReadsZero) {
  machine.present = false;
  uint32_t view = 0x1234;
  // Mapping fails with 0 and sets the view to 0.
  EXPECT_EQ(MapPhysicalMemory(0xE0000000, 0x1000, &view), 0);
  EXPECT_EQ(view, 0u);
  EXPECT_EQ(ReadMappedRegister(0x20000000, 4), 0u);
  EXPECT_EQ(ReadPciConfig(2, 0x0A, 0, 32), 0u);
  uint8_t reply[PCI_HEADER_REPLY_SIZE];
  std::memset(reply, 0xEE, sizeof reply);
  ReadPciHeader(2, 0x41, reply);
  EXPECT_EQ(GetU32(reply), 0u);
  // None of the calls above reached the machine.
  EXPECT_TRUE(machine.journal.empty());
}

TEST_F(TransportTest, PendingRequestsAreWaitedForAndRejectedOnesAreNot) {
  machine.completion = SimCompletion::Pending;
  EXPECT_EQ(ReadPciConfig(2, 0x0A, 8, 8) & 0xFF, 0x5Au);

  // A rejected request never completes: waiting for it would hang this test.
  machine.completion = SimCompletion::Rejected;
  EXPECT_EQ(ReadPciConfig(2, 0x0A, 8, 8), 0u);
  uint32_t view = 0x1234;
  // Under rejection, mapping returns 1 but the view comes back 0.
  EXPECT_EQ(MapPhysicalMemory(0xE0000000, 0x1000, &view), 1);
  EXPECT_EQ(view, 0u);
  // Three requests: one per call, none repeated.
  EXPECT_EQ(machine.journal.size(), 3u);
}
