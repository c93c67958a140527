/*
 * Checks the video-output decoder. ComputeVideoOutFacts takes VideoOutInputs built from
 * BiosImageBuilder images, optional TV and first-layout multimedia tables, and a register reader,
 * and its facts are checked per board family and BIOS format. FindOutputInfoTable,
 * ComputeOutputKind, VideoOutStandardBit and TranslateVideoOutStandards are each checked on their
 * own. Collection tests compare stored VideoOut and Multimedia values and their German
 * descriptions with expectations. The guarded and random tests put output tables at or past the
 * end of a view and require every read to stay inside the image and every stored number to equal
 * the direct decoder's result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "decoders/decoders.h"
#include "decoders/multimedia_summary.h"
#include "decoders/video_out.h"
#include "guarded_bytes.h"
#include "test_support.h"
#include "text/language_module.h"

using namespace decoder_testing;

namespace {
constexpr uint32_t IMAGE_END = BiosImageBuilder::IMAGE_SIZE;
// The bit of the sense register's value that reports a TV.
constexpr uint32_t SENSE = 1u << 12;

// Returns the bit only for VIDEO_OUT_SENSE_REGISTER and 0 for any other offset, so a sensed TV
// shows the decoder read that very register.
uint32_t SenseSet(uint16_t offset) { return offset == VIDEO_OUT_SENSE_REGISTER ? SENSE : 0; }
// Returns every bit but SENSE at any offset, so reading the wrong register or bit cannot produce a
// sensed TV.
uint32_t SenseClear(uint16_t) { return ~SENSE; }

// An older-format image with an output table of the given revision and output byte;
// standardsWord (when not 0) is the information word 0x30.
BiosImageBuilder OlderOutputImage(uint8_t revision, uint8_t output, uint16_t standardsWord, uint16_t infoWord = 0x48) {
  BiosImageBuilder bios(BiosFormat::Older, 0x180, 3);
  // The output table is {revision, 0x00, 0x02, output}, referenced by infoWord (0x48 unless a case
  // moves it).
  bios.AddOutputTable({revision, 0x00, 0x02, output}, infoWord);
  // A standardsWord of 0 leaves information word 0x30 unset; the cases use 0xFFFF for "set, but
  // naming no standards".
  if (standardsWord) bios.SetInfoWord(0x30, standardsWord);
  return bios;
}

BiosImageBuilder NewerOutputImage(uint8_t output) {
  BiosImageBuilder bios(BiosFormat::Newer, 0x200, 1);
  // Newer-format output table with the output byte fifth, placed where the builder's data-table
  // list points.
  bios.AddOutputTable({0x01, 0x00, 0x00, 0x00, output});
  return bios;
}

struct FactsCase {
  const char* what;
  uint16_t family;
  const BiosImageBuilder* bios;  // null: no image
  std::vector<uint8_t> tv;       // 12 bytes when the TV table is present
  std::vector<uint8_t> multimedia1;
  // A null reader stands for no register access: sense stays 0.
  RegisterReader32 reader;
  VideoOutFacts expected;
};

VideoOutFacts Facts(const FactsCase& c) {
  VideoOutInputs in;
  in.family = c.family;
  // An image counts as newer format when its information block has 'Z' at offset 4; no image means
  // older format.
  in.newFormat = c.bios && c.bios->bytes()[c.bios->infoOffset() + 4] == 'Z';
  if (c.bios) in.image = BiosImage{c.bios->bytes().data(), c.bios->bytes().size()};
  in.tvTablePresent = !c.tv.empty();
  in.tvTable = c.tv.empty() ? nullptr : c.tv.data();
  // Version 1 when first-layout multimedia bytes are given, 0 for no multimedia table.
  in.multimediaTableVersion = c.multimedia1.empty() ? 0 : 1;
  in.multimediaTable1 = c.multimedia1.empty() ? nullptr : c.multimedia1.data();
  in.readRegister = c.reader;
  return ComputeVideoOutFacts(in);
}

VideoOutFacts Expect(int32_t type, int32_t standards, int32_t mode, int32_t code, int32_t sense, int32_t connector,
                     int32_t present) {
  VideoOutFacts f;
  f.type = type;
  f.standards = standards;
  f.mode = mode;
  f.code = code;
  f.sense = sense;
  f.connector = connector;
  f.present = present;
  // written follows from type exactly as the loop checks it, so each case states only the seven
  // numbers.
  f.written = type != -1;
  return f;
}

// A 12-byte TV table whose byte 7 is the given value. Its low nibble picks the standard: 0x13
// gives code 3, which is 0x04 for family 6.
std::vector<uint8_t> TvTable(uint8_t byte7) { return {'$', 'T', 'V', 2, 0, 0, 0, byte7, 0, 0, 0, 0}; }

class VideoOutTest : public DecoderTest {};
}  // namespace

TEST(VideoOutFacts, SourcesByFamilyAndFormat) {
  BiosImageBuilder rev1a = OlderOutputImage(1, 0x06, 0x0043);
  BiosImageBuilder rev1b = OlderOutputImage(1, 0x06, 0x0009);
  BiosImageBuilder rev1NoWord = OlderOutputImage(1, 0x01, 0xFFFF);
  BiosImageBuilder newer = NewerOutputImage(0x24);
  BiosImageBuilder newerType1 = NewerOutputImage(0x51);
  BiosImageBuilder older6 = OlderOutputImage(3, 0x05, 0, 0x36);
  BiosImageBuilder older6Type2 = OlderOutputImage(2, 0x42, 0, 0x36);
  // The same table, but at word 0x48: the family-6 older format reads its table only through word
  // 0x36, so this case expects nothing.
  BiosImageBuilder older6AtOtherWord = OlderOutputImage(2, 0x42, 0, 0x48);
  // Default facts are the "nothing" result, expected where family or table yield no output.
  const VideoOutFacts nothing;
  FactsCase cases[] = {
      {"family 4 without image", 4, nullptr, {}, {}, nullptr, Expect(2, -1, -1, -1, 0, -1, 1)},
      {"family 4 overrides the table", 4, &rev1a, {}, {}, nullptr, Expect(2, 0x08, 1, -1, 0, -1, 1)},
      {"family 2, revision 1, word 0x43", 2, &rev1a, {}, {}, nullptr, Expect(3, 0x08, 1, -1, 0, -1, -1)},
      {"family 2, standards code 9", 2, &rev1b, {}, {}, nullptr, Expect(3, 0x22, 0, -1, 0, -1, -1)},
      {"family 3, code 9 too", 3, &rev1b, {}, {}, nullptr, Expect(3, 0x22, 0, -1, 0, -1, -1)},
      {"word 0xFFFF: no standards, no mode", 5, &rev1NoWord, {}, {}, nullptr, Expect(1, -1, -1, -1, 0, -1, 0)},
      {"family 6 newer, sense set", 6, &newer, TvTable(0x13), {}, SenseSet, Expect(4, 0x04, 0, 0x54, 1, -1, 1)},
      {"family 6 newer, sense clear", 6, &newer, {}, {}, SenseClear, Expect(4, -1, 0, 0x54, 0, -1, 1)},
      {"family 6, no register access", 6, &newer, {}, {}, nullptr, Expect(4, -1, 0, 0x54, 0, -1, 1)},
      {"family 7 reads no sense register", 7, &rev1a, {}, {}, SenseSet, Expect(3, 0x08, 1, -1, 0, -1, -1)},
      {"newer, type 1, mode bits 5", 6, &newerType1, {}, {}, nullptr, Expect(1, -1, -1, -1, 0, -1, 0)},
      {"family 6 older, revision 3, type 5", 6, &older6, {}, {}, nullptr, nothing},
      {"family 6 older, revision 2", 6, &older6Type2, {}, {}, nullptr, Expect(2, -1, 2, -1, 0, -1, -1)},
      {"family 6 older reads word 0x36 only", 6, &older6AtOtherWord, {}, {}, nullptr, nothing},
      {"family 1 with a valid table", 1, &rev1a, {}, {}, nullptr, nothing},
      {"family 8", 8, &rev1a, {}, {}, nullptr, nothing},
      {"family 0", 0, nullptr, {}, {}, nullptr, nothing},
      {"connector from the first layout", 4, nullptr, {}, {0, 0x0C, 0, 0, 0, 0, 0, 0}, nullptr,
       Expect(2, -1, -1, -1, 0, 3, 1)},
      {"family 6 TV table: code 6", 6, &newer, TvTable(0xF6), {}, nullptr, Expect(4, 0x20, 0, 0x54, 0, -1, 1)},
  };
  // Output byte 0x06 gives type 3 for families 2, 3 and 7, but family 4 reports type 2 and present
  // 1 whatever the table says. Word 0x0043 gives standard code 3, which is 0x08; word 0x0009 gives
  // code 9, the 0x22 combination. Family 7 reads no sense register even with SenseSet.
  for (const FactsCase& c : cases) {
    VideoOutFacts f = Facts(c);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.type, c.expected.type);
    EXPECT_EQ(f.standards, c.expected.standards);
    EXPECT_EQ(f.mode, c.expected.mode);
    EXPECT_EQ(f.code, c.expected.code);
    EXPECT_EQ(f.sense, c.expected.sense);
    EXPECT_EQ(f.connector, c.expected.connector);
    EXPECT_EQ(f.present, c.expected.present);
    EXPECT_EQ(f.written, c.expected.written);
  }
}

TEST(VideoOutFacts, StandardBitsOfBothFamilyGroups) {
  // Family 6 and the other families map the same 4-bit codes to different bits. Codes without a
  // standard give 0x01, and code 9 outside family 6 gives the 0x22 combination.
  const int32_t newLayout[] = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  const int32_t others[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x01, 0x01, 0x01, 0x01, 0x22, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  for (int32_t code = 0; code < 16; ++code) {
    EXPECT_EQ(VideoOutStandardBit(code, 6), newLayout[code]) << code;
    EXPECT_EQ(VideoOutStandardBit(code, 2), others[code]) << code;
  }
  // Codes outside 0-15 give -1 rather than a bit.
  EXPECT_EQ(VideoOutStandardBit(-1, 6), -1);
  EXPECT_EQ(VideoOutStandardBit(16, 2), -1);
}

// A table word of 0 names no table: the ROM header is never read as one, even when it
// happens to carry the signature where a table at offset 0 would have it.
TEST(VideoOutFacts, ZeroTableWordsNameNoTable) {
  BiosImageBuilder newer(BiosFormat::Newer, 0x200, 1);
  // The signature and a kind byte sit at byte 4, where a list word of 0 would send the search.
  newer.SetBytes(4, {'$', 'X', 'E', 'L', 0, 0, 0, 0, 0x04});  // where list word 0 would point
  BiosImageBuilder older(BiosFormat::Older, 0x180, 3);
  // The signature sits at offset 0, where an older-format table word of 0 would point.
  older.SetBytes(0, {'$', 'X', 'E', 'L', 2, 0, 0, 0x03});
  uint32_t table = 0;
  EXPECT_FALSE(FindOutputInfoTable(BiosImage{newer.bytes().data(), IMAGE_END}, 6, true, table));
  EXPECT_FALSE(FindOutputInfoTable(BiosImage{older.bytes().data(), IMAGE_END}, 2, false, table));
  // Information word 0x20 and bytes 6-7 are zeroed as well; the search must still find nothing,
  // and ComputeOutputKind then returns NO_OUTPUT_KIND.
  newer.SetInfoWord(0x20, 0);  // no data table list at all
  newer.SetBytes(6, {0x00, 0x00});
  EXPECT_FALSE(FindOutputInfoTable(BiosImage{newer.bytes().data(), IMAGE_END}, 6, true, table));
  OutputKindInputs in;
  in.family = 6;
  in.newFormat = true;
  in.image = BiosImage{newer.bytes().data(), IMAGE_END};
  EXPECT_EQ(ComputeOutputKind(in), NO_OUTPUT_KIND);
}

// A several-bit row (the dual-standard combination) is taken only when the number holds
// all its bits; its single bits keep their own texts.
TEST_F(VideoOutTest, CombinationRowOnlyForAllItsBits) {
  Attach();
  // TranslateVideoOutStandards takes its texts from the loaded language module, so ENU must load
  // first.
  ASSERT_EQ(LoadLanguageModule("ENU"), 1);
  struct Case {
    int32_t number;
    const char* expected;
  } cases[] = {
      {0x02, "PAL"},
      {0x20, "SECAM"},
      {0x22, "PAL, SECAM, PAL/SECAM dual standard"},
      {0x23, "NTSC, PAL, SECAM, PAL/SECAM dual standard"},
      {0x80, "128"},
  };
  // 0x22 lists PAL and SECAM and then the combination row. 0x23 adds NTSC from bit 0x01. 0x80 has
  // no row and prints as the plain number.
  for (const Case& c : cases) {
    char text[128];
    TranslateVideoOutStandards(c.number, text, sizeof text);
    EXPECT_STREQ(text, c.expected) << c.number;
  }
}

TEST_F(VideoOutTest, ValuesFeaturesAndDescriptions) {
  BiosImageBuilder older = OlderOutputImage(1, 0x06, 0x0009);
  // Multimedia byte 1 gives the connector: 0x08 here gives 2, and 0x0C gave 3 in the direct case.
  older.AddMultimediaTableRev0({0x00, 0x08, 0, 0, 0, 0, 0, 0}, 0x46);
  BiosImageBuilder newer = NewerOutputImage(0x24);
  newer.AddTvTable(2, {0, 0, 0, 0x13, 0, 0, 0, 0});
  AddOlderBoard(2, 0x5A04, &older, 0);
  TestBoard agp = AddNewLayoutBoard(3, 0x5A0E, &newer, 1);
  // Sets SENSE in register 0xE4 of the AGP board, which the test expects to read back as a sensed
  // TV.
  SetRegister(agp, 0xE4, SENSE);
  AddOlderBoard(4, 0x5A0A, nullptr, 2);  // family 4 without a BIOS
  Start();
  Collect();

  EXPECT_EQ(Value(0, "VideoOut\\VideoOutType"), "Composite, S-Video and component output (3)");
  // 34 is 0x22, standard code 9 for this family group.
  EXPECT_EQ(Value(0, "VideoOut\\VideoOutStandards"), "PAL, SECAM, PAL/SECAM dual standard (34)");
  EXPECT_EQ(Value(0, "VideoOut\\VideoOutMode"), "Underscan (0)");
  EXPECT_FALSE(Value(0, "VideoOut\\VideoOutCode"));
  EXPECT_EQ(Value(0, "VideoOut\\VideoOutSense"), "No TV sensed (0)");
  EXPECT_EQ(Value(0, "VideoOut\\VideoOutConnector"), "7-pin mini-DIN (2)");
  EXPECT_FALSE(Value(0, "VideoOut\\VideoOutPresent"));
  EXPECT_EQ(Value(0, "Multimedia\\HasVideoOut"), "Yes (1)");

  EXPECT_EQ(Value(1, "VideoOut\\VideoOutType"), "Integrated TV encoder (4)");
  EXPECT_EQ(Value(1, "VideoOut\\VideoOutStandards"), "PAL-M (4)");
  // 84 is 0x54, the only code the random test allows.
  EXPECT_EQ(Value(1, "VideoOut\\VideoOutCode"), "84 (84)");
  EXPECT_EQ(Value(1, "VideoOut\\VideoOutSense"), "TV sensed (1)");
  EXPECT_EQ(Value(1, "VideoOut\\VideoOutPresent"), "Yes (1)");
  EXPECT_FALSE(Value(1, "VideoOut\\VideoOutConnector"));

  EXPECT_EQ(Value(2, "VideoOut\\VideoOutType"), "Composite and S-Video output (2)");
  EXPECT_EQ(Value(2, "VideoOut\\VideoOutPresent"), "Yes (1)");
  EXPECT_FALSE(Value(2, "VideoOut\\VideoOutStandards"));
  EXPECT_FALSE(Value(2, "VideoOut\\VideoOutMode"));

  EXPECT_EQ(Describe(0, "VideoOut\\VideoOutStandards", "DEU"), "PAL, SECAM, PAL/SECAM-Doppelnorm (34)");
  EXPECT_EQ(Describe(1, "VideoOut\\VideoOutSense", "DEU"), "Fernseher erkannt (1)");
  EXPECT_EQ(Describe(1, "VideoOut\\VideoOutCode", "DEU"), "84 (84)");
  EXPECT_EQ(Describe(0, "VideoOut\\VideoOutConnector", "DEU"), "7-polige Mini-DIN-Buchse (2)");
  EXPECT_EQ(Describe(1, "VideoOut\\VideoOutPresent", "DEU"), "Ja (1)");
}

// Output tables whose last bytes are the view's last bytes, and tables cut by the end
// of the view: read up to the last byte, never past it.
TEST_F(VideoOutTest, TablesAtTheLastBytesOfTheView) {
  machine.guardedViews = true;
  BiosImageBuilder whole(BiosFormat::Older, 0x180, 3);
  // An 8-byte older table ending exactly at the view's last byte, so its output byte is the final
  // byte of the view.
  whole.SetBytes(IMAGE_END - 8, {'$', 'X', 'E', 'L', 0x02, 0x00, 0x03, 0x12});
  whole.SetInfoWord(0x48, static_cast<uint16_t>(IMAGE_END - 8));
  BiosImageBuilder cut(BiosFormat::Older, 0x180, 3);
  // The same table cut to seven bytes: its output byte would lie on the no-access page, so no
  // VideoOut value may appear.
  cut.SetBytes(IMAGE_END - 7, {'$', 'X', 'E', 'L', 0x02, 0x00, 0x03});
  cut.SetInfoWord(0x48, static_cast<uint16_t>(IMAGE_END - 7));
  BiosImageBuilder newer(BiosFormat::Newer, 0x200, 1);
  // A 13-byte newer table, signature at +4 and kind byte 0x14 last, reached through list word
  // 0x06.
  newer.SetBytes(IMAGE_END - 13, {0, 0, 0, 0, '$', 'X', 'E', 'L', 0, 0, 0, 0, 0x14});
  newer.SetListWord(0x06, static_cast<uint16_t>(IMAGE_END - 13));
  AddOlderBoard(2, 0x5A04, &whole, 0);
  AddOlderBoard(3, 0x5A04, &cut, 1);
  AddNewLayoutBoard(4, 0x5A0E, &newer, 2);
  Start();
  Collect();
  EXPECT_EQ(Value(0, "VideoOut\\VideoOutType"), "Composite and S-Video output (2)");
  EXPECT_EQ(Value(0, "VideoOut\\VideoOutMode"), "Overscan (1)");
  EXPECT_EQ(Value(0, "Multimedia\\OutputKind"), "Monitor and flat panel output (3)");
  EXPECT_FALSE(testing_support::KeyExists(Tree() + "\\1\\VideoOut"));
  // Without a table the output kind falls back to the family rule and still gets a value.
  EXPECT_EQ(Value(1, "Multimedia\\OutputKind"), "Analog monitor output (0)");  // family rule: no table
  EXPECT_EQ(Value(2, "VideoOut\\VideoOutType"), "Integrated TV encoder (4)");
  EXPECT_EQ(Value(2, "VideoOut\\VideoOutMode"), "Overscan (1)");
  EXPECT_FALSE(Value(2, "Multimedia\\OutputKind"));  // kind byte 0x14 is out of range
}

// Random output tables, revisions and output bytes at the end of guarded views, through
// whole collections: what is stored is what the pure decoder makes of the same bytes.
TEST_F(VideoOutTest, RandomTablesThroughCollections) {
  machine.guardedViews = true;
  BiosImageBuilder older(BiosFormat::Older, 0x180, 3);
  // The table word points at the last eight bytes, where each round writes its table; standards
  // word 0x0047 stays fixed.
  older.SetInfoWord(0x48, static_cast<uint16_t>(IMAGE_END - 8));
  older.SetInfoWord(0x30, 0x0047);
  BiosImageBuilder newer(BiosFormat::Newer, 0x200, 1);
  newer.SetListWord(0x06, static_cast<uint16_t>(IMAGE_END - 13));
  TestBoard boards[2] = {AddOlderBoard(2, 0x5A04, &older, 0), AddNewLayoutBoard(3, 0x5A0E, &newer, 1)};
  Start();
  auto number = [](const std::optional<std::string>& text) -> int64_t {
    return text ? std::stoll(text->substr(text->rfind('(') + 1)) : -1;
  };
  std::mt19937 random(13);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> tables[2] = {std::vector<uint8_t>(8), std::vector<uint8_t>(13)};
    for (unsigned b = 0; b < 2; ++b) {
      // Each byte is either fully random or masked to 0-7, so small revisions and codes that the
      // decoder accepts come up often.
      for (uint8_t& byte : tables[b]) byte = static_cast<uint8_t>(random() & (random() % 2 ? 0x07 : 0xFF));
      size_t signature = b == 0 ? 0 : 4;
      // Seven rounds in eight write the signature, at 0 for the older table and 4 for the newer;
      // the rest check a table without one.
      if (random() % 8 != 0) std::copy_n("$XEL", 4, tables[b].begin() + static_cast<long>(signature));
      std::copy(tables[b].begin(), tables[b].end(), boards[b].rom->bytes.end() - static_cast<long>(tables[b].size()));
    }
    // Taken after the write, so CheckInvariant does not count these ROM bytes as a change made by
    // the collection.
    machine.TakeSnapshot();  // the new ROM bytes are the test's own change
    Collect();
    EXPECT_EQ(machine.CheckInvariant(), "") << "round " << round;
    for (unsigned b = 0; b < 2; ++b) {
      const std::vector<uint8_t>& bytes = boards[b].rom->bytes;
      VideoOutInputs in;
      // Board 0 is read as family 2 in older format and board 1 as family 6 in newer format, as
      // the assertions need for the stored values to match.
      in.family = b == 0 ? 2 : 6;
      in.newFormat = b == 1;
      in.image = BiosImage{bytes.data(), bytes.size()};
      VideoOutFacts f = ComputeVideoOutFacts(in);
      OutputKindInputs kind;
      kind.family = in.family;
      kind.newFormat = in.newFormat;
      kind.image = in.image;
      uint8_t k = ComputeOutputKind(kind);
      SCOPED_TRACE(testing::Message() << "round " << round << " board " << b);
      EXPECT_EQ(number(Value(b, "VideoOut\\VideoOutType")), f.type);
      // Type is compared directly because an unwritten type is -1; mode and standards are stored
      // only when written.
      EXPECT_EQ(number(Value(b, "VideoOut\\VideoOutMode")), f.written ? f.mode : -1);
      EXPECT_EQ(number(Value(b, "VideoOut\\VideoOutStandards")), f.written ? f.standards : -1);
      // NO_OUTPUT_KIND means no value stored.
      EXPECT_EQ(number(Value(b, "Multimedia\\OutputKind")), k == NO_OUTPUT_KIND ? -1 : k);
      EXPECT_LE(f.type, 4);
      EXPECT_LE(f.mode, 3);
    }
  }
}

// Random small images (against a no-access page) whose information-table words point
// anywhere, with random families, formats and TV tables: every read stays inside the
// image and every number stays in its range.
TEST(VideoOutFacts, RandomImagesStayInsideTheirBytes) {
  std::mt19937 random(21);
  int found = 0;
  for (int i = 0; i < 400; ++i) {
    // Sizes run from 0x80 to 0xFF bytes.
    std::vector<uint8_t> bytes(0x80 + random() % 0x80);
    // A quarter of the bytes are offsets inside the image, so random words often point somewhere
    // readable.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? random() % bytes.size() : random());
    // Mostly: the table words name a signature near the end, where the table may be cut.
    if (random() % 4 != 0) {
      // Writes a little-endian word only if both of its bytes fit, so words near the end are
      // dropped rather than cut.
      auto put = [&bytes](size_t at, size_t word) {
        if (at + 1 < bytes.size()) {
          bytes[at] = static_cast<uint8_t>(word);
          bytes[at + 1] = static_cast<uint8_t>(word >> 8);
        }
      };
      // The information block starts within the first eight bytes, and the table starts 4 to 11
      // bytes before the end, so its later fields may fall past it.
      size_t info = random() % 8, list = 0x58 + random() % 4, at = bytes.size() - 4 - random() % 8;
      put(0x48, info);
      put(info + 0x20, list);
      // The newer list entry points four bytes before the signature, matching its table's
      // signature at +4.
      put(list + 6, at - 4);
      // Words 0x36 and 0x48 of the information block both point at the signature, covering both
      // older-format table words.
      put(info + 0x36, at);
      put(info + 0x48, at);
      const char* signature = "$XEL";
      // at is at most size - 4, so the signature always fits.
      for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(signature[k]);
    }
    testing_support::GuardedBytes guarded(bytes);
    std::vector<uint8_t> tv(TV_TABLE_SIZE), multimedia(MULTIMEDIA_TABLE1_SIZE);
    for (uint8_t& b : tv) b = static_cast<uint8_t>(random());
    for (uint8_t& b : multimedia) b = static_cast<uint8_t>(random());
    VideoOutInputs in;
    in.family = static_cast<uint16_t>(random() % 10);
    in.newFormat = random() % 2 != 0;
    in.image = BiosImage{guarded.data(), guarded.size()};
    // The TV table pointer always holds 12 bytes; only the present flag varies.
    in.tvTablePresent = random() % 2 != 0;
    in.tvTable = tv.data();
    in.multimediaTableVersion = static_cast<uint8_t>(random() % 3);
    in.multimediaTable1 = multimedia.data();
    in.readRegister = SenseSet;
    VideoOutFacts f = ComputeVideoOutFacts(in);
    EXPECT_TRUE(f.type == -1 || (f.type >= 1 && f.type <= 4)) << f.type;
    EXPECT_TRUE(f.mode >= -1 && f.mode <= 3) << f.mode;
    // Standards are a single bit up to 0x20, or the 0x22 combination.
    EXPECT_TRUE(f.standards == -1 || f.standards == 0x22 || (f.standards > 0 && f.standards <= 0x20)) << f.standards;
    EXPECT_TRUE(f.code == -1 || f.code == 0x54);
    EXPECT_TRUE(f.connector >= -1 && f.connector <= 3);
    EXPECT_EQ(f.written, f.type != -1);
    OutputKindInputs kind;
    kind.family = in.family;
    kind.newFormat = in.newFormat;
    kind.image = in.image;
    uint8_t k = ComputeOutputKind(kind);
    EXPECT_TRUE(k <= 4 || k == NO_OUTPUT_KIND) << int{k};
    uint32_t table = 0;
    // Counts images where the search reaches a table; the later check requires over 100, so the
    // checks cover read tables, not only skipped ones.
    if (FindOutputInfoTable(in.image, in.family, in.newFormat && in.family == 6, table)) ++found;
  }
  EXPECT_GT(found, 100);  // the tables were reached, not only skipped
}
