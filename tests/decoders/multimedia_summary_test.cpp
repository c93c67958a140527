/*
 * Checks the multimedia summary and output-kind decoders, first as pure functions and then through
 * a full board collection. ComputeMultimediaSummary takes an output kind plus decoder feature
 * bits, register mapping, subsystem id and multimedia table version. ComputeOutputKind prefers a
 * BIOS output table and otherwise falls back to family, revision and device rules. The fixture
 * test runs a collection, where the summary reads bits left by the earlier decoders, and then
 * describes the stored values in two languages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "decoders/decoders.h"
#include "decoders/multimedia_summary.h"
#include "test_support.h"

using namespace decoder_testing;

namespace {
// The first argument to ComputeMultimediaSummary is the output kind, passed here as 2, so every
// case below expects outputKind 2; version 0 keeps tableRead at 0.
MultimediaSummary Summary(uint8_t features, bool mapped, uint16_t subsystem, uint16_t pciDevice = 0x5A04,
                          uint8_t version = 0) {
  MultimediaSummaryInputs in;
  in.features = features;
  in.registersMapped = mapped;
  in.subsystemId = subsystem;
  in.pciDeviceId = pciDevice;
  in.multimediaTableVersion = version;
  return ComputeMultimediaSummary(2, in);
}

class MultimediaSummaryTest : public DecoderTest {};
}  // namespace

// Nonzero features decide the bits on their own; with zero features and unmapped registers the
// subsystem id is decoded instead, unless it has bit 7 set, equals the device id, or is 0.
TEST(MultimediaSummary, FeaturesFromTheDecodersOrTheSubsystemId) {
  struct Case {
    const char* what;
    MultimediaSummary s;
    int32_t tuner, out, in, extra, group;
  } cases[] = {
      {"features 0x3A", Summary(0x3A, true, 0x0035), 1, 1, 1, -1, 2},
      {"features 0x20 only", Summary(0x20, false, 0x0035), -1, 1, -1, -1, -1},
      {"group bits without the tuner bit", Summary(0x05, false, 0x0035), -1, -1, -1, -1, -1},
      {"subsystem 0x0035", Summary(0, false, 0x0035), 1, -1, 1, 1, 5},
      {"subsystem 0x0051", Summary(0, false, 0x0051), -1, 1, 1, -1, 1},
      {"subsystem 0x0022", Summary(0, false, 0x0022), 1, -1, 1, -1, 2},
      {"subsystem 0x0040: group 0 still written", Summary(0, false, 0x0040), -1, 1, -1, -1, 0},
      {"subsystem 0x00B5: bit 7", Summary(0, false, 0x00B5), -1, -1, -1, -1, -1},
      {"subsystem equal to the device id", Summary(0, false, 0x0035, 0x0035), -1, -1, -1, -1, -1},
      {"subsystem 0", Summary(0, false, 0), -1, -1, -1, -1, -1},
      {"registers mapped", Summary(0, true, 0x0035), -1, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.s.hasTuner, c.tuner);
    EXPECT_EQ(c.s.hasVideoOut, c.out);
    EXPECT_EQ(c.s.hasVideoIn, c.in);
    EXPECT_EQ(c.s.hasMediaExtra, c.extra);
    EXPECT_EQ(c.s.tunerGroup, c.group);
    EXPECT_EQ(c.s.outputKind, 2);
    EXPECT_EQ(c.s.tableRead, 0);
  }
  // Table version 2 with all else zero sets tableRead to 1.
  EXPECT_EQ(Summary(0, true, 0, 0, 2).tableRead, 1);
  MultimediaSummaryInputs none;
  // Default inputs with NO_OUTPUT_KIND yield outputKind -1, so NO_OUTPUT_KIND maps to -1 here.
  EXPECT_EQ(ComputeMultimediaSummary(NO_OUTPUT_KIND, none).outputKind, -1);
}

TEST(MultimediaSummary, OutputKindFromTheTableOrTheFamily) {
  BiosImageBuilder older(BiosFormat::Older, 0x180, 3);
  older.AddOutputTable({0x02, 0x00, 0x03, 0x01});
  BiosImageBuilder olderBig(BiosFormat::Older, 0x180, 3);
  olderBig.AddOutputTable({0x02, 0x00, 0x07, 0x01});
  BiosImageBuilder newer(BiosFormat::Newer, 0x200, 1);
  newer.AddOutputTable({0x00, 0x00, 0x04, 0x00, 0x04});
  BiosImageBuilder plain(BiosFormat::Older, 0x180, 3);
  // newFormat is true when the byte four past the information table is 'Z', the start of the
  // newer-format marker; without a builder the image stays default-constructed.
  auto kind = [](uint16_t family, const BiosImageBuilder* bios, uint8_t revisionLow = 0, uint16_t device = 0) {
    OutputKindInputs in;
    in.family = family;
    in.newFormat = bios && bios->bytes()[bios->infoOffset() + 4] == 'Z';
    if (bios) in.image = BiosImage{bios->bytes().data(), bios->bytes().size()};
    in.revisionLow = revisionLow;
    in.deviceId = device;
    return ComputeOutputKind(in);
  };
  EXPECT_EQ(kind(2, &older), 3);
  EXPECT_EQ(kind(1, &older), 3);  // every family reads the table
  // The table entry 0x07 gives NO_OUTPUT_KIND even though family 4 without a table gives 2.
  EXPECT_EQ(kind(4, &olderBig), NO_OUTPUT_KIND);  // the table wins over the family rule
  EXPECT_EQ(kind(6, &newer), 4);
  // A family-6 image without an output table yields no kind, while the same plain image under
  // family 5 yields 0.
  EXPECT_EQ(kind(6, &plain), NO_OUTPUT_KIND);
  EXPECT_EQ(kind(4, nullptr), 2);
  EXPECT_EQ(kind(1, nullptr), 0);
  EXPECT_EQ(kind(5, &plain), 0);
  // Family 3 depends on the revision and the device: revision 3 gives 0, and revision 2 gives 2
  // only for 0x5A07 of the two devices tried.
  EXPECT_EQ(kind(3, nullptr, 3), 0);
  EXPECT_EQ(kind(3, nullptr, 2, 0x5B0B), 0);
  EXPECT_EQ(kind(3, nullptr, 2, 0x5A07), 2);
  EXPECT_EQ(kind(7, nullptr), NO_OUTPUT_KIND);
  EXPECT_EQ(kind(0, nullptr), NO_OUTPUT_KIND);
}

// The summary runs after the tuner, video output and video input decoders and reads
// the bits they left.
TEST_F(MultimediaSummaryTest, SummaryAfterTheOtherDecoders) {
  BiosImageBuilder tv(BiosFormat::Older, 0x180, 3);
  tv.AddMultimediaTableRev1({0x23, 0, 0, 0, 0, 0x01, 0, 0x01, 0, 0, 0, 0}, 0x46);
  tv.AddOutputTable({0x02, 0x00, 0x02, 0x01});
  BiosImageBuilder bare(BiosFormat::Older, 0x180, 3);
  // Board 0 carries a multimedia table and an output table; board 1's bare BIOS leaves the summary
  // to its fallbacks.
  AddOlderBoard(2, 0x5A04, &tv, 0);
  AddOlderBoard(3, 0x5A04, &bare, 1);
  Start();
  Collect();
  EXPECT_EQ(Value(0, "Multimedia\\OutputKind"), "Monitor and TV output (2)");
  EXPECT_EQ(Value(0, "Multimedia\\MultimediaTableRead"), "Yes (1)");
  EXPECT_EQ(Value(0, "Multimedia\\HasTuner"), "Yes (1)");
  EXPECT_EQ(Value(0, "Multimedia\\HasVideoOut"), "Yes (1)");
  EXPECT_EQ(Value(0, "Multimedia\\HasVideoIn"), "Yes (1)");
  EXPECT_FALSE(Value(0, "Multimedia\\HasMediaExtra"));
  EXPECT_EQ(Value(0, "Multimedia\\TunerGroup"), "PAL tuner group (2)");

  EXPECT_EQ(Value(1, "Multimedia\\OutputKind"), "Analog monitor output (0)");
  EXPECT_EQ(Value(1, "Multimedia\\MultimediaTableRead"), "No (0)");
  EXPECT_FALSE(Value(1, "Multimedia\\HasTuner"));  // registers mapped: no subsystem id fallback
  EXPECT_FALSE(Value(1, "Multimedia\\TunerGroup"));

  EXPECT_EQ(Describe(0, "Multimedia\\TunerGroup", "DEU"), "PAL-Tunergruppe (2)");
  EXPECT_EQ(Describe(0, "Multimedia\\OutputKind", "DEU"), "Monitor- und TV-Ausgang (2)");
  EXPECT_EQ(Describe(1, "Multimedia\\MultimediaTableRead", "DEU"), "Nein (0)");
  // The buffer is pre-filled so the final check can prove that calls returning 255 left it
  // untouched.
  char text[32] = "as it was";
  // Each describer answers 255 for a path outside the leaves it handles.
  EXPECT_EQ(DescribeMultimediaValue("Multimedia\\VideoOutType", 1, text, sizeof text), 255);
  EXPECT_EQ(DescribeVideoOutValue("VideoOut\\HasTuner", 1, text, sizeof text), 255);
  EXPECT_EQ(DescribeVideoInValue("VideoInput\\Index", 1, text, sizeof text), 255);
  EXPECT_EQ(DescribeVideoExtraValue("VideoExtra\\VideoDecoder", 1, text, sizeof text), 255);
  EXPECT_STREQ(text, "as it was");
}
