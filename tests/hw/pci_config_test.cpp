/*
 * Checks the library's PCI device table and its configuration-space calls against a simulated
 * machine. Each test fills `SimMachine` with functions, bridges or buses, then calls `Start`,
 * which snapshots the machine and attaches the library. It then calls `FindPciClass`,
 * `FindPciDevice` or the config read and write calls, and checks three things: the outputs, the
 * table's contents and the machine's journal of requests. The table and `pciScanDone` are
 * process-wide state, which `SetUp` resets so every test triggers its own scan. Counting header
 * requests in the journal shows whether, and how far, a scan ran.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hw/driver_service.h"
#include "hw/pci_config.h"
#include "hw/transport.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// Vendor id of the board functions; `FindPciDevice` takes it as its second id.
constexpr uint16_t HOST_VENDOR = 0x1E3C;
// Written into output bytes before a call, so a test can tell whether the call wrote them at all.
constexpr uint8_t NO_OUTPUT = 0xEE;

// Device goes in bits 3 and up, function in the low three bits; for example `DevFn(22, 1)` is 22 *
// 8 + 1 = 0xB1.
uint8_t DevFn(int device, int function) { return static_cast<uint8_t>(device << 3 | function); }

// Each journal entry adds 1 when its code is a header read, since the bool comparison converts to
// 0 or 1.
size_t HeaderRequests(const SimMachine& machine) {
  size_t n = 0;
  for (const SimRequest& r : machine.journal) n += r.code == IOCTL_READ_PCI_HEADER;
  return n;
}

// The machine is built by each test, then the library attached to it.
class PciConfigTest : public LibraryTest {
 protected:
  void SetUp() override {
    // Cleared before the base `SetUp` so that attaching waits for `Start`, after the test has
    // built its machine.
    attachInSetUp = false;
    LibraryTest::SetUp();
    // The table lives as long as the process; each test stands for a process of its
    // own, so the tests also pass when one program runs them all.
    pciDeviceTable.clear();
    // With the flag back at zero, the first lookup in this test scans again instead of using an
    // earlier test's table.
    pciScanDone = 0;
  }
  // The snapshot is taken after every function has been added and before the library touches the
  // machine.
  void Start() {
    machine.TakeSnapshot();
    Attach();
  }
  // Returns (bus, devFn) pairs in table order, so a whole order can be compared with one expected
  // list.
  std::vector<std::pair<uint32_t, uint32_t>> TableLocations() const {
    std::vector<std::pair<uint32_t, uint32_t>> locations;
    for (const PciDeviceEntry& e : pciDeviceTable) locations.emplace_back(e.bus, e.devFn);
    return locations;
  }
};
}  // namespace

TEST_F(PciConfigTest, TableListsFunctionZeroOfEveryDeviceBeforeHigherFunctions) {
  // Arguments are bus, device, function, vendor, device id and a 24-bit class: 0x030000 gives base
  // class 3, subclass 0, interface 0.
  machine.AddFunction(0, 0, 0, 0x1F50, 0x0C00, 0x060000);
  machine.AddFunction(1, 0, 1, HOST_VENDOR, 0x5A10, 0x030000);  // the display controller
  machine.AddFunction(1, 0, 0, HOST_VENDOR, 0x5A30, 0x048000);
  machine.AddFunction(1, 5, 0, 0x1F61, 0x2200, 0x020000);
  Start();

  uint8_t bus = NO_OUTPUT, devFn = NO_OUTPUT;
  // Bus 1 device 0 function 1 is found although it was added before function 0; the table below
  // shows it placed last.
  EXPECT_EQ(FindPciClass(0, 3, 0, 0, &bus, &devFn), PCI_SUCCESSFUL);
  EXPECT_EQ(bus, 1);
  EXPECT_EQ(devFn, DevFn(0, 1));
  std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, DevFn(0, 0)}, {1, DevFn(0, 0)}, {1, DevFn(5, 0)}, {1, DevFn(0, 1)}};
  EXPECT_EQ(TableLocations(), expected);
  const PciDeviceEntry& display = pciDeviceTable[3];
  EXPECT_EQ(display.vendorId, HOST_VENDOR);
  EXPECT_EQ(display.deviceId, 0x5A10);
  EXPECT_EQ(display.baseClass, 3);
  EXPECT_EQ(display.subClass, 0);
  // Class 0x048000 splits into base class 4 and subclass 0x80.
  EXPECT_EQ(pciDeviceTable[1].subClass, 0x80);
  EXPECT_EQ(pciDeviceTable[1].baseClass, 4);
}

TEST_F(PciConfigTest, SearchesCountMatchesInTableOrderAndLeaveOutputsAloneWhenPastThem) {
  machine.AddFunction(0, 3, 1, HOST_VENDOR, 0x5A10, 0x030000);
  // Both functions of device 3 are added, function 1 first, and function 0 carries the
  // multi-function bit.
  machine.AddFunction(0, 3, 0, HOST_VENDOR, 0x5A10, 0x030000).SetMultiFunction();
  machine.AddFunction(0, 9, 0, 0x10DE, 0x0100, 0x030000);
  // Interface 1 keeps this device out of the searches that ask for interface 0.
  machine.AddFunction(0, 12, 0, 0x10DE, 0x0101, 0x030001);  // another programming interface
  Start();

  struct Case {
    unsigned index;
    uint16_t status;
    uint8_t devFn;
  };
  // By class: device 3 function 0, device 9 function 0, then device 3 function 1.
  for (const Case& c : {Case{0, PCI_SUCCESSFUL, DevFn(3, 0)}, Case{1, PCI_SUCCESSFUL, DevFn(9, 0)},
                        Case{2, PCI_SUCCESSFUL, DevFn(3, 1)}, Case{3, PCI_DEVICE_NOT_FOUND, NO_OUTPUT}}) {
    uint8_t bus = NO_OUTPUT, devFn = NO_OUTPUT;
    EXPECT_EQ(FindPciClass(c.index, 3, 0, 0, &bus, &devFn), c.status) << c.index;
    EXPECT_EQ(devFn, c.devFn) << c.index;
    // The bus output is only written on success; all these matches sit on bus 0.
    EXPECT_EQ(bus, c.status == PCI_SUCCESSFUL ? 0 : NO_OUTPUT) << c.index;
  }
  // By ids: both functions of device 3 carry the same ids.
  for (const Case& c : {Case{0, PCI_SUCCESSFUL, DevFn(3, 0)}, Case{1, PCI_SUCCESSFUL, DevFn(3, 1)},
                        Case{2, PCI_DEVICE_NOT_FOUND, NO_OUTPUT}}) {
    uint8_t bus = NO_OUTPUT, devFn = NO_OUTPUT;
    // The device id comes before the vendor id; the swapped call below finds nothing.
    EXPECT_EQ(FindPciDevice(0x5A10, HOST_VENDOR, c.index, &bus, &devFn), c.status) << c.index;
    EXPECT_EQ(devFn, c.devFn) << c.index;
  }
  uint8_t bus = NO_OUTPUT, devFn = NO_OUTPUT;
  EXPECT_EQ(FindPciDevice(HOST_VENDOR, 0x5A10, 0, &bus, &devFn), PCI_DEVICE_NOT_FOUND);  // ids swapped
  // Interface 1 selects device 12 alone.
  EXPECT_EQ(FindPciClass(0, 3, 0, 1, &bus, &devFn), PCI_SUCCESSFUL);
  EXPECT_EQ(devFn, DevFn(12, 0));
}

TEST_F(PciConfigTest, TableIsBuiltByOneScanAndNeverAgain) {
  machine.AddFunction(0, 0, 0, 0x1F50, 0x0C00, 0x060000);
  // The last two arguments are the bridge's secondary and subordinate bus, here both 1, so bus 1
  // is reachable.
  machine.AddBridge(0, 1, 0, 0x1F50, 0x0C01, 1, 1);
  machine.AddFunction(1, 0, 0, HOST_VENDOR, 0x5A10, 0x030000);
  Start();

  uint8_t bus = 0, devFn = 0;
  ASSERT_EQ(FindPciDevice(0x5A10, HOST_VENDOR, 0, &bus, &devFn), PCI_SUCCESSFUL);
  EXPECT_EQ(bus, 1);
  // Two buses of 256 slots each, one request for each of the 254 missing buses.
  EXPECT_EQ(HeaderRequests(machine), 2u * 256 + 254);
  // Cleared so the two lookups below can be shown to be answered from the table without any
  // request.
  machine.journal.clear();
  // One lookup matches and one misses; neither sends a request.
  EXPECT_EQ(FindPciClass(0, 6, 4, 0, &bus, &devFn), PCI_SUCCESSFUL);
  EXPECT_EQ(FindPciDevice(0x1234, 0x5678, 0, &bus, &devFn), PCI_DEVICE_NOT_FOUND);
  EXPECT_TRUE(machine.journal.empty());
}

TEST_F(PciConfigTest, EveryFunctionIsKeptOnAMachineOfSixtyFunctions) {
  // 32 devices with function 0, then function 1 of devices 0 to 27: 60 functions; the
  // board is the 55th in scan order (function 1 of device 22).
  for (int device = 0; device < 32; ++device) machine.AddFunction(0, device, 0, 0x1F50, 0x0D00 + device, 0x088000);
  for (int device = 0; device < 28; ++device) {
    // Device 22 function 1 is the board; every other function has class 0x088000.
    if (device == 22) machine.AddFunction(0, device, 1, HOST_VENDOR, 0x5A10, 0x030000);
    else machine.AddFunction(0, device, 1, 0x1F50, 0x0E00 + device, 0x088000);
  }
  Start();

  uint8_t bus = NO_OUTPUT, devFn = NO_OUTPUT;
  ASSERT_EQ(FindPciDevice(0x5A10, HOST_VENDOR, 0, &bus, &devFn), PCI_SUCCESSFUL);
  EXPECT_EQ(bus, 0);
  EXPECT_EQ(devFn, DevFn(22, 1));
  EXPECT_EQ(FindPciClass(0, 3, 0, 0, &bus, &devFn), PCI_SUCCESSFUL);
  EXPECT_EQ(devFn, DevFn(22, 1));
  ASSERT_EQ(pciDeviceTable.size(), 60u);
  EXPECT_EQ(pciDeviceTable[54].deviceId, 0x5A10);
  // 59 functions have class 08/80 (all but the board), so index 58 is the last of them in table
  // order.
  EXPECT_EQ(FindPciClass(58, 8, 0x80, 0, &bus, &devFn), PCI_SUCCESSFUL);  // the 60th function
  EXPECT_EQ(devFn, DevFn(27, 1));
}

TEST_F(PciConfigTest, EmptySlotsAnsweringOneOrTwoAndMissingBusesAreSkipped) {
  // Only buses 0 and 3 exist; per the test's name, their empty slots answer a header read with a
  // count of 1 or 2.
  machine.AddBus(0, 1);
  machine.AddBus(3, 2);
  machine.AddFunction(0, 2, 0, 0x1F50, 0x0C00, 0x060000);
  machine.AddFunction(3, 31, 7, HOST_VENDOR, 0x5A10, 0x030000);
  Start();

  uint8_t bus = NO_OUTPUT, devFn = NO_OUTPUT;
  ASSERT_EQ(FindPciDevice(0x5A10, HOST_VENDOR, 0, &bus, &devFn), PCI_SUCCESSFUL);
  EXPECT_EQ(bus, 3);
  EXPECT_EQ(devFn, DevFn(31, 7));
  // Slots answering 1 or 2 are not taken as functions, so only the two added functions are kept.
  EXPECT_EQ(pciDeviceTable.size(), 2u);
  // The total is unchanged: two present buses read in full, and one request for each of the other
  // 254.
  EXPECT_EQ(HeaderRequests(machine), 2u * 256 + 254);
}

TEST_F(PciConfigTest, AbsentDriverLeavesTheTableEmptyForTheProcess) {
  machine.AddFunction(0, 0, 0, 0x1F50, 0x0C00, 0x060000);
  machine.present = false;
  // With the driver absent, the first lookup marks the scan done without any header request.
  Start();

  uint8_t bus = NO_OUTPUT, devFn = NO_OUTPUT;
  EXPECT_EQ(FindPciClass(0, 6, 0, 0, &bus, &devFn), PCI_DEVICE_NOT_FOUND);
  CloseDriver();
  machine.present = true;  // the driver would open now; the table stays as it was built
  EXPECT_EQ(FindPciClass(0, 6, 0, 0, &bus, &devFn), PCI_DEVICE_NOT_FOUND);
  EXPECT_EQ(bus, NO_OUTPUT);
  EXPECT_EQ(HeaderRequests(machine), 0u);
  // One scan is counted, so the later lookup after the driver came back did not scan again.
  EXPECT_EQ(pciScanDone, 1);
}

TEST_F(PciConfigTest, ConfigurationReadsAndWritesCarryTheirWidths) {
  // The memory BAR is 16 MiB at 0xD0000000; with the last argument true, bit 3 (prefetchable in
  // PCI terms) reads back as set.
  SimFunction& f = machine.AddFunction(2, 1, 2, HOST_VENDOR, 0x5A10, 0x030000)
                       .SetRevision(0x5A)
                       .SetCommand(0x0004)
                       .SetMemoryBar(0, 0xD0000000, 0x1000000, true);
  Start();
  const uint8_t devFn = DevFn(1, 2);

  uint8_t byte = 0;
  uint16_t word = 0;
  uint32_t dword = 0;
  EXPECT_EQ(ReadConfigByte(2, devFn, 0x08, &byte), 0);
  EXPECT_EQ(byte, 0x5A);
  // Byte 17 of a config request holds the access width in bytes.
  EXPECT_EQ(GetU32(&machine.journal.back().input[17]), 1u);
  EXPECT_EQ(ReadConfigWord(2, devFn, 0x00, &word), 0);
  EXPECT_EQ(word, HOST_VENDOR);
  EXPECT_EQ(GetU32(&machine.journal.back().input[17]), 2u);
  EXPECT_EQ(ReadConfigDword(2, devFn, 0x08, &dword), 0);
  // The dword at 0x08 combines revision 0x5A with class 0x030000 in the top three bytes.
  EXPECT_EQ(dword, 0x0300005Au);
  EXPECT_EQ(GetU32(&machine.journal.back().input[17]), 4u);

  // Sizing the base address register: ones written, the size mask read back.
  EXPECT_EQ(WriteConfigDword(2, devFn, 0x10, 0xFFFFFFFF), 0);
  ReadConfigDword(2, devFn, 0x10, &dword);
  // The size 0x1000000 gives mask 0xFF000000, and the fixed low bits add 0x8.
  EXPECT_EQ(dword, 0xFF000008u);
  // Writes the original base address back, so the board decodes where it did before.
  WriteConfigDword(2, devFn, 0x10, 0xD0000008);
  // Ids and class are read-only; the command register takes the bits it has.
  WriteConfigWord(2, devFn, 0x00, 0x1234);
  EXPECT_EQ(GetU32(&machine.journal.back().input[17]), 2u);
  WriteConfigByte(2, devFn, 0x0B, 0x07);
  ReadConfigDword(2, devFn, 0x00, &dword);
  // Device id 0x5A10 in the high half and vendor 0x1E3C in the low half: both writes above were
  // ignored.
  EXPECT_EQ(dword, 0x5A101E3Cu);
  WriteConfigByte(2, devFn, 0x04, 0xFF);
  // Of 0xFF, only the low three command bits are writable, so 0x07 is held.
  EXPECT_EQ(f.config[4], 0x07);
  // Puts back the command value set when the function was added.
  WriteConfigByte(2, devFn, 0x04, 0x04);

  // Nobody answers at an empty location: all ones, and writes change nothing.
  ReadConfigByte(2, DevFn(1, 3), 0x00, &byte);
  ReadConfigWord(2, DevFn(1, 3), 0x00, &word);
  // Bus 9 does not exist, while `DevFn(1, 3)` is an empty slot on a present bus.
  ReadConfigDword(9, 0, 0x00, &dword);
  EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(word, 0xFFFF);
  EXPECT_EQ(dword, 0xFFFFFFFFu);
  WriteConfigDword(2, DevFn(1, 3), 0x10, 0);
  // The write to an empty location is still sent to the driver as a config access.
  EXPECT_EQ(machine.journal.back().code, IOCTL_ACCESS_PCI_CONFIG);
}
