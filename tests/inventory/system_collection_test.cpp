#include <gtest/gtest.h>

#include <map>
#include <string>

#include "board/board.h"
#include "frame/frame.h"
#include "hw/driver_service.h"
#include "support/test_hooks.h"
#include "support/text_util.h"
#include "text/language_module.h"
#include "inventory_fixture.h"
#include "test_support.h"

using namespace inventory_testing;

namespace {
bool ServiceRegistered() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return false;
  SC_HANDLE service = OpenServiceA(manager, DRIVER_SERVICE_NAME, SERVICE_QUERY_STATUS);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr;
}

class SystemCollectionTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    MakeTreePath(rootKeyPath, root.c_str());
  }
  std::string Read(const char* path, unsigned instance = 0) {
    char text[64] = "";
    return ReadInfoValue(instance, path, text, sizeof text) == 0 ? text : "(none)";
  }
  std::string Describe(const char* path, const char* language = "ENU") {
    char text[256] = "";
    int result = DescribeInfoValue(0, path, text, sizeof text, language);
    return std::to_string(result) + ": " + text;
  }
  Seeds seeds;
};
}  // namespace

TEST_F(SystemCollectionTest, FirstReadCollectsTheListsAndTheCompanions) {
  machine.AddFunction(0, 0x11, 0, HOST_VENDOR_ID, 0x5B05, 0x068000);
  PciDeviceSeed device;
  device.deviceKey = "GFXTEST_SYSTEM";
  device.hardwareIds = {"PCI\\VEN_1E3C&DEV_7C01&SUBSYS_00000000&REV_03"};
  device.description = "Graphics board 7C01";
  SeedPciDevice(seeds, device);

  std::string count = Read("Devices\\DeviceCount");
  ASSERT_NE(count, "(none)");
  EXPECT_GE(std::stoul(count), 1u);
  EXPECT_EQ(Describe("System\\ChipsetFunction2"), "0: Here (1)");
  EXPECT_EQ(Describe("Devices\\DeviceCount"), "0: " + count + " (" + count + ")");
  // The device list entry is read through its key below the tree.
  std::string list = root + ROOT_KEY_SUFFIX "\\EnumeratedDevices";
  std::string entry;
  for (const std::string& index : testing_support::Subkeys(list)) {
    if (testing_support::ReadString(list + "\\" + index, "HwDeviceId") == "7C01 (0)") entry = index;
  }
  ASSERT_FALSE(entry.empty());
  EXPECT_EQ(Describe(("EnumeratedDevices\\" + entry + "\\Revision").c_str()), "0: 03 (0)");
  // The PCI reads of the collection opened the driver; it is closed again.
  EXPECT_EQ(driverOpenAttempted, 0);
}

TEST_F(SystemCollectionTest, DriverItOpenedLeavesNoServiceBehind) {
  machine.present = false;  // the open goes through the service manager
  ASSERT_FALSE(ServiceRegistered());
  EXPECT_NE(Read("Devices\\DeviceCount"), "(none)");
  EXPECT_EQ(driverOpenAttempted, 0);
  EXPECT_FALSE(ServiceRegistered());
}

namespace {
// At the first category's collectors the tree's key is made again as a volatile key:
// no lasting category key can be made below it any more.
std::string treeToReplace;
int collectorCalls = 0;
void MakeTreeVolatile(TestHookPoint point) {
  if (point != HOOK_SYSTEM_COLLECTOR || collectorCalls++ != 0) return;
  testing_support::DeleteTree(treeToReplace);
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, treeToReplace.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                  &key, nullptr);
  if (key) RegCloseKey(key);
}
}  // namespace

TEST_F(SystemCollectionTest, CategoryKeyThatCannotBeMadeEndsTheRunAndTheNextReadTriesAgain) {
  treeToReplace = root + ROOT_KEY_SUFFIX;
  collectorCalls = 0;
  testHook = MakeTreeVolatile;
  EXPECT_EQ(Read("Devices\\DeviceCount"), "(none)");
  testHook = nullptr;
  // The run ended at the devices' key: no later category, and no done flag.
  EXPECT_EQ(collectorCalls, 1);
  EXPECT_FALSE(testing_support::KeyExists(treeToReplace + "\\System"));
  EXPECT_EQ(systemBasicDone, 0);
  testing_support::DeleteTree(treeToReplace);
  EXPECT_NE(Read("Devices\\DeviceCount"), "(none)");
  EXPECT_NE(Read("System\\HostBridgeDriverText1"), "(none)");
}

// Collected in German, the system categories hold none of the library's English words.
TEST_F(SystemCollectionTest, GermanInventoryHoldsNoEnglishTextOfItsOwn) {
  machine.AddFunction(0, 0x11, 0, HOST_VENDOR_ID, 0x5B04, 0x068000).SetRevision(0x18);
  machine.AddFunction(0, 0x14, 0, HOST_VENDOR_ID, 0x5B08, 0x010400);
  CopyText(languageCode, sizeof languageCode, "DEU");
  ASSERT_NE(Read("System\\DirectXRelease"), "(none)");
  std::string tree = root + ROOT_KEY_SUFFIX;
  std::map<std::string, std::string> system = testing_support::ReadValues(tree + "\\System");
  EXPECT_EQ(system["ChipsetFunction2"], "Da (1)");
  EXPECT_EQ(system["CompanionEarlyRevision"], "Alt (1)");
  EXPECT_EQ(system["StorageFunction"], "Da (1)");
  EXPECT_EQ(system["StorageMode"], "RAID-Modus (4)");
  EXPECT_EQ(system["HostBridgeDriverText1"], "Kein Treiber (0)");
  EXPECT_EQ(system["PciBridgeDriverText2"], "Kein Treiber (0)");
  EXPECT_EQ(system["CdRomDrive"], "Nein (0)");
  EXPECT_EQ(system["DotNetVersion"], "nicht installiert (0)");
  EXPECT_TRUE(system["CpuMmx"] == "Ja (1)" || system["CpuMmx"] == "Nein (0)") << system["CpuMmx"];
  const char* const english[] = {"Yes", "No ", "Found", "Here", "Old", "New", "mode", "not installed", "No driver"};
  for (const char* category : {"System", "Devices", "SoftwareKeys"}) {
    for (const auto& [name, text] : testing_support::ReadValues(tree + "\\" + category)) {
      // Texts that come from the machine (names of devices, programs, the processor).
      if (name.rfind("Device", 0) == 0 || name.rfind("InstalledProgram", 0) == 0 || name == "ProcessorName" ||
          name == "OsName" || name == "ProcessorVendor" || name == "OsServicePack") {
        continue;
      }
      for (const char* word : english) EXPECT_EQ(text.find(word), std::string::npos) << name << ": " << text;
    }
  }
  // Described in English, the stored texts stay what the collection wrote.
  EXPECT_EQ(Describe("System\\StorageMode"), "0: RAID-Modus (4)");
}
