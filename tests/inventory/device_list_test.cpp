#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "frame/value_query.h"
#include "inventory/device_list.h"
#include "inventory_fixture.h"
#include "support/text_util.h"
#include "registry/registry_output.h"
#include "test_support.h"

using namespace inventory_testing;
using testing_support::KeyExists;
using testing_support::ReadString;
using testing_support::ReadValues;
using testing_support::Subkeys;
using testing_support::TestRoot;

namespace {
HDEVINFO RefuseToOpen(const char*, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

// The hook is cleared whatever the test's outcome.
struct RefusedDeviceSets {
  RefusedDeviceSets() { openDeviceSetHook = RefuseToOpen; }
  ~RefusedDeviceSets() { openDeviceSetHook = nullptr; }
};

class DeviceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestRoot();
    seeds.Own(base);
  }
  // Runs the PCI device list as the system collection does, with the System key open.
  int CollectPci() {
    CurrentKeyScope scope(base + "\\System");
    return CollectPciDevices(base.c_str());
  }
  std::string ListKey() const { return base + "\\EnumeratedDevices"; }
  // The entry whose HwDeviceId is this one ("" when none).
  std::string EntryOf(const std::string& deviceId) {
    for (const std::string& index : Subkeys(ListKey())) {
      if (ReadString(ListKey() + "\\" + index, "HwDeviceId") == deviceId + " (0)") return index;
    }
    return "";
  }
  Seeds seeds;
  std::string base;
};

PciDeviceSeed HostDevice(const std::string& key, const std::string& deviceId) {
  PciDeviceSeed device;
  device.deviceKey = key;
  device.hardwareIds = {"PCI\\VEN_1E3C&DEV_" + deviceId + "&SUBSYS_20001E3C&REV_A1", "PCI\\VEN_1E3C&DEV_" + deviceId};
  device.description = "Graphics board " + deviceId;
  device.service = "gfxtestsvc";
  device.location = "PCI bus 2, device 0, function 1";
  return device;
}
}  // namespace

TEST_F(DeviceListTest, HostVendorDevicesGetAKeyEachNamedByTheirIndex) {
  SeedPciDevice(seeds, HostDevice("GFXTEST_A", "7A01"));
  PciDeviceSeed other = HostDevice("GFXTEST_B", "7A02");
  other.hardwareIds = {"PCI\\VEN_1E3D&DEV_7A02&SUBSYS_00000000&REV_01"};
  SeedPciDevice(seeds, other);
  PciDeviceSeed lowerCase = HostDevice("GFXTEST_C", "7A03");
  lowerCase.hardwareIds = {"PCI\\VEN_1e3c&DEV_7A03"};  // the vendor is compared exactly
  SeedPciDevice(seeds, lowerCase);
  SeedPciDevice(seeds, HostDevice("GFXTEST_D", "7A04"));
  seeds.Text(ListKey() + "\\99", "Stale", "from an earlier run");

  EXPECT_EQ(CollectPci(), 0);
  std::vector<std::string> entries = Subkeys(ListKey());
  ASSERT_EQ(entries.size(), 2u);  // the stale entry went with the old list
  std::map<std::string, std::string> values = ReadValues(ListKey() + "\\" + EntryOf("7A01"));
  std::map<std::string, std::string> expected = {
      {"HwVendorId", "1E3C (0)"},
      {"HwDeviceId", "7A01 (0)"},
      {"HwSubsystemId", "20001E3C (0)"},
      {"Revision", "A1 (0)"},
      {"Description", "Graphics board 7A01 (0)"},
      {"ServiceName", "gfxtestsvc (0)"},
      {"Location", "PCI bus 2, device 0, function 1 (0)"},
      {"BusNumber", "2 (0)"},
      {"DeviceNumber", "0 (0)"},
      {"FunctionNumber", "1 (0)"},
      {"PhysicalDeviceObject", " (0)"},  // the setup service of this platform never has it
  };
  EXPECT_EQ(values, expected);
  // The other vendor's devices between them used up their indexes.
  unsigned first = std::stoul(EntryOf("7A01"));
  unsigned second = std::stoul(EntryOf("7A04"));
  EXPECT_EQ(second, first + 3);
}

TEST_F(DeviceListTest, LongAndOddPropertiesAreReadWholeOrNotAtAll) {
  PciDeviceSeed longId = HostDevice("GFXTEST_LONG", "7A11");
  // Longer than the first buffer: read whole after it grew, the revision at its end too.
  longId.hardwareIds = {"PCI\\VEN_1E3C&DEV_7A11&SUBSYS_12345678&X" + std::string(3000, 'x') + "&REV_B2"};
  longId.description = std::string(300, 'd');
  // Longer still: the read just before the physical device object name's grows the buffer.
  longId.location = "PCI bus 2, device 4, function 1" + std::string(5000, 'z');
  longId.service = "";
  SeedPciDevice(seeds, longId);
  PciDeviceSeed shortRevision = HostDevice("GFXTEST_SHORT", "7A12");
  shortRevision.hardwareIds = {"PCI\\VEN_1E3C&DEV_7A12&REV_"};  // no subsystem, a marker at the end
  shortRevision.location = "device 4, PCI bus 2";
  SeedPciDevice(seeds, shortRevision);

  // A failed read of the physical device object name that leaves the long identifier's
  // "buffer too small" in place must not make the buffer grow without end.
  EXPECT_EQ(CollectPci(), 0);
  std::string longKey = ListKey() + "\\" + EntryOf("7A11");
  EXPECT_EQ(ReadString(longKey, "Revision"), "B2 (0)");
  EXPECT_EQ(ReadString(longKey, "HwSubsystemId"), "12345678 (0)");
  EXPECT_EQ(ReadString(longKey, "ServiceName"), " (0)");
  EXPECT_EQ(ReadString(longKey, "BusNumber"), "2 (0)");
  EXPECT_EQ(ReadString(longKey, "DeviceNumber"), "4 (0)");
  EXPECT_EQ(ReadString(longKey, "FunctionNumber").value_or("").substr(0, 6), "1zzzzz");
  EXPECT_EQ(ReadString(longKey, "PhysicalDeviceObject"), " (0)");
  // A description longer than a stored text is cut, its number kept.
  std::string description = ReadString(longKey, "Description").value_or("");
  EXPECT_EQ(description.size(), VALUE_TEXT_SIZE - 1);
  EXPECT_EQ(description.substr(description.size() - 4), " (0)");

  std::string shortKey = ListKey() + "\\" + EntryOf("7A12");
  EXPECT_EQ(ReadString(shortKey, "HwSubsystemId"), " (0)");
  EXPECT_EQ(ReadString(shortKey, "Revision"), " (0)");
  EXPECT_EQ(ReadString(shortKey, "BusNumber"), " (0)");  // its first comma lies before the bus marker
  EXPECT_EQ(ReadString(shortKey, "DeviceNumber"), "4 (0)");
  EXPECT_EQ(ReadString(shortKey, "FunctionNumber"), " (0)");
}

TEST_F(DeviceListTest, EachDeviceKeyClosesTheOneBefore) {
  for (const char* id : {"7A21", "7A22", "7A23", "7A24"}) SeedPciDevice(seeds, HostDevice(std::string("GFXTEST_") + id, id));
  CollectPci();  // the buffers and handles of a first run
  size_t before = OpenHandleCount();
  EXPECT_EQ(CollectPci(), 0);
  EXPECT_EQ(Subkeys(ListKey()).size(), 4u);
  EXPECT_EQ(OpenHandleCount(), before);
}

TEST_F(DeviceListTest, SetThatWillNotOpen) {
  SeedPciDevice(seeds, HostDevice("GFXTEST_A", "7A31"));
  seeds.Text(ListKey() + "\\3", "HwDeviceId", "old (0)");
  RefusedDeviceSets refused;
  EXPECT_EQ(CollectPci(), 1);
  EXPECT_FALSE(KeyExists(ListKey()));
}

namespace {
// A set whose enumeration fails with an error of its own: the setup service finds no set
// in this zeroed block and says the handle is not valid.
void* unknownSet[16] = {};
HDEVINFO UnknownSet(const char*, DWORD) { return reinterpret_cast<HDEVINFO>(unknownSet); }
}  // namespace

TEST_F(DeviceListTest, EnumerationThatFailsIsNoCompletedList) {
  openDeviceSetHook = UnknownSet;
  int result = CollectPci();
  openDeviceSetHook = nullptr;
  EXPECT_EQ(result, 1);
}

TEST_F(DeviceListTest, DeviceKeyThatCannotBeCreatedEndsTheRun) {
  SeedPciDevice(seeds, HostDevice("GFXTEST_A", "7A51"));
  SeedPciDevice(seeds, HostDevice("GFXTEST_B", "7A52"));
  // Below a volatile key no lasting key can be made.
  std::string volatileBase = base + "\\Volatile";
  seeds.OwnVolatile(volatileBase);
  CurrentKeyScope scope(base + "\\System");
  EXPECT_EQ(CollectPciDevices(volatileBase.c_str()), 1);
  EXPECT_TRUE(Subkeys(volatileBase).empty());
}

TEST_F(DeviceListTest, PropertyBufferFreedAtTheEndOfEachRun) {
  PciDeviceSeed longId = HostDevice("GFXTEST_LONG", "7A61");
  longId.hardwareIds = {"PCI\\VEN_1E3C&DEV_7A61&SUBSYS_12345678&X" + std::string(3000, 'x') + "&REV_B2"};
  SeedPciDevice(seeds, longId);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(CollectPci(), 0);
    EXPECT_EQ(ReadString(ListKey() + "\\" + EntryOf("7A61"), "Revision"), "B2 (0)");
    EXPECT_EQ(PropertyBufferSize(), 0u) << "run " << run;
  }
}

TEST_F(DeviceListTest, BasePathTooLongForTheListKey) {
  std::string longBase = base + "\\" + std::string(200, 'b');
  CurrentKeyScope scope(base + "\\System");
  EXPECT_EQ(CollectPciDevices(longBase.c_str()), 1);
  EXPECT_EQ(CollectPciDevices(nullptr), 1);
  EXPECT_TRUE(Subkeys(base).size() == 1);  // the System key only
}

namespace {
constexpr const char* TEST_CLASS_GUID = "{6F1E3C00-0000-4A11-8000-00000000C1A5}";
const std::string TEST_CLASS_KEY = std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") + TEST_CLASS_GUID;
}  // namespace

TEST_F(DeviceListTest, AllDevicesWithClassTextAndDescription) {
  seeds.Own(TEST_CLASS_KEY);
  seeds.Text(TEST_CLASS_KEY, "", "Test boards of the inventory");
  seeds.Text(TEST_CLASS_KEY, "Class", "GfxInvTestClass");
  PciDeviceSeed described = HostDevice("GFXTEST_A", "7A41");
  described.classGuid = TEST_CLASS_GUID;
  SeedPciDevice(seeds, described);
  SeedPciDevice(seeds, HostDevice("GFXTEST_B", "7A42"));  // Display: the class has no description
  PciDeviceSeed tooLong = HostDevice("GFXTEST_C", "7A43");
  tooLong.description = std::string(260, 'l');
  SeedPciDevice(seeds, tooLong);
  PciDeviceSeed noDescription = HostDevice("GFXTEST_D", "7A44");
  noDescription.description = "";
  SeedPciDevice(seeds, noDescription);
  PciDeviceSeed noClass = HostDevice("GFXTEST_E", "7A45");
  noClass.classGuid = "";  // not listed by the setup service at all
  SeedPciDevice(seeds, noClass);

  std::string devices = base + "\\Devices";
  {
    CurrentKeyScope scope(devices);
    CollectAllDevices();
  }
  std::map<std::string, std::string> values = ReadValues(devices);
  ASSERT_TRUE(values.count("DeviceCount"));
  unsigned count = std::stoul(values["DeviceCount"]);
  EXPECT_EQ(values["DeviceCount"], std::to_string(count) + " (" + std::to_string(count) + ")");
  EXPECT_EQ(values.size(), count + 1);
  std::vector<std::string> lines;
  for (unsigned i = 0; i < count; ++i) lines.push_back(values["Device" + std::to_string(i)]);
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("Test boards of the inventory: Graphics board 7A41 (0)"));
  EXPECT_TRUE(has("Display: Graphics board 7A42 (0)"));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("lllll"), std::string::npos);
    EXPECT_EQ(line.find("7A44"), std::string::npos);
    EXPECT_EQ(line.find("7A45"), std::string::npos);
    EXPECT_NE(line.find(": "), std::string::npos) << line;
  }
}

TEST_F(DeviceListTest, AllDevicesSetThatWillNotOpenCountsNothing) {
  std::string devices = base + "\\Devices";
  {
    RefusedDeviceSets refused;
    CurrentKeyScope scope(devices);
    CollectAllDevices();  // the host process goes on
  }
  std::map<std::string, std::string> expected = {{"DeviceCount", "0 (0)"}};
  EXPECT_EQ(ReadValues(devices), expected);
}

TEST_F(DeviceListTest, AllDevicesOnlyFromNt5On) {
  struct Case {
    const char* version;
    bool listed;
  } cases[] = {{"win98", false}, {"nt40", false}, {"win2k", true}};
  for (const Case& c : cases) {
    std::string devices = base + "\\Devices_" + c.version;
    ProbeRun run = RunProbeAs(seeds, c.version, "devices \"" + devices + "\"");
    EXPECT_EQ(run.exitCode, 0u) << c.version;
    EXPECT_EQ(ReadString(devices, "DeviceCount").has_value(), c.listed) << c.version;
    EXPECT_EQ(ReadValues(devices).empty(), !c.listed) << c.version;
  }
}

TEST(DeviceListDescriber, CountAsNumberLinesAsStoredText) {
  struct Case {
    const char* path;
    const char* stored;
    int32_t number;
    int result;
    const char* text;
  } cases[] = {
      {"Devices\\DeviceCount", "12 (12)", 12, 0, "12"},
      {"Devices\\Device3", "Display: Wine Adapter (0)", 0, 0, "Display: Wine Adapter"},
      {"Devices\\Device10", "Ports (COM & LPT): Port (1) (0)", 0, 0, "Ports (COM & LPT): Port (1)"},
      {"Devices\\Device", "x (0)", 0, 255, "untouched"},
      {"Devices\\Other", "x (0)", 0, 255, "untouched"},
  };
  for (const Case& c : cases) {
    CopyText(valueBuffer, sizeof valueBuffer, c.stored);
    char text[64] = "untouched";
    EXPECT_EQ(DescribeDeviceListValue(c.path, c.number, text, sizeof text), c.result) << c.path;
    EXPECT_STREQ(text, c.text) << c.path;
  }
}
