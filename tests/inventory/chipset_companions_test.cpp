/*
 * Checks the chipset companion detector against simulated PCI machines: each case builds functions
 * on a SimMachine, Detect installs it, runs DetectChipsetCompanions with a fresh System key
 * current, and compares every value written there with the expected map. Stored values read back
 * as their text followed by their number in brackets. The fixture's own machine is put back after
 * each run, and the describer is checked separately against the shared value buffer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "board/board.h"
#include "decoders/chipset_companions.h"
#include "hw/driver_service.h"
#include "hw/pci_config.h"
#include "inventory_fixture.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "test_support.h"

using namespace inventory_testing;
using testing_support::ReadValues;

namespace {
// Class word of most companion functions; storage cases use other class words, whose middle byte
// becomes the stored mode.
constexpr uint32_t BRIDGE_CLASS = 0x068000;
using Values = std::map<std::string, std::string>;

class ChipsetCompanionsTest : public testing_support::LibraryTest {
 protected:
  // The companion values of a machine built by build, as the system collection writes
  // them into its open System key.
  Values Detect(const std::function<void(SimMachine&)>& build, bool driverPresent = true) {
    // Driver, cached PCI table and scan flag are reset so that a scan from an earlier case cannot
    // answer for this machine.
    CloseDriver();
    pciDeviceTable.clear();
    pciScanDone = 0;
    SimMachine local;
    local.present = driverPresent;
    build(local);
    InstallSimulatedMachine(&local);
    std::string system = root + "\\System";
    // Deleting the System key first keeps values of an earlier case out of what ReadValues
    // returns.
    testing_support::DeleteTree(system);
    {
      // The System key is current only while the detector runs, and the scope closes it before the
      // values are read.
      CurrentKeyScope scope(system);
      DetectChipsetCompanions();
    }
    // The driver is closed, and the fixture's machine reinstalled, before returning, because the
    // local machine dies at the end of this call.
    CloseDriver();
    EXPECT_EQ(local.CheckInvariant(), "");
    InstallSimulatedMachine(&machine);
    return ReadValues(system);
  }
};
}  // namespace

// The revision is read as a word with the programming interface above the revision byte: class
// 0x068001 with revision 0x02 gives 0x0102, 258, which is above 0x18 and so counts as New, while
// 0x18 itself is Old.
TEST_F(ChipsetCompanionsTest, PresenceRevisionAndStorageMode) {
  // Ids are stored in decimal, 0x5B04 as 23300, and the storage mode is the class word's middle
  // byte: 0x010400 gives RAID (4), 0x01018A IDE (1), 0x018000 other (128); subclass 0x06 or a
  // non-storage class gives no mode.
  struct Case {
    const char* name;
    std::function<void(SimMachine&)> build;
    Values values;
  } cases[] = {
      {"second group only; no revision without 0x5B04",
       [](SimMachine& m) { m.AddFunction(0, 0x11, 0, HOST_VENDOR_ID, 0x5B05, BRIDGE_CLASS); },
       {{"ChipsetFunction2", "Here (1)"}}},
      {"early revision 0x18",
       [](SimMachine& m) { m.AddFunction(0, 0x11, 0, HOST_VENDOR_ID, 0x5B04, BRIDGE_CLASS).SetRevision(0x18); },
       {{"CompanionVendorId", "7740 (7740)"},
        {"CompanionDeviceId", "23300 (23300)"},
        {"CompanionRevision", "24 (24)"},
        {"CompanionEarlyRevision", "Old (1)"},
        {"ChipsetFunction2", "Here (1)"}}},
      {"late revision 0x19",
       [](SimMachine& m) { m.AddFunction(0, 0x11, 0, HOST_VENDOR_ID, 0x5B04, BRIDGE_CLASS).SetRevision(0x19); },
       {{"CompanionVendorId", "7740 (7740)"},
        {"CompanionDeviceId", "23300 (23300)"},
        {"CompanionRevision", "25 (25)"},
        {"CompanionEarlyRevision", "New (0)"},
        {"ChipsetFunction2", "Here (1)"}}},
      {"a programming interface makes the word exceed 0x18",
       [](SimMachine& m) { m.AddFunction(0, 0x11, 0, HOST_VENDOR_ID, 0x5B04, BRIDGE_CLASS | 0x01).SetRevision(0x02); },
       {{"CompanionVendorId", "7740 (7740)"},
        {"CompanionDeviceId", "23300 (23300)"},
        {"CompanionRevision", "258 (258)"},
        {"CompanionEarlyRevision", "New (0)"},
        {"ChipsetFunction2", "Here (1)"}}},
      {"first group counted once; the other vendor's function",
       [](SimMachine& m) {
         // Two first-group functions still give one ChipsetFunction1, and the 0x10B7 function
         // alone sets ChipsetFunction3.
         m.AddFunction(0, 0x10, 0, HOST_VENDOR_ID, 0x5B03, BRIDGE_CLASS);
         m.AddFunction(0, 0x12, 0, HOST_VENDOR_ID, 0x5B01, BRIDGE_CLASS);
         m.AddFunction(0, 0x13, 0, 0x10B7, 0x9201, 0x020000);
       },
       {{"ChipsetFunction1", "Here (1)"}, {"ChipsetFunction3", "Here (1)"}}},
      {"storage in RAID mode",
       [](SimMachine& m) { m.AddFunction(0, 0x14, 0, HOST_VENDOR_ID, 0x5B08, 0x010400); },
       {{"StorageFunction", "Here (1)"}, {"StorageMode", "RAID mode (4)"}}},
      {"storage in IDE mode",
       [](SimMachine& m) { m.AddFunction(0, 0x14, 0, HOST_VENDOR_ID, 0x5B07, 0x01018A); },
       {{"StorageFunction", "Here (1)"}, {"StorageMode", "IDE mode (1)"}}},
      {"storage of another kind",
       [](SimMachine& m) { m.AddFunction(0, 0x14, 0, HOST_VENDOR_ID, 0x5B09, 0x018000); },
       {{"StorageFunction", "Here (1)"}, {"StorageMode", "Other storage mode (128)"}}},
      {"storage function reporting another class",
       [](SimMachine& m) { m.AddFunction(0, 0x14, 0, HOST_VENDOR_ID, 0x5B08, 0x040100); },
       {{"StorageFunction", "Here (1)"}}},
      {"mass storage of an unknown subclass",
       [](SimMachine& m) { m.AddFunction(0, 0x14, 0, HOST_VENDOR_ID, 0x5B08, 0x010600); },
       {{"StorageFunction", "Here (1)"}}},
      // Each id of a group counts on its own.
      {"the first group's middle id", [](SimMachine& m) { m.AddFunction(0, 0x10, 0, HOST_VENDOR_ID, 0x5B02, BRIDGE_CLASS); },
       {{"ChipsetFunction1", "Here (1)"}}},
      {"the second group's last id", [](SimMachine& m) { m.AddFunction(0, 0x10, 0, HOST_VENDOR_ID, 0x5B06, BRIDGE_CLASS); },
       {{"ChipsetFunction2", "Here (1)"}}},
      {"the other vendor's first id", [](SimMachine& m) { m.AddFunction(0, 0x13, 0, 0x10B7, 0x9202, 0x020000); },
       {{"ChipsetFunction3", "Here (1)"}}},
      // The storage ids are tried in their order, whatever the functions' places on the bus:
      // the mode is the first id's.
      {"three storage functions",
       [](SimMachine& m) {
         // Placed in the reverse of the try order: 0x5B07 is tried first, so its IDE class decides
         // the mode although it sits last on the bus.
         m.AddFunction(0, 0x14, 0, HOST_VENDOR_ID, 0x5B09, 0x018000);
         m.AddFunction(0, 0x15, 0, HOST_VENDOR_ID, 0x5B08, 0x010400);
         m.AddFunction(0, 0x16, 0, HOST_VENDOR_ID, 0x5B07, 0x01018A);
       },
       {{"StorageFunction", "Here (1)"}, {"StorageMode", "IDE mode (1)"}}},
      {"the second and third storage ids",
       [](SimMachine& m) {
         // Without 0x5B07, 0x5B08 is tried next and its RAID class decides.
         m.AddFunction(0, 0x14, 0, HOST_VENDOR_ID, 0x5B09, 0x018000);
         m.AddFunction(0, 0x15, 0, HOST_VENDOR_ID, 0x5B08, 0x010400);
       },
       {{"StorageFunction", "Here (1)"}, {"StorageMode", "RAID mode (4)"}}},
      {"other devices only", [](SimMachine& m) { m.AddFunction(0, 0x14, 0, 0x1F50, 0x5B08, 0x010400); }, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.build), c.values) << c.name;
}

TEST_F(ChipsetCompanionsTest, NoDriverNoValues) {
  // The same function that gives values with the driver present gives none without it.
  Values values = Detect([](SimMachine& m) { m.AddFunction(0, 0x11, 0, HOST_VENDOR_ID, 0x5B04, BRIDGE_CLASS); }, false);
  EXPECT_TRUE(values.empty());
}

// For its own value name the describer copies the stored text without its bracketed number and
// returns 0; for another name it returns 255 and leaves the output as it was.
TEST(ChipsetCompanionDescriber, StoredTextsOfItsOwnNames) {
  CopyText(valueBuffer, sizeof valueBuffer, "RAID mode (4)");
  char text[32] = "untouched";
  EXPECT_EQ(DescribeChipsetCompanionValue("System\\StorageMode", 4, text, sizeof text), 0);
  EXPECT_STREQ(text, "RAID mode");
  CopyText(text, sizeof text, "untouched");
  EXPECT_EQ(DescribeChipsetCompanionValue("System\\OsCode", 4, text, sizeof text), 255);
  EXPECT_STREQ(text, "untouched");
}
