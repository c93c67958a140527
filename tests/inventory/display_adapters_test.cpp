/*
 * Tests the display adapter inventory. CollectDisplayAdapters enumerates DirectDraw drivers into
 * the global adapterTable and adapterCount, then writes them under a registry path.
 * WriteDisplayAdapters writes the first adapter into the path itself and each later one into a
 * numbered subkey. Each key holds the caps words, the names of set flags under one running index,
 * the flag counts, and texts ending in " (n)". The fixture clears the test root and the global
 * table before each test and resets the hooks and the write flag afterwards. Other tests cover the
 * callback's table limit, value descriptions, the display-mode gate and a probe run without
 * DirectDraw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "inventory/display_adapters.h"
#include "inventory_fixture.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "test_support.h"

using namespace inventory_testing;
using testing_support::ReadValues;
using testing_support::Subkeys;

namespace {
// The table and count are globals that the enumeration callback appends to, so each test starts
// them empty.
class DisplayAdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::DeleteTree(root);
    std::memset(adapterTable, 0, sizeof adapterTable);
    adapterCount = 0;
    writeIntoOpenKey = 1;
  }
  void TearDown() override {
    writeIntoOpenKey = 0;
    // Clears the creation hook that one test installs, so later tests go back to the default
    // creation.
    directDrawCreateEx = nullptr;
    testing_support::DeleteTree(root);
  }
  std::string root = testing_support::TestRoot();
  std::string path = root + "\\DisplayAdapters";
};

// Fails as a machine without DirectDraw hardware would, leaving a null object. The callback then
// keeps only the device's name.
HRESULT WINAPI FailingCreate(GUID*, void** object, REFIID, IUnknown*) {
  *object = nullptr;
  return DDERR_NODIRECTDRAWHW;
}

// The DDCapsFlag / D3DDevCapsFlag values of one key, by index.
std::map<std::string, std::string> FlagValues(const std::map<std::string, std::string>& values, const std::string& prefix) {
  std::map<std::string, std::string> flags;
  for (const auto& [name, text] : values) {
    // A starts-with test. "DDCapsFlag" matches DDCapsFlag0, DDCapsFlag1 and so on, but not
    // DDCapsWord or DDFlagCount.
    if (name.rfind(prefix, 0) == 0) flags[name] = text;
  }
  return flags;
}

// One enumerated driver name, cut as a record holds it. A plain function, not a lambda:
// the callback has the system's calling convention, which the i686 build needs.
BOOL WINAPI CollectDriverName(GUID*, LPSTR, LPSTR name, LPVOID context, HMONITOR) {
  // Returns TRUE so the enumeration goes on to the next driver.
  static_cast<std::vector<std::string>*>(context)->push_back(std::string(name).substr(0, 39));
  return TRUE;
}
}  // namespace

TEST_F(DisplayAdaptersTest, RealAdaptersUnderTheDisplay) {
  ASSERT_EQ(CollectDisplayAdapters(path.c_str()), 0);
  // Wine lists the primary display driver and the display device itself.
  ASSERT_GE(adapterCount, 2u);
  // The primary driver is enumerated without a GUID.
  EXPECT_EQ(adapterTable[0].guid, nullptr);

  // The test's own DirectDraw object on the primary driver agrees with what was written.
  HMODULE ddraw = LoadLibraryA((SystemFolder() + "\\ddraw.dll").c_str());
  ASSERT_NE(ddraw, nullptr);
  auto create = reinterpret_cast<DirectDrawCreateExFunction>(GetProcAddress(ddraw, "DirectDrawCreateEx"));
  IDirectDraw7* directDraw = nullptr;
  // A null GUID selects the primary driver, the same one that adapterTable[0] and the path's own
  // values describe.
  ASSERT_EQ(create(nullptr, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr), DD_OK);
  DDCAPS caps = {};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(directDraw->GetCaps(&caps, nullptr), DD_OK);
  DDDEVICEIDENTIFIER2 identifier = {};
  directDraw->GetDeviceIdentifier(&identifier, 0);
  directDraw->Release();
  // The driver names as the test's own enumeration gives them, cut as a record holds them.
  std::vector<std::string> names;
  auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(GetProcAddress(ddraw, "DirectDrawEnumerateExA"));
  ASSERT_NE(enumerate, nullptr);
  // These flags ask for every kind of device, so the list should be as long as the collected
  // table.
  enumerate(CollectDriverName, &names, DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
  FreeLibrary(ddraw);
  ASSERT_EQ(names.size(), adapterCount);

  std::map<std::string, std::string> values = ReadValues(path);
  // Formats a word the way the collection writes it: eight hex digits, then the decimal in
  // parentheses. For example, 64 gives "0x00000040 (64)".
  auto word = [](DWORD w) {
    char text[32];
    snprintf(text, sizeof text, "0x%08lX (%lu)", static_cast<unsigned long>(w), static_cast<unsigned long>(w));
    return std::string(text);
  };
  EXPECT_EQ(values["DDCapsWord"], word(caps.dwCaps));
  EXPECT_EQ(values["DDCaps2Word"], word(caps.dwCaps2));
  EXPECT_EQ(values["DriverFile"], std::string(identifier.szDriver) + " (0)");
  EXPECT_EQ(values["AdapterDescription"], std::string(identifier.szDescription) + " (0)");
  EXPECT_EQ(values["DriverName"], names[0] + " (0)");

  // A real Direct3D device gave its caps (no device can be made without a display).
  DWORD devCaps = adapterTable[0].deviceDesc.dwDevCaps;
  EXPECT_NE(devCaps & D3DDEVCAPS_HWRASTERIZATION, 0u);
  EXPECT_EQ(values["D3DDevCapsWord"], word(devCaps));
  // Every flag value names a set bit of its word; the counts match.
  std::map<std::string, std::string> ddFlags = FlagValues(values, "DDCapsFlag");
  std::map<std::string, std::string> d3dFlags = FlagValues(values, "D3DDevCapsFlag");
  EXPECT_EQ(values["DDFlagCount"], std::to_string(ddFlags.size()) + " (" + std::to_string(ddFlags.size()) + ")");
  EXPECT_EQ(values["D3DFlagCount"], std::to_string(d3dFlags.size()) + " (" + std::to_string(d3dFlags.size()) + ")");
  EXPECT_EQ(values["D3DDevCapsFlag0"], "D3DDEVCAPS_FLOATTLVERTEX (1)");
  EXPECT_GT(d3dFlags.size(), 5u);
  for (const auto& [name, text] : d3dFlags) {
    // The bit is read from the text after the last '(', so "D3DDEVCAPS_HWRASTERIZATION (524288)"
    // yields 524288, which must be set in the device word.
    uint32_t bit = ParseNumber(text.substr(text.rfind('(') + 1).c_str());
    EXPECT_NE(devCaps & bit, 0u) << name << " " << text;
  }

  // The second adapter is the numbered subkey; a second run writes the same keys.
  std::map<std::string, std::string> second = ReadValues(path + "\\1");
  EXPECT_EQ(second["DriverName"], names[1] + " (0)");
  // The second run overwrites rather than adds. The first adapter lives in the path itself, hence
  // adapterCount - 1 subkeys.
  ASSERT_EQ(CollectDisplayAdapters(path.c_str()), 0);
  EXPECT_EQ(ReadValues(path), values);
  EXPECT_EQ(ReadValues(path + "\\1"), second);
  EXPECT_EQ(Subkeys(path).size(), adapterCount - 1);
}

TEST_F(DisplayAdaptersTest, FlagsShareOneRunningIndex) {
  AdapterRecord records[3] = {};
  // Three listed dwCaps flags and one that is not listed (0x2000); the dwCaps2 flags go on
  // from index 3.
  records[0].driverCaps.dwCaps = DDCAPS_3D | DDCAPS_BLT | 0x2000 | DDCAPS_CANBLTSYSMEM;
  // 0x4000 is unlisted and 0x20000000 is DDCAPS2_DYNAMICTEXTURES, so the dwCaps2 flags go on at
  // indexes 3 and 4, and the count of 5 spans both words.
  records[0].driverCaps.dwCaps2 = DDCAPS2_CERTIFIED | 0x4000 | 0x20000000;
  // Two of these bits are listed, giving D3DDEVCAPS flags 0 and 1. The word 0x001C0001 includes
  // the two unlisted bits.
  records[0].deviceDesc.dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | 0x40000 | D3DDEVCAPS_HWRASTERIZATION | 0x100000;
  CopyText(records[0].driverName, sizeof records[0].driverName, "display");
  // Nothing listed set.
  records[1].driverCaps.dwCaps = 0x2000;
  // Every bit: the word itself is the number -1, which is never written.
  records[2].driverCaps.dwCaps = 0xFFFFFFFF;
  records[2].driverCaps.dwCaps2 = 0xFFFFFFFF;
  records[2].deviceDesc.dwDevCaps = 0xFFFFFFFF;
  // Identifier texts that fill their fields without a terminator.
  std::memset(records[2].identifier.szDriver, 'D', sizeof records[2].identifier.szDriver);
  std::memset(records[2].identifier.szDescription, 'E', sizeof records[2].identifier.szDescription);
  std::memset(records[2].driverName, 'N', sizeof records[2].driverName);
  WriteDisplayAdapters(path.c_str(), 3, records);

  std::map<std::string, std::string> first = ReadValues(path);
  std::map<std::string, std::string> expected = {
      {"DriverName", "display (0)"},
      {"DriverFile", " (0)"},
      {"AdapterDescription", " (0)"},
      {"DDCapsWord", "0x80002041 (2147491905)"},
      {"DDCapsFlag0", "DDCAPS_3D (1)"},
      {"DDCapsFlag1", "DDCAPS_BLT (64)"},
      {"DDCapsFlag2", "DDCAPS_CANBLTSYSMEM (2147483648)"},
      {"DDCaps2Word", "0x20004001 (536887297)"},
      {"DDCapsFlag3", "DDCAPS2_CERTIFIED (1)"},
      {"DDCapsFlag4", "DDCAPS2_DYNAMICTEXTURES (536870912)"},
      {"DDFlagCount", "5 (5)"},
      {"D3DDevCapsWord", "0x001C0001 (1835009)"},
      {"D3DDevCapsFlag0", "D3DDEVCAPS_FLOATTLVERTEX (1)"},
      {"D3DDevCapsFlag1", "D3DDEVCAPS_HWRASTERIZATION (524288)"},
      {"D3DFlagCount", "2 (2)"},
  };
  EXPECT_EQ(first, expected);

  std::map<std::string, std::string> none = ReadValues(path + "\\1");
  EXPECT_EQ(none["DDCapsWord"], "0x00002000 (8192)");
  EXPECT_EQ(none["DDFlagCount"], "0 (0)");
  EXPECT_EQ(none["D3DFlagCount"], "0 (0)");
  EXPECT_EQ(FlagValues(none, "DDCapsFlag").size(), 0u);

  std::map<std::string, std::string> all = ReadValues(path + "\\2");
  // For the all-ones records no word values appear, but the flags and counts are still written.
  EXPECT_EQ(all.count("DDCapsWord"), 0u);
  EXPECT_EQ(all.count("DDCaps2Word"), 0u);
  EXPECT_EQ(all.count("D3DDevCapsWord"), 0u);
  EXPECT_EQ(all["DDFlagCount"], "58 (58)");  // 31 and 27 listed flags
  EXPECT_EQ(all["DDCapsFlag30"], "DDCAPS_CANBLTSYSMEM (2147483648)");
  EXPECT_EQ(all["DDCapsFlag31"], "DDCAPS2_CERTIFIED (1)");
  EXPECT_EQ(all["DDCapsFlag57"], "DDCAPS2_DYNAMICTEXTURES (536870912)");
  EXPECT_EQ(all["D3DFlagCount"], "19 (19)");
  EXPECT_EQ(all["D3DDevCapsFlag18"], "D3DDEVCAPS_HWRASTERIZATION (524288)");
  EXPECT_EQ(all["DriverName"], std::string(ADAPTER_NAME_SIZE, 'N') + " (0)");
  EXPECT_EQ(all["DriverFile"], std::string(VALUE_TEXT_SIZE - 5, 'D') + " (0)");
}

// The permission denial makes adapter 1's key unusable. Adapters 0 and 2 are still written, and no
// key is left open afterwards.
TEST_F(DisplayAdaptersTest, AdapterKeyThatCannotBeCreatedIsSkipped) {
  AdapterRecord records[3] = {};
  for (int i = 0; i < 3; ++i) records[i].driverCaps.dwCaps = DDCAPS_BLT;
  testing_support::WriteString(path + "\\1", "Old", "x (0)");
  testing_support::SetKeyDenied(path + "\\1", true);
  WriteDisplayAdapters(path.c_str(), 3, records);
  testing_support::SetKeyDenied(path + "\\1", false);
  EXPECT_EQ(ReadValues(path)["DDCapsFlag0"], "DDCAPS_BLT (64)");
  // Key 1 keeps only its old value, because nothing was written into it.
  EXPECT_EQ(ReadValues(path + "\\1").count("DDCapsWord"), 0u);
  EXPECT_EQ(ReadValues(path + "\\2")["DDCapsFlag0"], "DDCAPS_BLT (64)");
  EXPECT_EQ(currentKey, nullptr);
}

// The callback runs MAX_ADAPTERS + 1 times. The count stops at MAX_ADAPTERS, so the last name is
// dropped, yet every call still returns TRUE.
TEST_F(DisplayAdaptersTest, CallbackFillsAtMostTheTable) {
  directDrawCreateEx = FailingCreate;
  GUID guid = {};
  std::string longName(45, 'L');
  // A GUID is given, but creation fails, so the record keeps a null GUID and zero caps.
  EXPECT_TRUE(OnDirectDrawDevice(&guid, const_cast<char*>("description"), &longName[0], nullptr, nullptr));
  for (unsigned i = 1; i < MAX_ADAPTERS + 1; ++i) {
    std::string name = "\\\\.\\DISPLAY" + std::to_string(i);
    EXPECT_TRUE(OnDirectDrawDevice(nullptr, const_cast<char*>("description"), &name[0], nullptr, nullptr));
  }
  ASSERT_EQ(adapterCount, MAX_ADAPTERS);
  // The 45-character name is cut to ADAPTER_NAME_SIZE - 1 characters plus a terminator.
  EXPECT_EQ(std::string(adapterTable[0].driverName), longName.substr(0, ADAPTER_NAME_SIZE - 1));
  EXPECT_STREQ(adapterTable[31].driverName, "\\\\.\\DISPLAY31");
  // A device whose DirectDraw object failed keeps only its name.
  EXPECT_EQ(adapterTable[0].guid, nullptr);
  EXPECT_EQ(adapterTable[0].driverCaps.dwSize, 0u);

  // Zero words are still written as "0x00000000 (0)". Only the all-ones word is left out.
  WriteDisplayAdapters(path.c_str(), adapterCount, adapterTable);
  std::map<std::string, std::string> expected = {
      {"DriverName", longName.substr(0, ADAPTER_NAME_SIZE - 1) + " (0)"},
      {"DriverFile", " (0)"},
      {"AdapterDescription", " (0)"},
      {"DDCapsWord", "0x00000000 (0)"},
      {"DDCaps2Word", "0x00000000 (0)"},
      {"DDFlagCount", "0 (0)"},
      {"D3DDevCapsWord", "0x00000000 (0)"},
      {"D3DFlagCount", "0 (0)"},
  };
  EXPECT_EQ(ReadValues(path), expected);
  std::vector<std::string> keys = Subkeys(path);
  EXPECT_EQ(keys.size(), MAX_ADAPTERS - 1);
  EXPECT_TRUE(testing_support::KeyExists(path + "\\31"));
  EXPECT_FALSE(testing_support::KeyExists(path + "\\32"));
}

TEST_F(DisplayAdaptersTest, DescribedByTheirTextsAndCounts) {
  AdapterRecord record = {};
  CopyText(record.driverName, sizeof record.driverName, "display");
  record.driverCaps.dwCaps = DDCAPS_BLT;
  record.deviceDesc.dwDevCaps = D3DDEVCAPS_SORTEXACT;
  WriteDisplayAdapters(path.c_str(), 1, &record);
  CopyText(rootKeyPath, sizeof rootKeyPath, root.c_str());
  // DescribeInfoValue resolves the path "DisplayAdapters\\X" against rootKeyPath, which is set
  // just above. It returns 0 with the stored text.
  auto describe = [](const char* valuePath) {
    char text[128] = "";
    int result = DescribeInfoValue(0, valuePath, text, sizeof text, "ENU");
    return std::to_string(result) + ": " + text;
  };
  EXPECT_EQ(describe("DisplayAdapters\\DriverName"), "0: display (0)");
  EXPECT_EQ(describe("DisplayAdapters\\DDCapsWord"), "0: 0x00000040 (64)");
  EXPECT_EQ(describe("DisplayAdapters\\DDCapsFlag0"), "0: DDCAPS_BLT (64)");
  EXPECT_EQ(describe("DisplayAdapters\\D3DDevCapsFlag0"), "0: D3DDEVCAPS_SORTEXACT (8)");
  EXPECT_EQ(describe("DisplayAdapters\\DDFlagCount"), "0: 1 (1)");
  EXPECT_EQ(describe("DisplayAdapters\\D3DFlagCount"), "0: 1 (1)");
  // A flag prefix alone is no value of the category.
  testing_support::WriteString(path, "DDCapsFlag", "x (3)");
  // A bare "DDCapsFlag" name with no index is not one of the category's values: the result is 255
  // and the text is only the number.
  EXPECT_EQ(describe("DisplayAdapters\\DDCapsFlag"), "255: 3");
  // Clears the root again so later tests do not resolve paths against this test's tree.
  rootKeyPath[0] = '\0';
}

namespace {
// The display modes a test makes the primary display report.
DWORD reportedBits = 0;
BOOL reportedResult = FALSE;
// Display-mode hook: it reports only the bit depth and returns the query result that the current
// case chose.
BOOL ReportedMode(DEVMODEA* mode) {
  mode->dmBitsPerPel = reportedBits;
  mode->dmFields = DM_BITSPERPEL;
  return reportedResult;
}
}  // namespace

// Depths below 8 bits fail with -1 and write nothing. A failed query fails as well, even though
// the mode then reports 32 bits.
TEST_F(DisplayAdaptersTest, OnlyADisplayModeOfAtLeast256ColoursIsInventoried) {
  struct Case {
    const char* name;
    BOOL queried;
    DWORD bits;
    int result;
  } cases[] = {
      {"8 bits", TRUE, 8, 0},
      {"4 bits", TRUE, 4, -1},
      {"7 bits", TRUE, 7, -1},
      {"32 bits", TRUE, 32, 0},
      // What a failed query left in the record does not count.
      {"the query fails", FALSE, 32, -1},
  };
  displayModeHook = ReportedMode;
  for (const Case& c : cases) {
    // Each case starts with no tree, so the key's presence shows that case's result alone.
    testing_support::DeleteTree(root);
    reportedBits = c.bits;
    reportedResult = c.queried;
    EXPECT_EQ(CollectDisplayAdapters(path.c_str()), c.result) << c.name;
    EXPECT_EQ(testing_support::KeyExists(path), c.result == 0) << c.name;
  }
  // Removes the hook so other tests query the real display mode.
  displayModeHook = nullptr;
}

TEST_F(DisplayAdaptersTest, WithoutDirectDrawTheInventoryIsEmpty) {
  {
    Seeds seeds;
    // The probe told to take only a DirectDraw of its own, and given none.
    ProbeRun run = RunProbeAs(seeds, "", "adapters " + path, {"ddraw"});
    EXPECT_EQ(run.output, "-1\n");
    EXPECT_FALSE(testing_support::KeyExists(path));
  }
  // The same probe with Wine's own finds the adapters.
  Seeds seeds;
  ProbeRun run = RunProbeAs(seeds, "", "adapters " + path);
  EXPECT_EQ(run.output, "0\n");
  EXPECT_TRUE(testing_support::KeyExists(path));
}
