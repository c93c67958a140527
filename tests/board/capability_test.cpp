#include <gtest/gtest.h>

#include <string>

#include "board/capability.h"
#include "board_fixture.h"
#include "productdb/product_record.h"
#include "text/language_module.h"

using namespace board_testing;
using namespace testing_support;

namespace {
constexpr uint8_t CAP_AGP = 0x02;
constexpr uint8_t CAP_PCI_EXPRESS = 0x10;
constexpr uint8_t CAP_POWER = 0x01;

// Puts a capability list into a function's configuration space: entries of
// {offset, id, next}, the first one named by the capabilities pointer.
struct CapabilityEntry {
  uint8_t offset, id, next;
};
void SetCapabilities(SimFunction& f, std::initializer_list<CapabilityEntry> entries) {
  f.Set(0x06, 0x0010, 2);  // status: capability list
  f.Set(0x34, entries.begin()->offset, 1);
  for (const CapabilityEntry& e : entries) f.Set(e.offset, e.id | e.next << 8 | 0x00300000u, 4);
}

class CapabilityTest : public BoardTest {
 protected:
  // Collects in English and returns the stored text of board n's value.
  std::optional<std::string> Value(unsigned board, const char* category, const char* name) {
    std::string key = Tree() + (board ? "\\" + std::to_string(board) : std::string()) + "\\" + category;
    return ReadString(key, name);
  }
  void Collect() { ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0); }
};
}  // namespace

TEST_F(CapabilityTest, BusTypeAndAgpRates) {
  // 0: PCI Express with an AGP entry too; 1: AGP 3.0 at 8x; 2: AGP 2.0 at 1x to 4x;
  // 3: an AGP id without a capability; 4: a plain PCI board; 5: a PCI board of the device group.
  SetCapabilities(AddBoard(0, 2, 0, 0x5A04),
                  {{0x40, CAP_POWER, 0x50}, {0x50, CAP_PCI_EXPRESS, 0x60}, {0x60, CAP_AGP, 0x00}});
  machine.FindFunction(0, DevFn(2, 0))->Set(0x64, 0x1F000207, 4);
  SetCapabilities(AddBoard(0, 3, 0, 0x5A0E), {{0x58, CAP_AGP, 0x00}});
  machine.FindFunction(0, DevFn(3, 0))->Set(0x5C, 0x1F00020A, 4);
  SetCapabilities(AddBoard(0, 4, 0, 0x5A0F), {{0x58, CAP_AGP, 0x00}});
  machine.FindFunction(0, DevFn(4, 0))->Set(0x5C, 0x1F000207, 4);
  AddBoard(0, 5, 0, 0x5A10);
  AddBoard(0, 6, 0, 0x5A04);
  AddBoard(0, 7, 0, 0x5A13);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "Attachment", "BoardBusType"), "PCI Express (16)");
  EXPECT_EQ(Value(0, "Attachment", "AgpRates"), "1x, 2x, 4x (7)");
  EXPECT_FALSE(Value(0, "Attachment", "AgpSupportedRates"));
  EXPECT_EQ(Value(1, "Attachment", "BoardBusType"), "AGP (8)");
  EXPECT_EQ(Value(1, "Attachment", "AgpRates"), "8x (8)");
  EXPECT_EQ(Value(1, "Attachment", "AgpSupportedRates"), "4x, 8x (12)");
  // An AGP 3.0 board before them says nothing about the later boards' rates.
  EXPECT_EQ(Value(2, "Attachment", "AgpRates"), "1x, 2x, 4x (7)");
  EXPECT_EQ(Value(2, "Attachment", "AgpSupportedRates"), "1x, 2x, 4x (7)");
  EXPECT_EQ(Value(3, "Attachment", "BoardBusType"), "AGP (8)");
  EXPECT_FALSE(Value(3, "Attachment", "AgpRates"));
  EXPECT_EQ(Value(3, "Attachment", "AgpSupportedRates"), "1x, 2x, 4x (7)");
  EXPECT_EQ(Value(4, "Attachment", "BoardBusType"), "PCI (7)");
  EXPECT_EQ(Value(4, "Capabilities", "DeviceGroupFlag"), "No (0)");
  EXPECT_EQ(Value(5, "Attachment", "BoardBusType"), "PCI (7)");
  EXPECT_EQ(Value(5, "Capabilities", "DeviceGroupFlag"), "Yes (1)");
  EXPECT_EQ(Value(5, "Capabilities", "DeviceGroupFlag2"), "Yes (1)");
}

TEST_F(CapabilityTest, CapabilityListsCountOnlyWithTheStatusBit) {
  // The same lists as a PCI Express and an AGP board, but the status register does not
  // announce a list: neither probe walks it.
  SimFunction& express = AddBoard(0, 2, 0, 0x5A04);
  SetCapabilities(express, {{0x50, CAP_PCI_EXPRESS, 0x60}, {0x60, CAP_AGP, 0x00}});
  express.Set(0x64, 0x1F000207, 4).Set(0x06, 0x0000, 2);
  SimFunction& agp = AddBoard(0, 3, 0, 0x5A07);
  SetCapabilities(agp, {{0x58, CAP_AGP, 0x00}});
  agp.Set(0x5C, 0x1F00020A, 4).Set(0x06, 0x0000, 2);
  Start();
  Collect();
  for (unsigned board : {0u, 1u}) {
    EXPECT_EQ(Value(board, "Attachment", "BoardBusType"), "PCI (7)") << board;
    EXPECT_FALSE(Value(board, "Attachment", "AgpRates")) << board;
    EXPECT_FALSE(Value(board, "Attachment", "AgpSupportedRates")) << board;
  }
}

TEST_F(CapabilityTest, AgpBoardWithoutThreeModeOrProductRow) {
  SetCapabilities(AddBoard(0, 2, 0, 0x5A0E), {{0x58, CAP_AGP, 0x00}});
  machine.FindFunction(0, DevFn(2, 0))->Set(0x5C, 0x00000007, 4);
  SetCapabilities(AddBoard(0, 3, 0, 0x5A0D), {{0x58, CAP_AGP, 0x00}});  // no product row
  machine.FindFunction(0, DevFn(3, 0))->Set(0x5C, 0x00000007, 4);
  AddBoard(0, 4, 0, 0x5A10);  // AGP by its id, no capability
  Start();
  Collect();
  EXPECT_EQ(Value(0, "Attachment", "AgpRates"), "1x, 2x, 4x (7)");
  EXPECT_EQ(Value(0, "Attachment", "AgpSupportedRates"), "1x, 2x, 4x (7)");
  EXPECT_TRUE(Value(0, "Attachment", "ProductDescription"));
  // No product row: no product values, and only 1x and 2x are claimed.
  EXPECT_EQ(Value(1, "Attachment", "AgpSupportedRates"), "1x, 2x (3)");
  EXPECT_FALSE(Value(1, "Attachment", "ProductDescription"));
  EXPECT_FALSE(Value(1, "Attachment", "ProductSecureText"));
  EXPECT_FALSE(Value(1, "Attachment", "ProductSecureText2"));
  EXPECT_EQ(Value(2, "Attachment", "BoardBusType"), "AGP (8)");
  EXPECT_FALSE(Value(2, "Attachment", "AgpRates"));
  EXPECT_EQ(Value(2, "Attachment", "AgpSupportedRates"), "1x, 2x, 4x (7)");
}

TEST_F(CapabilityTest, LoopingCapabilityListsEnd) {
  SetCapabilities(AddBoard(0, 2, 0, 0x5A04), {{0x40, CAP_POWER, 0x50}, {0x50, CAP_POWER, 0x40}});
  SetCapabilities(AddBoard(0, 3, 0, 0x5A04), {{0x44, CAP_POWER, 0x44}});
  Start();
  Collect();
  for (unsigned board : {0u, 1u}) {
    EXPECT_EQ(Value(board, "Attachment", "BoardBusType"), "PCI (7)") << board;
    EXPECT_FALSE(Value(board, "Attachment", "AgpRates")) << board;
  }
}

TEST_F(CapabilityTest, FamilyRoleAndProductValues) {
  // A family-6 reference boot display, a family-2 board that is not the boot display,
  // and the secondary function of a two-function family-4 board.
  AddBoard(0, 2, 0, 0x5A0E, VGA, 0x0007).SetSubsystem(0x1E3C, 0x2001);
  AddBoard(0, 3, 0, 0x5A04, VGA, 0x0002).SetSubsystem(0x174B, 0x0001);
  AddBoard(0, 4, 0, 0x5A09).SetMultiFunction().SetSubsystem(0x1234, 0x0001);
  AddBoard(0, 4, 1, 0x5A01, OTHER_DISPLAY).SetMemoryBar(1, 0x90000000, 0x10000);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "Attachment", "ApertureSize"), "64 MB (64)");
  EXPECT_EQ(Value(0, "Attachment", "SubsystemKind"), "Reference design, dual output (2)");
  EXPECT_EQ(Value(0, "Attachment", "NotBootDisplay"), "No (0)");
  EXPECT_EQ(Value(0, "Attachment", "DisplayRole"), "Boot display (0)");
  EXPECT_EQ(Value(0, "Attachment", "SubsystemVendor"), "Our own board (7740)");
  EXPECT_EQ(Value(0, "Capabilities", "FamilyGroupFlag"), "No (0)");

  EXPECT_EQ(Value(1, "Attachment", "ApertureSize"), "8 MB (8)");
  EXPECT_FALSE(Value(1, "Attachment", "SubsystemKind"));
  EXPECT_EQ(Value(1, "Attachment", "NotBootDisplay"), "Yes (1)");
  EXPECT_EQ(Value(1, "Attachment", "SubsystemVendor"), "Partner board maker I (5963)");

  EXPECT_EQ(Value(2, "Attachment", "SubsystemVendor"), "Other board maker (4660)");
  EXPECT_EQ(Value(2, "Capabilities", "FamilyGroupFlag"), "Yes (1)");
  EXPECT_EQ(Value(3, "Attachment", "NotBootDisplay"), "Yes (1)");
  EXPECT_EQ(Value(3, "Attachment", "DisplayRole"), "Additional board (not the boot display) (16)");

  // The product texts of each board's own row.
  char expected[256];
  ASSERT_TRUE(SelectProductByDevice(0x5A04));
  ASSERT_TRUE(CopyProductDescription(expected, sizeof expected));
  int32_t productId = 0;
  GetProductId(&productId);
  EXPECT_EQ(Value(1, "Attachment", "ProductDescription"), std::string(expected) + " (" + std::to_string(productId) + ")");
  EXPECT_EQ(Value(1, "Attachment", "ProductSecureText"), Value(1, "Attachment", "ProductSecureText2"));
  EXPECT_TRUE(Value(1, "Attachment", "ProductSecureText"));
}

// The family group flag stands for families 4, 5, 7 and 8, one board of each family.
TEST_F(CapabilityTest, FamilyGroupFlagByFamily) {
  struct Case {
    uint16_t deviceId;
    unsigned family;
    const char* flag;
  } cases[] = {
      {0x5A01, 1, "No (0)"},  {0x5A03, 2, "No (0)"},  {0x5A07, 3, "No (0)"},  {0x5A09, 4, "Yes (1)"},
      {0x5A0B, 5, "Yes (1)"}, {0x5A0E, 6, "No (0)"},  {0x5A10, 7, "Yes (1)"}, {0x5A12, 8, "Yes (1)"},
  };
  uint8_t device = 2;
  for (const Case& c : cases) AddBoard(0, device++, 0, c.deviceId);
  Start();
  Collect();
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(Value(i, "Capabilities", "FamilyGroupFlag"), cases[i].flag) << "family " << cases[i].family;
  }
}

TEST_F(CapabilityTest, DescriptionsInEitherLanguage) {
  AddBoard(0, 2, 0, 0x5A04, VGA, 0x0002);
  AddBoard(0, 3, 0, 0x5A0E, VGA, 0x0007);
  Start();
  Collect();
  struct Case {
    unsigned instance;
    const char* path;
    const char* code;
    int result;
    const char* text;
  } cases[] = {
      {1, "Attachment\\BoardBusType", "ENU", 0, "AGP (8)"},
      {1, "Attachment\\BoardBusType", "DEU", 0, "AGP (8)"},
      {0, "Attachment\\DisplayRole", "DEU", 0, "Zus\xE4tzliche Karte (nicht Startbildschirm) (16)"},  // the ANSI code page
      {1, "Attachment\\ApertureSize", "ENU", 0, "64 MB (64)"},
      {1, "Attachment\\IoBase", "ENU", 0, "748 (748)"},  // the legacy base 0x2EC
      {0, "Capabilities\\FamilyGroupFlag", "DEU", 0, "Nein (0)"},
      {1, "Capabilities\\CapabilityNo", "ENU", 255, "0"},   // written, but no describer
      {1, "Attachment\\SubsystemKind", "ENU", 255, "0"},
  };
  for (const Case& c : cases) {
    char text[128];
    EXPECT_EQ(DescribeInfoValue(c.instance, c.path, text, sizeof text, c.code), c.result) << c.path;
    EXPECT_STREQ(text, c.text) << c.path << " " << c.code;
  }
}

TEST_F(CapabilityTest, ProductDescriptionIsDescribedFromItsOwnRow) {
  AddBoard(0, 2, 0, 0x5A04);
  AddBoard(0, 3, 0, 0x5A0E);
  Start();
  Collect();
  // The record loaded last is board 1's; board 0's description still comes from its row.
  char stored[256], described[256];
  ASSERT_EQ(ReadInfoValue(0, "Attachment\\ProductDescription", stored, sizeof stored), 0);
  ASSERT_TRUE(SelectProductByDevice(0x5A0E));
  ASSERT_EQ(DescribeInfoValue(0, "Attachment\\ProductDescription", described, sizeof described, "ENU"), 0);
  std::string text = *Value(0, "Attachment", "ProductDescription");
  EXPECT_EQ(described, text);
  ASSERT_EQ(DescribeInfoValue(0, "Attachment\\ProductSecureText", described, sizeof described, "ENU"), 0);
  EXPECT_EQ(described, *Value(0, "Attachment", "ProductSecureText"));

  // A product id without a row: still this describer's name, described by its number.
  WriteString(root + ROOT_KEY_SUFFIX + "\\Attachment", "ProductSecureText", "sealed (9999)");
  ASSERT_EQ(DescribeInfoValue(0, "Attachment\\ProductSecureText", described, sizeof described, "ENU"), 0);
  EXPECT_STREQ(described, "9999 (9999)");
}

TEST_F(CapabilityTest, BoardWithoutAnIoBaseWritesNone) {
  // Legacy choice 3 names no base; choice 0 names 0x2EC.
  AddBoard(0, 2, 0, 0x5A04).Set(0x40, 0x03, 1);
  AddBoard(0, 3, 0, 0x5A04).Set(0x40, 0x00, 1);
  Start();
  Collect();
  EXPECT_EQ(Value(0, "Attachment", "IoBase"), std::nullopt);
  EXPECT_EQ(Value(0, "Attachment", "IoBaseFromBar"), std::nullopt);
  EXPECT_TRUE(Value(0, "Attachment", "BoardBusType"));
  EXPECT_EQ(Value(1, "Attachment", "IoBase"), "748 (748)");
  EXPECT_EQ(Value(1, "Attachment", "IoBaseFromBar"), "Fixed legacy I/O base (0)");
}
