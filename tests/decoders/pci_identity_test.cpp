#include <gtest/gtest.h>

#include "decoder_fixture.h"
#include "decoders/pci_identity.h"

using namespace decoder_testing;

namespace {
class PciIdentityTest : public DecoderTest {};

// A capability list of {offset, id, next} entries; an AGP entry gets status and command.
void AddAgp(SimFunction& f, uint8_t offset, uint32_t status, uint32_t command, uint8_t next = 0) {
  f.Set(offset, 0x00300002u | static_cast<uint32_t>(next) << 8, 4);
  f.Set(static_cast<uint8_t>(offset + 4), status, 4);
  f.Set(static_cast<uint8_t>(offset + 8), command, 4);
}
void StartList(SimFunction& f, uint8_t first) {
  f.Set(0x06, 0x0010, 2);
  f.Set(0x34, first, 1);
}
}  // namespace

TEST_F(PciIdentityTest, BusTypeFromTheAgpCommandAndStatus) {
  struct Case {
    uint32_t status, command;
    const char* busType;  // null: not written
    const char* fastWrites;
  } cases[] = {
      {0x0A, 0x302, "AGP 8x (8)", "No (0)"},    // 3.0 mode: rate 2 is 8x
      {0x0A, 0x301, "AGP 4x (4)", "No (0)"},    // 3.0 mode: rate 1 is 4x
      {0x0A, 0x002, "0 (0)", "No (0)"},         // AGP not enabled
      {0x07, 0x304, "AGP 4x (4)", "No (0)"},    // 2.0 mode
      {0x07, 0x111, "AGP 1x (1)", "Yes (1)"},
      {0x07, 0x303, "unknown (3)", "No (0)"},   // a rate field that names no rate
  };
  uint8_t device = 2;
  for (const Case& c : cases) {
    SimFunction& f = AddBoard(0, device++, 0, 0x5A04);
    StartList(f, 0x58);
    AddAgp(f, 0x58, c.status, c.command);
  }
  Start();
  Collect();
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(Value(i, "PciDevice\\BusType"), cases[i].busType) << i;
    EXPECT_EQ(Value(i, "PciDevice\\AgpFastWrites"), cases[i].fastWrites) << i;
    EXPECT_FALSE(Value(i, "PciDevice\\PciExpressBus")) << i;
  }
}

TEST_F(PciIdentityTest, CapabilityListShapes) {
  // 0: no capability list; 1: AGP second in the list, fast writes on; 2: PCI Express;
  // 3: a list that loops without an AGP entry.
  AddBoard(0, 2, 0, 0x5A04);
  SimFunction& second = AddBoard(0, 3, 0, 0x5A04);
  StartList(second, 0x40);
  second.Set(0x40, 0x00005001, 4);  // power management, next 0x50
  AddAgp(second, 0x50, 0x07, 0x312);
  SimFunction& express = AddBoard(0, 4, 0, 0x5A12);
  StartList(express, 0x44);
  express.Set(0x44, 0x00000010, 4);
  SimFunction& looping = AddBoard(0, 5, 0, 0x5A04);
  StartList(looping, 0x44);
  looping.Set(0x44, 0x00004401, 4);
  Start();
  Collect();

  EXPECT_FALSE(Value(0, "PciDevice\\BusType"));
  EXPECT_EQ(Value(0, "PciDevice\\AgpFastWrites"), "No (0)");
  EXPECT_EQ(Value(1, "PciDevice\\BusType"), "AGP 2x (2)");
  EXPECT_EQ(Value(1, "PciDevice\\AgpFastWrites"), "No (0)");  // only the first entry counts
  EXPECT_EQ(Value(2, "PciDevice\\PciExpressBus"), "PCI Express (16)");
  EXPECT_EQ(Value(2, "PciDevice\\BusType"), "PCI Express (16)");
  EXPECT_FALSE(Value(3, "PciDevice\\BusType"));
}

TEST_F(PciIdentityTest, IdentityValuesAndTheRevisionForLaterDecoders) {
  AddBoard(0, 2, 0, 0x5A04).SetRevision(0x80).SetSubsystem(0x270F, 0x0301);
  // A two-function board: its second function decodes everything but is secondary.
  AddBoard(0, 9, 0, 0x5A09).SetMultiFunction().SetRevision(0x03);
  AddBoard(0, 9, 1, 0x5A01, board_testing::OTHER_DISPLAY, 0x0007).SetRevision(0x04)
      .SetMemoryBar(1, 0x90000000, 0x10000);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "PciDevice\\PciDeviceId"), "23044 (23044)");  // 0x5A04
  EXPECT_EQ(Value(0, "PciDevice\\PciRevision"), "128 (128)");
  EXPECT_EQ(Value(0, "PciDevice\\PciVendorId"), "7740 (7740)");
  EXPECT_EQ(Value(0, "PciDevice\\PciBus"), "0 (0)");
  EXPECT_EQ(Value(0, "PciDevice\\PciDeviceNumber"), "2 (2)");
  EXPECT_EQ(Value(0, "PciDevice\\PciFunction"), "0 (0)");
  EXPECT_EQ(Value(0, "PciDevice\\PciSubsystem"), "50407183 (50407183)");  // 0x0301270F
  EXPECT_EQ(Value(0, "PciDevice\\PciSubsystemId"), "769 (769)");
  EXPECT_EQ(Value(0, "PciDevice\\PciSubsystemVendorId"), "9999 (9999)");
  EXPECT_EQ(Value(0, "PciDevice\\DecodingEnabled"), "Yes (1)");

  EXPECT_EQ(Value(2, "PciDevice\\PciFunction"), "1 (1)");
  EXPECT_EQ(Value(2, "PciDevice\\PciRevision"), "4 (4)");
  EXPECT_EQ(Value(2, "PciDevice\\DecodingEnabled"), "No (0)");  // command 0x07, but secondary
  EXPECT_EQ(boardContext.revisionId, 4u);  // the last board's, kept for the later decoders
}

TEST_F(PciIdentityTest, DescriptionsInEitherLanguage) {
  SimFunction& f = AddBoard(0, 2, 0, 0x5A04);
  StartList(f, 0x58);
  AddAgp(f, 0x58, 0x0A, 0x312);
  Start();
  Collect();
  EXPECT_EQ(Describe(0, "PciDevice\\BusType", "DEU"), "AGP 8x (8)");
  EXPECT_EQ(Describe(0, "PciDevice\\AgpFastWrites", "DEU"), "Ja (1)");
  EXPECT_EQ(Describe(0, "PciDevice\\DecodingEnabled", "ENU"), "Yes (1)");
  EXPECT_EQ(Describe(0, "PciDevice\\PciVendorId", "DEU"), "7740 (7740)");
  EXPECT_EQ(Describe(0, "PciDevice\\PciSubsystemId", "ENU"), "255");  // written, not among the names
  EXPECT_EQ(Describe(0, "PciDevice\\NoSuchValue", "ENU"), "1");
}

namespace {
uint8_t NoByte(uint8_t) { return 0; }
uint32_t NoDword(uint8_t) { return 0; }
}  // namespace

TEST(PciIdentityPure, NoBoardGivesNoValues) {
  PciIdentityInputs in{};
  in.bus = 0xFF;
  in.readByte = NoByte;
  in.readDword = NoDword;
  PciIdentity id = ComputePciIdentity(in);
  EXPECT_EQ(id.deviceId, -1);
  EXPECT_EQ(id.revision, -1);
  EXPECT_EQ(id.busType, -1);
  EXPECT_EQ(id.decodingEnabled, -1);
  EXPECT_EQ(id.agpFastWrites, -1);
  EXPECT_STREQ(PciExpressText(16), "PCI Express");
  EXPECT_STREQ(PciExpressText(8), "unknown");
  EXPECT_STREQ(BusTypeText(0), "0");
}
