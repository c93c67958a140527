#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board/companion_chip.h"
#include "board_fixture.h"
#include "decoders/tuner.h"
#include "frame/value_query.h"
#include "guarded_bytes.h"
#include "hw/transport.h"
#include "registry/registry_output.h"
#include "support/text_util.h"

using namespace board_testing;
using namespace testing_support;

namespace {
constexpr uint32_t VIDEO = 0x040000;
constexpr uint32_t OTHER_MULTIMEDIA = 0x048000;
constexpr uint32_t AUDIO_DEVICE = 0x040100;  // a multimedia subclass neither scan takes
constexpr uint32_t NO_BAR0_WINDOW = 0x10000000;  // where a chip without an address is lent one

// An EEPROM image whose record lies at offset r: prefix bytes before it, then the record.
std::vector<uint8_t> RecordImage(uint8_t r, std::vector<uint8_t> prefixAndRecord) {
  return EepromImage(0xFF, {{TUNER_RECORD_OFFSET_BYTE, {r}}, {static_cast<uint8_t>(r - 2), prefixAndRecord}});
}

TunerRecord Decode(const std::vector<uint8_t>& image, GuardedBytes::Guard guard = GuardedBytes::Guard::AFTER) {
  GuardedBytes bytes(image, guard);
  return DecodeTunerRecord(bytes.data(), bytes.size());
}

// A control register that notes the calling thread's priority at every write.
class PriorityNotingRegister : public SimI2cControlRegister {
 public:
  using SimI2cControlRegister::SimI2cControlRegister;
  uint32_t Write(uint32_t held, uint32_t value) override {
    priorities.push_back(GetThreadPriority(GetCurrentThread()));
    return SimI2cControlRegister::Write(held, value);
  }
  std::vector<int> priorities;
};

class CompanionChipTest : public BoardTest {
 protected:
  // A chip at bus 0 with its window (one per location, below 0x80000000).
  SimCompanionChip AddChip(uint8_t device, uint8_t function, uint16_t vendorId, uint16_t deviceId,
                           uint32_t classCode, const std::vector<uint8_t>* eeprom = nullptr) {
    uint32_t window = 0x60000000u + 0x10000u * (device * 8u + function);
    SimCompanionChip chip = machine.AddCompanionChip(0, device, function, vendorId, deviceId, classCode, window);
    if (eeprom) chip.bus->AddEeprom(0, *eeprom);
    return chip;
  }
  void Collect(uint32_t flags = COLLECT_ALL) {
    collectionCurrent = 0;
    ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", flags), 0);
  }
  std::string ChipKey(unsigned n) const { return Tree() + "\\Companion" + (n ? "\\" + std::to_string(n) : ""); }
  std::optional<std::string> Value(unsigned n, const char* leaf) const { return ReadString(ChipKey(n), leaf); }
  // The number a chip value holds, or -1 when it is not there.
  int64_t Number(unsigned n, const char* leaf) const {
    std::optional<std::string> text = Value(n, leaf);
    if (!text) return -1;
    size_t open = text->rfind('(');
    return std::stoll(text->substr(open + 1));
  }
  std::string Describe(unsigned n, const char* leaf, const char* languageCode = "ENU") {
    char text[256] = "";
    std::string path = std::string("Companion\\") + leaf;
    int result = DescribeInfoValue(n, path.c_str(), text, sizeof text, languageCode);
    return result == 0 ? std::string(text) : std::to_string(result);
  }
  // Whether the library mapped a window at this physical address.
  bool Mapped(uint32_t address) const {
    for (const SimRequest& r : machine.journal) {
      if (r.code == IOCTL_MAP_PHYSICAL_MEMORY && GetU32(&r.input[8]) == address) return true;
    }
    return false;
  }
};
}  // namespace

// ---- the record decode ----

TEST(TunerRecordDecode, RecordFieldsAtTheOffsetTheImageNames) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int32_t prefix, word0, word3, code, standards;
  } cases[] = {
      {"record at 0x20", RecordImage(0x20, {0x11, 0x22, 0x83, 0x44, 0x55}), 0x220011, 0x554483, 0xFFFFFF, 3, 0x080},
      {"absent EEPROM: all 0xFF, offset 0xFF becomes 0x80", EepromImage(0xFF), 0xFF00FF, 0xFFFFFF, 0xFFFFFF, 31, -1},
      {"all 0x00: offset 0, no prefix before the image", EepromImage(0x00), -1, 0, 0, 0, -1},
      {"offset 1: half the prefix before the image", EepromImage(0x00, {{0x0E, {0x01}}, {0x01, {0x0D}}}), -1, 0x0D, 0, 13,
       0x140},
      {"offset 2: the prefix is the image's first two bytes",
       RecordImage(0x02, {0xC1, 0xC2, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0xD1, 0xD2, 0xD3}), 0xC200C1, 0x07, 0xD3D2D1, 7, 0x040},
      {"offset 0xF3: the record ends at 0xFE",
       RecordImage(0xF3, {0xA1, 0xA2, 0x1E, 0, 0, 0, 0, 0, 0, 0, 0, 0xB1, 0xB2, 0xB3}), 0xA200A1, 0x1E, 0xB3B2B1, 30,
       0x0C0},
      {"offset 0xF4 becomes 0x80", EepromImage(0x00, {{0x0E, {0xF4}}, {0x7E, {0x01, 0x02, 0x07}}}), 0x020001, 0x07, 0,
       7, 0x040},
      {"offset 0xFF becomes 0x80", EepromImage(0x00, {{0x0E, {0xFF}}, {0x80, {0xFC}}}), 0, 0xFC, 0, 28, 0x042},
  };
  for (const Case& c : cases) {
    for (GuardedBytes::Guard guard : {GuardedBytes::Guard::AFTER, GuardedBytes::Guard::BEFORE}) {
      TunerRecord r = Decode(c.image, guard);
      EXPECT_EQ(r.prefix, c.prefix) << c.what;
      EXPECT_EQ(r.words[0], c.word0) << c.what;
      EXPECT_EQ(r.words[3], c.word3) << c.what;
      EXPECT_EQ(r.tunerCode, c.code) << c.what;
      EXPECT_EQ(r.standards, c.standards) << c.what;
    }
  }
}

TEST(TunerRecordDecode, ImagesShorterThanTheRecordReadAsUnreadBytes) {
  EXPECT_EQ(DecodeTunerRecord(nullptr, 256).tunerCode, 31);
  std::vector<uint8_t> bytes(0x0F, 0x00);
  bytes[0x0E] = 0x0C;  // the record would start at 0x0C and run past the 15 bytes
  TunerRecord r = Decode(bytes);
  EXPECT_EQ(r.tunerCode, 0);
  EXPECT_EQ(r.words[0], 0x0C0000);
  EXPECT_EQ(r.words[1], 0xFFFFFF);  // bytes 0x0F and on were never read
  EXPECT_EQ(r.words[3], 0xFFFFFF);
  EXPECT_EQ(Decode({}).words[0], 0xFFFFFF);
}

TEST(TunerRecordDecode, RandomImagesStayInsideTheirBytes) {
  std::mt19937 random(12);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> image(i % 5 == 0 ? random() % 256 : 256);
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    TunerRecord r = Decode(image, i % 2 ? GuardedBytes::Guard::AFTER : GuardedBytes::Guard::BEFORE);
    EXPECT_GE(r.tunerCode, 0);
    EXPECT_LE(r.tunerCode, 31);
    EXPECT_EQ(r.standards, ChipStandardSet(r.tunerCode));
    for (int32_t w : r.words) EXPECT_EQ(w & ~0xFFFFFF, 0);
  }
}

// The EEPROM record and the BIOS multimedia table describe different records: each
// keeps its own standard set for these codes.
TEST(TunerRecordDecode, StandardSetsDifferFromTheBiosTableForFiveCodes) {
  struct Case {
    int code;
    int32_t chip, table;
  } cases[] = {{13, 0x140, 0x200}, {14, 0x0C0, 0x200}, {16, 0x0C0, 0x042}, {18, 0x0C0, 0x042}, {30, 0x0C0, 0x200}};
  for (const Case& c : cases) {
    EXPECT_EQ(ChipStandardSet(c.code), c.chip) << c.code;
    uint8_t table[12] = {static_cast<uint8_t>(c.code)};
    EXPECT_EQ(ComputeTunerFacts(2, table, sizeof table).standards, c.table) << c.code;
  }
  for (int code : {0, 20, 26, 31, 32, -1}) EXPECT_EQ(ChipStandardSet(code), -1) << code;
}

TEST(TunerRecordDecode, SubsystemExceptionsOfOneChip) {
  struct Case {
    uint16_t vendor, device;
    uint32_t subsystem;
    int32_t code, standards;
  } cases[] = {
      {0x14F1, 0x8800, 0x00F81E3C, 12, 0x001},
      {0x14F1, 0x8800, 0x09661E3C, 10, 0x0C0},
      {0x14F1, 0x8800, 0xA1011E3C, 40, 0x201},
      {0x14F1, 0x8800, 0xA1021E3C, 3, 0x080},  // any other subsystem keeps the record
      {0x14F1, 0x8801, 0xA1011E3C, 3, 0x080},
      {0x109E, 0x8800, 0xA1011E3C, 3, 0x080},
  };
  for (const Case& c : cases) {
    TunerRecord r = DecodeTunerRecord(RecordImage(0x20, {0, 0, 3}).data(), 256);
    ApplySubsystemException(c.vendor, c.device, c.subsystem, r);
    EXPECT_EQ(r.tunerCode, c.code) << std::hex << c.subsystem;
    EXPECT_EQ(r.standards, c.standards) << std::hex << c.subsystem;
  }
}

// ---- the scan ----

TEST_F(CompanionChipTest, AcceptedChipsOfBothScansGetKeysNumberedInTurn) {
  std::vector<uint8_t> first = RecordImage(0x20, {0x11, 0x22, 0x83, 0x44, 0x55});
  std::vector<uint8_t> second = RecordImage(0x40, {0x00, 0x00, 0x05});
  std::vector<uint8_t> third = RecordImage(0x60, {0x00, 0x00, 0x13});
  AddChip(4, 0, 0x109E, 0x0350, VIDEO, &first).function->SetSubsystem(0x1E3C, 0x0101);
  AddChip(5, 0, 0x1234, 0x0001, VIDEO, &first);           // not a vendor of the video scan
  AddChip(6, 0, 0x109E, 0x0351, OTHER_MULTIMEDIA, &first);  // nor of the other scan
  AddChip(7, 0, 0x10EE, 0x0777, OTHER_MULTIMEDIA, &third);
  AddChip(8, 0, 0x1E3C, 0x5C40, VIDEO, &second);
  AddChip(9, 0, 0x1E3C, 0x5C41, AUDIO_DEVICE, &first);
  Start();
  Collect();

  EXPECT_EQ(Number(0, "ChipVendorId"), 0x109E);
  EXPECT_EQ(Number(0, "ChipDeviceId"), 0x0350);
  EXPECT_EQ(Number(0, "ChipSubsystem"), 0x01011E3C);
  EXPECT_EQ(Number(0, "ChipLocation"), 0x000400);
  EXPECT_EQ(Number(0, "TunerRecordPrefix"), 0x220011);
  EXPECT_EQ(Number(0, "TunerRecord0"), 0x554483);
  EXPECT_EQ(Number(0, "TunerRecord1"), 0xFFFFFF);
  EXPECT_EQ(Number(0, "ChipTunerCode"), 3);
  EXPECT_EQ(Number(0, "ChipTunerStandards"), 0x080);
  EXPECT_EQ(Number(1, "ChipVendorId"), 0x1E3C);
  EXPECT_EQ(Number(1, "ChipLocation"), 0x000800);
  EXPECT_EQ(Number(1, "ChipTunerCode"), 5);
  EXPECT_EQ(Number(2, "ChipVendorId"), 0x10EE);
  EXPECT_EQ(Number(2, "ChipTunerCode"), 19);
  EXPECT_EQ(Number(2, "ChipTunerStandards"), 0x200);
  EXPECT_EQ(Subkeys(ChipKey(0)), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(companionKeyCounter, 3);
  EXPECT_EQ(companionChipProcessed, 1);
  // Functions that were not accepted are never opened.
  EXPECT_FALSE(Mapped(0x60000000u + 0x10000u * 5 * 8));
  EXPECT_FALSE(Mapped(0x60000000u + 0x10000u * 6 * 8));
  EXPECT_FALSE(Mapped(0x60000000u + 0x10000u * 9 * 8));

  EXPECT_EQ(Describe(0, "ChipTunerCode"), "PAL (I) tuner (3)");
  EXPECT_EQ(Describe(0, "ChipTunerStandards"), "PAL (I) (128)");
  EXPECT_EQ(Describe(1, "ChipTunerStandards"), "PAL (B/G), PAL (I) (192)");
  EXPECT_EQ(Describe(1, "ChipTunerCode", "DEU"), "PAL (B/G, I)-Tuner (5)");
  EXPECT_EQ(Describe(2, "ChipTunerCode", "DEU"), "SECAM (L)-Tuner (19)");
  EXPECT_EQ(Describe(0, "TunerRecord0"), "5588099 (5588099)");
  EXPECT_EQ(Describe(0, "ChipLocation"), "1024 (1024)");
  char text[16] = "as it was";
  EXPECT_EQ(DescribeCompanionValue("Companion\\ChipTunerCodes", 3, text, sizeof text), 255);
  EXPECT_STREQ(text, "as it was");
}

TEST_F(CompanionChipTest, WithoutTheTablesFlagNoChipIsLookedAt) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 3});
  AddChip(4, 0, 0x109E, 0x0350, VIDEO, &image);
  Start();
  Collect(COLLECT_BUS_INFO);
  EXPECT_FALSE(KeyExists(ChipKey(0)));
  EXPECT_EQ(companionChipProcessed, 0);
}

TEST_F(CompanionChipTest, PartnerIsTheNextFunctionNumber) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 1});
  SimCompanionChip atZero = AddChip(4, 0, 0x14F1, 0x8800, VIDEO, &image);
  atZero.function->SetMultiFunction();
  machine.AddFunction(0, 4, 1, 0x14F1, 0x8811, OTHER_MULTIMEDIA).SetSubsystem(0x1E3C, 0x0042);
  machine.AddFunction(0, 5, 0, 0x1F50, 0x0001, 0x088000).SetMultiFunction();
  AddChip(5, 7, 0x4444, 0x0016, VIDEO, &image);
  machine.AddFunction(0, 6, 0, 0x4444, 0x0803, OTHER_MULTIMEDIA);  // function 0 of the next device
  AddChip(8, 0, 0x109E, 0x0350, VIDEO, &image).function->SetMultiFunction();
  machine.AddFunction(0, 8, 1, 0x1F72, 0x0878, OTHER_MULTIMEDIA);  // partner of another vendor
  Start();
  Collect();

  // Table order: function 0 of every device first, then the higher functions.
  EXPECT_EQ(Number(0, "PartnerVendorId"), 0x14F1);
  EXPECT_EQ(Number(0, "PartnerDeviceId"), 0x8811);
  EXPECT_EQ(Number(0, "PartnerSubsystem"), 0x00421E3C);
  EXPECT_EQ(Number(0, "PartnerLocation"), 0x000401);
  EXPECT_EQ(Number(1, "ChipVendorId"), 0x109E);
  for (const char* leaf : {"PartnerVendorId", "PartnerDeviceId", "PartnerSubsystem", "PartnerLocation"}) {
    EXPECT_FALSE(Value(1, leaf)) << leaf;
  }
  EXPECT_EQ(Number(1, "ChipTunerCode"), 1);
  EXPECT_EQ(Number(2, "ChipLocation"), 0x000507);
  EXPECT_EQ(Number(2, "PartnerVendorId"), 0x4444);
  EXPECT_EQ(Number(2, "PartnerDeviceId"), 0x0803);
  EXPECT_EQ(Number(2, "PartnerLocation"), 0x000600);
  // The partner functions of the other-multimedia subclass get keys of their own.
  EXPECT_EQ(Number(3, "ChipDeviceId"), 0x0803);
  EXPECT_EQ(Number(4, "ChipDeviceId"), 0x8811);
  EXPECT_FALSE(KeyExists(ChipKey(5)));
}

// The last function of a bus has no next function: its partner is not the bus's first.
TEST_F(CompanionChipTest, LastFunctionOfTheBusHasNoPartner) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 1});
  AddChip(0, 0, 0x109E, 0x0350, VIDEO, &image);
  machine.AddFunction(0, 31, 0, 0x1F50, 0x0001, 0x088000).SetMultiFunction();
  AddChip(31, 7, 0x14F1, 0x8800, VIDEO, &image);
  Start();
  Collect();
  EXPECT_EQ(Number(1, "ChipLocation"), 0x001F07);
  for (const char* leaf : {"PartnerVendorId", "PartnerDeviceId", "PartnerSubsystem", "PartnerLocation"}) {
    EXPECT_FALSE(Value(1, leaf)) << leaf;
  }
  EXPECT_EQ(Number(1, "ChipTunerCode"), 1);
}

TEST_F(CompanionChipTest, SubsystemExceptionsHoldInTheVideoScanOnly) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 3});
  AddChip(4, 0, 0x14F1, 0x8800, VIDEO, &image).function->SetSubsystem(0x1E3C, 0xA101);
  AddChip(5, 0, 0x14F1, 0x8800, VIDEO, &image).function->SetSubsystem(0x1E3C, 0x0966);
  AddChip(6, 0, 0x14F1, 0x8800, VIDEO, &image).function->SetSubsystem(0x1E3C, 0x00F8);
  AddChip(7, 0, 0x14F1, 0x8800, VIDEO, &image).function->SetSubsystem(0x1E3C, 0x0967);
  AddChip(9, 0, 0x14F1, 0x8800, OTHER_MULTIMEDIA, &image).function->SetSubsystem(0x1E3C, 0xA101);
  Start();
  Collect();
  const int64_t expected[][2] = {{40, 0x201}, {10, 0x0C0}, {12, 0x001}, {3, 0x080}, {3, 0x080}};
  for (unsigned n = 0; n < 5; ++n) {
    EXPECT_EQ(Number(n, "ChipTunerCode"), expected[n][0]) << n;
    EXPECT_EQ(Number(n, "ChipTunerStandards"), expected[n][1]) << n;
    EXPECT_EQ(Number(n, "TunerRecord0"), 0xFFFF03) << n;  // the record itself is still written
  }
  EXPECT_EQ(Describe(0, "ChipTunerCode"), "NTSC (M) and SECAM (L) tuner (40)");
  EXPECT_EQ(Describe(0, "ChipTunerStandards", "DEU"), "NTSC (M), SECAM (L) (513)");
}

// An EEPROM that does not answer, one busy past the acknowledge limit and one that falls
// silent mid-read all leave the image 0xFF: offset 0x80, words 0xFFFFFF, code 31.
TEST_F(CompanionChipTest, UnansweredReadsDecodeTheUnreadImage) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 3});
  SimCompanionChip absent = AddChip(4, 0, 0x109E, 0x0350, VIDEO);
  SimCompanionChip busy = AddChip(5, 0, 0x109E, 0x0350, VIDEO, &image);
  busy.bus->eeproms()[0]->busyPolls = 0xFFFFFFFFu;
  SimCompanionChip silent = AddChip(6, 0, 0x109E, 0x0350, VIDEO, &image);
  silent.bus->eeproms()[0]->acknowledgesLeft = 2;  // device and word address, not the read address
  AddChip(7, 0, 0x109E, 0x0350, VIDEO, &image);
  for (SimCompanionChip* chip : {&absent, &busy, &silent}) chip->window->Put(COMPANION_I2C_CONTROL_OFFSET, {0xA7});
  Start();
  Collect();
  for (unsigned n = 0; n < 3; ++n) {
    EXPECT_EQ(Number(n, "TunerRecordPrefix"), 0xFF00FF) << n;
    for (const char* leaf : {"TunerRecord0", "TunerRecord1", "TunerRecord2", "TunerRecord3"}) {
      EXPECT_EQ(Number(n, leaf), 0xFFFFFF) << n << leaf;
    }
    EXPECT_EQ(Number(n, "ChipTunerCode"), 31) << n;
    EXPECT_FALSE(Value(n, "ChipTunerStandards")) << n;
  }
  EXPECT_EQ(Describe(0, "ChipTunerCode"), "31 (31)");
  EXPECT_GT(busy.bus->eeproms()[0]->addressBytesSeen, 10u);
  EXPECT_EQ(Number(3, "ChipTunerCode"), 3);  // the next chip is read as usual
  // The control registers hold what they held (upper bits included): the teardown's
  // invariant check covers every register and configuration byte.
  for (SimCompanionChip* chip : {&absent, &busy, &silent}) {
    EXPECT_EQ(chip->window->bytes[COMPANION_I2C_CONTROL_OFFSET], 0xA7);
  }
}

// A window whose mapping the driver refuses: the key and the identity are written, no
// record value, and base address register 0 and the command byte are put back.
TEST_F(CompanionChipTest, WindowThatCannotBeMappedWritesTheIdentityOnly) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 3});
  SimCompanionChip bare = AddChip(4, 0, 0x14F1, 0x8800, VIDEO, &image);
  bare.function->SetSubsystem(0x1E3C, 0xA101);  // an exception needs the window too
  bare.function->Set(0x10, 0, 4).SetCommand(0x0000);
  SimCompanionChip refused = AddChip(5, 0, 0x109E, 0x0350, VIDEO, &image);
  refused.function->SetCommand(0x0004);
  uint32_t refusedWindow = refused.function->Get(0x10, 4) & ~0xFu;
  machine.refusedMaps = {NO_BAR0_WINDOW, refusedWindow};
  Start();
  Collect();
  for (unsigned n = 0; n < 2; ++n) {
    EXPECT_TRUE(Value(n, "ChipVendorId")) << n;
    EXPECT_TRUE(Value(n, "ChipLocation")) << n;
    for (const char* leaf : {"TunerRecordPrefix", "TunerRecord0", "TunerRecord3", "ChipTunerCode",
                             "ChipTunerStandards"}) {
      EXPECT_FALSE(Value(n, leaf)) << n << leaf;
    }
  }
  EXPECT_TRUE(Mapped(NO_BAR0_WINDOW));
  EXPECT_TRUE(Mapped(refusedWindow));
  EXPECT_EQ(bare.function->Get(0x10, 4), 0u);
  EXPECT_EQ(bare.function->Get(0x04, 1), 0x00u);
  EXPECT_EQ(refused.function->Get(0x10, 4), refusedWindow | 0x8);
  EXPECT_EQ(refused.function->Get(0x04, 1), 0x04u);
  EXPECT_EQ(machine.openViewCount(), 0u);
  EXPECT_EQ(machine.deviceOpens, machine.deviceCloses);
}

// The thread runs at time-critical priority while the bus is driven, and gets its own
// priority back after each read, answered or not.
TEST_F(CompanionChipTest, PriorityIsRaisedForTheReadOnly) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 3});
  std::vector<std::shared_ptr<PriorityNotingRegister>> noting;
  for (uint8_t device : {4, 5}) {
    SimCompanionChip chip = AddChip(device, 0, 0x109E, 0x0350, VIDEO, device == 4 ? &image : nullptr);
    noting.push_back(std::make_shared<PriorityNotingRegister>(chip.bus));
    chip.window->registers[0].behaviour = noting.back();
  }
  Start();
  HANDLE thread = GetCurrentThread();
  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
  Collect();
  int after = GetThreadPriority(thread);
  SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(after, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(Number(0, "ChipTunerCode"), 3);
  EXPECT_EQ(Number(1, "ChipTunerCode"), 31);
  for (const auto& r : noting) {
    ASSERT_GT(r->priorities.size(), 10u);
    // The last write restores the register when the window closes, after the read.
    size_t raised = 0;
    for (size_t i = 0; i + 1 < r->priorities.size(); ++i) raised += r->priorities[i] == THREAD_PRIORITY_TIME_CRITICAL;
    EXPECT_EQ(raised, r->priorities.size() - 1);
    EXPECT_EQ(r->priorities.back(), THREAD_PRIORITY_BELOW_NORMAL);
  }
}

// A key that cannot be created ends the whole scan: no later function is touched, in
// either scan.
TEST_F(CompanionChipTest, KeyThatCannotBeCreatedEndsTheScan) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 3});
  AddChip(4, 0, 0x109E, 0x0350, VIDEO, &image);
  AddChip(5, 0, 0x10EE, 0x0777, OTHER_MULTIMEDIA, &image);
  Start();
  std::string denied = Tree() + "\\Denied";
  WriteString(denied + "\\Companion", "Stale", "x");
  SetKeyDenied(denied + "\\Companion", true);
  CopyText(boardRootKeyPath, sizeof boardRootKeyPath, denied.c_str());
  companionChipProcessed = 0;
  writeIntoOpenKey = 1;
  ScanCompanionChips();
  writeIntoOpenKey = 0;
  SetKeyDenied(denied + "\\Companion", false);
  EXPECT_EQ(ReadValues(denied + "\\Companion").size(), 1u);
  EXPECT_TRUE(Subkeys(denied + "\\Companion").empty());
  EXPECT_EQ(companionKeyCounter, 0);
  EXPECT_EQ(companionChipProcessed, 0);
  EXPECT_EQ(machine.openViewCount(), 0u);
  for (const SimRequest& r : machine.journal) EXPECT_NE(r.code, IOCTL_MAP_PHYSICAL_MEMORY);
}

// A key path that would not fit its buffer is not cut (a cut path would name another
// key): the scan ends as for a key that cannot be created.
TEST_F(CompanionChipTest, KeyPathTooLongForItsBufferIsNotCut) {
  std::vector<uint8_t> image = RecordImage(0x20, {0, 0, 3});
  AddChip(4, 0, 0x109E, 0x0350, VIDEO, &image);
  Start();
  std::string longRoot = Tree() + "\\" + std::string(KEY_PATH_SIZE - 1 - Tree().size() - 1 - 9, 'k');
  ASSERT_EQ(longRoot.size() + 1 + std::strlen(COMPANION_KEY_NAME), KEY_PATH_SIZE);  // one character too many
  CopyText(boardRootKeyPath, sizeof boardRootKeyPath, longRoot.c_str());
  writeIntoOpenKey = 1;
  ScanCompanionChips();
  writeIntoOpenKey = 0;
  EXPECT_TRUE(Subkeys(Tree()).empty());
  EXPECT_EQ(companionKeyCounter, 0);
}
