/*
 * Tests the DirectX release detection that reads system file versions, and the release's number,
 * packed form and text. DirectXReleaseFromFiles gets every version through a callback. Here that
 * callback is ReadFromMap: it answers from a map of file names to versions and counts each name it
 * is asked for. Each table case checks a rule row at its threshold and one step below it. Split
 * rows are checked with both first parts, 4 and 5. The last tests check how a release encodes and
 * how its letter is normalized.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "inventory/directx_rules.h"

namespace {
// The file versions a test machine's system folder holds.
using Files = std::map<std::string, uint64_t>;
// Context passed through the callback's void pointer: the test machine's files, plus a per-name
// tally of requests that lets a test check how often each file is read.
struct Reads {
  const Files* files;
  std::map<std::string, int> count;
};
// Counts the request before looking the name up, so misses are tallied too. A name absent from the
// map returns false, as a missing file would, and leaves the version untouched.
bool ReadFromMap(const char* name, uint64_t* version, void* context) {
  Reads& reads = *static_cast<Reads*>(context);
  ++reads.count[name];
  auto it = reads.files->find(name);
  if (it == reads.files->end()) return false;
  *version = it->second;
  return true;
}
// Sixteen bytes leaves far more room than any release text here needs, such as "8.1b" plus its
// terminator.
std::string ReleaseText(const DirectXRelease& release) {
  char text[16];
  FormatDirectXRelease(release, text, sizeof text);
  return text;
}
}  // namespace

// Every release row at its threshold and one below it; a split row on both first parts.
TEST(DirectXFromFiles, EveryRowOnBothSidesOfItsThreshold) {
  // Base versions shared by the base row and the row that adds a second file. When the second file
  // is one step below its threshold, the base row's release stands; for example, row 4 falls back
  // to "3.0".
  const uint64_t ddraw3 = MakeVersion64(4, 4, 0, 68);
  const uint64_t ddraw6 = MakeVersion64(4, 6, 0, 318);
  const uint64_t ddraw7 = MakeVersion64(4, 7, 0, 700);
  struct Case {
    int row;
    Files files;
    const char* release;
  } cases[] = {
      {1, {{"ddraw.dll", MakeVersion64(4, 2, 0, 95)}}, "1.0"},
      {1, {{"ddraw.dll", MakeVersion64(4, 2, 0, 94)}}, "0.0"},
      {2, {{"ddraw.dll", MakeVersion64(4, 3, 0, 1096)}}, "2.0"},
      {2, {{"ddraw.dll", MakeVersion64(4, 3, 0, 1095)}}, "1.0"},
      {3, {{"ddraw.dll", ddraw3}}, "3.0"},
      {3, {{"ddraw.dll", MakeVersion64(4, 4, 0, 67)}}, "2.0"},
      {4, {{"ddraw.dll", ddraw3}, {"d3drg8x.dll", MakeVersion64(4, 4, 0, 70)}}, "3.0a"},
      {4, {{"ddraw.dll", ddraw3}, {"d3drg8x.dll", MakeVersion64(4, 4, 0, 69)}}, "3.0"},
      {5, {{"ddraw.dll", MakeVersion64(4, 5, 0, 155)}}, "5.0"},
      {5, {{"ddraw.dll", MakeVersion64(4, 5, 0, 154)}}, "3.0"},
      {6, {{"ddraw.dll", ddraw6}}, "6.0"},
      {6, {{"ddraw.dll", MakeVersion64(4, 6, 0, 317)}}, "5.0"},
      {7, {{"ddraw.dll", MakeVersion64(4, 6, 0, 436)}}, "6.1"},
      {7, {{"ddraw.dll", MakeVersion64(4, 6, 0, 435)}}, "6.0"},
      {8, {{"ddraw.dll", ddraw6}, {"dplayx.dll", MakeVersion64(4, 6, 3, 518)}}, "6.1a"},
      {8, {{"ddraw.dll", ddraw6}, {"dplayx.dll", MakeVersion64(4, 6, 3, 517)}}, "6.0"},
      {9, {{"ddraw.dll", ddraw7}}, "7.0"},
      {9, {{"ddraw.dll", MakeVersion64(4, 7, 0, 699)}}, "6.1"},
      {10, {{"ddraw.dll", ddraw7}, {"dinput.dll", MakeVersion64(4, 7, 0, 716)}}, "7.0a"},
      {10, {{"ddraw.dll", ddraw7}, {"dinput.dll", MakeVersion64(4, 7, 0, 715)}}, "7.0"},
      {11, {{"ddraw.dll", MakeVersion64(4, 8, 0, 400)}}, "8.0"},
      {11, {{"ddraw.dll", MakeVersion64(4, 8, 0, 399)}}, "7.0"},
      {11, {{"ddraw.dll", MakeVersion64(5, 1, 2258, 400)}}, "8.0"},
      {11, {{"ddraw.dll", MakeVersion64(5, 1, 2258, 399)}}, "7.0"},
      {12, {{"d3d8.dll", MakeVersion64(4, 8, 1, 881)}}, "8.1"},
      {12, {{"d3d8.dll", MakeVersion64(4, 8, 1, 880)}}, "0.0"},
      {12, {{"d3d8.dll", MakeVersion64(5, 1, 2600, 881)}}, "8.1"},
      {12, {{"d3d8.dll", MakeVersion64(5, 1, 2600, 880)}}, "0.0"},
      {13, {{"d3d8.dll", MakeVersion64(4, 8, 1, 901)}}, "8.1a"},
      {13, {{"d3d8.dll", MakeVersion64(4, 8, 1, 900)}}, "8.1"},
      {13, {{"d3d8.dll", MakeVersion64(5, 1, 2600, 901)}}, "8.1a"},
      {13, {{"d3d8.dll", MakeVersion64(5, 1, 2600, 900)}}, "8.1"},
      {14, {{"mpg2splt.ax", MakeVersion64(6, 3, 1, 885)}}, "8.1b"},
      {14, {{"mpg2splt.ax", MakeVersion64(6, 3, 1, 884)}}, "0.0"},
      {15, {{"dpnet.dll", MakeVersion64(4, 9, 0, 134)}}, "8.2"},
      {15, {{"dpnet.dll", MakeVersion64(4, 9, 0, 133)}}, "0.0"},
      {15, {{"dpnet.dll", MakeVersion64(5, 2, 3677, 134)}}, "8.2"},
      {15, {{"dpnet.dll", MakeVersion64(5, 2, 3677, 133)}}, "0.0"},
  };
  for (const Case& c : cases) {
    Reads reads{&c.files, {}};
    // The map's last entry by name, shown in the failure message; for one-file cases it is the
    // only file.
    const auto& file = *c.files.rbegin();
    // The message splits the 64-bit version into four 16-bit parts from the top, so a failure
    // names the version that was tried.
    EXPECT_EQ(ReleaseText(DirectXReleaseFromFiles(ReadFromMap, &reads)), c.release)
        << "row " << c.row << ", " << file.first << " " << (file.second >> 48) << "." << (file.second >> 32 & 0xFFFF)
        << "." << (file.second >> 16 & 0xFFFF) << "." << (file.second & 0xFFFF);
  }
}

// With no files every read fails and the release stays "0.0". d3d9.dll gives "9.0" whatever its
// version, even 0, and whatever the other files say.
TEST(DirectXFromFiles, OtherFilesAndFirstParts) {
  struct Case {
    const char* name;
    Files files;
    const char* release;
  } cases[] = {
      {"nothing", {}, "0.0"},
      // Above every row's first part 4 and below none of the second thresholds' first part 5.
      {"first part 6 fits no split row", {{"ddraw.dll", MakeVersion64(6, 0, 0, 0)}, {"d3d8.dll", MakeVersion64(6, 0, 0, 0)}, {"dpnet.dll", MakeVersion64(6, 0, 0, 0)}}, "7.0"},
      // A first part 4 version high enough for the second threshold still counts by the first.
      {"8.0 on first part 4 far above", {{"ddraw.dll", MakeVersion64(4, 0xFFFF, 0, 0)}}, "8.0"},
      {"later rows overwrite earlier ones", {{"ddraw.dll", MakeVersion64(5, 1, 2258, 400)}, {"d3d8.dll", MakeVersion64(5, 1, 2600, 901)}, {"mpg2splt.ax", MakeVersion64(6, 3, 1, 885)}, {"dpnet.dll", MakeVersion64(5, 2, 3677, 134)}}, "8.2"},
      {"9.0 by its own file, whatever else", {{"ddraw.dll", MakeVersion64(4, 2, 0, 95)}, {"d3d9.dll", 0}}, "9.0"},
      {"9.0 by its own file alone", {{"d3d9.dll", MakeVersion64(5, 3, 1, 904)}}, "9.0"},
  };
  for (const Case& c : cases) {
    Reads reads{&c.files, {}};
    EXPECT_EQ(ReleaseText(DirectXReleaseFromFiles(ReadFromMap, &reads)), c.release) << c.name;
  }
}

// An empty map makes every read miss, so the tally shows only how often each name is asked for.
// Rows that follow each other on the same file share one read.
TEST(DirectXFromFiles, ReadsEachFileOncePerRunOfRows) {
  Files files;
  Reads reads{&files, {}};
  DirectXReleaseFromFiles(ReadFromMap, &reads);
  // ddraw.dll: rows 1-3, 5-7, 9, 11; d3d8.dll: rows 12-13 once.
  EXPECT_EQ(reads.count["ddraw.dll"], 4);
  EXPECT_EQ(reads.count["d3d8.dll"], 1);
  // d3d9.dll is asked for once, even though no other file was found.
  EXPECT_EQ(reads.count["d3d9.dll"], 1);
}

// The number puts the major part in the top byte and the minor part below. The packed form puts
// the major part at bit 16, the minor part at bit 8 and the letter index (a = 1) in the low byte.
// For example, {8, 1, 'b'} packs to 0x00080102 and 'z' gives 0x1A. A blank or any non-letter packs
// as 0, but a non-letter still prints.
TEST(DirectXRelease, NumberPackedNumberAndText) {
  struct Case {
    DirectXRelease release;
    uint32_t number, packed;
    const char* text;
  } cases[] = {
      {{8, 1, 'b'}, 0x08000001, 0x00080102, "8.1b"},
      {{9, 0, ' '}, 0x09000000, 0x00090000, "9.0"},
      {{9, 0, 'c'}, 0x09000000, 0x00090003, "9.0c"},
      {{6, 1, 'z'}, 0x06000001, 0x0006011A, "6.1z"},
      {{0, 0, ' '}, 0, 0, "0.0"},
      {{7, 0, '!'}, 0x07000000, 0x00070000, "7.0!"},  // no letter index for another character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectXReleaseNumber(c.release), c.number) << c.text;
    EXPECT_EQ(PackDirectXRelease(c.release), c.packed) << c.text;
    EXPECT_EQ(ReleaseText(c.release), c.text);
  }
  // Only three bytes: the text is cut to "8." and still terminated, so no 'x' is left behind.
  char three[3] = {'x', 'x', 'x'};
  FormatDirectXRelease({8, 1, 'b'}, three, sizeof three);
  EXPECT_STREQ(three, "8.");
}

// An empty letter becomes NO_RELEASE_LETTER, which packs as 0 and prints nothing after the digits.
TEST(DirectXRelease, LetterInLowerCaseAndEmptyAsBlank) {
  EXPECT_EQ(NormalizeReleaseLetter('C'), 'c');
  EXPECT_EQ(NormalizeReleaseLetter('c'), 'c');
  EXPECT_EQ(NormalizeReleaseLetter('\0'), NO_RELEASE_LETTER);
  DirectXRelease empty{9, 0, NormalizeReleaseLetter('\0')};
  EXPECT_EQ(PackDirectXRelease(empty), 0x00090000u);
  EXPECT_EQ(ReleaseText(empty), "9.0");
}
