/*
 * Drives the library's companion-chip window and bit-banged I2C EEPROM reads against a simulated
 * PCI machine, checking both the bus trace and the journal of driver requests. The fixture builds
 * the machine before attaching the library: a chip whose window holds an EEPROM at chip select 0,
 * a chip whose base address register reads zero, and a chip whose bus has no EEPROM. Most tests
 * open a window with OpenCompanionWindow, call I2cInit before any transfer and end with
 * CloseCompanionWindow, after which the chip's command byte, base address and control register
 * must be as found. In traces S is start, P stop, and + or - marks a byte acknowledged or not.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hw/i2c_eeprom.h"
#include "hw/pci_config.h"
#include "hw/transport.h"
#include "test_support.h"

using namespace testing_support;

namespace {
constexpr uint8_t CHIP_BUS = 1;
// Device and function packed as device << 3 | function, so 4 << 3 is 0x20.
constexpr uint8_t CHIP = 4 << 3;         // device 4, function 0
constexpr uint8_t BARE_CHIP = 5 << 3;    // a chip whose base address register 0 reads 0
constexpr uint8_t SILENT_CHIP = 6 << 3;  // a chip with no EEPROM on its bus
constexpr uint8_t NOTHING = 7 << 3;      // no device: all ones
// Address held by the chip's base address register 0; opening maps one 0x1000-byte page there.
constexpr uint32_t WINDOW = 0xFD000000;

// Trace text of a sequential read of count bytes from word address at of image.
std::string ReadTrace(const std::vector<uint8_t>& image, uint8_t at, size_t count) {
  // Example: at 0xFF and count 2 give "S A0+ FF+ S A1+ r<image[0xFF]>+ r<image[0x00]>- P": the
  // uint8_t cast wraps the index, and only the last byte is left unacknowledged.
  std::string trace = "S A0+ ";
  char item[8];
  std::snprintf(item, sizeof item, "%02X+", at);
  trace += item;
  trace += " S A1+";
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(item, sizeof item, " r%02X%c", image[static_cast<uint8_t>(at + i)], i + 1 < count ? '+' : '-');
    trace += item;
  }
  return trace + " P";
}

class I2cEepromTest : public LibraryTest {
 protected:
  void SetUp() override {
    // Attach is delayed so the simulated machine is complete, and its snapshot taken, before the
    // library first sees it.
    attachInSetUp = false;
    LibraryTest::SetUp();
    machine.AddFunction(0, 0, 0, 0x1F50, 0x0C00, 0x060000);
    machine.AddBridge(0, 1, 0, 0x1F50, 0x0C01, 1, 1);
    chip = machine.AddCompanionChip(CHIP_BUS, 4, 0, 0x109E, 0x0A10, 0x040000, WINDOW);
    // Bit 2 alone set; opening must add memory space (0x06) and closing must put back 0x04.
    chip.function->SetCommand(0x0004);  // memory decoding off until the window is opened
    eeprom = &chip.bus->AddEeprom(0, image);
    bare = machine.AddCompanionChip(CHIP_BUS, 5, 0, 0x1E3C, 0x5C10, 0x048000, 0);
    bare.function->Set(0x10, 0, 4);  // memory, not prefetchable, no address
    bare.bus->AddEeprom(0, image);
    silent = machine.AddCompanionChip(CHIP_BUS, 6, 0, 0x14F1, 0x0A20, 0x040000, 0xFD100000);
    // Tests that later change a chip take the snapshot again before opening a window.
    machine.TakeSnapshot();
    Attach();
  }

  // The values written to the control register of the window at view, in order, from
  // journal entry first on.
  std::vector<uint8_t> ControlWrites(size_t first = 0) const {
    std::vector<uint8_t> writes;
    for (size_t i = first; i < machine.journal.size(); ++i) {
      const SimRequest& r = machine.journal[i];
      if (r.code == IOCTL_ACCESS_MAPPED_REGISTER && r.input[0] == 1 &&
          GetU32(&r.input[1]) == companionWindow + I2C_CONTROL_OFFSET) {
        writes.push_back(r.input[5]);
      }
    }
    return writes;
  }

  // Opens the window of the chip and brings the bus to its idle state, trace cleared.
  void OpenReady(uint8_t devFn, SimI2cBus* bus) {
    // An ASSERT here ends only this helper, so the calling test goes on even when the window did
    // not open.
    ASSERT_EQ(OpenCompanionWindow(CHIP_BUS, devFn), 1);
    I2cInit();
    if (bus) bus->ClearTrace();
    // Clearing the journal makes request counts in the tests start at the first transfer.
    machine.journal.clear();
  }

  std::vector<uint8_t> image = PatternEepromImage();
  SimCompanionChip chip{}, bare{}, silent{};
  SimEeprom* eeprom = nullptr;
};
}  // namespace

TEST_F(I2cEepromTest, WindowIsOpenedWithMemorySpaceAndClosedAsFound) {
  ASSERT_EQ(OpenCompanionWindow(CHIP_BUS, CHIP), 1);
  EXPECT_EQ(companionWindowMapped, 1);
  EXPECT_EQ(chip.function->config[4], 0x06);
  EXPECT_EQ(savedCompanionCommand, 0x04);
  EXPECT_EQ(savedCompanionBar0, WINDOW | 0x8);
  EXPECT_EQ(savedI2cControl, 0x03);
  const SimRequest* map = nullptr;
  for (const SimRequest& r : machine.journal) {
    if (r.code == IOCTL_MAP_PHYSICAL_MEMORY) map = &r;
  }
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(GetU32(&map->input[8]), WINDOW);
  // One 0x1000-byte page is mapped at WINDOW, and the view address returned is what the library
  // keeps as companionWindow.
  EXPECT_EQ(GetU32(&map->input[20]), 0x1000u);
  EXPECT_EQ(GetU32(map->output.data()), companionWindow);

  I2cInit();
  EXPECT_EQ(ControlWrites(), (std::vector<uint8_t>{0x00, 0x00}));  // both lines low
  EXPECT_EQ(chip.window->bytes[COMPANION_I2C_CONTROL_OFFSET], 0x00);

  uint32_t window = companionWindow;
  // The control byte must be written back while the view is still mapped; the configuration
  // restores come after it, so the last request is a configuration access.
  CloseCompanionWindow(CHIP_BUS, CHIP);
  EXPECT_EQ(companionWindowMapped, 0);
  EXPECT_EQ(machine.journal.back().code, IOCTL_ACCESS_PCI_CONFIG);
  EXPECT_EQ(chip.window->bytes[COMPANION_I2C_CONTROL_OFFSET], 0x03);
  EXPECT_EQ(chip.function->config[4], 0x04);
  EXPECT_EQ(machine.openViewCount(), 0u);
  bool unmapped = false;
  for (const SimRequest& r : machine.journal) unmapped |= r.code == IOCTL_UNMAP_PHYSICAL_MEMORY && GetU32(r.input.data()) == window;
  EXPECT_TRUE(unmapped);
  EXPECT_EQ(machine.CheckInvariant(), "");
}

TEST_F(I2cEepromTest, BaseAddressRegisterThatReadsZeroIsLentAnAddressForTheRead) {
  ASSERT_EQ(OpenCompanionWindow(CHIP_BUS, BARE_CHIP), 1);
  EXPECT_EQ(bare.function->Get(0x10, 4), 0x10000000u);  // the type bits are the chip's
  bool assigned = false, mappedThere = false;
  for (const SimRequest& r : machine.journal) {
    assigned |= r.code == IOCTL_ACCESS_PCI_CONFIG && r.input[0] == 1 && GetU32(&r.input[9]) == 0x10 &&
                GetU32(&r.input[13]) == 0x10000008u;
    mappedThere |= r.code == IOCTL_MAP_PHYSICAL_MEMORY && GetU32(&r.input[8]) == 0x10000000u;
  }
  EXPECT_TRUE(assigned);
  EXPECT_TRUE(mappedThere);
  // The window answers at the lent address: the EEPROM behind it is read.
  I2cInit();
  uint8_t bytes[16];
  EXPECT_EQ(EepromRead(0, 0x40, bytes, sizeof bytes), EEPROM_READ_OK);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(image.begin() + 0x40, image.begin() + 0x50));
  CloseCompanionWindow(CHIP_BUS, BARE_CHIP);
  // Closing gives back the zero base address, and the command byte returns to 0x00.
  EXPECT_EQ(bare.function->Get(0x10, 4), 0u);
  EXPECT_EQ(bare.function->config[4], 0x00);
}

TEST_F(I2cEepromTest, FullReadIsOneValidTransferOfThirtySixRequestsPerByte) {
  OpenReady(CHIP, chip.bus);
  uint8_t bytes[256];
  std::memset(bytes, 0, sizeof bytes);
  EXPECT_EQ(EepromRead(0, 0, bytes, sizeof bytes), EEPROM_READ_OK);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 256), image);
  EXPECT_EQ(chip.bus->Trace(), ReadTrace(image, 0, 256));
  EXPECT_EQ(chip.bus->simultaneousChanges, 0u);
  // Polling 34 (start 5, address byte 29), word address 29, repeated start 5, read
  // address 29, 36 per byte, stop 5.
  EXPECT_EQ(machine.journal.size(), 34u + 29 + 5 + 29 + 256 * 36 + 5);
  for (const SimRequest& r : machine.journal) {
    // Every request is a byte-wide register access through the view, so no configuration or
    // mapping traffic happens inside a transfer.
    ASSERT_EQ(r.code, IOCTL_ACCESS_MAPPED_REGISTER);
    ASSERT_EQ(GetU32(&r.input[9]), 1u);  // byte-wide
  }
  CloseCompanionWindow(CHIP_BUS, CHIP);
}

TEST_F(I2cEepromTest, ReadsStartAtTheWordAddressAndWrapAtTheEnd) {
  struct Case {
    uint8_t at;
    size_t count;
  };
  OpenReady(CHIP, chip.bus);
  // The 0xF0 case reads 32 bytes, running from 0xF0 through 0xFF and then wrapping to 0x00 through
  // 0x0F.
  for (const Case& c : {Case{0, 1}, Case{0x10, 3}, Case{0xF0, 32}}) {
    std::vector<uint8_t> bytes(c.count + 1, 0xEE);
    chip.bus->ClearTrace();
    EXPECT_EQ(EepromRead(0, c.at, bytes.data(), c.count), EEPROM_READ_OK);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(bytes[i], image[static_cast<uint8_t>(c.at + i)]) << i;
    EXPECT_EQ(bytes[c.count], 0xEE);  // nothing past the count
    EXPECT_EQ(chip.bus->Trace(), ReadTrace(image, c.at, c.count));
  }
  // A read of nothing addresses the EEPROM and ends the transfer, touching no byte.
  uint8_t untouched = 0xEE;
  chip.bus->ClearTrace();
  EXPECT_EQ(EepromRead(0, 0x20, &untouched, 0), EEPROM_READ_OK);
  EXPECT_EQ(untouched, 0xEE);
  // The expected trace is that of a one-byte read: a byte is still clocked in and left
  // unacknowledged before the stop, but the buffer is untouched.
  EXPECT_EQ(chip.bus->Trace(), ReadTrace(image, 0x20, 1));
  CloseCompanionWindow(CHIP_BUS, CHIP);
}

TEST_F(I2cEepromTest, ReadByteDrivesTheNinthClockByItsAcknowledgeFlag) {
  OpenReady(CHIP, chip.bus);
  I2cStart();
  ASSERT_EQ(I2cWriteByte(0xA0), 1);
  ASSERT_EQ(I2cWriteByte(0x05), 1);
  I2cStart();
  ASSERT_EQ(I2cWriteByte(0xA1), 1);

  size_t mark = machine.journal.size();
  EXPECT_EQ(I2cReadByte(1), image[5]);
  std::vector<uint8_t> writes = ControlWrites(mark);
  // Three control writes per data bit and three for the ninth clock give 27; the other 9 of the 36
  // requests are not control writes.
  ASSERT_EQ(writes.size(), 8u * 3 + 3);
  // An acknowledge holds bit 0 (data) low while bit 1 (clock) pulses high: 0x00, 0x02, 0x00.
  EXPECT_EQ(std::vector<uint8_t>(writes.end() - 3, writes.end()), (std::vector<uint8_t>{0x00, 0x02, 0x00}));
  EXPECT_EQ(machine.journal.size() - mark, 36u);

  mark = machine.journal.size();
  EXPECT_EQ(I2cReadByte(0), image[6]);
  writes = ControlWrites(mark);
  // Without an acknowledge the data bit stays high through the same clock pulse: 0x01, 0x03, 0x01.
  EXPECT_EQ(std::vector<uint8_t>(writes.end() - 3, writes.end()), (std::vector<uint8_t>{0x01, 0x03, 0x01}));
  I2cStop();
  char expected[40];
  std::snprintf(expected, sizeof expected, "S A0+ 05+ S A1+ r%02X+ r%02X- P", image[5], image[6]);
  EXPECT_EQ(chip.bus->Trace(), expected);
  CloseCompanionWindow(CHIP_BUS, CHIP);
}

TEST_F(I2cEepromTest, PrimitivesKeepTheUpperBitsOfTheControlRegister) {
  chip.window->bytes[COMPANION_I2C_CONTROL_OFFSET] = 0xA7;  // chip settings above the two lines
  machine.TakeSnapshot();
  ASSERT_EQ(OpenCompanionWindow(CHIP_BUS, CHIP), 1);
  EXPECT_EQ(savedI2cControl, 0xA7);
  size_t mark = machine.journal.size();
  I2cStart();
  I2cStop();
  // Only the low two bits move while 0xA4 stays: start lowers data while the clock is high (0xA7
  // to 0xA6), and stop raises data while the clock is high (0xA6 to 0xA7).
  EXPECT_EQ(ControlWrites(mark), (std::vector<uint8_t>{0xA5, 0xA7, 0xA6, 0xA4, 0xA4, 0xA6, 0xA7, 0xA5}));
  EXPECT_EQ(chip.bus->Trace(), "S P");
  // Byte writes and reads take their base value from the register just the same.
  chip.bus->ClearTrace();
  mark = machine.journal.size();
  I2cStart();
  EXPECT_EQ(I2cWriteByte(0xA0), 1);
  EXPECT_EQ(I2cWriteByte(0x10), 1);
  I2cStart();
  EXPECT_EQ(I2cWriteByte(0xA1), 1);
  EXPECT_EQ(I2cReadByte(1), image[0x10]);
  EXPECT_EQ(I2cReadByte(0), image[0x11]);
  I2cStop();
  std::vector<uint8_t> writes = ControlWrites(mark);
  ASSERT_FALSE(writes.empty());
  // Masking with 0xFC keeps the upper six bits, which must equal those of 0xA7 in every write.
  for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i] & 0xFC, 0xA4) << i;
  char expected[40];
  std::snprintf(expected, sizeof expected, "S A0+ 10+ S A1+ r%02X+ r%02X- P", image[0x10], image[0x11]);
  EXPECT_EQ(chip.bus->Trace(), expected);
  EXPECT_EQ(chip.bus->simultaneousChanges, 0u);
  I2cInit();  // starts the bus from a cleared register
  CloseCompanionWindow(CHIP_BUS, CHIP);
  // Closing puts back the saved 0xA7, whatever I2cInit left in the register.
  EXPECT_EQ(chip.window->bytes[COMPANION_I2C_CONTROL_OFFSET], 0xA7);
}

TEST_F(I2cEepromTest, ChipSelectPicksTheEepromByItsAddress) {
  std::vector<uint8_t> other = EepromImage(0x5C, {{0x08, {0x11, 0x22, 0x33}}});
  chip.bus->AddEeprom(3, other);
  machine.TakeSnapshot();
  OpenReady(CHIP, chip.bus);
  uint8_t bytes[3] = {};
  EXPECT_EQ(EepromRead(3, 0x08, bytes, sizeof bytes), EEPROM_READ_OK);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  // Chip select 3 moves into the address byte as 3 << 1, so 0xA0 becomes 0xA6 for writing and 0xA7
  // for reading.
  EXPECT_EQ(chip.bus->Trace(), "S A6+ 08+ S A7+ r11+ r22+ r33- P");
  EXPECT_EQ(eeprom->addressBytesSeen, 0u);  // the one at chip select 0 was not addressed
  CloseCompanionWindow(CHIP_BUS, CHIP);
}

TEST_F(I2cEepromTest, BusyEepromIsPolledWithoutStopUntilItAnswers) {
  eeprom->busyPolls = 3;
  OpenReady(CHIP, chip.bus);
  uint8_t bytes[2];
  EXPECT_EQ(EepromRead(0, 0x80, bytes, sizeof bytes), EEPROM_READ_OK);
  EXPECT_EQ(bytes[0], image[0x80]);
  EXPECT_EQ(chip.bus->Trace(), "S A0- S A0- S A0- " + ReadTrace(image, 0x80, 2));
  // Three refused polls plus the accepted A0 and the A1 of the read make 5 address bytes.
  EXPECT_EQ(eeprom->addressBytesSeen, 5u);
  CloseCompanionWindow(CHIP_BUS, CHIP);
}

TEST_F(I2cEepromTest, EepromThatNeverAnswersGivesUpAfterHalfASecondWithoutStop) {
  eeprom->busyPolls = UINT_MAX;
  struct Case {
    const char* what;
    uint8_t devFn;
    SimI2cBus* bus;
  };
  // The three cases are a busy EEPROM, a bus with none and no device; the last has no simulated
  // bus, so its trace is not checked.
  for (const Case& c : {Case{"busy for ever", CHIP, chip.bus}, Case{"no EEPROM", SILENT_CHIP, silent.bus},
                        Case{"no device", NOTHING, nullptr}}) {
    OpenReady(c.devFn, c.bus);
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    DWORD start = GetTickCount();
    EXPECT_EQ(EepromRead(0, 0, bytes, sizeof bytes), EEPROM_NO_ANSWER) << c.what;
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 480u) << c.what;  // the tick counter's granularity
    EXPECT_LT(elapsed, 3000u) << c.what;
    EXPECT_EQ(bytes[0], 0xEE) << c.what;
    if (c.bus) {
      std::string trace = c.bus->Trace();
      EXPECT_EQ(trace.find('P'), std::string::npos) << c.what;
      EXPECT_EQ(trace.find('+'), std::string::npos) << c.what;
      // Polls repeat start and address with no stop in between, and each one is refused.
      EXPECT_EQ(trace.substr(0, 12), "S A0- S A0- ") << c.what;
    }
    CloseCompanionWindow(CHIP_BUS, c.devFn);
    EXPECT_EQ(machine.CheckInvariant(), "") << c.what;
  }
}

TEST_F(I2cEepromTest, EepromThatStopsAcknowledgingMidReadIsReportedWithoutStop) {
  struct Case {
    int acknowledges;
    int answer;
    const char* trace;
  };
  // acknowledgesLeft counts the bytes the EEPROM still accepts: with 1, only A0 is acknowledged
  // and the word address is refused; with 2, the refusal moves to the read address A1.
  for (const Case& c : {Case{1, EEPROM_WORD_ADDRESS_NOT_ACKNOWLEDGED, "S A0+ 00-"},
                        Case{2, EEPROM_READ_ADDRESS_NOT_ACKNOWLEDGED, "S A0+ 00+ S A1-"}}) {
    eeprom->acknowledgesLeft = c.acknowledges;
    OpenReady(CHIP, chip.bus);
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(EepromRead(0, 0, bytes, sizeof bytes), c.answer);
    EXPECT_EQ(chip.bus->Trace(), c.trace);
    EXPECT_EQ(bytes[0], 0xEE);
    CloseCompanionWindow(CHIP_BUS, CHIP);
    // Even though no stop went out on the bus, closing restores the control register to its idle
    // 0x03.
    EXPECT_EQ(chip.window->bytes[COMPANION_I2C_CONTROL_OFFSET], 0x03);
    EXPECT_EQ(machine.CheckInvariant(), "");
  }
}

TEST_F(I2cEepromTest, WithoutAWindowNothingIsSentAndTheReadFailsAtOnce) {
  // With the simulated device absent, OpenCompanionWindow returns 0 and no view exists.
  machine.present = false;
  EXPECT_EQ(OpenCompanionWindow(CHIP_BUS, CHIP), 0);
  EXPECT_EQ(companionWindowMapped, 0);
  I2cInit();
  I2cStart();
  EXPECT_EQ(I2cWriteByte(0xA0), 0);
  EXPECT_EQ(I2cReadByte(0), 0);
  I2cStop();
  uint8_t bytes[2] = {0xEE, 0xEE};
  DWORD start = GetTickCount();
  // The read fails at once rather than polling for half a second, because there is no window to
  // poll through.
  EXPECT_EQ(EepromRead(0, 0, bytes, sizeof bytes), EEPROM_NO_ANSWER);
  EXPECT_LT(GetTickCount() - start, 100u);
  EXPECT_EQ(bytes[0], 0xEE);
  CloseCompanionWindow(CHIP_BUS, CHIP);
  EXPECT_TRUE(machine.journal.empty());
  EXPECT_TRUE(chip.bus->events.empty());
}

TEST(TimeCriticalPriorityTest, RaisesTheThreadForItsScopeAndPutsTheOldPriorityBack) {
  HANDLE thread = GetCurrentThread();
  // Starting from below normal shows that the scope puts back the exact old priority, not just
  // normal.
  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
  {
    TimeCriticalPriority priority;
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
  }
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
  // Returns the thread to normal so that later tests on this thread run at the usual priority.
  SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
}
