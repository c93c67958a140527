/*
 * Tests the helpers that write and remove registry information values. ParseNumber,
 * ExtractValueNumber, SplitValuePath and LeafNameEquals are checked on plain text. WriteInfoValue
 * is checked through a fixture that makes a fresh test key under HKEY_LOCAL_MACHINE, sets it as
 * currentKey and resets writeIntoOpenKey; the test support readers then check the results. Values
 * are stored as the text followed by its number in parentheses. DeleteKeyTree is checked on nested
 * trees, on links and on a key that refuses deletion.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "registry/registry_output.h"
#include "test_support.h"

using namespace testing_support;

// Expected behaviour: leading blanks are skipped, and a 0x or 0X prefix means hexadecimal,
// otherwise decimal. Reading stops at the first non-digit, so "12ab" gives 12 and "10 (0x1F)"
// gives 10. A minus sign, empty text or non-numeric text gives 0. A decimal past 32 bits gives 0
// rather than wrapping: 4294967295 reads, but 4294967296 is 0.
TEST(ParseNumber, ReadsDecimalAndHexadecimalTexts) {
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"0x1A", 26},      {"   0x1A", 26}, {"\t0X1a", 26}, {"0x1a", 26},       {"26", 26},
      {"-26", 0},        {"", 0},        {"abc", 0},     {"10 (0x1F)", 10},  {"4294967295", 0xFFFFFFFFu},
      {"4294967296", 0}, {"12ab", 12},   {"0xFFFFFFFE", 0xFFFFFFFEu},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.expected) << c.text;
}

// The text after the last '(' up to ')' is taken, or up to the end of the data if there is no ')'.
// The output is cut to outSize - 1 characters, so "12345" with outSize 3 gives "12".
TEST(ExtractValueNumber, TakesTheLastParenthesisedGroup) {
  struct Case {
    const char* data;
    size_t outSize;
    const char* expected;
  } cases[] = {
      {"Rev (2) board (0x1F)", 32, "0x1F"},
      {"no number", 32, ""},
      {"open (123", 32, "123"},
      {"five (12345)", 3, "12"},
      {"(7)", 1, ""},
      {"x ()", 8, ""},
  };
  for (const Case& c : cases) {
    char out[40];
    // The 'Z' fill lets out[outSize] reveal any write past the given size. The 40-byte buffer is
    // larger than every outSize used here.
    std::memset(out, 'Z', sizeof out);
    // The length passed in counts the terminator.
    ExtractValueNumber(c.data, static_cast<DWORD>(std::strlen(c.data) + 1), out, c.outSize);
    EXPECT_STREQ(out, c.expected) << c.data;
    EXPECT_EQ(out[c.outSize], 'Z') << "wrote past the output size for " << c.data;
  }
}

TEST(ExtractValueNumber, StaysInsideUnterminatedData) {
  // Registry data need not end in a terminator: only the given length is read.
  const char data[] = {'v', ' ', '(', '4', '2', '9', '9'};
  char out[16];
  // A length of 5 covers only "v (42", so "42" is expected even with no closing parenthesis, and
  // the trailing 9s must not be read.
  ExtractValueNumber(data, 5, out, sizeof out);
  EXPECT_STREQ(out, "42");
}

TEST(SplitValuePath, SplitsAtTheLastBackslash) {
  struct Case {
    const char* path;
    const char* subkey;
    const char* leaf;
    bool fits;
  } cases[] = {
      {"Tuner\\TunerType", "Tuner", "TunerType", true},
      {"A\\B\\Leaf", "A\\B", "Leaf", true},
      {"Bare", "", "Bare", true},
      {"Ends\\", "Ends", "", true},
      {"", "", "", true},
  };
  for (const Case& c : cases) {
    char subkey[SUBKEY_PART_SIZE];
    char leaf[LEAF_SIZE];
    // The subkey is everything before the last backslash and the leaf everything after it. A path
    // with no backslash gives an empty subkey.
    EXPECT_EQ(SplitValuePath(c.path, subkey, leaf), c.fits) << c.path;
    EXPECT_STREQ(subkey, c.subkey) << c.path;
    EXPECT_STREQ(leaf, c.leaf) << c.path;
  }
}

TEST(SplitValuePath, CutsPartsBeyondTheirLimitsAndSaysSo) {
  char subkey[SUBKEY_PART_SIZE];
  char leaf[LEAF_SIZE];
  std::string longSubkey = std::string(99, 's') + "\\leaf";
  // A 99-character subkey fits. At 100 characters the subkey is cut to 99 and the call answers
  // false, yet the leaf is still filled in.
  EXPECT_TRUE(SplitValuePath(longSubkey.c_str(), subkey, leaf));
  EXPECT_EQ(std::strlen(subkey), 99u);

  std::string tooLongSubkey = std::string(100, 's') + "\\leaf";
  EXPECT_FALSE(SplitValuePath(tooLongSubkey.c_str(), subkey, leaf));
  EXPECT_EQ(std::strlen(subkey), 99u);
  EXPECT_STREQ(leaf, "leaf");

  std::string tooLongLeaf = "k\\" + std::string(80, 'l');
  EXPECT_FALSE(SplitValuePath(tooLongLeaf.c_str(), subkey, leaf));
  // An 80-character leaf is cut to 79 characters and the call answers false.
  EXPECT_EQ(std::strlen(leaf), 79u);
}

TEST(LeafNameEquals, ComparesLeavesExactly) {
  // Only the parts after each last backslash are compared, and case counts. Different subkeys can
  // still match, but a case difference or an extra character does not.
  EXPECT_EQ(LeafNameEquals("Tuner\\Sub\\TunerType", "TunerType"), 1);
  EXPECT_EQ(LeafNameEquals("A\\Name", "B\\Name"), 1);
  EXPECT_EQ(LeafNameEquals("A\\TunerType", "A\\tunertype"), 0);
  EXPECT_EQ(LeafNameEquals("A\\Name", "A\\Names"), 0);
}

class WriteInfoValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key = TestRoot();
    DeleteTree(key);
    // Each test gets its own key, created after any earlier tree is deleted. currentKey is the key
    // the writes go below.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &currentKey,
                              nullptr),
              ERROR_SUCCESS);
    writeIntoOpenKey = 0;
  }
  void TearDown() override {
    // The handle is closed before the tree is deleted.
    RegCloseKey(currentKey);
    writeIntoOpenKey = 0;
    DeleteTree(key);
  }
  std::string key;
};

TEST_F(WriteInfoValueTest, GroupedWritesLandWhereTheirNamesSayAndKeepNoHandle) {
  HKEY other;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (key + "\\Other").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &other, nullptr),
            ERROR_SUCCESS);
  HKEY mine = currentKey;
  // The open handle count is taken before the group, so any subkey handle the group leaves open
  // shows up afterwards.
  size_t handles = CountOpenHandles();
  {
    ValueGroupScope group;
    EXPECT_EQ(WriteInfoValue("Memory\\Size", "a", 1), 1);
    // Memory and memory are expected to reach the same subkey, so all three Memory values end up
    // together.
    EXPECT_EQ(WriteInfoValue("memory\\Type", "b", 2), 1);  // the same subkey in other letter case
    EXPECT_EQ(WriteInfoValue("Bus\\Speed", "c", 3), 1);
    EXPECT_EQ(WriteInfoValue("Memory\\Clock", "d", 4), 1);
    EXPECT_EQ(WriteInfoValue("Bare", "e", 5), 1);
    // Expected to reach the Memory below Other, not the Memory already opened under the test key.
    currentKey = other;  // the same subkey name below another key is another key
    EXPECT_EQ(WriteInfoValue("Memory\\Size", "f", 6), 1);
    currentKey = mine;
  }
  // Once the scope ends, no handle opened for the group may remain.
  EXPECT_EQ(CountOpenHandles(), handles);
  RegCloseKey(other);
  EXPECT_EQ(ReadValues(key + "\\Memory"),
            (std::map<std::string, std::string>{{"Size", "a (1)"}, {"Type", "b (2)"}, {"Clock", "d (4)"}}));
  EXPECT_EQ(ReadString(key + "\\Bus", "Speed"), "c (3)");
  EXPECT_EQ(ReadString(key, "Bare"), "e (5)");
  EXPECT_EQ(ReadValues(key + "\\Other\\Memory"), (std::map<std::string, std::string>{{"Size", "f (6)"}}));
}

TEST_F(WriteInfoValueTest, WritesTextAndNumberIntoTheSubkeyOfItsName) {
  size_t handles = CountOpenHandles();
  EXPECT_EQ(WriteInfoValue("Tuner\\TunerType", "Stereo tuner", 26), 1);
  // The second write goes into the subkey that is already there and replaces the value. The handle
  // count must still be unchanged.
  EXPECT_EQ(WriteInfoValue("Tuner\\TunerType", "Mono tuner", 27), 1);  // the subkey is there now
  EXPECT_EQ(CountOpenHandles(), handles) << "a subkey left open";
  EXPECT_EQ(ReadString(key + "\\Tuner", "TunerType"), "Mono tuner (27)");
  EXPECT_EQ(WriteInfoValue("Bare", "Zero", 0), 1);
  EXPECT_EQ(ReadString(key, "Bare"), "Zero (0)");
}

TEST_F(WriteInfoValueTest, MissingNumberIsNeverWritten) {
  // A NO_VALUE number is refused before anything is created: no subkey and no value.
  EXPECT_EQ(WriteInfoValue("Tuner\\TunerType", "none", NO_VALUE), 0);
  EXPECT_FALSE(KeyExists(key + "\\Tuner"));
  EXPECT_TRUE(ReadValues(key).empty());
}

TEST_F(WriteInfoValueTest, OpenKeyModeIgnoresTheSubkeyPart) {
  writeIntoOpenKey = 1;
  // With writeIntoOpenKey set to 1, the leaf is written directly into currentKey and no Tuner
  // subkey is made.
  EXPECT_EQ(WriteInfoValue("Tuner\\TunerType", "Stereo", 3), 1);
  EXPECT_EQ(ReadString(key, "TunerType"), "Stereo (3)");
  EXPECT_FALSE(KeyExists(key + "\\Tuner"));
}

TEST_F(WriteInfoValueTest, NegativeNumbersReadBackUnchanged) {
  ASSERT_EQ(WriteInfoValue("N", "minus two", -2), 1);
  std::string stored = *ReadString(key, "N");
  char number[16];
  // ParseNumber gives 0 for text beginning with '-', so the stored number must be in a form that
  // reads back as the 32-bit pattern of -2.
  ExtractValueNumber(stored.c_str(), static_cast<DWORD>(stored.size() + 1), number, sizeof number);
  EXPECT_EQ(static_cast<int32_t>(ParseNumber(number)), -2);
}

TEST_F(WriteInfoValueTest, LongTextIsCutButKeepsItsNumber) {
  std::string text(300, 't');
  ASSERT_EQ(WriteInfoValue("Long", text.c_str(), 0x7FFFFFFF), 1);
  std::string stored = *ReadString(key, "Long");
  // 300 characters of text are cut so the whole stored value is VALUE_TEXT_SIZE - 1 characters. It
  // still ends in the full largest int32, so the text is shortened and not the number.
  EXPECT_EQ(stored.size(), VALUE_TEXT_SIZE - 1);
  EXPECT_EQ(stored.substr(stored.size() - 13), " (2147483647)");
}

TEST_F(WriteInfoValueTest, NamesBeyondTheLimitsAreRefused) {
  std::string longLeaf = "Cat\\" + std::string(80, 'l');
  std::string longSubkey = std::string(100, 's') + "\\Leaf";
  EXPECT_EQ(WriteInfoValue(longLeaf.c_str(), "x", 1), 0);
  EXPECT_EQ(WriteInfoValue(longSubkey.c_str(), "x", 1), 0);
  // Both names are refused before any subkey is created.
  EXPECT_TRUE(Subkeys(key).empty());
  EXPECT_TRUE(ReadValues(key).empty());
}

TEST_F(WriteInfoValueTest, AnswersZeroWhenTheSubkeyCannotBeCreated) {
  // A non-volatile subkey cannot be created below a volatile key.
  HKEY volatileKey;
  ASSERT_EQ(RegCreateKeyExA(currentKey, "Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &volatileKey, nullptr),
            ERROR_SUCCESS);
  // currentKey is saved and restored so TearDown closes the fixture's own key and not the volatile
  // one.
  HKEY saved = currentKey;
  currentKey = volatileKey;
  EXPECT_EQ(WriteInfoValue("Sub\\Leaf", "x", 1), 0);
  currentKey = saved;
  RegCloseKey(volatileKey);
  EXPECT_FALSE(KeyExists(key + "\\Volatile\\Sub"));
}

TEST(DeleteKeyTree, RemovesEveryLevelAndLeavesSiblings) {
  std::string key = TestRoot();
  DeleteTree(key);
  for (const char* sub : {"\\Doomed\\A\\B\\C", "\\Doomed\\A\\B2", "\\Doomed\\D", "\\Kept"}) {
    WriteString(key + sub, "v", "1");
  }
  // A 120-character subkey name checks that deletion handles names longer than 80 characters.
  WriteString(key + "\\Doomed\\" + std::string(120, 'n'), "v", "name longer than 80 characters");
  HKEY parent;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
  EXPECT_TRUE(DeleteKeyTree(parent, "Doomed"));
  // A key that is not there answers true.
  EXPECT_TRUE(DeleteKeyTree(parent, "NotThere"));  // nothing to do, and no harm
  RegCloseKey(parent);
  EXPECT_FALSE(KeyExists(key + "\\Doomed"));
  EXPECT_TRUE(KeyExists(key + "\\Kept"));
  DeleteTree(key);
}

// Links inside a tree are removed as links: what they point at, anywhere under
// HKEY_LOCAL_MACHINE, stays whole.
TEST(DeleteKeyTree, LinksAreRemovedAndTheirTargetsLeft) {
  std::string key = TestRoot();
  // The target is a sibling named after the test key, not a key below it, so it can be reached
  // only through the link.
  std::string target = key + "Target";
  DeleteTree(key);
  DeleteTree(target);
  WriteString(target + "\\Below", "v", "kept");
  WriteString(target, "v", "kept");
  WriteString(key + "\\Tree\\Plain", "v", "1");
  CreateLinkKey(key + "\\Tree\\Plain\\ToTarget", target);
  // A dangling link points at a key that does not exist; it must still be removed with the tree.
  CreateLinkKey(key + "\\Tree\\Dangling", key + "\\NowhereAtAll");
  ASSERT_EQ(ReadString(key + "\\Tree\\Plain\\ToTarget", "v"), "kept");  // the link leads there

  EXPECT_TRUE(DeleteKeyTree(HKEY_LOCAL_MACHINE, (key + "\\Tree").c_str()));
  EXPECT_FALSE(KeyExists(key + "\\Tree"));
  EXPECT_EQ(ReadString(target, "v"), "kept");
  EXPECT_EQ(ReadString(target + "\\Below", "v"), "kept");

  // A link as the key to delete is itself removed, not its target.
  CreateLinkKey(key + "\\Link", target);
  EXPECT_TRUE(DeleteKeyTree(HKEY_LOCAL_MACHINE, (key + "\\Link").c_str()));
  EXPECT_EQ(ReadString(target + "\\Below", "v"), "kept");
  DeleteTree(key);
  DeleteTree(target);
}

TEST(DeleteKeyTree, KeyThatRefusesDeletionIsReported) {
  std::string key = TestRoot();
  DeleteTree(key);
  WriteString(key + "\\Tree\\Before", "v", "1");
  WriteString(key + "\\Tree\\Locked\\Inner", "v", "1");
  WriteString(key + "\\Tree\\After", "v", "1");
  // Deletion of Locked is denied, while Before and After stay deletable.
  SetKeyDenied(key + "\\Tree\\Locked", true);

  // Answers false but keeps going: Before and After are gone, and Locked with Inner is left as it
  // was.
  EXPECT_FALSE(DeleteKeyTree(HKEY_LOCAL_MACHINE, (key + "\\Tree").c_str()));
  EXPECT_TRUE(KeyExists(key + "\\Tree"));
  // Everything else went; the refusing key is left as it was.
  EXPECT_EQ(Subkeys(key + "\\Tree"), std::vector<std::string>{"Locked"});
  // Access is restored so the cleanup below can remove the whole tree.
  SetKeyDenied(key + "\\Tree\\Locked", false);
  EXPECT_TRUE(KeyExists(key + "\\Tree\\Locked\\Inner"));
  DeleteTree(key);
  EXPECT_FALSE(KeyExists(key));
}
