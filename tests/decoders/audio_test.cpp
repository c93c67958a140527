/*
 * Tests the audio decoder in two ways: by calling ComputeAudioFacts on small byte tables for the
 * two table layouts, and through the decoder fixture, where built BIOS images carrying a
 * multimedia table are collected and the Audio values are read back from the tree and described.
 * Every decoded field is -1 when it is absent. Random tables of any size and version check that
 * each decoded value stays inside a fixed range.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "decoders/audio.h"
#include "guarded_bytes.h"
#include "test_support.h"

using namespace decoder_testing;
using testing_support::GuardedBytes;

namespace {
// Decodes from a GuardedBytes copy of the table, passing that buffer's data and size rather than
// the vector's own.
AudioFacts Facts(uint8_t version, const std::vector<uint8_t>& table) {
  GuardedBytes bytes(table);
  return ComputeAudioFacts(version, bytes.data(), bytes.size());
}

// Builds a zero-filled table of the given size with the listed (offset, value) pairs set; Table(4,
// {{1, 0x20}, {3, 0x01}}) gives 00 20 00 01. Each offset must be below the size, since operator[]
// is not checked.
std::vector<uint8_t> Table(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  std::vector<uint8_t> table(size, 0);
  for (const auto& [at, value] : bytes) table[at] = value;
  return table;
}

class AudioTest : public DecoderTest {};
}  // namespace

// In each case the six numbers are the expected type, flagA, flagB, flagC, config and extra, with
// -1 meaning the field was not found. Versions 0 and 3 give nothing, and a cut table still yields
// the fields whose bytes are present.
TEST(AudioFacts, FieldsOfBothLayouts) {
  struct Case {
    const char* what;
    uint8_t version;
    std::vector<uint8_t> table;
    int32_t type, flagA, flagB, flagC, config, extra;
  } cases[] = {
      {"first layout, all fields", 1, Table(8, {{1, 0x30}, {3, 0x02}, {6, 0xC0}}), 0x12, 1, 1, -1, -1, 3},
      {"first layout, code 7: no type", 1, Table(8, {{1, 0x10}, {3, 0x07}}), -1, 1, 0, -1, -1, -1},
      {"first layout, code 6", 1, Table(8, {{3, 0xF6}}), 0x16, 0, 0, -1, -1, -1},
      {"second layout, code 8, configuration 3", 2, Table(12, {{1, 0x08}, {4, 0x2C}}), 0x18, -1, -1, 1, 3, -1},
      {"second layout, byte 4 zero", 2, Table(12, {{1, 0x09}, {3, 0x20}}), -1, -1, -1, 0, -1, 2},
      {"version 0", 0, Table(12, {{1, 0x02}}), -1, -1, -1, -1, -1, -1},
      {"version 3", 3, Table(12, {{1, 0x02}}), -1, -1, -1, -1, -1, -1},
      {"second layout cut after byte 1", 2, Table(2, {{1, 0x03}}), 0x13, -1, -1, -1, -1, -1},
      {"first layout cut after byte 3", 1, Table(4, {{1, 0x20}, {3, 0x01}}), 0x11, 0, 1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    AudioFacts f = Facts(c.version, c.table);
    EXPECT_EQ(f.type, c.type) << c.what;
    EXPECT_EQ(f.flagA, c.flagA) << c.what;
    EXPECT_EQ(f.flagB, c.flagB) << c.what;
    EXPECT_EQ(f.flagC, c.flagC) << c.what;
    EXPECT_EQ(f.config, c.config) << c.what;
    EXPECT_EQ(f.extra, c.extra) << c.what;
  }
}

TEST(AudioFacts, RandomTablesStayInsideTheirBytes) {
  std::mt19937 random(7);
  // The fixed seed 7 makes the 300 tables the same on every run: sizes 0 to 12 bytes and versions
  // 0 to 3.
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> table(random() % 13);
    for (uint8_t& b : table) b = static_cast<uint8_t>(random());
    AudioFacts f = Facts(static_cast<uint8_t>(random() % 4), table);
    // These ranges hold for any bytes, so a value outside them means a field was decoded from a
    // wrong place.
    EXPECT_TRUE(f.type == -1 || (f.type >= 0x10 && f.type <= 0x18)) << f.type;
    EXPECT_TRUE(f.config == -1 || (f.config >= 1 && f.config <= 7)) << f.config;
    EXPECT_TRUE(f.extra == -1 || (f.extra >= 1 && f.extra <= 3)) << f.extra;
  }
}

TEST_F(AudioTest, ValuesAndDescriptionsOfBothLayouts) {
  // Board 0 gets a first-layout table, board 1 a second-layout table and board 2 no table at all;
  // each uses its own ROM slot (0, 1, 2).
  BiosImageBuilder first(BiosFormat::Older, 0x180, 3);
  first.AddMultimediaTableRev0({0, 0x30, 0, 0x02, 0, 0, 0x40, 0}, 0x46);
  BiosImageBuilder second(BiosFormat::Older, 0x180, 3);
  second.AddMultimediaTableRev1({0, 0x08, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0}, 0x46);
  BiosImageBuilder none(BiosFormat::Older, 0x180, 3);
  AddOlderBoard(2, 0x5A04, &first, 0);
  AddOlderBoard(3, 0x5A04, &second, 1);
  AddOlderBoard(4, 0x5A04, &none, 2);
  Start();
  Collect(COLLECT_ALL, "DEU");

  // Value reads the German text stored by the DEU collection, while Describe without a language
  // code yields the English text here.
  EXPECT_EQ(Value(0, "Audio\\AudioType"), "Stereo-Audiodecoder (18)");
  EXPECT_EQ(Value(0, "Audio\\AudioFlagA"), "Ja (1)");
  EXPECT_EQ(Value(0, "Audio\\AudioFlagB"), "Ja (1)");
  EXPECT_EQ(Value(0, "Audio\\AudioExtra"), "Digitaler Audioausgang (1)");
  EXPECT_FALSE(Value(0, "Audio\\AudioFlagC"));
  EXPECT_FALSE(Value(0, "Audio\\AudioConfig"));
  EXPECT_EQ(Describe(0, "Audio\\AudioType"), "Stereo audio decoder (18)");
  EXPECT_EQ(Describe(0, "Audio\\AudioExtra"), "Digital audio output (1)");
  EXPECT_EQ(Describe(0, "Audio\\AudioFlagB"), "Yes (1)");

  EXPECT_EQ(Value(1, "Audio\\AudioType"), "Mehrnormen-TV-Tondecoder mit Audioprozessor (24)");
  EXPECT_EQ(Value(1, "Audio\\AudioFlagC"), "Nein (0)");  // written even when 0
  EXPECT_FALSE(Value(1, "Audio\\AudioConfig"));          // 0 is not written
  EXPECT_FALSE(Value(1, "Audio\\AudioExtra"));
  EXPECT_FALSE(Value(1, "Audio\\AudioFlagA"));
  EXPECT_EQ(Describe(1, "Audio\\AudioType"), "Multistandard TV sound decoder with audio processor (24)");
  EXPECT_EQ(Describe(1, "Audio\\AudioFlagC"), "No (0)");
  EXPECT_EQ(Describe(1, "Audio\\AudioSomething"), "1");  // not stored

  // No multimedia table: none of the tuner or audio values.
  for (const char* category : {"\\2\\Audio", "\\2\\Tuner", "\\2\\TvExtras"}) {
    EXPECT_FALSE(testing_support::KeyExists(Tree() + category)) << category;
  }
}
