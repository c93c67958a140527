/*
 * Checks the video-input decoder: ComputeVideoInputFacts and VideoExtraCode run directly on
 * guarded copies of table bytes, optionally with a TV table, and whole collections store
 * VideoInput, VideoExtra and Multimedia values from images of both layouts, with German
 * descriptions. Version 1 reads the 8-byte first layout. Version 2 and any other nonzero version
 * read the second layout, whose input bytes follow byte 6. Clock codes 4 to 7 take their clock set
 * from the TV table, so without one clocks is -1 while clockCode stays.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "decoders/decoders.h"
#include "decoders/video_input.h"
#include "guarded_bytes.h"
#include "test_support.h"

using namespace decoder_testing;
using testing_support::GuardedBytes;

namespace {
// An empty TV table; Facts passes it as a null pointer rather than a zero-size region.
const std::vector<uint8_t> NO_TV;

VideoInputFacts Facts(uint8_t version, const std::vector<uint8_t>& table, const std::vector<uint8_t>& tv = NO_TV) {
  // Both tables are copied into guarded memory, so a read past either end reaches guarded memory
  // instead of passing unseen.
  GuardedBytes bytes(table), tvBytes(tv);
  return ComputeVideoInputFacts(version, bytes.data(), bytes.size(), tv.empty() ? nullptr : tvBytes.data(),
                                tvBytes.size());
}

// Builds a second-layout table: bytes 0-4 zero, byte 5 holding decoder and clock, byte 6 option B,
// then the input bytes (five by default, twelve bytes in all).
std::vector<uint8_t> Second(uint8_t byte5, uint8_t byte6 = 0, std::vector<uint8_t> inputs = {0, 0, 0, 0, 0}) {
  std::vector<uint8_t> t = {0, 0, 0, 0, 0, byte5, byte6};
  for (uint8_t input : inputs) t.push_back(input);
  return t;
}

// A TV table whose byte 7 is 0x25; the cases expect clocks 5 whenever it supplies the clock set.
const std::vector<uint8_t> TV_25 = {'$', 'T', 'V', 2, 0, 0, 0, 0x25, 0, 0, 0, 0};

class VideoInputTest : public DecoderTest {};
}  // namespace

TEST(VideoInputFacts, DecoderAndClocksOfBothLayouts) {
  struct Case {
    const char* what;
    uint8_t version;
    std::vector<uint8_t> table;
    const std::vector<uint8_t>& tv;
    int32_t decoder, clocks, clockCode, optionA, optionB;
  } cases[] = {
      {"first layout, byte 2 = 0x0E", 1, {0, 0x02, 0x0E, 0, 0, 0, 0, 0}, NO_TV, 10, 1, -1, 2, -1},
      {"first layout, code 7, clock 3", 1, {0, 0x03, 0x1F, 0, 0, 0, 0, 0}, NO_TV, 11, 7, -1, 3, -1},
      {"first layout, code 5, clock 0", 1, {0, 0, 0x05, 0, 0, 0, 0, 0}, NO_TV, 5, 3, -1, 0, -1},
      {"first layout, clock 4 without TV table", 1, {0, 0, 0x21, 0, 0, 0, 0, 0}, NO_TV, 1, -1, 4, 0, -1},
      {"second layout, 0x46 with TV table", 2, Second(0x46, 0x05), TV_25, 10, 5, 4, -1, 5},
      {"second layout, 0x46 without TV table", 2, Second(0x46), NO_TV, 10, -1, 4, -1, 0},
      {"second layout, code 10 as code 6", 2, Second(0x0A), NO_TV, 10, 3, -1, -1, 0},
      {"second layout, code 15, clock 8", 2, Second(0x8F, 0x07), NO_TV, 15, -1, -1, -1, 7},
      {"second layout, clock 2", 2, Second(0x23), NO_TV, 3, 2, -1, -1, 0},
      {"any other version reads the second layout", 3, Second(0x71), TV_25, 1, 5, 7, -1, 0},
      {"decoder code 0", 2, Second(0x10), NO_TV, -1, 1, -1, -1, 0},
      {"version 0", 0, Second(0x46), TV_25, -1, -1, -1, -1, -1},
      {"table cut before the decoder byte", 2, {0, 0, 0, 0, 0}, NO_TV, -1, -1, -1, -1, -1},
  };
  // Decoder byte 0x46 has low nibble 6, which is reported as decoder 10, and high nibble 4, a
  // clock code that needs the TV table. With TV_25 it gives clocks 5; without a TV table clocks is
  // -1 and clockCode is still 4.
  for (const Case& c : cases) {
    VideoInputFacts f = Facts(c.version, c.table, c.tv);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.decoder, c.decoder);
    EXPECT_EQ(f.clocks, c.clocks);
    EXPECT_EQ(f.clockCode, c.clockCode);
    EXPECT_EQ(f.optionA, c.optionA);
    EXPECT_EQ(f.optionB, c.optionB);
    // Facts are written exactly when a decoder was found, whatever the clocks or options hold.
    EXPECT_EQ(f.written, c.decoder != -1);
  }
}

TEST(VideoInputFacts, InputsOfTheSecondLayout) {
  // Inputs 0x2D and 0x3F both carry the flag, with indexes 5 and 7. The second byte has type 0, so
  // it is no input.
  VideoInputFacts f = Facts(2, Second(0x01, 0, {0x2D, 0x00, 0x3F, 0x04, 0xC2}));
  EXPECT_EQ(f.inputs[0].type, 1);
  EXPECT_EQ(f.inputs[0].flag, 1);
  EXPECT_EQ(f.inputs[0].index, 5);
  EXPECT_EQ(f.inputs[1].type, -1);  // type 0: no input
  EXPECT_EQ(f.inputs[2].type, 3);
  EXPECT_EQ(f.inputs[2].flag, 1);
  EXPECT_EQ(f.inputs[2].index, 7);
  EXPECT_EQ(f.inputs[3].type, -1);  // a flag without a type is no input
  EXPECT_EQ(f.inputs[4].type, 2);
  EXPECT_EQ(f.inputs[4].index, 0);
  // The first layout has no inputs, whatever its bytes.
  VideoInputFacts first = Facts(1, {0, 0, 0x01, 0, 0, 0, 0, 0x2D});
  // Every slot stays -1 even though byte 7 holds 0x2D, a value that is a valid input in the second
  // layout.
  for (const VideoInputSlot& slot : first.inputs) EXPECT_EQ(slot.type, -1);
}

TEST(VideoInputFacts, ExtraCodeOfTheFirstLayoutOnly) {
  // VideoExtraCode takes byte 1's top two bits in the first layout: 0x80 gives 2, 0xC0 gives 3,
  // and 0x3F, with both bits clear, gives -1.
  std::vector<uint8_t> first = {0, 0x80, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(VideoExtraCode(1, first.data(), first.size()), 2);
  first[1] = 0x3F;
  EXPECT_EQ(VideoExtraCode(1, first.data(), first.size()), -1);
  first[1] = 0xC0;
  EXPECT_EQ(VideoExtraCode(1, first.data(), first.size()), 3);
  // The second layout has no extra code, and a one-byte table ends before byte 1.
  EXPECT_EQ(VideoExtraCode(2, first.data(), first.size()), -1);
  EXPECT_EQ(VideoExtraCode(1, first.data(), 1), -1);
}

TEST_F(VideoInputTest, ValuesFeaturesAndDescriptions) {
  BiosImageBuilder second(BiosFormat::Newer, 0x200, 1);
  // Decoder byte 0x46 needs the TV table for its clocks. Inputs 1 and 3 are set and input 2 is
  // zero.
  second.AddMultimediaTableNew(Second(0x46, 0x02, {0x2D, 0x00, 0x0E, 0, 0}));
  second.AddTvTable(2, {0, 0, 0, 0x25, 0, 0, 0, 0});
  BiosImageBuilder first(BiosFormat::Older, 0x180, 3);
  // Byte 1 0x81 gives extra code 2 from its top bits and option A 1. Byte 2 0x0E gives decoder 10
  // with clocks 1, as in the direct case.
  first.AddMultimediaTableRev0({0, 0x81, 0x0E, 0, 0, 0, 0, 0}, 0x46);
  BiosImageBuilder noDecoder(BiosFormat::Older, 0x180, 3);
  // Decoder byte 0x40 has low nibble 0, so no decoder is found even though its inputs are valid.
  noDecoder.AddMultimediaTableRev1(Second(0x40, 0x02, {0x2D, 0x2D, 0, 0, 0}), 0x46);
  AddNewLayoutBoard(2, 0x5A0E, &second, 0);
  AddOlderBoard(3, 0x5A04, &first, 1);
  AddOlderBoard(4, 0x5A04, &noDecoder, 2);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "VideoInput\\VideoDecoder"), "Integrated video decoder (10)");
  EXPECT_EQ(Value(0, "VideoInput\\DecoderClocks"), "27 MHz, 35.468 MHz (5)");
  // The clock code is stored alongside the clocks it produced.
  EXPECT_EQ(Value(0, "VideoInput\\DecoderClockCode"), "Clocks from the TV table, set 1 (4)");
  EXPECT_FALSE(Value(0, "VideoInput\\DecoderOptionA"));
  EXPECT_EQ(Value(0, "VideoInput\\DecoderOptionB"), "16-bit video port (2)");
  EXPECT_EQ(Value(0, "VideoInput\\Input1\\Type"), "Composite input (1)");
  EXPECT_EQ(Value(0, "VideoInput\\Input1\\Flag"), "Shared connector (1)");
  EXPECT_EQ(Value(0, "VideoInput\\Input1\\Index"), "5 (5)");
  // Input 2's byte is zero, so not even its key is created.
  EXPECT_FALSE(testing_support::KeyExists(Tree() + "\\0\\VideoInput\\Input2"));
  EXPECT_EQ(Value(0, "VideoInput\\Input3\\Type"), "S-Video input (2)");
  EXPECT_EQ(Value(0, "VideoInput\\Input3\\Flag"), "Shared connector (1)");
  EXPECT_EQ(Value(0, "VideoInput\\Input3\\Index"), "1 (1)");
  // Second-layout boards have no extra code, so no VideoExtra key exists.
  EXPECT_FALSE(testing_support::KeyExists(Tree() + "\\0\\VideoExtra"));
  EXPECT_EQ(Value(0, "Multimedia\\HasVideoIn"), "Yes (1)");

  EXPECT_EQ(Value(1, "VideoInput\\VideoDecoder"), "Integrated video decoder (10)");
  EXPECT_EQ(Value(1, "VideoInput\\DecoderClocks"), "27 MHz (1)");
  EXPECT_FALSE(Value(1, "VideoInput\\DecoderClockCode"));
  EXPECT_EQ(Value(1, "VideoInput\\DecoderOptionA"), "Decoder with external clock (1)");
  EXPECT_FALSE(Value(1, "VideoInput\\DecoderOptionB"));
  EXPECT_EQ(Value(1, "VideoExtra\\VideoExtraCode"), "Closed caption decoder (2)");

  // Decoder code 0: no value at all, even with valid inputs, and no feature bit.
  EXPECT_FALSE(testing_support::KeyExists(Tree() + "\\2\\VideoInput"));
  EXPECT_FALSE(Value(2, "Multimedia\\HasVideoIn"));

  EXPECT_EQ(Describe(0, "VideoInput\\VideoDecoder", "DEU"), "Integrierter Videodecoder (10)");
  // The German text writes the clock with a decimal comma.
  EXPECT_EQ(Describe(0, "VideoInput\\DecoderClocks", "DEU"), "27 MHz, 35,468 MHz (5)");
  EXPECT_EQ(Describe(0, "VideoInput\\Input3\\Type", "DEU"), "S-Video-Eingang (2)");
  EXPECT_EQ(Describe(0, "VideoInput\\Input1\\Flag", "DEU"), "Geteilte Buchse (1)");
  // Input indexes have no labels; Describe without a language returns "255", as it does for other
  // names no describer answers.
  EXPECT_EQ(Describe(0, "VideoInput\\Input1\\Index"), "255");
  EXPECT_EQ(Describe(1, "VideoExtra\\VideoExtraCode", "DEU"), "Untertitel-Decoder (2)");
  EXPECT_EQ(Describe(1, "VideoInput\\DecoderOptionA", "DEU"), "Decoder mit externem Takt (1)");
}

// Random tables of every length up to the twelve bytes and TV tables of every length,
// against a no-access page.
TEST(VideoInputFacts, RandomTablesStayInsideTheirBytes) {
  // A fixed seed makes every case reproducible.
  std::mt19937 random(9);
  for (int i = 0; i < 300; ++i) {
    // Both lengths run from 0 to 12. Facts passes an empty TV table as a null pointer, so the
    // no-TV path is covered as well.
    std::vector<uint8_t> table(random() % 13), tv(random() % 13);
    for (uint8_t& b : table) b = static_cast<uint8_t>(random());
    for (uint8_t& b : tv) b = static_cast<uint8_t>(random());
    // Versions 0 to 3 cover "no layout", both layouts and the "any other version" rule.
    uint8_t version = static_cast<uint8_t>(random() % 4);
    VideoInputFacts f = Facts(version, table, tv);
    EXPECT_TRUE(f.decoder == -1 || (f.decoder >= 1 && f.decoder <= 15)) << f.decoder;
    EXPECT_TRUE(f.decoder != 6 && f.decoder != 7) << "codes 6 and 7 name decoders 10 and 11";
    EXPECT_LE(f.clocks, 15);
    // A clock code is only ever one of the four codes that draw on the TV table.
    EXPECT_TRUE(f.clockCode == -1 || (f.clockCode >= 4 && f.clockCode <= 7));
    for (const VideoInputSlot& slot : f.inputs) EXPECT_TRUE(slot.type == -1 || (slot.type >= 1 && slot.type <= 3));
    GuardedBytes bytes(table);
    int32_t extra = VideoExtraCode(version, bytes.data(), bytes.size());
    EXPECT_TRUE(extra == -1 || (extra >= 1 && extra <= 3));
  }
}
