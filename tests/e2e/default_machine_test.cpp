#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "inventory_fixture.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// The root the reviewed tree was written under.
const char TREE_ROOT[] = "SOFTWARE\\GfxInvTests\\EndToEnd";
}  // namespace

// The whole inventory of the built-in machine, as gfxinv.exe prints it (every key, value
// and English description), against the reviewed tree in tests/data. When behaviour
// changes on purpose, review the new output and replace the file:
//   scripts/wine build/win64/bin/gfxinv.exe collect --lang ENU --root SOFTWARE\\GfxInvTests\\EndToEnd
//     | tr -d '\r' > tests/data/default_machine_tree.txt
TEST(DefaultMachine, CollectsTheReviewedTreeAndLeavesTheMachineAsItWas) {
  std::string directory = ProgramDirectory();
  DeleteTree(TREE_ROOT);
  // English throughout, whatever the locale of the machine that runs the test.
  ProgramRun run = RunProgram("\"" + directory + "gfxinv.exe\" collect --lang ENU --root " + TREE_ROOT, directory);
  // 0: collected; 4 would mean a view left mapped or a register left changed.
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  std::string expected = ReadFileText(directory + "default_machine_tree.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(WithoutReportHeader(run.output), expected);
  DeleteTree(TREE_ROOT);
}

namespace {
// The text of a stored value without its number: "PAL (B/G, I) tuner (4101)" gives
// "PAL (B/G, I) tuner".
std::string TextOf(const std::string& stored) {
  size_t open = stored.rfind(" (");
  return open == std::string::npos ? stored : stored.substr(0, open);
}
}  // namespace

// What a newcomer reads first must not contradict itself: each board's product text agrees
// with its memory size and bus, the functions of one slot are one product, video inputs
// are numbered without gaps, and the TV add-on's tuner is the one its board names.
TEST(DefaultMachine, TellsOneStory) {
  std::string directory = ProgramDirectory();
  const std::string root = std::string(TREE_ROOT) + ".Story";
  DeleteTree(root);
  ProgramRun run = RunProgram("\"" + directory + "gfxinv.exe\" collect --lang ENU --root " + root, directory);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  const std::string tree = root + "\\Inv";
  std::map<std::string, std::string> productOfSlot;
  std::set<std::string> boardTuners;
  unsigned boards = 0;
  for (unsigned n = 0; KeyExists(tree + (n ? "\\" + std::to_string(n) : std::string()) + "\\Attachment"); ++n) {
    ++boards;
    std::string board = tree + (n ? "\\" + std::to_string(n) : std::string());
    std::map<std::string, std::string> attachment = ReadValues(board + "\\Attachment");
    std::map<std::string, std::string> pci = ReadValues(board + "\\PciDevice");
    std::string product = TextOf(attachment["ProductSecureText"]);  // "A2-PCI/32MB/early"
    SCOPED_TRACE("board " + std::to_string(n) + ", " + product);
    ASSERT_FALSE(product.empty());

    // "...-PCI/..." or "...-AGP8/...": the bus the board says it sits on.
    std::string bus = product.substr(product.find('-') + 1, product.find('/') - product.find('-') - 1);
    if (bus.rfind("AGP", 0) == 0) {
      EXPECT_EQ(TextOf(attachment["BoardBusType"]), "AGP");
    } else if (bus == "PCI") {
      EXPECT_EQ(TextOf(attachment["BoardBusType"]), "PCI");
    }
    size_t mb = product.find("MB");
    std::string memorySize = ReadValues(board + "\\Memory")["MemorySize"];
    if (mb != std::string::npos && !memorySize.empty()) {
      size_t digits = product.rfind('/', mb) + 1;
      EXPECT_EQ(TextOf(memorySize), product.substr(digits, mb - digits) + " MB");
    }

    // One product per slot: the functions of a device differ only in their head.
    std::string slot = TextOf(pci["PciBus"]) + ":" + TextOf(pci["PciDeviceNumber"]);
    std::string line = product.substr(0, product.find("/head"));
    if (productOfSlot.count(slot)) {
      EXPECT_EQ(line, productOfSlot[slot]) << "slot " << slot;
    }
    productOfSlot[slot] = line;

    std::vector<std::string> inputs = Subkeys(board + "\\VideoInput");
    std::set<std::string> numbered(inputs.begin(), inputs.end());
    for (size_t i = 1; i <= numbered.size(); ++i) EXPECT_EQ(numbered.count("Input" + std::to_string(i)), 1u) << i;

    std::string tuner = ReadValues(board + "\\Tuner")["TunerType"];
    if (!tuner.empty()) boardTuners.insert(TextOf(tuner));
  }
  EXPECT_EQ(boards, 4u);
  std::string chipTuner = ReadValues(tree + "\\Companion")["ChipTunerCode"];
  ASSERT_FALSE(chipTuner.empty());
  EXPECT_EQ(boardTuners.count(TextOf(chipTuner)), 1u) << chipTuner;
  DeleteTree(root);
}

// The whole inventory: the boards of the built-in machine with their driver inventory,
// and the system categories, against a driver installation seeded for the boot display.
TEST(Cli, InventoryShowsTheBoardsDriverAndTheSystemLists) {
  using namespace inventory_testing;
  Seeds seeds;
  std::string unique = std::to_string(GetCurrentProcessId());
  std::string service = "gfxe2edrv" + unique;
  std::string driverKey = std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") + DISPLAY_CLASS_GUID + "\\98" +
                          unique.substr(unique.size() - 2);
  PciDeviceSeed device;
  device.deviceKey = "VEN_1E3C&DEV_5A0E&SUBSYS_20001E3C&REV_A1";
  device.instance = "E2E_0";
  device.hardwareIds = {"PCI\\VEN_1E3C&DEV_5A0E&SUBSYS_20001E3C&REV_A1"};
  device.description = "Series C1 graphics processor";
  device.service = service;
  device.location = "PCI bus 1, device 0, function 0";
  device.driver = driverKey.substr(driverKey.find('{'));
  SeedPciDevice(seeds, device);
  seeds.Own("SYSTEM\\CurrentControlSet\\Services\\" + service);
  seeds.Dword("SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Enum", "Count", 1);
  seeds.Text("SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Enum", "0", "PCI\\" + device.deviceKey + "\\E2E_0");
  seeds.Own(driverKey);
  seeds.Text(driverKey, "DriverDesc", "Series C1 display driver");

  std::string directory = ProgramDirectory();
  DeleteTree(TREE_ROOT);
  ProgramRun run =
      RunProgram("\"" + directory + "gfxinv.exe\" inventory --lang ENU --root " + TREE_ROOT, directory);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  std::string tree = std::string("[") + TREE_ROOT + "\\Inv";
  for (const std::string& line : std::vector<std::string>{
           tree + "\\2\\Driver]\n",
           "  DriverText1 = Series C1 display driver\n",
           "  InstanceKey = SYSTEM\\CURRENTCONTROLSET\\ENUM\\PCI\\" + device.deviceKey + "\\E2E_0\n",
           "  VideoSetting = Full acceleration (0)\n",
           tree + "\\Devices]\n",
           "Display: Series C1 graphics processor\n",
           "  DeviceCount = ",
           tree + "\\EnumeratedDevices\\",
           "  Location = PCI bus 1, device 0, function 0\n",
           tree + "\\System]\n",
           tree + "\\SoftwareKeys]\n",
       }) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line;
  }
  DeleteTree(TREE_ROOT);
}
