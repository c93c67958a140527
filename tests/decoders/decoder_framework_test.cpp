// Bad input for every decoder of the board tables: images whose texts and tables run to
// the edges of the view, random and truncated images, and registers with any value. The
// views are guarded: a read one byte before or past any of them ends the test program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/bios_tables.h"
#include "decoder_fixture.h"
#include "decoders/bios_identity.h"
#include "decoders/memory.h"
#include "test_support.h"

using namespace decoder_testing;

namespace {
constexpr uint32_t IMAGE_END = BiosImageBuilder::IMAGE_SIZE;

class BadInputTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    machine.guardedViews = true;
  }
  // The text part of every value of board n's BIOS key holds at most 19 characters.
  void ExpectShortBiosTexts(unsigned board) {
    std::string key = Tree() + (board ? "\\" + std::to_string(board) : std::string()) + "\\BIOS";
    for (const auto& [name, text] : testing_support::ReadValues(key)) {
      size_t open = text.rfind(" (");
      ASSERT_NE(open, std::string::npos) << name;
      EXPECT_LE(open, 19u) << name << ": " << text;
    }
  }
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }
}  // namespace

TEST_F(BadInputTest, TextsAndEntriesRunningToTheEndOfTheView) {
  // Family 2: the memory text and the version text at its end end with the view,
  // unterminated.
  BiosImageBuilder older(BiosFormat::Older, 0x180, 3);
  const std::string text = "MEM C=24 7.123";
  older.SetBytes(IMAGE_END - static_cast<uint32_t>(text.size()), std::vector<uint8_t>(text.begin(), text.end()));
  older.SetInfoWord(0x14, static_cast<uint16_t>(IMAGE_END - text.size()));
  older.SetInfoWord(0x12, static_cast<uint16_t>(IMAGE_END - 6));
  older.SetBytes(0x50, std::vector<uint8_t>(40, 'I'));  // an image text longer than its field
  TestBoard a = AddOlderBoard(2, 0x5A04, &older, 0);
  SetRegister(a, 0xB0, 0xFFFFFFFF);  // size code 15
  SetRegister(a, 0xE4, 0xFFFFFFFF);  // type 7: no row of its table

  // Family 6, older format: the name table 4 bytes into the image, so the hex-code
  // window would start before the view.
  BiosImageBuilder nearStart(BiosFormat::Older, 0x200, 1);
  nearStart.SetBytes(4, {'N', 'M', '4', 0});
  nearStart.SetInfoWord(0x10, 4);
  AddNewLayoutBoard(3, 0x5A0E, &nearStart, 1);

  // Family 6, newer format: everything from 0x98 to the end of the view is letters, so
  // the third piece at 0x94, the name text, the memory text and every table word run on.
  BiosImageBuilder letters(BiosFormat::Newer, 0x200, 1);
  for (uint32_t at = 0x98; at < IMAGE_END; ++at) letters.SetByte(at, 'A');
  letters.SetBytes(0x94, {'a', 0, 'b', 0});
  letters.SetBytes(0x204, {'Z', 'E', 'P', 'H'});
  AddNewLayoutBoard(4, 0x5A0F, &letters, 2);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "BIOS\\BiosVersion"), "112.123 (28795)");  // 0x707B
  EXPECT_EQ(Value(0, "BIOS\\BiosImageText"), Repeat('I', 19) + " (0)");
  EXPECT_EQ(Value(0, "Memory\\MemConfigCount"), "1 (1)");
  EXPECT_EQ(Value(0, "Memory\\MemConfig1\\Head"), "0 (0)");  // the entry starts with a blank
  EXPECT_EQ(Value(0, "Memory\\MemConfig1\\Tail"), "28963 (28963)");  // 0x7123
  EXPECT_EQ(Value(0, "Memory\\MemorySize"), "32 MB (32)");
  EXPECT_EQ(Value(0, "Memory\\MemoryType"), "7 (131079)");

  EXPECT_EQ(Value(1, "BIOS\\BiosNameText"), "NM4 (0)");
  EXPECT_FALSE(Value(1, "BIOS\\BiosHexCode"));

  EXPECT_EQ(Value(2, "Memory\\MemoryType"), Repeat('A', 19) + " (0)");
  EXPECT_EQ(Value(2, "BIOS\\BiosNameText"), Repeat('A', 19) + " (0)");
  EXPECT_EQ(Value(2, "BIOS\\BiosVersion"), "65.65.65.65 (1094795585)");
  EXPECT_EQ(Value(2, "Memory\\MemConfigCount"), "0 (0)");
  for (unsigned board = 0; board < 3; ++board) ExpectShortBiosTexts(board);
}

TEST_F(BadInputTest, HexCodeWindowsAndTablesAtTheLastBytes) {
  BiosImageBuilder atWindowEnd(BiosFormat::Older, 0x200, 1);
  atWindowEnd.AddNameText("N1", "      HC=1");  // the four digits would run past the window
  BiosImageBuilder zeroInWindow(BiosFormat::Older, 0x200, 1);
  uint16_t name = zeroInWindow.AddNameText("N2", "HC=");
  zeroInWindow.SetBytes(name - 7, {0, '1', '2', 'A', 'B'});  // a zero byte ends the window's text
  // Family 2: the information table's words name the last byte of the view.
  BiosImageBuilder lastBytes(BiosFormat::Older, 0x180, 3);
  lastBytes.SetByte(IMAGE_END - 1, 'x');
  for (uint16_t word : {0x12, 0x14, 0x46}) lastBytes.SetInfoWord(word, static_cast<uint16_t>(IMAGE_END - 1));
  lastBytes.SetText(0x50, "IMG");
  AddNewLayoutBoard(2, 0x5A0E, &atWindowEnd, 0);
  AddNewLayoutBoard(3, 0x5A0E, &zeroInWindow, 1);
  AddOlderBoard(4, 0x5A04, &lastBytes, 2);
  // Family 6 whose information table is the last 4 bytes of the view.
  BiosImageBuilder tableAtEnd(BiosFormat::Older, 0x200, 1);
  tableAtEnd.SetWord(0x48, static_cast<uint16_t>(IMAGE_END - 4));
  tableAtEnd.SetBytes(IMAGE_END - 4, {1, 0, 0x12, 0x34});
  AddNewLayoutBoard(5, 0x5A0F, &tableAtEnd, 3);
  Start();
  Collect();

  EXPECT_EQ(Value(0, "BIOS\\BiosNameText"), "N1 (0)");
  EXPECT_FALSE(Value(0, "BIOS\\BiosHexCode"));
  EXPECT_EQ(Value(1, "BIOS\\BiosNameText"), "N2 (0)");
  EXPECT_FALSE(Value(1, "BIOS\\BiosHexCode"));
  EXPECT_EQ(Value(2, "BIOS\\HasMultimediaTable"), "Yes (1)");  // named, though too short to copy
  EXPECT_EQ(Value(2, "BIOS\\BiosVersion"), "0.0 (0)");         // the header bytes
  EXPECT_EQ(Value(2, "BIOS\\BiosMarkedText"), " (0)");
  EXPECT_EQ(Value(2, "Memory\\MemConfigCount"), "0 (0)");
  EXPECT_EQ(Value(2, "BIOS\\BiosImageText"), "IMG (0)");
  EXPECT_FALSE(Value(3, "BIOS\\BiosVersion"));  // its bytes 2 to 5 lie past the view
  EXPECT_EQ(Value(3, "BIOS\\HasMultimediaTable"), "No (0)");
  EXPECT_EQ(Value(3, "BIOS\\BoardFlag"), "Yes (1)");
}

namespace {
// Images for the random test: random bytes, or a complete image of either format with
// bytes and table words changed at random, some pointing at the view's last bytes.
std::vector<uint8_t> RandomImage(std::mt19937& rng) {
  std::uniform_int_distribution<uint32_t> byte(0, 255), anywhere(0, IMAGE_END - 1), nearEnd(IMAGE_END - 40, IMAGE_END - 1);
  unsigned kind = rng() % 4;
  if (kind == 0) {
    std::vector<uint8_t> image(IMAGE_END);
    for (uint8_t& b : image) b = static_cast<uint8_t>(byte(rng));
    if (rng() % 2) image[0x49] = 0xFF;  // the information table near the end
    image[0] = 0x55, image[1] = 0xAA;  // past the signature check, so the decoders see the bytes
    return image;
  }
  BiosImageBuilder b(kind == 2 ? BiosFormat::Newer : BiosFormat::Older,
                     kind == 3 ? static_cast<uint16_t>(nearEnd(rng)) : 0x200, static_cast<uint8_t>(rng() % 20));
  if (kind != 3) {
    b.AddInfoText(0x12, "BIOS 3.210 BLD1234\r\n");
    b.AddInfoText(0x14, "MEM 064 GD3A C=45100-50;C:123|C=46101-45;");
    b.AddNameText("NAME", " HC=12AB");
    b.SetText(0x50, "IMAGE-TEXT");
    if (kind == 2) {
      b.SetNewerVersion(0x01020304);
      b.SetText(0x80, "BLD77");
      b.SetMemoryTypePieces({"x", "y", "GDDR3"});
      b.AddMultimediaTableNew(std::vector<uint8_t>(12, 1));
    } else {
      b.SetInfoBytes(2, {1, 2, 3, 4});
      b.AddMultimediaTableRev0(std::vector<uint8_t>(8, 1), rng() % 2 ? 0x38 : 0x46);
    }
    for (uint16_t word : {0x0C, 0x10, 0x12, 0x14, 0x20, 0x38, 0x46}) {
      if (rng() % 4 == 0) b.SetInfoWord(word, static_cast<uint16_t>(rng() % 2 ? nearEnd(rng) : anywhere(rng)));
    }
  }
  std::vector<uint8_t> image = b.bytes();
  for (unsigned n = rng() % 64; n > 0; --n) image[anywhere(rng)] = static_cast<uint8_t>(byte(rng));
  return image;
}

uint32_t randomRegister = 0;
uint32_t RandomRegister32(uint16_t offset) { return randomRegister * 2654435761u ^ offset; }
uint16_t RandomRegister16(uint16_t offset) { return static_cast<uint16_t>(RandomRegister32(offset)); }

// An image cut to length bytes that end right before a no-access page.
class TruncatedImage {
 public:
  TruncatedImage(const std::vector<uint8_t>& bytes, size_t length) {
    size_t span = (length + 0xFFF) & ~size_t{0xFFF};
    memory_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, span + 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(memory_ + span, 0x1000, PAGE_NOACCESS, &old);
    image_.bytes = memory_ + span - length;
    image_.size = length;
    std::memcpy(memory_ + span - length, bytes.data(), length);
  }
  ~TruncatedImage() { VirtualFree(memory_, 0, MEM_RELEASE); }
  TruncatedImage(const TruncatedImage&) = delete;
  TruncatedImage& operator=(const TruncatedImage&) = delete;
  const BiosImage& image() const { return image_; }

 private:
  uint8_t* memory_;
  BiosImage image_;
};
}  // namespace

TEST_F(BadInputTest, RandomImagesAndRegistersInGuardedViews) {
  std::mt19937 rng(20261212);
  TestBoard newLayout = AddNewLayoutBoard(2, 0x5A0E, nullptr, 0);
  TestBoard groupG = AddNewLayoutBoard(3, 0x5A0F, nullptr, 1);
  TestBoard older = AddOlderBoard(4, 0x5A07, nullptr, 2);
  TestBoard* boards[] = {&newLayout, &groupG, &older};
  for (unsigned i = 0; i < 3; ++i) {
    boards[i]->rom = &machine.AddRom(0xC0000 + 0x10000 * i, std::vector<uint8_t>(IMAGE_END, 0));
  }
  Start();
  for (unsigned round = 0; round < 120; ++round) {
    for (TestBoard* board : boards) {
      board->rom->bytes = RandomImage(rng);
      for (uint16_t offset : {0x28, 0xB0, 0xE4, 0x140, 0x148, 0x158, 0xF8}) SetRegister(*board, offset, rng());
    }
    machine.TakeSnapshot();  // the library must leave this state as it found it
    Collect(COLLECT_ALL);
    ASSERT_EQ(machine.CheckInvariant(), "") << round;
    for (unsigned board = 0; board < 3; ++board) ExpectShortBiosTexts(board);
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
}

TEST(BadInputPure, TruncatedImages) {
  std::mt19937 rng(1212);
  for (unsigned round = 0; round < 300; ++round) {
    std::vector<uint8_t> full = RandomImage(rng);
    size_t length = 1 + rng() % IMAGE_END;
    if (round % 3 == 0) length = 0x40 + rng() % 0x400;  // often short: the tables lie past the end
    TruncatedImage cut(full, length);
    const BiosImage& image = cut.image();
    randomRegister = static_cast<uint32_t>(rng());
    uint32_t info;
    bool newer = InfoTableOffset(image, info) && ImageHas(image, info + 4, 4) &&
                 std::memcmp(image.bytes + info + 4, "ZEPH", 4) == 0;
    for (uint16_t family : {2, 6, 7}) {
      for (uint16_t deviceId : {0x5A0E, 0x5A0F, 0x5A07, 0x5A0B, 0x5E01}) {
        BiosIdentityInputs in{image, newer, family, deviceId, 0x80, 0, RandomRegister32, RandomRegister16};
        BiosIdentity id;
        GetBiosIdentity(in, id);
        EXPECT_LT(std::strlen(id.nameText), 20u);
        EXPECT_LT(std::strlen(id.markedText), 20u);
        EXPECT_LT(std::strlen(id.imageText), 20u);
        MemoryFacts facts = ComputeMemoryFacts(MemoryInputs{family, deviceId, true, RandomRegister32, image});
        EXPECT_LE(facts.count, 4);
        for (const MemoryConfigEntry& e : facts.entries) EXPECT_LT(std::strlen(e.text), 20u);
      }
      SearchBiosTables(image, family, true);
    }
    char typeText[MEMORY_FIELD_SIZE];
    ReadMemoryTypeText(image, typeText);
    EXPECT_LT(std::strlen(typeText), 20u);
    char code[5];
    EXPECT_LE(CopyBiosMemoryCode(image, code), 4u);
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
}
