/*
 * Checks the tuner decoder two ways: ComputeTunerFacts and TunerOptionField run directly on table
 * bytes held in GuardedBytes, and DecodeTuner runs inside whole collections over simulated boards
 * whose older-format images carry a multimedia table of either layout. The direct cases fix the
 * type, standards, input, code, flag and group each layout yields. The collection cases compare
 * stored values and their English and German descriptions with those facts. The random cases feed
 * arbitrary bytes and require that no read leaves the table and that stored values equal what the
 * direct functions make of the same bytes. Version 1 reads the 8-byte layout and version 2 the
 * 12-byte one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "decoders/audio.h"
#include "decoders/decoders.h"
#include "decoders/tuner.h"
#include "guarded_bytes.h"
#include "registry/registry_output.h"
#include "test_support.h"

using namespace decoder_testing;
using testing_support::GuardedBytes;

namespace {
// The end of the image, so IMAGE_END - n is the first of the view's last n bytes; the guarded
// tests put tables there so a read one byte too far lands on the no-access page.
constexpr uint32_t IMAGE_END = BiosImageBuilder::IMAGE_SIZE;

// The table is copied into GuardedBytes before decoding so a read past its last byte reaches
// guarded memory instead of passing unseen.
TunerFacts Facts(uint8_t version, std::vector<uint8_t> table) {
  GuardedBytes bytes(table);
  return ComputeTunerFacts(version, bytes.data(), bytes.size());
}

// An older-format image of a family-2 board with a multimedia table of either layout.
BiosImageBuilder OlderImage(const std::vector<uint8_t>& table) {
  BiosImageBuilder bios(BiosFormat::Older, 0x180, 3);
  // Table size picks the revision: eight bytes build the revision-0 table, any other size revision
  // 1. Either way information word 0x46 points to it.
  if (table.size() == 8) bios.AddMultimediaTableRev0(table, 0x46);
  else bios.AddMultimediaTableRev1(table, 0x46);
  return bios;
}

class TunerTest : public DecoderTest {
 protected:
  // The multimedia features DecodeTuner leaves for board n, written into a scratch key.
  uint8_t FeaturesOf(unsigned board) {
    // Selects board n; this must succeed before boardContext and the key refer to that board.
    EXPECT_TRUE(Select(board));
    // Cleared first so the returned value holds only what this DecodeTuner call sets.
    boardContext.multimediaFeatures = 0;
    // A scratch key under the board tree, so DecodeTuner's writes land outside the keys the
    // assertions read; currentKey must be open before the call and is closed after it.
    std::string key = Tree() + "\\Scratch";
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &currentKey,
                              nullptr),
              ERROR_SUCCESS);
    DecodeTuner();
    RegCloseKey(currentKey);
    return boardContext.multimediaFeatures;
  }
};
}  // namespace

TEST(TunerFacts, CodesOfBothLayouts) {
  // A value of -1 marks a fact not produced; written says whether tuner values get stored, which
  // is how the collection test below reads it.
  struct Case {
    const char* what;
    uint8_t version;
    std::vector<uint8_t> table;
    int32_t type, standards, input, code, flag;
    uint8_t group;
    bool written;
  } cases[] = {
      {"layout 2, code 3, input 1", 2, {0x23, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, 0x1009, 0x080, 1, 3, 1, 2, true},
      {"layout 2 shares types: code 9", 2, {0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x1009, 0x080, 0, 9, 0, 2, true},
      {"layout 2, code 31", 2, {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 31, -1, 7, 31, 0, 0, true},
      {"layout 1, code 64 names itself", 1, {0x40, 0, 0, 0, 0, 0, 0x01, 0}, 64, -1, -1, 64, 1, 0, true},
      {"layout 1, code 16", 1, {0x10, 0, 0, 0, 0, 0, 0, 0}, 0x1020, 0x042, -1, 16, 0, 4, true},
      {"layout 1, code 30", 1, {0x1E, 0, 0, 0, 0, 0, 0, 0}, 0x101E, 0x200, -1, 30, 0, 5, true},
      {"code 0: no tuner", 1, {0x00, 0, 0, 0, 0, 0, 0, 0}, 0x1000, -1, -1, 0, 0, 0, false},
      {"code 20: nothing", 2, {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, -1, 0, 20, 0, 0, false},
      {"code 26: nothing", 1, {0x1A, 0, 0, 0, 0, 0, 0, 0}, -1, -1, -1, 26, 0, 0, false},
      {"version 0", 0, {0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, -1, -1, -1, -1, 0, false},
      {"no bytes", 2, {}, -1, -1, -1, -1, -1, 0, false},
      {"only the code byte", 2, {0x21}, 0x1001, 0x001, 1, 1, -1, 1, true},
  };
  // For layout 2 the cases expect the code in byte 0's low five bits and the input in its top
  // three. So 0x23 gives code 3 and input 1, and 0xFF gives code 31 and input 7. A one-byte table
  // still yields code, input and type but flag -1, because the flag's byte 3 is absent. Code 0
  // reports type 0x1000 yet is not written.
  for (const Case& c : cases) {
    TunerFacts f = Facts(c.version, c.table);
    EXPECT_EQ(f.type, c.type) << c.what;
    EXPECT_EQ(f.standards, c.standards) << c.what;
    EXPECT_EQ(f.input, c.input) << c.what;
    EXPECT_EQ(f.code, c.code) << c.what;
    EXPECT_EQ(f.flag, c.flag) << c.what;
    EXPECT_EQ(f.group, c.group) << c.what;
    EXPECT_EQ(f.written, c.written) << c.what;
  }
}

TEST(TunerFacts, CodesThatShareATypeShareItsStandardsAndGroup) {
  // Codes 0 to 30 are compared pairwise in layout 2. Whenever two codes give the same type, their
  // standards and group must match, so both depend on the type alone.
  for (int a = 0; a < 31; ++a) {
    for (int b = a + 1; b < 31; ++b) {
      std::vector<uint8_t> ta(12, 0), tb(12, 0);
      ta[0] = static_cast<uint8_t>(a);
      tb[0] = static_cast<uint8_t>(b);
      TunerFacts fa = Facts(2, ta), fb = Facts(2, tb);
      if (fa.type != fb.type) continue;
      EXPECT_EQ(fa.standards, fb.standards) << a << " " << b;
      EXPECT_EQ(fa.group, fb.group) << a << " " << b;
    }
  }
}

TEST(TunerFacts, OptionFieldOfBothLayouts) {
  std::vector<uint8_t> two(12, 0), one(8, 0);
  // Layout 2 keeps the option in byte 3 next to the flag: 0x04 is returned as option 0x04 with
  // flag 0, while 0x01 is option 0 with flag 1.
  two[3] = 0x04;
  EXPECT_EQ(TunerOptionField(2, two.data(), two.size()), 0x04);
  EXPECT_EQ(Facts(2, two).flag, 0);
  two[3] = 0x01;
  EXPECT_EQ(TunerOptionField(2, two.data(), two.size()), 0);
  EXPECT_EQ(Facts(2, two).flag, 1);
  one[6] = 0xCF;  // everything but the option bits
  EXPECT_EQ(TunerOptionField(1, one.data(), one.size()), 0);
  // Layout 1 reads the option from byte 6; 0x20 comes back unchanged.
  one[6] = 0x20;
  EXPECT_EQ(TunerOptionField(1, one.data(), one.size()), 0x20);
  // Versions 3 and 0 have no option field, and a three-byte layout-2 table gives -1 because its
  // byte 3 lies past the end.
  EXPECT_EQ(TunerOptionField(3, two.data(), two.size()), -1);
  EXPECT_EQ(TunerOptionField(0, two.data(), two.size()), -1);
  GuardedBytes shortTable(std::vector<uint8_t>{0x21, 0, 0});
  EXPECT_EQ(TunerOptionField(2, shortTable.data(), shortTable.size()), -1);
}

TEST_F(TunerTest, ValuesAndDescriptionsOfBothLayouts) {
  // Code 3 with input 1 (0x23), and byte 3 0x05 carrying both the flag bit 0x01 and the option bit
  // 0x04.
  BiosImageBuilder second = OlderImage({0x23, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0});
  // Layout 1, code 64, with byte 6 0x31: the flag bit 0x01 plus option bits 0x30.
  BiosImageBuilder first = OlderImage({0x40, 0, 0, 0, 0, 0, 0x31, 0});
  // Code 21 (0x15) with byte 6 zero: neither tuner values nor an option are expected.
  BiosImageBuilder noTuner = OlderImage({0x15, 0, 0, 0, 0, 0, 0x00, 0});
  AddOlderBoard(2, 0x5A04, &second, 0);
  AddOlderBoard(3, 0x5A04, &first, 1);
  AddOlderBoard(4, 0x5A04, &noTuner, 2);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "Tuner\\TunerType"), "PAL (I) tuner (4105)");
  EXPECT_EQ(Value(0, "Tuner\\TunerStandards"), "PAL (I) (128)");
  EXPECT_EQ(Value(0, "Tuner\\TunerFlag"), "Yes (1)");
  EXPECT_EQ(Value(0, "Tuner\\TunerInput"), "Cable (1)");
  EXPECT_EQ(Value(0, "Tuner\\TunerCode"), "code 3 (3)");
  EXPECT_EQ(Value(0, "TvExtras\\TunerOption"), "Tuner option fitted (1)");
  EXPECT_EQ(Describe(0, "Tuner\\TunerType", "DEU"), "PAL (I)-Tuner (4105)");
  EXPECT_EQ(Describe(0, "Tuner\\TunerStandards", "DEU"), "PAL (I) (128)");
  EXPECT_EQ(Describe(0, "Tuner\\TunerInput", "DEU"), "Kabel (1)");
  EXPECT_EQ(Describe(0, "Tuner\\TunerFlag", "DEU"), "Ja (1)");
  EXPECT_EQ(Describe(0, "TvExtras\\TunerOption", "DEU"), "Tuner-Option best\xFC" "ckt (1)");  // the ANSI code page's text
  // DescribeTunerValue does not answer TunerCode (see the describer test), so Describe gives
  // "255"; the code's label is written into the value at collection time instead.
  EXPECT_EQ(Describe(0, "Tuner\\TunerCode"), "255");

  // A code above 30 names itself: its type equals the code, and no standards or input exist.
  EXPECT_EQ(Value(1, "Tuner\\TunerType"), "64 (64)");
  EXPECT_FALSE(Value(1, "Tuner\\TunerStandards"));
  EXPECT_FALSE(Value(1, "Tuner\\TunerInput"));
  EXPECT_EQ(Value(1, "Tuner\\TunerFlag"), "Yes (1)");
  EXPECT_EQ(Value(1, "Tuner\\TunerCode"), "code 64 (64)");
  EXPECT_EQ(Value(1, "TvExtras\\TunerOption"), "Tuner option fitted (1)");

  // Code 21: no tuner values at all; no option bits: no option.
  EXPECT_FALSE(testing_support::KeyExists(Tree() + "\\2\\Tuner"));
  EXPECT_FALSE(testing_support::KeyExists(Tree() + "\\2\\TvExtras"));

  // Collected in German, the code's label is German too.
  Collect(COLLECT_ALL, "DEU");
  EXPECT_EQ(Value(0, "Tuner\\TunerCode"), "Kennzahl 3 (3)");

  // FeaturesOf runs DecodeTuner again after the collection, one board at a time.
  EXPECT_EQ(FeaturesOf(0), 0x0A);  // group 2 and the tuner bit
  EXPECT_EQ(FeaturesOf(1), 0x08);  // no group for a code above 30
  EXPECT_EQ(FeaturesOf(2), 0x00);
}

TEST_F(TunerTest, DescribersAnswerTheirOwnNamesOnly) {
  Attach();
  // Seeded so that a describer which wrongly writes its buffer shows up as changed text.
  char text[64] = "as it was";
  // Each describer answers only its own key prefix and returns 255 for any other, leaving the
  // buffer as it was.
  EXPECT_EQ(DescribeTunerValue("Tuner\\TunerCode", 3, text, sizeof text), 255);
  EXPECT_EQ(DescribeTvExtraValue("TvExtras\\TunerType", 3, text, sizeof text), 255);
  EXPECT_STREQ(text, "as it was");
  // A TvExtras name without labels still returns 0, with the bare number as its text.
  EXPECT_EQ(DescribeTvExtraValue("TvExtras\\TunerOptionLevel", 7, text, sizeof text), 0);
  EXPECT_STREQ(text, "7");
}

// The multimedia tables end with the BIOS view, which is followed by a no-access page:
// the copies of both layouts are taken and decoded without a read past the view.
TEST_F(TunerTest, TablesAtTheLastBytesOfTheView) {
  // Each BIOS view is mapped with a no-access page right after it.
  machine.guardedViews = true;
  BiosImageBuilder first(BiosFormat::Older, 0x180, 3);
  first.SetBytes(IMAGE_END - 16, {'M', 'M', 'E', 'D', 'I', 'A', 0x00, 0x08, 0x12, 0x30, 0, 0x02, 0, 0, 0xC1, 0});
  // The table word points at the last eight bytes, so the revision-0 table ends exactly at the
  // view's end.
  first.SetInfoWord(0x46, static_cast<uint16_t>(IMAGE_END - 8));
  BiosImageBuilder second(BiosFormat::Older, 0x180, 3);
  second.SetBytes(IMAGE_END - 14, {0x01, 0x0C, 0x27, 0x08, 0, 0x0D, 0x2C, 0, 0, 0, 0, 0, 0, 0});
  // The 12-byte table likewise ends at the view's last byte; the two bytes before it are written
  // with it.
  second.SetInfoWord(0x46, static_cast<uint16_t>(IMAGE_END - 12));
  AddOlderBoard(2, 0x5A04, &first, 0);
  AddOlderBoard(3, 0x5A04, &second, 1);
  Start();
  Collect();
  EXPECT_EQ(Value(0, "Tuner\\TunerType"), "PAL/SECAM (B/G) tuner with FM radio (4130)");
  EXPECT_EQ(Value(0, "Tuner\\TunerFlag"), "Yes (1)");
  // The audio values come from the same table bytes, so the audio decoder is held to the same
  // end-of-view rule.
  EXPECT_EQ(Value(0, "Audio\\AudioType"), "Stereo audio decoder (18)");
  EXPECT_EQ(Value(0, "Audio\\AudioExtra"), "3 (3)");
  EXPECT_EQ(Value(1, "Tuner\\TunerType"), "PAL (B/G) tuner (4107)");
  EXPECT_EQ(Value(1, "Tuner\\TunerInput"), "Cable (1)");
  EXPECT_EQ(Value(1, "TvExtras\\TunerOption"), "Tuner option fitted (1)");
  EXPECT_EQ(Value(1, "Audio\\AudioType"), "Multistandard TV sound decoder with audio processor (24)");
  EXPECT_EQ(Value(1, "Audio\\AudioConfig"), "Line input, output and microphone (3)");
}

// Random tables of every length up to the twelve bytes, against a no-access page.
TEST(TunerFacts, RandomTablesStayInsideTheirBytes) {
  // A fixed seed makes each round's bytes reproducible.
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 to 12 and versions from 0 to 3, covering empty tables, cut tables and
    // versions with no layout.
    std::vector<uint8_t> table(random() % 13);
    for (uint8_t& b : table) b = static_cast<uint8_t>(random());
    uint8_t version = static_cast<uint8_t>(random() % 4);
    GuardedBytes bytes(table);
    TunerFacts f = ComputeTunerFacts(version, bytes.data(), bytes.size());
    EXPECT_LE(f.group, 5);
    EXPECT_LE(f.code, 255);
    if (!f.written) {
      // Unwritten facts keep either no type or the code-0 type 0x1000.
      EXPECT_TRUE(f.type == -1 || f.type == 0x1000);
    }
    int32_t option = TunerOptionField(version, bytes.data(), bytes.size());
    // Any option the field yields uses only bits within 0x3C.
    EXPECT_TRUE(option == -1 || (option & ~0x3C) == 0) << option;
  }
}

// Random tables of both layouts at the end of guarded BIOS views, through whole
// collections: what is stored is what the pure decoders make of the same bytes.
TEST_F(TunerTest, RandomTablesThroughCollections) {
  machine.guardedViews = true;
  BiosImageBuilder first(BiosFormat::Older, 0x180, 3);
  // The table words are set once. Each round then overwrites the view's last bytes, where these
  // words point, with random table bytes.
  first.SetBytes(IMAGE_END - 16, {'M', 'M', 'E', 'D', 'I', 'A', 0x00, 0x08});
  first.SetInfoWord(0x46, static_cast<uint16_t>(IMAGE_END - 8));
  BiosImageBuilder second(BiosFormat::Older, 0x180, 3);
  second.SetBytes(IMAGE_END - 14, {0x01, 0x0C});
  second.SetInfoWord(0x46, static_cast<uint16_t>(IMAGE_END - 12));
  TestBoard boards[2] = {AddOlderBoard(2, 0x5A04, &first, 0), AddOlderBoard(3, 0x5A04, &second, 1)};
  Start();
  // Reads the number inside the last parentheses of a stored text, or -1 when the value is absent,
  // matching the facts' -1 for "not produced".
  auto number = [](const std::optional<std::string>& text) -> int64_t {
    return text ? std::stoll(text->substr(text->rfind('(') + 1)) : -1;
  };
  std::mt19937 random(3);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> tables[2] = {std::vector<uint8_t>(8), std::vector<uint8_t>(12)};
    for (unsigned b = 0; b < 2; ++b) {
      for (uint8_t& byte : tables[b]) byte = static_cast<uint8_t>(random());
      // Random bytes go into the last bytes of each board's ROM: 8 for board 0 and 12 for board 1.
      std::copy(tables[b].begin(), tables[b].end(), boards[b].rom->bytes.end() - static_cast<long>(tables[b].size()));
    }
    // Taken after the write, so CheckInvariant does not count these ROM bytes as a change made by
    // the collection.
    machine.TakeSnapshot();  // the new ROM bytes are the test's own change
    Collect();
    EXPECT_EQ(machine.CheckInvariant(), "") << "round " << round;
    for (unsigned b = 0; b < 2; ++b) {
      // Board 0 carries the revision-0, 8-byte table (version 1) and board 1 the 12-byte table
      // (version 2).
      uint8_t version = static_cast<uint8_t>(b + 1);
      TunerFacts t = ComputeTunerFacts(version, tables[b].data(), tables[b].size());
      AudioFacts a = ComputeAudioFacts(version, tables[b].data(), tables[b].size());
      int32_t option = TunerOptionField(version, tables[b].data(), tables[b].size());
      SCOPED_TRACE(testing::Message() << "round " << round << " board " << b);
      // Tuner values are stored only when the facts are written; otherwise the value must be
      // absent.
      EXPECT_EQ(number(Value(b, "Tuner\\TunerType")), t.written ? t.type : -1);
      EXPECT_EQ(number(Value(b, "Tuner\\TunerStandards")), t.written ? t.standards : -1);
      EXPECT_EQ(number(Value(b, "Tuner\\TunerInput")), t.written ? t.input : -1);
      // An option is stored as 1 only when the field is positive; 0 and -1 both leave it absent.
      EXPECT_EQ(number(Value(b, "TvExtras\\TunerOption")), option > 0 ? 1 : -1);
      // The audio facts are stored as they are, with -1 meaning no value.
      EXPECT_EQ(number(Value(b, "Audio\\AudioType")), a.type);
      EXPECT_EQ(number(Value(b, "Audio\\AudioConfig")), a.config);
      EXPECT_EQ(number(Value(b, "Audio\\AudioExtra")), a.extra);
    }
  }
}
