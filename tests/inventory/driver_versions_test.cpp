#include <gtest/gtest.h>

#include <map>
#include <string>

#include "board/board.h"
#include "frame/frame.h"
#include "inventory/driver_versions.h"
#include "inventory_fixture.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "test_support.h"
#include "text/language_module.h"

using namespace inventory_testing;
using testing_support::ReadValues;

namespace {
const std::string VIDEO_MAP = "HARDWARE\\DEVICEMAP\\VIDEO";
const std::string CLASS_KEY = std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") + DISPLAY_CLASS_GUID;
constexpr const char* DEVICE_KEY = "VEN_1E3C&DEV_7B0E&SUBSYS_20001E3C&REV_A1";

// The version text of a file as the version functions give it, read here on its own.
std::string VersionOf(const std::string& path) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return "0.0.0.0";
  std::string block(size, '\0');
  GetFileVersionInfoA(path.c_str(), 0, size, &block[0]);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info) return "0.0.0.0";
  return std::to_string(info->dwFileVersionMS >> 16) + "." + std::to_string(info->dwFileVersionMS & 0xFFFF) + "." +
         std::to_string(info->dwFileVersionLS >> 16) + "." + std::to_string(info->dwFileVersionLS & 0xFFFF);
}

std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH];
  DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  return length ? std::string(buffer, length) : path;
}

class DriverVersionsTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    machine.AddFunction(1, 0, 0, HOST_VENDOR_ID, 0x7B0E, 0x030000).SetSubsystem(HOST_VENDOR_ID, 0x2000).SetRevision(0xA1);
    boardContext = BoardContext{};
    boardContext.bus = 1;
    boardContext.devFn = 0;
    boardContext.pciDeviceId = 0x7B0E;
    boardContext.revisionId = 0xA1;
    seeds.Own(root);
    unique = std::to_string(GetCurrentProcessId());
    service = "gfxtestdrv" + unique;
    LoadLanguageModule("ENU");
  }
  void TearDown() override {
    boardContext = BoardContext{};
    LibraryTest::TearDown();
  }
  // The board's driver values, collected as the board collection does.
  std::map<std::string, std::string> Collect() {
    {
      CurrentKeyScope scope(root);
      writeIntoOpenKey = 0;
      CollectDriverVersions();
    }
    return ReadValues(root + "\\Driver");
  }
  std::string Instance(const std::string& instance) const {
    return std::string(PCI_ENUM) + "\\" + DEVICE_KEY + "\\" + instance;
  }
  void SeedInstance(const std::string& instance, bool withDriver = true) {
    PciDeviceSeed device;
    device.deviceKey = DEVICE_KEY;
    device.instance = instance;
    device.hardwareIds = {std::string("PCI\\") + DEVICE_KEY};
    device.description = "Graphics board";
    device.service = service;
    if (withDriver) device.driver = std::string(DISPLAY_CLASS_GUID) + "\\99" + unique.substr(unique.size() - 2);
    SeedPciDevice(seeds, device);
  }
  void ListInService(const std::vector<std::string>& instances, DWORD count) {
    std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + service;
    seeds.Own(key);
    for (size_t i = 0; i < instances.size(); ++i) {
      seeds.Text(key + "\\Enum", std::to_string(i), std::string("PCI\\") + DEVICE_KEY + "\\" + instances[i]);
    }
    seeds.Dword(key + "\\Enum", "Count", count);
  }
  // The instance's video device, listed in the video device map, with its setting.
  void SeedVideoDevice(const std::string& instance, const std::string& guid, DWORD setting) {
    seeds.Text(Instance(instance) + "\\Device Parameters", "VideoID", guid);
    std::string video = "SYSTEM\\CurrentControlSet\\Control\\Video\\" + guid;
    seeds.OwnVolatile(video);
    seeds.OwnVolatile(video + "\\0000");
    seeds.Dword(video + "\\0000", "Acceleration.Level", setting);
    unsigned n = 0;
    while (testing_support::ReadString(VIDEO_MAP, "\\Device\\Video" + std::to_string(n))) ++n;
    std::string name = "\\Device\\Video" + std::to_string(n);
    seeds.OwnValue(VIDEO_MAP, name);
    seeds.Text(VIDEO_MAP, name, "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\" + guid + "\\0000");
  }
  std::string DriverKey() const { return CLASS_KEY + "\\99" + unique.substr(unique.size() - 2); }
  void SeedDriverKey(const std::string& infName, const std::string& driverFile) {
    seeds.Own(DriverKey());
    seeds.Text(DriverKey(), "DriverDesc", "Series C1 display driver");
    seeds.Text(DriverKey(), "InfPath", infName);
    seeds.Text(DriverKey(), "DriverVersion", "6.14.10.6543");
    seeds.Text(DriverKey(), "DriverDate", "3-14-2004");
    if (!driverFile.empty()) {
      seeds.Text(DriverKey() + "\\Settings", "DriverName", "gfxc1");
      seeds.Text(DriverKey() + "\\Settings", "DriverFile", driverFile);
    }
  }
  std::string SystemFileVersions(std::map<std::string, std::string>& values) {
    std::string system = SystemFolder();
    std::string real = RealSystemFolder();
    EXPECT_EQ(values["SystemFile1Version"], VersionOf(real + "\\ddraw.dll") + " (0)");
    EXPECT_EQ(values["SystemFile2Version"], VersionOf(real + "\\d3d8thk.dll") + " (0)");
    return system;
  }

  Seeds seeds;
  std::string unique;
  std::string service;
};
}  // namespace

TEST_F(DriverVersionsTest, TheDrivenInstanceWithItsDriverFilesAndSetting) {
  SeedInstance("INST_0");  // the same device, not driven by its service
  SeedInstance("INST_1");
  ListInService({"INST_1"}, 1);
  SeedVideoDevice("INST_0", "{6F1E3C00-0000-4A11-8000-0000000000B0}", 5);
  SeedVideoDevice("INST_1", "{6F1E3C00-0000-4A11-8000-0000000000B1}", 3);
  std::string driverFile = "gfxtestdrv" + unique + ".dll";
  std::string infName = "gfxtest" + unique + ".inf";
  SeedDriverKey(infName, driverFile);
  // The driver lives in the real system folder only: a 32-bit process on 64-bit Windows
  // does not see it in the folder it names, and the library reads it there all the same.
  WriteVersionedFile(seeds, RealSystemFolder() + "\\" + driverFile, 6, 14, 10, 6543);
  EXPECT_EQ(GetFileAttributesA((SystemFolder() + "\\" + driverFile).c_str()) == INVALID_FILE_ATTRIBUTES,
            SystemFolderRedirected());
  std::string inf = WindowsFolder() + "\\inf\\" + infName;
  seeds.OwnFile(inf);
  testing_support::WriteFile(inf, "[Version]\r\n");
  std::string panel = ScratchFolder(seeds) + "\\panel.exe";
  WriteVersionedFile(seeds, panel, 2, 1, 0, 7);
  seeds.Own(REGISTERED_FILE_KEY);
  seeds.Text(REGISTERED_FILE_KEY, REGISTERED_FILE_VALUE, panel);

  std::map<std::string, std::string> values = Collect();
  std::string system = SystemFileVersions(values);
  std::map<std::string, std::string> expected = {
      {"DriverFileVersion", "6.14.10.6543 (0)"},
      {"SystemFile1Version", values["SystemFile1Version"]},
      {"SystemFile2Version", values["SystemFile2Version"]},
      {"RegisteredFileVersion", "2.1.0.7 (0)"},
      {"VideoSetting", "Basic acceleration only (3)"},
      {"InstanceKey", "SYSTEM\\CURRENTCONTROLSET\\ENUM\\PCI\\" + std::string(DEVICE_KEY) + "\\INST_1 (0)"},
      {"DriverKey", DriverKey() + " (0)"},
      {"DriverSetting1", "gfxc1 (0)"},
      {"DriverText1", "Series C1 display driver (0)"},
      {"DriverFileFullPath", ShortPath(system) + "\\" + driverFile + " (0)"},
      {"InfFile", ShortPath(WindowsFolder()) + "\\inf\\" + infName + " (0)"},
      {"DriverText3", "6.14.10.6543 (0)"},
      {"DriverText4", "3-14-2004 (0)"},
  };
  EXPECT_EQ(values, expected);
}

TEST_F(DriverVersionsTest, FoundByDeviceIdAloneWithoutTheSettingOfASkippedInstance) {
  boardContext.revisionId = 0x1B2;  // REV_B2: no key has the exact identifier
  SeedInstance("INST_0");
  SeedInstance("INST_1");
  ListInService({"INST_1"}, 1);
  // The skipped instance has a setting; the driven one names no video device.
  SeedVideoDevice("INST_0", "{6F1E3C00-0000-4A11-8000-0000000000B2}", 5);
  SeedDriverKey("gfxmissing" + unique + ".inf", "");

  std::map<std::string, std::string> values = Collect();
  SystemFileVersions(values);
  EXPECT_EQ(values["InstanceKey"], "SYSTEM\\CURRENTCONTROLSET\\ENUM\\PCI\\" + std::string(DEVICE_KEY) + "\\INST_1 (0)");
  EXPECT_EQ(values["VideoSetting"], "Full acceleration (0)");
  EXPECT_EQ(values["DriverFileVersion"], "0.0.0.0 (0)");
  EXPECT_EQ(values["RegisteredFileVersion"], "0.0.0.0 (0)");
  EXPECT_EQ(values["DriverText1"], "Series C1 display driver (0)");
  // No information file of that name, no settings subkey: not written.
  for (const char* absent : {"InfFile", "DriverSetting1", "DriverFileFullPath"}) EXPECT_EQ(values.count(absent), 0u) << absent;
}

// A board whose video BIOS changed the device id it answers with is looked up by the id
// it had before, the id its driver was installed for.
TEST_F(DriverVersionsTest, FoundByTheDeviceIdBeforeTheBiosChangedIt) {
  boardContext.pciDeviceId = 0x7B0F;
  boardContext.deviceIdBeforeBios = 0x7B0E;
  boardContext.deviceIdFromBios = 1;
  SeedInstance("INST_1");
  ListInService({"INST_1"}, 1);
  std::map<std::string, std::string> values = Collect();
  EXPECT_EQ(values["InstanceKey"], "SYSTEM\\CURRENTCONTROLSET\\ENUM\\PCI\\" + std::string(DEVICE_KEY) + "\\INST_1 (0)");
  // Without the flag, the id the bus reports counts, and the seeded device is not it.
  boardContext.deviceIdFromBios = 0;
  testing_support::DeleteTree(root + "\\Driver");
  values = Collect();
  EXPECT_EQ(values.count("InstanceKey"), 0u);
}

TEST_F(DriverVersionsTest, ServiceListsThatNameNoInstance) {
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    DWORD count;
    std::string instance;
  } cases[] = {
      // A count far beyond the list reads no further than a bound, in no time.
      {"count beyond the list", {"OTHER"}, 0xFFFFFFFF, "INST_1"},
      // The instance is listed, but beyond the count.
      {"listed after the count", {"OTHER", "INST_1"}, 1, "INST_1"},
      // An entry that is only the start of the instance's name is another instance.
      {"prefix of the name", {"INST_1"}, 1, "INST_10"},
      {"empty entry", {""}, 1, "INST_1"},
      {"count zero", {"INST_1"}, 0, "INST_1"},
  };
  for (const Case& c : cases) {
    Seeds caseSeeds;
    seeds.Own(std::string(PCI_ENUM) + "\\" + DEVICE_KEY);
    SeedInstance(c.instance);
    ListInService(c.listed, c.count);
    std::map<std::string, std::string> values = Collect();
    EXPECT_EQ(values.count("InstanceKey"), 0u) << c.name;
    EXPECT_EQ(values.count("DriverKey"), 0u) << c.name;
    EXPECT_EQ(values.count("SystemFile1Version"), 1u) << c.name;
    testing_support::DeleteTree(std::string(PCI_ENUM) + "\\" + DEVICE_KEY);
    testing_support::DeleteTree("SYSTEM\\CurrentControlSet\\Services\\" + service);
    testing_support::DeleteTree(root + "\\Driver");
  }
}

// An entry that cannot be read is a gap in the list: the instance listed after it is found.
TEST_F(DriverVersionsTest, ServiceListWithAGap) {
  SeedInstance("INST_1");
  ListInService({"OTHER", "", "INST_1"}, 3);
  std::string list = "SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Enum";
  seeds.Dword(list, "1", 7);  // a number where a text belongs
  std::map<std::string, std::string> values = Collect();
  EXPECT_EQ(values["InstanceKey"], "SYSTEM\\CURRENTCONTROLSET\\ENUM\\PCI\\" + std::string(DEVICE_KEY) + "\\INST_1 (0)");
}

TEST_F(DriverVersionsTest, InstanceWithoutDriverAndValuesOfTheWrongKind) {
  SeedInstance("INST_1", false);
  ListInService({"INST_1"}, 1);
  std::map<std::string, std::string> values = Collect();
  EXPECT_EQ(values.count("InstanceKey"), 1u);
  EXPECT_EQ(values.count("DriverKey"), 0u);

  seeds.Text(Instance("INST_1"), "Driver", std::string(DISPLAY_CLASS_GUID) + "\\99" + unique.substr(unique.size() - 2));
  seeds.Own(DriverKey());
  seeds.Dword(DriverKey(), "DriverDesc", 7);                       // a number where a text belongs
  seeds.Raw(DriverKey(), "DriverVersion", REG_SZ, std::string(259, 'v'));  // no terminator
  seeds.Raw(DriverKey(), "DriverDate", REG_BINARY, std::string(260, 'b'));
  // An information file whose full path is longer than 128 characters.
  std::string infName = "gfxtest" + unique + std::string(120, 'n') + ".inf";
  seeds.Text(DriverKey(), "InfPath", infName);
  std::string inf = WindowsFolder() + "\\inf\\" + infName;
  seeds.OwnFile(inf);
  testing_support::WriteFile(inf, "[Version]\r\n");
  values = Collect();
  EXPECT_EQ(values.count("DriverText1"), 0u);
  EXPECT_EQ(values.count("DriverText4"), 0u);
  EXPECT_EQ(values["DriverText3"], std::string(VALUE_TEXT_SIZE - 1 - 4, 'v') + " (0)");
  EXPECT_EQ(values["InfFile"], ShortPath(WindowsFolder()).substr(0, 3) + values["InfFile"].substr(3));
  EXPECT_NE(values["InfFile"].find(std::string(100, 'n')), std::string::npos);
}

// A collection reads each file once for all its boards, and the next collection reads it
// anew: a driver updated between two collections shows its new version on every board.
TEST_F(DriverVersionsTest, EachCollectionReadsTheDriverFilesAnewForAllItsBoards) {
  machine.AddFunction(2, 0, 0, HOST_VENDOR_ID, 0x7B0E, 0x030000).SetSubsystem(HOST_VENDOR_ID, 0x2000).SetRevision(0xA1);
  SeedInstance("INST_1");
  ListInService({"INST_1"}, 1);
  std::string driverFile = "gfxtestdrv" + unique + ".dll";
  SeedDriverKey("gfxtest" + unique + ".inf", driverFile);
  std::string path = RealSystemFolder() + "\\" + driverFile;
  std::string panel = ScratchFolder(seeds) + "\\panel.exe";
  seeds.Own(REGISTERED_FILE_KEY);
  seeds.Text(REGISTERED_FILE_KEY, REGISTERED_FILE_VALUE, panel);
  std::string tree = root + ROOT_KEY_SUFFIX;
  struct Round {
    const char* language;  // another language each time, so the reuse gate never answers
    uint16_t build;
  } rounds[] = {{"ENU", 6543}, {"DEU", 7000}};
  for (const Round& round : rounds) {
    WriteVersionedFile(seeds, path, 6, 14, 10, round.build);
    WriteVersionedFile(seeds, panel, 2, 1, 0, round.build);
    ASSERT_EQ(CollectBoardInfoEx(root.c_str(), round.language, COLLECT_VERSIONS), 0);
    std::string version = "6.14.10." + std::to_string(round.build) + " (0)";
    std::string registered = "2.1.0." + std::to_string(round.build) + " (0)";
    for (const std::string& board : {tree, tree + "\\1"}) {
      std::map<std::string, std::string> values = ReadValues(board + "\\Driver");
      EXPECT_EQ(values["DriverFileVersion"], version) << board;
      EXPECT_EQ(values["RegisteredFileVersion"], registered) << board;
      SystemFileVersions(values);
    }
  }
}

TEST_F(DriverVersionsTest, NoBoardStillGivesTheFileVersions) {
  boardContext.bus = NO_BOARD_BUS;
  SeedInstance("INST_1");
  ListInService({"INST_1"}, 1);
  std::map<std::string, std::string> values = Collect();
  SystemFileVersions(values);
  EXPECT_EQ(values.count("InstanceKey"), 0u);
  EXPECT_EQ(values["VideoSetting"], "Full acceleration (0)");
}

// Before NT 5 the driver is not searched, the setting not written and the second system
// file not looked at.
TEST(DriverVersionsByPlatform, Nt4WritesTheFileVersionsOnly) {
  Seeds seeds;
  std::string key = testing_support::TestRoot();
  seeds.Own(key);
  struct Case {
    const char* version;
    bool nt5;
  } cases[] = {{"nt40", false}, {"win2k", true}};
  for (const Case& c : cases) {
    std::string board = key + "\\" + c.version;
    ProbeRun run = RunProbeAs(seeds, c.version, "driver \"" + board + "\"");
    EXPECT_EQ(run.exitCode, 0u) << c.version;
    std::map<std::string, std::string> values = ReadValues(board + "\\Driver");
    EXPECT_EQ(values.count("VideoSetting"), c.nt5 ? 1u : 0u) << c.version;
    EXPECT_EQ(values["SystemFile2Version"] == "0.0.0.0 (0)", !c.nt5) << c.version;
    EXPECT_EQ(values["SystemFile1Version"], VersionOf(RealSystemFolder() + "\\ddraw.dll") + " (0)") << c.version;
    EXPECT_EQ(values.count("InstanceKey"), 0u);
  }
}

// The library attached, so that it finds its language modules beside it.
using DriverDescriber = testing_support::LibraryTest;

TEST_F(DriverDescriber, SettingInTheAskedLanguageTextsAsStored) {
  CopyText(valueBuffer, sizeof valueBuffer, "SYSTEM\\X (Y)\\Z (0)");
  struct Case {
    const char* language;
    const char* path;
    int32_t number;
    int result;
    const char* text;
  } cases[] = {
      {"ENU", "Driver\\VideoSetting", 5, 0, "No acceleration"},
      {"DEU", "Driver\\VideoSetting", 5, 0, "Keine Beschleunigung"},
      {"DEU", "Driver\\VideoSetting", 9, 0, "9"},
      {"ENU", "Driver\\InstanceKey", 0, 0, "SYSTEM\\X (Y)\\Z"},
      {"ENU", "Driver\\DriverText4", 0, 0, "SYSTEM\\X (Y)\\Z"},
      {"ENU", "Driver\\Unknown", 0, 255, "untouched"},
  };
  for (const Case& c : cases) {
    LoadLanguageModule(c.language);
    char text[64] = "untouched";
    EXPECT_EQ(DescribeDriverValue(c.path, c.number, text, sizeof text), c.result) << c.path;
    EXPECT_STREQ(text, c.text) << c.path;
  }
  UnloadLanguageModule();
}
