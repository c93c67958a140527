#include <gtest/gtest.h>

#include <string>

#include "frame/frame.h"
#include "inventory/registry_scans.h"
#include "inventory_fixture.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "test_support.h"

using namespace inventory_testing;
using testing_support::ReadString;
using testing_support::ReadValues;

namespace {
const std::string UNINSTALL = UNINSTALL_LIST_KEY;

// A program's key in the real list (removed at the end); empty texts are not written.
void SeedProgram(Seeds& seeds, const std::string& key, const std::string& displayName, const std::string& uninstall) {
  std::string path = UNINSTALL + "\\" + key;
  seeds.Own(path);
  if (!displayName.empty()) seeds.Text(path, "DisplayName", displayName);
  if (!uninstall.empty()) seeds.Text(path, "UninstallString", uninstall);
}

class InstalledSoftwareTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::DeleteTree(key); }
  void TearDown() override { testing_support::DeleteTree(key); }
  std::map<std::string, std::string> Collect(const char* listKey = UNINSTALL_LIST_KEY) {
    CurrentKeyScope scope(key);
    CollectInstalledSoftwareFrom(listKey);
    return ReadValues(key);
  }
  std::string key = testing_support::TestRoot();
  Seeds seeds;
};
}  // namespace

TEST_F(InstalledSoftwareTest, ListsProgramsWithANameAndAnUninstallCommand) {
  // The list of a fresh prefix is empty; the seeded keys sort by name.
  SeedProgram(seeds, "GfxTest1", "First program", "C:\\first\\uninstall.exe");
  SeedProgram(seeds, "GfxTest2", "Named, no uninstall command", "");
  SeedProgram(seeds, "GfxTest3", "", "C:\\third\\uninstall.exe");
  seeds.Raw(UNINSTALL + "\\GfxTest4", "DisplayName", REG_DWORD, std::string("\x01\x02\x03\x04", 4));
  seeds.Text(UNINSTALL + "\\GfxTest4", "UninstallString", "C:\\fourth.exe");
  seeds.Own(UNINSTALL + "\\GfxTest5");
  seeds.Text(UNINSTALL + "\\GfxTest5", "DisplayName", "Binary uninstall command");
  seeds.Raw(UNINSTALL + "\\GfxTest5", "UninstallString", REG_BINARY, "C:\\x.exe");
  SeedProgram(seeds, "GfxTest6", "Second program", "MsiExec.exe /X{1234}");

  std::map<std::string, std::string> expected = {
      {"InstalledProgram0", "First program (0)"},
      {"InstalledProgram1", "Second program (0)"},
      {"InstalledProgramCount", "2 (2)"},
  };
  EXPECT_EQ(Collect(), expected);
  // A second run lists them again from the start, not after the first run's.
  EXPECT_EQ(Collect(), expected);
}

TEST_F(InstalledSoftwareTest, LongTextsAreCutNotLost) {
  std::string name259(259, 'n');
  std::string name300 = "Long " + std::string(295, 'm');
  SeedProgram(seeds, "GfxTestA", name259, "C:\\a.exe");
  SeedProgram(seeds, "GfxTestB", name300, "C:\\b.exe");
  // An uninstall command longer than the buffer still tells that there is one.
  SeedProgram(seeds, "GfxTestC", "Long command", "C:\\" + std::string(400, 'c') + ".exe");
  std::map<std::string, std::string> values = Collect();
  ASSERT_EQ(values["InstalledProgramCount"], "3 (3)");
  // The stored text holds at most 199 characters, its number suffix whole.
  EXPECT_EQ(values["InstalledProgram0"], std::string(195, 'n') + " (0)");
  EXPECT_EQ(values["InstalledProgram1"], name300.substr(0, 195) + " (0)");
  EXPECT_EQ(values["InstalledProgram2"], "Long command (0)");
}

TEST_F(InstalledSoftwareTest, MissingListKeyWritesACountOfNothing) {
  std::map<std::string, std::string> expected = {{"InstalledProgramCount", "0 (0)"}};
  // The host goes on (this test is still running) and the count says what was listed.
  EXPECT_EQ(Collect("SOFTWARE\\GfxInvTests\\NoSuchUninstallList"), expected);
}

namespace {
// Bridge driver lookups against seeded device and class keys of a test root.
class BridgeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seeds.Own(enumRoot);
    seeds.Own(classRoot);
  }
  // An instance of the host bridge 8086:1237 rev 02 with subsystem 0, started or not.
  void SeedInstance(const std::string& instance, bool started, const std::string& driver) {
    std::string path = enumRoot + "\\VEN_8086&DEV_1237&SUBSYS_00000000&REV_02\\" + instance;
    seeds.Own(path);
    if (started) seeds.Own(path + "\\" DEVICE_CONTROL_SUBKEY);
    if (!driver.empty()) seeds.Text(path, "Driver", driver);
  }
  void SeedDriver(const std::string& driver, const std::string& text1, const std::string& text2) {
    std::string path = classRoot + "\\" + driver;
    seeds.Own(path);
    if (!text1.empty()) seeds.Text(path, "DriverDesc", text1);
    if (!text2.empty()) seeds.Text(path, "DriverVersion", text2);
  }
  std::pair<std::string, std::string> LookUp() {
    BridgeRecord bridge = {0x8086, 0x1237, 0, 0x02, "", ""};
    LookUpBridgeDriverIn(bridge, enumRoot.c_str(), classRoot.c_str());
    return {bridge.driverText1, bridge.driverText2};
  }
  std::string enumRoot = testing_support::TestRoot() + "\\Enum";
  std::string classRoot = testing_support::TestRoot() + "\\Class";
  Seeds seeds;
};
}  // namespace

TEST_F(BridgeDriverTest, FirstStartedInstanceSuppliesTheTexts) {
  SeedDriver("{bridge}\\0000", "Host bridge A", "1.0.0.1");
  SeedDriver("{bridge}\\0001", "Host bridge B", "2.0.0.2");
  SeedInstance("1&aa", false, "{bridge}\\0000");
  SeedInstance("2&bb", true, "{bridge}\\0001");
  SeedInstance("3&cc", true, "{bridge}\\0000");
  EXPECT_EQ(LookUp(), std::make_pair(std::string("Host bridge B"), std::string("2.0.0.2")));
}

TEST_F(BridgeDriverTest, TextsWhenSomethingIsMissing) {
  const std::pair<std::string, std::string> none(NO_DRIVER_TEXT, NO_DRIVER_TEXT);
  // No device key at all.
  EXPECT_EQ(LookUp(), none);
  // Instances that are not started.
  SeedInstance("1&aa", false, "{bridge}\\0000");
  SeedDriver("{bridge}\\0000", "Host bridge", "1.0");
  EXPECT_EQ(LookUp(), none);
  // A started instance without a Driver value.
  SeedInstance("2&bb", true, "");
  EXPECT_EQ(LookUp(), none);
  // Not even looked for where the roots are unknown (before NT 5).
  BridgeRecord bridge = {0x8086, 0x1237, 0, 0x02, "", ""};
  LookUpBridgeDriverIn(bridge, "", "");
  EXPECT_EQ(std::string(bridge.driverText1), NO_DRIVER_TEXT);
}

// The Plug and Play registry's device keys are only read from NT 5 on.
TEST(BridgeDriverLookUp, OnlyFromNt5On) {
  Seeds seeds;
  std::string device = std::string(PCI_ENUM) + "\\VEN_8086&DEV_1237&SUBSYS_00000000&REV_02";
  std::string classKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{GFXTEST-BRIDGE}";
  seeds.Own(device);
  seeds.Own(device + "\\3&11\\Control");
  seeds.Text(device + "\\3&11", "Driver", "{GFXTEST-BRIDGE}\\0000");
  seeds.Own(classKey);
  seeds.Text(classKey + "\\0000", "DriverDesc", "Test host bridge");
  seeds.Text(classKey + "\\0000", "DriverVersion", "5.1.2.3");
  struct Case {
    const char* version;
    const char* texts;
  } cases[] = {
      {"win2k", "Test host bridge|5.1.2.3\n"},
      {"", "Test host bridge|5.1.2.3\n"},
      {"nt40", NO_DRIVER_TEXT "|" NO_DRIVER_TEXT "\n"},
  };
  for (const Case& c : cases) {
    ProbeRun run = RunProbeAs(seeds, c.version, "bridge");
    EXPECT_EQ(run.exitCode, 0u) << c.version;
    EXPECT_EQ(run.output, c.texts) << c.version;
  }
}

TEST_F(BridgeDriverTest, DriverKeyTextsAreReadCutOrEmpty) {
  SeedInstance("1&aa", true, "{bridge}\\0000");
  // A text value missing from the driver key gives an empty text; a long one is cut to
  // what the read takes.
  SeedDriver("{bridge}\\0000", std::string(150, 'd'), "");
  EXPECT_EQ(LookUp(), std::make_pair(std::string(BRIDGE_DRIVER_TEXT_READ_SIZE - 1, 'd'), std::string()));
  // A driver value naming no class key leaves the no-driver texts.
  seeds.Text(enumRoot + "\\VEN_8086&DEV_1237&SUBSYS_00000000&REV_02\\1&aa", "Driver", "{bridge}\\0009");
  EXPECT_EQ(LookUp(), std::make_pair(std::string(NO_DRIVER_TEXT), std::string(NO_DRIVER_TEXT)));
}

namespace {
class SystemFactsTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    MakeTreePath(rootKeyPath, root.c_str());
  }
  std::string Describe(const char* path) {
    char text[256] = "";
    int result = DescribeInfoValue(0, path, text, sizeof text, "ENU");
    return std::to_string(result) + ": " + text;
  }
  std::map<std::string, std::string> SystemValues() { return ReadValues(root + ROOT_KEY_SUFFIX "\\System"); }
  Seeds seeds;
};

const char* const BRIDGE_VALUES[] = {"HostBridgeVendorId",    "HostBridgeDeviceId",    "HostBridgeRevision",
                                     "HostBridgeDriverText1", "HostBridgeDriverText2", "PciBridgeVendorId",
                                     "PciBridgeDeviceId",     "PciBridgeRevision",     "PciBridgeDriverText1",
                                     "PciBridgeDriverText2"};
}  // namespace

TEST_F(SystemFactsTest, BridgesFromTheDeviceTableWithTheirDrivers) {
  // The host bridge behind a graphics function of the same class family; the first
  // PCI-to-PCI bridge is the one written.
  machine.AddFunction(0, 0, 0, 0x8086, 0x1237, 0x060000).SetRevision(0x02);
  machine.AddFunction(0, 1, 0, 0x8086, 0x7191, 0x060400).SetRevision(0x03).SetSubsystem(0x1E3C, 0x0001);
  machine.AddFunction(0, 2, 0, 0x10B5, 0x8111, 0x060400);
  std::string device = std::string(PCI_ENUM) + "\\VEN_8086&DEV_1237&SUBSYS_00000000&REV_02";
  std::string classKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{GFXTEST-BRIDGE}";
  seeds.Own(device);
  seeds.Own(device + "\\3&11\\Control");
  seeds.Text(device + "\\3&11", "Driver", "{GFXTEST-BRIDGE}\\0000");
  seeds.Own(classKey);
  seeds.Text(classKey + "\\0000", "DriverDesc", "Test host bridge");
  seeds.Text(classKey + "\\0000", "DriverVersion", "5.1.2.3");

  EXPECT_EQ(Describe("System\\HostBridgeDriverText1"), "0: Test host bridge (0)");
  std::map<std::string, std::string> values = SystemValues();
  EXPECT_EQ(values["HostBridgeVendorId"], "32902 (32902)");
  EXPECT_EQ(values["HostBridgeDeviceId"], "4663 (4663)");
  EXPECT_EQ(values["HostBridgeRevision"], "2 (2)");
  EXPECT_EQ(values["HostBridgeDriverText2"], "5.1.2.3 (0)");
  EXPECT_EQ(values["PciBridgeDeviceId"], "29073 (29073)");
  EXPECT_EQ(values["PciBridgeRevision"], "3 (3)");
  // Its device key (with its subsystem) does not exist.
  EXPECT_EQ(values["PciBridgeDriverText1"], NO_DRIVER_TEXT " (0)");
  EXPECT_EQ(values["PciBridgeDriverText2"], NO_DRIVER_TEXT " (0)");
}

TEST_F(SystemFactsTest, MissingBridgesWriteOnlyTheirDriverTexts) {
  EXPECT_EQ(Describe("System\\PciBridgeDriverText1"), "0: " NO_DRIVER_TEXT " (0)");
  std::map<std::string, std::string> values = SystemValues();
  for (const char* name : BRIDGE_VALUES) {
    bool text = std::string(name).find("DriverText") != std::string::npos;
    EXPECT_EQ(values.count(name), text ? 1u : 0u) << name;
  }
  // Every other System value is described by its stored text.
  EXPECT_EQ(Describe("System\\DirectXRelease").substr(0, 5), "0: 9.");
}

TEST(SystemDescriber, StoredTextWithoutItsNumberAndNothingWithoutOne) {
  struct Case {
    const char* path;
    const char* stored;
    const char* text;
  } cases[] = {
      {"System\\OsName", "Microsoft Windows 7 Professional (0)", "Microsoft Windows 7 Professional"},
      {"System\\ProcessorName", "CPU (2 cores) @ 2 GHz (0)", "CPU (2 cores) @ 2 GHz"},
      {"System\\StorageMode", "RAID mode (4)", "RAID mode"},
      // A stored text with no number suffix leaves the output as it was.
      {"System\\OsName", "written by hand", "untouched"},
  };
  for (const Case& c : cases) {
    CopyText(valueBuffer, sizeof valueBuffer, c.stored);
    char text[64] = "untouched";
    EXPECT_EQ(DescribeSystemValue(c.path, 0, text, sizeof text), 0) << c.stored;
    EXPECT_STREQ(text, c.text) << c.stored;
  }
}

TEST_F(SystemFactsTest, InstalledProgramsAreDescribed) {
  SeedProgram(seeds, "GfxTestDescribed", "Described program", "C:\\u.exe");
  EXPECT_EQ(Describe("SoftwareKeys\\InstalledProgramCount"), "0: 1 (1)");
  EXPECT_EQ(Describe("SoftwareKeys\\InstalledProgram0"), "0: Described program (0)");
  // The prefix alone is no value name of the category.
  testing_support::WriteString(root + ROOT_KEY_SUFFIX "\\SoftwareKeys", "InstalledProgram", "x (5)");
  EXPECT_EQ(Describe("SoftwareKeys\\InstalledProgram"), "255: 5");
}
