/*
 * Runs SearchBiosTables over images made by BiosImageBuilder, each copied into a guarded 64 KB
 * view, so any read before or past the view ends the test with an access violation instead of
 * passing unseen. The cases cover the device id correction of older-format family-6 images, the
 * multimedia and TV table copies of both formats, the boot display rule, zero words, offsets at or
 * past the view's end, and randomized words. Search builds a fresh guarded copy on each call, so
 * every search sees the builder's bytes as they stand at that moment.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <random>
#include <vector>

#include "bios_builder.h"
#include "board/bios_tables.h"

namespace {
// The image in a 64 KB view between two no-access pages: a read before or past the view
// ends the test with an access violation.
class GuardedImage {
 public:
  // One allocation holds the view plus one page on each side, and the image starts one page in.
  // The memcpy takes exactly BIOS_VIEW_SIZE bytes, so a builder must yield at least that many and
  // any bytes beyond them never reach the view.
  explicit GuardedImage(const std::vector<uint8_t>& bytes) {
    allocation_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, BIOS_VIEW_SIZE + 2 * PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    memory_ = allocation_ + PAGE;
    std::memcpy(memory_, bytes.data(), BIOS_VIEW_SIZE);
    DWORD old;
    VirtualProtect(allocation_, PAGE, PAGE_NOACCESS, &old);
    VirtualProtect(memory_ + BIOS_VIEW_SIZE, PAGE, PAGE_NOACCESS, &old);
  }
  // Releasing with size 0 frees the whole reservation, guard pages included. Copying is deleted
  // because two owners would free it twice.
  ~GuardedImage() { VirtualFree(allocation_, 0, MEM_RELEASE); }
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;
  BiosImage image() const { return BiosImage{memory_, BIOS_VIEW_SIZE}; }

 private:
  static constexpr size_t PAGE = 0x1000;
  uint8_t* allocation_;
  uint8_t* memory_;
};

// The guarded view is freed on return, yet the tests read found's tables afterwards, so what they
// check are the copies held in BiosTables.
BiosTables Search(const BiosImageBuilder& builder, uint16_t family, bool bootDisplay = true) {
  GuardedImage guarded(builder.bytes());
  return SearchBiosTables(guarded.image(), family, bootDisplay);
}

const std::vector<uint8_t> DATA8 = {1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint8_t> DATA12 = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};

// Turns the first size bytes into a vector so EXPECT_EQ can compare them with DATA8 or DATA12 and
// print both on a mismatch.
std::vector<uint8_t> Copy(const uint8_t* bytes, size_t size) { return std::vector<uint8_t>(bytes, bytes + size); }
}  // namespace

// Only family 6 with revision 5 or above and the feature bit set is corrected. Revision 4, a clear
// bit or family 2 each leave deviceIdFromBios at 0, and an older image never reports the newer
// format.
TEST(BiosDeviceIdCorrection, NeedsFamilySixOlderFormatRevisionFiveAndTheFeatureBit) {
  struct Case {
    const char* name;
    BiosFormat format;
    uint8_t revision;
    bool featureBit;
    uint16_t family;
    bool corrected;
  } cases[] = {
      {"revision 5 with the bit", BiosFormat::Older, 5, true, 6, true},
      {"revision 7 with the bit", BiosFormat::Older, 7, true, 6, true},
      {"revision 4", BiosFormat::Older, 4, true, 6, false},
      {"bit clear", BiosFormat::Older, 5, false, 6, false},
      {"another family", BiosFormat::Older, 5, true, 2, false},
  };
  for (const Case& c : cases) {
    BiosImageBuilder builder(c.format, 0x200, c.revision);
    builder.SetDeviceIdFromBios(0x5A33, c.featureBit);
    BiosTables found = Search(builder, c.family, false);  // the correction needs no boot display
    EXPECT_EQ(found.deviceIdFromBios, c.corrected ? 1 : 0) << c.name;
    if (c.corrected) {
      EXPECT_EQ(found.biosDeviceId, 0x5A33) << c.name;
    }
    EXPECT_EQ(found.newBiosFormat, 0) << c.name;
  }
}

// The TV copy starts at the table's own offset, so its first bytes are the "$TV" marks and byte 3
// is the revision that AddTvTable was given.
TEST(BiosTableSearch, NewerFormatCopiesItsMultimediaAndTvTables) {
  BiosImageBuilder builder(BiosFormat::Newer);
  builder.AddMultimediaTableNew(DATA12);
  uint16_t tv = builder.AddTvTable(2, DATA8);
  BiosTables found = Search(builder, 6);
  EXPECT_EQ(found.newBiosFormat, 1);
  EXPECT_EQ(found.deviceIdFromBios, 0);
  EXPECT_EQ(found.multimediaTableVersion, 2);
  EXPECT_EQ(Copy(found.multimediaTable2, 12), DATA12);
  EXPECT_EQ(found.tvTablePresent, 1);
  EXPECT_EQ(Copy(found.tvTable, 12), Copy(builder.bytes().data() + tv, 12));
  EXPECT_EQ(found.tvTable[3], 2);
}

// For an older image only TV revision 1 is taken, while revision 2 yields no TV table even though
// the multimedia table beside it is still copied.
TEST(BiosTableSearch, OlderFormatTakesOnlyTvRevisionOne) {
  for (uint8_t revision : {1, 2}) {
    BiosImageBuilder builder(BiosFormat::Older);
    builder.AddMultimediaTableRev1(DATA12, 0x38);
    builder.AddTvTable(revision, DATA8);
    BiosTables found = Search(builder, 6);
    EXPECT_EQ(found.multimediaTableVersion, 2);
    EXPECT_EQ(Copy(found.multimediaTable2, 12), DATA12);
    EXPECT_EQ(found.tvTablePresent, revision == 1 ? 1 : 0) << int(revision);
  }
}

// Family 2 reads information word 0x46 and family 6 reads word 0x38, so a table reached only
// through the other family's word is not found. Revision 0 gives version 1 with 8 bytes. Revision
// 1 gives version 2 with 12 bytes, but only when its size byte is 12: a size byte of 11 gives no
// table.
TEST(BiosTableSearch, OldStyleMultimediaForms) {
  struct Case {
    const char* name;
    int form;  // 0: "MMEDIA" and revision 0; 1: revision 1 with a size byte
    uint8_t sizeByte;
    uint16_t family;
    uint16_t infoWord;
    uint8_t version;
  } cases[] = {
      {"family 2, revision 0", 0, 0, 2, 0x46, 1},
      {"family 2, revision 1", 1, 12, 2, 0x46, 2},
      {"family 2, revision 1 with size 11", 1, 11, 2, 0x46, 0},
      {"family 2 reads word 0x46, not 0x38", 0, 0, 2, 0x38, 0},
      {"family 6, revision 0", 0, 0, 6, 0x38, 1},
  };
  for (const Case& c : cases) {
    BiosImageBuilder builder(BiosFormat::Older);
    if (c.form == 0) {
      builder.AddMultimediaTableRev0(DATA8, c.infoWord);
    } else {
      builder.AddMultimediaTableRev1(DATA12, c.infoWord, c.sizeByte);
    }
    BiosTables found = Search(builder, c.family);
    EXPECT_EQ(found.multimediaTableVersion, c.version) << c.name;
    if (c.version == 1) {
      EXPECT_EQ(Copy(found.multimediaTable1, 8), DATA8) << c.name;
    }
    if (c.version == 2) {
      EXPECT_EQ(Copy(found.multimediaTable2, 12), DATA12) << c.name;
    }
    EXPECT_EQ(found.tvTablePresent, 0) << c.name;
  }
}

// With bootDisplay false the format is still reported, but no table is copied.
TEST(BiosTableSearch, OnlyTheBootDisplayGetsTableCopies) {
  BiosImageBuilder builder(BiosFormat::Newer);
  builder.AddMultimediaTableNew(DATA12);
  builder.AddTvTable(1, DATA8);
  BiosTables found = Search(builder, 6, false);
  EXPECT_EQ(found.newBiosFormat, 1);  // the format is still told
  EXPECT_EQ(found.multimediaTableVersion, 0);
  EXPECT_EQ(found.tvTablePresent, 0);
}

TEST(BiosTableSearch, ZeroWordsOfTheNewerFormatAreNoTables) {
  // The ROM header carries the marks the search looks for: a word of 0 taken as an
  // offset would copy it as a table.
  BiosImageBuilder builder(BiosFormat::Newer);
  // Places the TV and multimedia marks at offset 0, where a zero list word taken as an offset
  // would point.
  builder.SetBytes(0, {'$', 'T', 'V', 1, '$', 'M', 'M', 'T'});
  // Writes the header word back so the search still reaches the information table, and only the
  // zero words of its list are under test.
  builder.SetWord(BIOS_INFO_TABLE_WORD, builder.infoOffset());
  BiosTables found = Search(builder, 6);
  EXPECT_EQ(found.newBiosFormat, 1);
  EXPECT_EQ(found.multimediaTableVersion, 0);
  EXPECT_EQ(found.tvTablePresent, 0);

  // Clearing word 0x20 removes the list offset itself, so the search has no list from which to
  // find either table.
  builder.SetInfoWord(0x20, 0);  // no data table list at all
  found = Search(builder, 6);
  EXPECT_EQ(found.multimediaTableVersion, 0);
  EXPECT_EQ(found.tvTablePresent, 0);
}

// With end 0x10000, start is 0xFFEC, the marks sit at 0xFFF0 and the data fills 0xFFF4 to 0xFFFF.
// The TV table spans 0xFFF4 to 0xFFFF. With end 0x10001 each table's last byte lies past the view.
TEST(BiosTableSearch, TablesAtTheEdgeOfTheView) {
  // A table that ends on the view's last byte is read; one byte further is not.
  for (uint32_t end : {BIOS_VIEW_SIZE, BIOS_VIEW_SIZE + 1}) {
    BiosImageBuilder builder(BiosFormat::Newer);
    uint32_t start = end - 8 - 12;
    builder.SetBytes(start + 4, {'$', 'M', 'M', 'T'});
    builder.SetBytes(start + 8, DATA12);
    builder.SetListWord(0x08, static_cast<uint16_t>(start));
    uint32_t tv = end - 12;
    builder.SetBytes(tv, {'$', 'T', 'V', 2});
    builder.SetListWord(0x14, static_cast<uint16_t>(tv));
    BiosTables found = Search(builder, 6);
    bool inside = end == BIOS_VIEW_SIZE;
    EXPECT_EQ(found.multimediaTableVersion, inside ? 2 : 0) << end;
    EXPECT_EQ(found.tvTablePresent, inside ? 1 : 0) << end;
  }
}

// Revision byte 5 is the one that allows the device id correction, so deviceIdFromBios staying 0
// shows the word past the view was not read. Both families are tried because each follows a
// different information word.
TEST(BiosTableSearch, OffsetsOutsideTheViewReadNothing) {
  struct Case {
    const char* name;
    uint16_t infoOffset;
    uint16_t word;       // the information word under test
    uint16_t wordValue;
  } cases[] = {
      {"information table on the last byte", 0xFFFF, 0, 0},
      {"information table near the end", 0xFFF0, 0, 0},
      {"multimedia word points at the last byte", 0x200, 0x46, 0xFFFF},
      {"multimedia word points before the marks could be", 0x200, 0x46, 0x0001},
  };
  for (const Case& c : cases) {
    BiosImageBuilder builder(BiosFormat::Older);
    builder.SetWord(BIOS_INFO_TABLE_WORD, c.infoOffset);
    builder.SetByte(c.infoOffset, 5);
    if (c.word) builder.SetInfoWord(c.word, c.wordValue);
    for (uint16_t family : {2, 6}) {
      BiosTables found = Search(builder, family);
      EXPECT_EQ(found.multimediaTableVersion, 0) << c.name;
      EXPECT_EQ(found.tvTablePresent, 0) << c.name;
      EXPECT_EQ(found.deviceIdFromBios, 0) << c.name;
    }
  }
  // No image at all.
  BiosTables none = SearchBiosTables(BiosImage{}, 6, true);
  EXPECT_EQ(none.newBiosFormat, 0);
  EXPECT_EQ(none.multimediaTableVersion, 0);
}

TEST(BiosTableSearch, RandomTableWordsNeverLeaveTheView) {
  // Every word the search follows points anywhere, mostly near the end of the view.
  std::mt19937 random(20261212);
  // nearEnd gives 0xFFC0 to 0xFFFF. anyWord takes a full random 16-bit word one time in four and
  // otherwise a word near the end.
  auto nearEnd = [&]() { return static_cast<uint16_t>(0x10000 - 1 - random() % 64); };
  auto anyWord = [&]() { return static_cast<uint16_t>(random() % 4 == 0 ? random() : nearEnd()); };
  for (int round = 0; round < 300; ++round) {
    BiosImageBuilder builder(round % 2 ? BiosFormat::Newer : BiosFormat::Older, 0x200,
                             static_cast<uint8_t>(random() % 8));
    for (uint16_t word : {0x20, 0x32, 0x38, 0x46, 0x5E}) builder.SetInfoWord(word, anyWord());
    // Only odd rounds use the newer format, and only those have the list words at 0x08 and 0x14
    // that this format follows.
    if (round % 2) {
      builder.SetListWord(0x08, anyWord());
      builder.SetListWord(0x14, anyWord());
    }
    // In every fifth round the information table itself sits within the last 64 bytes.
    if (round % 5 == 0) builder.SetWord(BIOS_INFO_TABLE_WORD, nearEnd());
    // Random bytes at the view's end change the marks, revisions and size bytes that the search
    // compares there.
    for (uint32_t i = 0; i < 64; ++i) builder.SetByte(0x10000 - 64 + i, static_cast<uint8_t>(random()));
    for (uint16_t family : {2, 6}) {
      BiosTables found = Search(builder, family);
      // The real check is that no read faults in the guarded view. This expectation only confirms
      // that the search returned.
      EXPECT_LE(found.multimediaTableVersion, 2);
    }
  }
}
