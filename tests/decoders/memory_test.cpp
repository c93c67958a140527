#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "decoder_fixture.h"
#include "decoders/decoders.h"
#include "decoders/memory.h"
#include "test_support.h"
#include "text_ids.h"

using namespace decoder_testing;

namespace {
class MemoryTest : public DecoderTest {};

uint32_t registerValues[0x200];
uint32_t ReadTestRegister(uint16_t offset) { return offset < 0x200 ? registerValues[offset] : 0; }

// The pure decoder on a family and chip, with registers from registerValues and no BIOS.
MemoryFacts Facts(uint16_t family, uint16_t deviceId, const BiosImage& image = BiosImage{}) {
  MemoryInputs in{};
  in.family = family;
  in.deviceId = deviceId;
  in.registersMapped = true;
  in.readRegister = ReadTestRegister;
  in.image = image;
  return ComputeMemoryFacts(in);
}

MemoryFacts Entries(const std::string& text, uint8_t halfSize) {
  MemoryFacts facts;
  ParseMemoryEntries(text.data(), text.size(), halfSize, facts);
  return facts;
}
}  // namespace

TEST_F(MemoryTest, OlderFamilySizesAndTypes) {
  struct Case {
    uint16_t deviceId;
    uint32_t type, sizeCode;
    const char* memoryType;
    const char* flag;
    const char* size;
  } cases[] = {
      {0x5A04, 2, 2, "DDR SDRAM (131074)", "No (0)", "3 MB (3)"},                   // category 2
      {0x5A04, 6, 15, "DDR SDRAM on a 64-bit bus (131078)", "Yes (1)", "32 MB (32)"},
      {0x5A01, 1, 0, "EDO DRAM (1)", "No (0)", "1 MB (1)"},                          // 0x5A05: no category
      {0x5A02, 2, 8, "DDR SGRAM (65538)", "No (0)", "10 MB (10)"},                  // 0x5A06: category 1
      {0x5A12, 4, 11, "DDR2 SDRAM (262148)", "No (0)", "16 MB (16)"},               // category 4
      {0x5A10, 5, 13, "SDRAM on a 64-bit bus (327685)", "Yes (1)", "24 MB (24)"},   // family 7: category 5
      {0x5A04, 7, 3, "7 (131079)", "No (0)", "4 MB (4)"},                           // no row for code 7
  };
  uint8_t device = 2;
  for (const Case& c : cases) {
    TestBoard board = AddOlderBoard(device++, c.deviceId, nullptr);
    SetRegister(board, 0xE4, 0xFFFFFFF8u | c.type);  // only the low 3 bits count
    SetRegister(board, 0xB0, 0xFFFFFFF0u | c.sizeCode);
  }
  Start();
  Collect();
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(Value(i, "Memory\\MemoryType"), cases[i].memoryType) << i;
    EXPECT_EQ(Value(i, "Memory\\MemoryFlag"), cases[i].flag) << i;
    EXPECT_EQ(Value(i, "Memory\\MemorySize"), cases[i].size) << i;
    EXPECT_FALSE(Value(i, "Memory\\MemConfigCount")) << i;  // no BIOS text
  }
}

TEST_F(MemoryTest, EntriesOfTheBiosMemoryText) {
  // Size code 7 (8 MB): half size 4. Entry markers are looked for before the fixed one;
  // the fifth entry is not looked for.
  BiosImageBuilder bios(BiosFormat::Older);
  bios.AddInfoText(0x14, "MEM 008 C=34123-45;C=1412345;C=997a8;C:200|C:9");
  TestBoard board = AddOlderBoard(2, 0x5A04, &bios);
  SetRegister(board, 0xB0, 7);
  Start();
  Collect();
  EXPECT_EQ(Value(0, "Memory\\MemConfigCount"), "4 (4)");
  struct Entry {
    const char *head, *tail, *valueA, *valueB, *step, *match;  // null: not written
  } entries[] = {
      {"291 (291)", "69 (69)", "166 MHz (166)", "333 (333)", "1 MB (1)", "Yes (1)"},  // 0x123, 0x45
      {"291 (291)", "69 (69)", "166 MHz (166)", "333 (333)", "3 MB (3)", "Yes (1)"},
      {"7 (7)", "8 (8)", nullptr, nullptr, "0 MB (0)", "No (0)"},                      // 7, a letter, 8
      {"512 (512)", "0 (0)", nullptr, nullptr, "2 MB (2)", "Yes (1)"},                 // the fixed entry
  };
  for (unsigned n = 1; n <= 4; ++n) {
    const Entry& e = entries[n - 1];
    std::string key = "Memory\\MemConfig" + std::to_string(n) + "\\";
    auto expect = [&](const char* leaf, const char* text) {
      if (text) EXPECT_EQ(Value(0, key + leaf), text) << n << leaf;
      else EXPECT_FALSE(Value(0, key + leaf)) << n << leaf;
    };
    expect("Head", e.head);
    expect("Tail", e.tail);
    expect("ValueA", e.valueA);
    expect("ValueB", e.valueB);
    expect("Step", e.step);
    expect("Match", e.match);
  }
  EXPECT_FALSE(testing_support::KeyExists(Tree() + "\\Memory\\MemConfig5"));

  // Entry values are found through their leaf, whatever the entry's number.
  EXPECT_EQ(Describe(0, "Memory\\MemConfig2\\ValueA", "DEU"), "166 MHz (166)");
  EXPECT_EQ(Describe(0, "Memory\\MemConfig2\\Step", "ENU"), "3 MB (3)");
  EXPECT_EQ(Describe(0, "Memory\\MemConfig3\\Match", "DEU"), "Nein (0)");
  EXPECT_EQ(Describe(0, "Memory\\MemConfig1\\ValueB", "DEU"), "333 (333)");
  EXPECT_EQ(Describe(0, "Memory\\MemConfigCount", "DEU"), "4 (4)");
  EXPECT_EQ(Describe(0, "Memory\\MemorySize", "DEU"), "8 MB (8)");
  EXPECT_EQ(Describe(0, "Memory\\MemoryType", "DEU"), "SDRAM (131072)");
}

TEST_F(MemoryTest, TextWithoutMarkerGivesCountZero) {
  BiosImageBuilder bios(BiosFormat::Older);
  bios.AddInfoText(0x14, "RAM C=34123-45;");
  AddOlderBoard(2, 0x5A04, &bios);
  Start();
  Collect();
  EXPECT_EQ(Value(0, "Memory\\MemConfigCount"), "0 (0)");
  EXPECT_FALSE(testing_support::KeyExists(Tree() + "\\Memory\\MemConfig1"));
}

TEST_F(MemoryTest, FamilySixTypeFromTheBiosMemoryCode) {
  // 0x5A0F (size group B, type group G) with an older-format BIOS: the four characters
  // at offset 8 of the memory text choose the type.
  const char* codes[] = {"GD3B", "GDR4", "XXXX"};
  unsigned slot = 0;
  for (const char* code : codes) {
    BiosImageBuilder bios(BiosFormat::Older, 0x200, 2);
    bios.AddInfoText(0x14, std::string("MEM 064 ") + code + " C=14100-50;");
    TestBoard board = AddNewLayoutBoard(static_cast<uint8_t>(2 + slot), 0x5A0F, &bios, slot);
    SetRegister(board, 0xF8, 0x00700000);  // formula B: 7 * 8 + 8
    ++slot;
  }
  Start();
  Collect();
  EXPECT_EQ(Value(0, "Memory\\MemoryType"), "GDDR3 SGRAM (393217)");
  EXPECT_EQ(Value(1, "Memory\\MemoryType"), "GDDR4 SGRAM (393218)");
  EXPECT_EQ(Value(2, "Memory\\MemoryType"), "DDR2 SDRAM (393216)");  // no code of the table
  EXPECT_EQ(Value(0, "Memory\\MemorySize"), "64 MB (64)");
  // Half size 32: B ('4') does not match.
  EXPECT_EQ(Value(0, "Memory\\MemConfig1\\Match"), "No (0)");
  EXPECT_EQ(Describe(1, "Memory\\MemoryType", "DEU"), "GDDR4-SGRAM (393218)");
}

TEST_F(MemoryTest, NewerFormatTypeTextIsEachBoardsOwn) {
  // Board 0: newer format, its type text from the pieces at 0x94; board 1: an older
  // family with a register type. Describing board 1's type once board 0 was seen must
  // not answer with board 0's text.
  BiosImageBuilder newer(BiosFormat::Newer);
  newer.SetMemoryTypePieces({"C1", "064", "GDDR3-Samsung-Hynix-Qimonda", "tail"});
  TestBoard board0 = AddNewLayoutBoard(2, 0x5A0E, &newer, 0);
  SetRegister(board0, 0xF8, 0x07000000);
  TestBoard board1 = AddOlderBoard(3, 0x5A04, nullptr);
  SetRegister(board1, 0xE4, 3);
  Start();
  Collect();
  EXPECT_EQ(Value(0, "Memory\\MemoryType"), "GDDR3-Samsung-Hynix (0)");  // cut to 19 characters
  EXPECT_EQ(Value(1, "Memory\\MemoryType"), "DDR SGRAM (131075)");
  EXPECT_EQ(Describe(1, "Memory\\MemoryType", "DEU"), "DDR-SGRAM (131075)");
  EXPECT_EQ(Describe(0, "Memory\\MemoryType", "DEU"), "GDDR3-Samsung-Hynix (0)");
  EXPECT_STREQ(memoryTypeText, "GDDR3-Samsung-Hynix");

  // A short buffer gets the start of the text, and nothing past its end.
  char text[12];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(DescribeInfoValue(0, "Memory\\MemoryType", text, 8, "ENU"), 0);
  EXPECT_STREQ(text, "GDDR3-S");
  EXPECT_EQ(std::string(text + 8, 4), "####");
}

TEST_F(MemoryTest, StoredNumbersOfOtherCategoriesAreDescribed) {
  TestBoard board = AddOlderBoard(2, 0x5A04, nullptr);
  SetRegister(board, 0xE4, 1);
  Start();
  Collect();
  std::string key = Tree() + "\\Memory";
  testing_support::WriteString(key, "MemoryType", "x (393217)");  // category 6, key 1
  EXPECT_EQ(Describe(0, "Memory\\MemoryType"), "GDDR3 SGRAM (393217)");
  testing_support::WriteString(key, "MemoryType", "x (458753)");  // category 7: the number stays
  EXPECT_EQ(Describe(0, "Memory\\MemoryType"), "458753 (458753)");
  testing_support::WriteString(key, "MemoryType", "x (131081)");  // category 2, no row 9
  EXPECT_EQ(Describe(0, "Memory\\MemoryType"), "9 (131081)");
  EXPECT_EQ(Describe(0, "Memory\\MemoryFlag", "DEU"), "Nein (0)");
  EXPECT_EQ(Describe(0, "Memory\\Other"), "1");
}

TEST(MemoryUnits, FixedIdsHoldTheUnitTexts) {
  for (const char* language : {"ENU", "DEU"}) {
    std::string path = testing_support::ProgramDirectory() + "gfxtx" + language + ".dll";
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << path;
    char text[32] = "";
    EXPECT_GT(LoadStringA(module, 880, text, sizeof text), 0);
    EXPECT_STREQ(text, "MHz") << language;
    EXPECT_GT(LoadStringA(module, 881, text, sizeof text), 0);
    EXPECT_STREQ(text, "MB") << language;
    FreeLibrary(module);
  }
}

TEST(MemoryPure, FamilySixChipGroups) {
  std::memset(registerValues, 0, sizeof registerValues);
  registerValues[0x140] = 0xFFFFFFF2;  // type code 2
  registerValues[0x148] = 0x00200000;
  struct Case {
    uint16_t deviceId;
    uint32_t sizeRegister, typeBit;
    int32_t size, type;
  } cases[] = {
      {0x5A0E, 0x07000000, 0x40000000, 64, 0x60001},  // size group A, type group E
      {0x5A0E, 0x00000000, 0x00000000, 8, 0x60000},
      {0x5A0F, 0x00700000, 0, 64, 0x60000},           // group B; group G without a BIOS code
      {0x5D00, 0x00080000, 0, 1, 0x60001},            // group F only; other size: register >> 19
      {0x5B20, 0x00000000, 0, 16, 0x30002},           // the fallback size; no type group
      {0x5B60, 0x00000000, 0, 0, 0x30002},            // no group at all
      {0x5C77, 0x00000000, 0x40000000, 0, 0x60001},   // type group E by its high byte
  };
  for (const Case& c : cases) {
    registerValues[0xF8] = c.sizeRegister;
    registerValues[0x158] = c.typeBit;
    MemoryFacts f = Facts(6, c.deviceId);
    EXPECT_EQ(f.size, c.size) << std::hex << c.deviceId;
    EXPECT_EQ(f.type, c.type) << std::hex << c.deviceId;
    EXPECT_EQ(f.flag, 1);
    EXPECT_EQ(f.halfSize, static_cast<uint8_t>(c.size >> 1));
    EXPECT_EQ(f.count, -1);  // no BIOS text
  }
  // Without register access nothing is read; family 6 still halves the unknown size.
  MemoryInputs in{};
  in.family = 6;
  in.deviceId = 0x5A0E;
  in.readRegister = ReadTestRegister;
  MemoryFacts none = ComputeMemoryFacts(in);
  EXPECT_EQ(none.type, -1);
  EXPECT_EQ(none.size, -1);
  EXPECT_EQ(none.halfSize, 0xFF);
  in.family = 2;
  EXPECT_EQ(ComputeMemoryFacts(in).halfSize, 0);
}

TEST(MemoryPure, EntryTextsAtTheirLimits) {
  // Longer than 19 characters: the field keeps 19; the digits are those of the field.
  MemoryFacts f = Entries("MEM C=241234567890123456789012345;", 2);
  ASSERT_EQ(f.count, 1);
  EXPECT_STREQ(f.entries[0].text, "1234567890123456789");
  EXPECT_EQ(f.entries[0].head, 0x123);
  EXPECT_EQ(static_cast<uint32_t>(f.entries[0].tail), 0x23456789u);  // the last 8 of 16 digits
  // No end marker: the entry runs to the end of the text.
  f = Entries("MEM C=2412345", 4);
  ASSERT_EQ(f.count, 1);
  EXPECT_STREQ(f.entries[0].text, "12345");
  EXPECT_EQ(f.entries[0].match, 1);
  // The second end marker when the first never comes.
  f = Entries("MEM C=2412|345", 2);
  EXPECT_STREQ(f.entries[0].text, "12");
  // An entry marker whose A and B would lie past the text is no entry.
  for (const char* text : {"MEM C=", "MEM C=2"}) {
    f = Entries(text, 2);
    EXPECT_EQ(f.count, 0) << text;
  }
  // A fixed marker at the very end: an empty entry.
  f = Entries("MEM C:", 2);
  ASSERT_EQ(f.count, 1);
  EXPECT_STREQ(f.entries[0].text, "");
  EXPECT_EQ(f.entries[0].head, 0);
  EXPECT_EQ(f.entries[0].step, 2);
}
