#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "decoders/bios_identity.h"
#include "guarded_bytes.h"
#include "test_support.h"

using namespace decoder_testing;

namespace {
class BiosIdentityTest : public DecoderTest {
 protected:
  bool HasBiosKey(unsigned board) const {
    return testing_support::KeyExists(Tree() + (board ? "\\" + std::to_string(board) : std::string()) + "\\BIOS");
  }
};

uint32_t Version(const std::string& text) {
  testing_support::GuardedBytes bytes(text);
  return ParseVersionText(bytes.data(), bytes.size());
}

uint32_t NoRegister32(uint16_t) { return 0; }
uint16_t NoRegister16(uint16_t) { return 0; }

// The identity an older-format image gives a board of the family, from the image alone.
BiosIdentity IdentityOf(const BiosImageBuilder& bios, uint16_t family) {
  BiosIdentityInputs in{};
  in.image = BiosImage{bios.bytes().data(), bios.bytes().size()};
  in.newBiosFormat = false;
  in.family = family;
  in.deviceId = family == 6 ? 0x5A0E : 0x5A04;
  in.productShortCode = 0;
  in.readRegister32 = NoRegister32;
  in.readRegister16 = NoRegister16;
  BiosIdentity id;
  EXPECT_EQ(GetBiosIdentity(in, id), 1);
  return id;
}
}  // namespace

TEST(ParseVersionText, PlacesOfTheVersion) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    uint32_t version;
  } cases[] = {
      {"BIOS 7.123 x\0"s, 0x707B},
      {"BIOS 7.12 x\0"s, 0},              // two digits after the point
      {"BIOS 7.1234\0"s, 0x707B},         // the first three digits count
      {"BIOS 7.123. 8.456 \0"s, 0x81C8},  // a point after the third digit rejects the place
      {" 7.123\0"s, 0x707B},              // the terminator right after the digits
      {" 7.123"s, 0x707B},                // the bytes end right after the digits
      {" 7.12"s, 0},                      // short texts at the very end of the bytes
      {" 7\0"s, 0},
      {""s, 0},
      {"x 7.123\0 8.456\0"s, 0x707B},
      {"x\0 8.456\0"s, 0},                // nothing past the terminator is looked at
  };
  for (const Case& c : cases) EXPECT_EQ(Version(c.text), c.version) << c.text;
  EXPECT_EQ(ParseVersionText(nullptr, 10), 0u);
  // Only the first 128 places are looked at.
  EXPECT_EQ(Version(std::string(127, 'x') + " 1.234"), 0x10EAu);
  EXPECT_EQ(Version(std::string(128, 'x') + " 1.234"), 0u);
}

// Without a version text, the older families' version is the low four bits of header
// byte 2 and all of byte 3.
TEST(BiosIdentityFallbacks, VersionFromTheHeaderBytes) {
  struct Case {
    uint8_t high, low;
    int32_t version;
  } cases[] = {
      {0x13, 0x45, 0x3045},
      {0x1B, 0x45, 0xB045},  // bit 3 of the high byte is the version's
      {0xF8, 0xFF, 0x80FF},
      {0xF0, 0x00, 0x0000},
  };
  for (const Case& c : cases) {
    BiosImageBuilder bios(BiosFormat::Older, 0x180, 3);
    bios.SetInfoBytes(2, {c.high, c.low});
    EXPECT_EQ(IdentityOf(bios, 2).version, c.version) << std::hex << unsigned{c.high};
  }
}

// Family 6: the hex code's four digits follow the marker inside the ten bytes before the
// name text; digits that would run past those bytes give no code.
TEST(BiosIdentityFallbacks, HexCodeInsideItsWindow) {
  using namespace std::string_literals;
  struct Case {
    std::string window;  // padded with blanks to ten bytes
    int32_t code;
  } cases[] = {
      {" xHC=1a2F", 0x1A2F},
      {"  xHC=9b3C", 0x9B3C},  // the last digit is the window's last byte
      {"   xHC=9b3", -1},      // the fourth digit would be the name's first character
      {"HC=\0" "1234"s, -1},  // a zero byte ends the window
      {"HC 1234", -1},
  };
  for (const Case& c : cases) {
    BiosImageBuilder bios(BiosFormat::Older, 0x200, 1);
    bios.AddNameText("C1-AGP-64", c.window);
    BiosIdentity id = IdentityOf(bios, 6);
    EXPECT_EQ(id.hexCode, c.code) << c.window;
    EXPECT_STREQ(id.nameText, "C1-AGP-64") << c.window;
  }
}

TEST_F(BiosIdentityTest, OlderFamiliesVersionMarkedAndImageTexts) {
  BiosImageBuilder fromText(BiosFormat::Older, 0x180, 3);
  fromText.AddInfoText(0x12, "A2 PCI BIOS 2.104 BLD0412 (C)\r\n");
  fromText.SetText(0x50, "A2-PCI-0412 rest");
  fromText.AddMultimediaTableRev0({1, 2, 3, 4, 5, 6, 7, 8}, 0x46);
  BiosImageBuilder fromHeader(BiosFormat::Older, 0x180, 3);
  fromHeader.AddInfoText(0x12, "BIOS 2.10 BLD\r\n");  // two digits: the header bytes give it
  fromHeader.SetInfoBytes(2, {0x13, 0x45});
  fromHeader.SetInfoWord(0x38, 0x1234);  // the family-6 word: not this family's table
  AddOlderBoard(2, 0x5A04, &fromText, 0);
  AddOlderBoard(3, 0x5A04, &fromHeader, 1);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "BIOS\\BiosVersion"), "32.104 (8296)");  // 0x2068
  EXPECT_EQ(Value(0, "BIOS\\BiosMarkedText"), "BLD0412 (1042)");  // digits from the fourth: 0x412
  EXPECT_EQ(Value(0, "BIOS\\BiosImageText"), "A2-PCI-0412 (132114)");  // 0x20412
  EXPECT_EQ(Value(0, "BIOS\\HasMultimediaTable"), "Yes (1)");
  EXPECT_FALSE(Value(0, "BIOS\\BiosHexCode"));
  EXPECT_FALSE(Value(0, "BIOS\\BiosNameText"));

  EXPECT_EQ(Value(1, "BIOS\\BiosVersion"), "48.69 (12357)");  // 0x3045
  EXPECT_EQ(Value(1, "BIOS\\BiosMarkedText"), "BLD (0)");  // 3 characters: number 0
  EXPECT_EQ(Value(1, "BIOS\\HasMultimediaTable"), "No (0)");
  EXPECT_EQ(Value(1, "BIOS\\BiosImageText"), " (0)");

  // Descriptions: texts come from the stored value, numbers through their formats.
  EXPECT_EQ(Describe(0, "BIOS\\BiosVersion", "DEU"), "32.104 (8296)");
  EXPECT_EQ(Describe(0, "BIOS\\BiosMarkedText", "DEU"), "BLD0412 (1042)");
  EXPECT_EQ(Describe(0, "BIOS\\BiosImageText"), "2.4.18 (132114)");  // no newer format seen
  EXPECT_EQ(Describe(0, "BIOS\\HasMultimediaTable"), "255");
  EXPECT_EQ(Describe(0, "BIOS\\BoardFlag", "DEU"), "Nein (0)");
}

TEST_F(BiosIdentityTest, FamilySixOlderFormat) {
  BiosImageBuilder good(BiosFormat::Older, 0x200, 1);
  good.SetInfoBytes(2, {0x0A, 0x0B, 0x0C, 0x0D});
  good.AddNameText("  \r\nC1-AGP-64 more", " xHC=1a2F");
  good.AddMultimediaTableRev1(std::vector<uint8_t>(12, 1), 0x38);
  BiosImageBuilder badRevision(BiosFormat::Older, 0x200, 0x80);
  badRevision.SetInfoBytes(2, {0x0A, 0x0B, 0x0C, 0x0D});
  BiosImageBuilder noName(BiosFormat::Older, 0x200, 15);
  noName.SetText(0x50, "IMG");
  AddNewLayoutBoard(2, 0x5A0E, &good, 0);
  AddNewLayoutBoard(3, 0x5A0E, &badRevision, 1);
  AddNewLayoutBoard(4, 0x5A0E, &noName, 2);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "BIOS\\BiosVersion"), "10.11.12.13 (168496141)");
  EXPECT_EQ(Value(0, "BIOS\\BiosNameText"), "C1-AGP-64 (0)");  // leading line ends skipped
  EXPECT_EQ(Value(0, "BIOS\\BiosHexCode"), "1A2F (6703)");
  EXPECT_EQ(Value(0, "BIOS\\HasMultimediaTable"), "Yes (1)");
  EXPECT_EQ(Value(0, "BIOS\\BoardFlag"), "Yes (1)");  // the product's short code
  EXPECT_FALSE(HasBiosKey(1));                         // revision 0x80: nothing at all
  EXPECT_FALSE(Value(2, "BIOS\\BiosNameText"));        // no name table
  EXPECT_EQ(Value(2, "BIOS\\HasMultimediaTable"), "No (0)");
  EXPECT_EQ(Value(2, "BIOS\\BiosVersion"), "0.0 (0)");

  EXPECT_EQ(Describe(0, "BIOS\\BiosNameText", "DEU"), "C1-AGP-64 (0)");
  EXPECT_EQ(Describe(0, "BIOS\\BiosHexCode", "DEU"), "1A2F (6703)");
}

TEST_F(BiosIdentityTest, NewerFormatVersionNeedsItsListAndRecord) {
  BiosImageBuilder good(BiosFormat::Newer);
  good.SetNewerVersion(0x02011A05);
  good.SetText(0x80, "BLD0733");
  good.SetText(0x50, "C1-AGP-0733");
  good.AddMultimediaTableNew(std::vector<uint8_t>(12, 2));
  BiosImageBuilder noRecord(BiosFormat::Newer);  // the list's version word is 0
  BiosImageBuilder noList(BiosFormat::Newer);
  noList.SetNewerVersion(0x02011A05);
  noList.SetInfoWord(0x20, 0);  // no data table list: its words are not read from the header
  AddNewLayoutBoard(2, 0x5A0E, &good, 0);
  AddNewLayoutBoard(3, 0x5A0E, &noRecord, 1);
  AddNewLayoutBoard(4, 0x5A0E, &noList, 2);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "BIOS\\BiosVersion"), "2.1.26.5 (33626629)");
  EXPECT_EQ(Value(0, "BIOS\\BiosMarkedText"), "BLD0733 (1843)");
  EXPECT_EQ(Value(0, "BIOS\\BiosImageText"), "C1-AGP-0733 (67379)");
  EXPECT_EQ(Value(0, "BIOS\\HasMultimediaTable"), "Yes (1)");
  EXPECT_FALSE(Value(1, "BIOS\\BiosVersion"));
  EXPECT_EQ(Value(1, "BIOS\\HasMultimediaTable"), "No (0)");
  EXPECT_FALSE(Value(2, "BIOS\\BiosVersion"));
  EXPECT_EQ(Value(2, "BIOS\\HasMultimediaTable"), "No (0)");
  EXPECT_EQ(Value(2, "BIOS\\BoardFlag"), "Yes (1)");  // the rest is still written
  // A newer format was seen: the image text is described by its stored text.
  EXPECT_EQ(Describe(0, "BIOS\\BiosImageText", "DEU"), "C1-AGP-0733 (67379)");
}

TEST_F(BiosIdentityTest, BoardFlagProbes) {
  // 0x5A07 (probe group 1) and 0x5A0B (group 2) have no short code in the product table.
  struct Case {
    uint16_t deviceId;
    uint8_t revision;
    uint32_t register32;
    uint16_t register16;
    const char* flag;
  } cases[] = {
      {0x5A07, 0x80, 0, 0, "Yes (1)"},
      {0x5A07, 0x81, 0xFFFFFFFF, 0xFFFF, "No (0)"},
      {0x5A0B, 0x80, 0x08000000, 0, "Yes (1)"},
      {0x5A0B, 0x80, 0xF7FFFFFF, 0xFFFF, "No (0)"},
      {0x5A0B, 0x81, 0xFFFFFFFF, 0xFFFF, "No (0)"},
      {0x5A04, 0x00, 0, 0x2000, "Yes (1)"},  // any other chip: register 0x28 bit 13
      {0x5A04, 0x00, 0xFFFFFFFF, 0xDFFF, "No (0)"},
  };
  BiosImageBuilder bios(BiosFormat::Older);
  uint8_t device = 2;
  for (const Case& c : cases) {
    // All boards read the one ROM at slot 0: only the first adds it.
    TestBoard board = AddOlderBoard(device, c.deviceId, device == 2 ? &bios : nullptr, 0);
    board.function->SetRevision(c.revision);
    SetRegister(board, 0xE4, c.register32);
    SetRegister(board, 0x28, c.register16);
    ++device;
  }
  Start();
  Collect();
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(Value(i, "BIOS\\BoardFlag"), cases[i].flag) << i;
  }
}
