/*
 * Tests for the settings-file import. ParseSettingsLine is checked directly, one line at a time,
 * against cases and buffer limits. A full CollectBoardInfoEx run is then checked for which
 * settings from a written file end up as values in the collected tree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/frame.h"
#include "registry/settings_import.h"
#include "test_support.h"

using namespace testing_support;

// Each case gives the expected return; name and value are compared only when a line is accepted,
// since rejected lines leave the buffers unchecked.
TEST(ParseSettingsLine, SplitsNameAndValue) {
  struct Case {
    const char* line;
    int result;
    const char* name;
    const char* value;
  } cases[] = {
      {"Name=Value\n", 1, "Name", "Value"},
      {"   Name  =   two words   \n", 1, "Name", "two words"},
      {"Sub\\Name = v", 1, "Sub\\Name", "v"},
      {"a=b=c\n", 1, "a", "bc"},
      {"Name =\n", 1, "Name", ""},
      {"\tTabbed = v", 1, "\tTabbed", "v"},
      {"# comment = no\n", 0, "", ""},
      {"  #x=1", 0, "", ""},
      {"no equals sign\n", 0, "", ""},
      {"\nName=Value", 0, "", ""},
      {"", 0, "", ""},
      {"= value without a name", 0, "", ""},
      {"   = v", 0, "", ""},
  };
  // Streaming c.line into each expectation names the failing case in the test output.
  for (const Case& c : cases) {
    char name[SETTING_NAME_SIZE];
    char value[SETTING_VALUE_SIZE];
    EXPECT_EQ(ParseSettingsLine(c.line, name, value), c.result) << c.line;
    if (c.result) {
      EXPECT_STREQ(name, c.name) << c.line;
      EXPECT_STREQ(value, c.value) << c.line;
    }
  }
}

// A 99-character name and a 119-character value are the longest accepted here: one more character
// in either makes the whole line rejected rather than cut short.
TEST(ParseSettingsLine, RefusesNamesAndValuesBeyondTheirBuffers) {
  char name[SETTING_NAME_SIZE];
  char value[SETTING_VALUE_SIZE];
  std::string fits = std::string(99, 'n') + "=" + std::string(119, 'v');
  ASSERT_EQ(ParseSettingsLine(fits.c_str(), name, value), 1);
  EXPECT_EQ(std::strlen(name), 99u);
  EXPECT_EQ(std::strlen(value), 119u);
  std::string longName = std::string(100, 'n') + "=v";
  EXPECT_EQ(ParseSettingsLine(longName.c_str(), name, value), 0);
  std::string longValue = "n=" + std::string(120, 'v');
  EXPECT_EQ(ParseSettingsLine(longValue.c_str(), name, value), 0);
  // Trailing blanks beyond the buffer do not count against it.
  std::string paddedValue = "n=" + std::string(119, 'v') + "    \n";
  // The four blanks and the newline run past the 119 characters but are trimmed, so the line is
  // still accepted.
  ASSERT_EQ(ParseSettingsLine(paddedValue.c_str(), name, value), 1);
  EXPECT_EQ(value, std::string(119, 'v'));
  std::string paddedName = std::string(99, 'n') + "    = v";
  ASSERT_EQ(ParseSettingsLine(paddedName.c_str(), name, value), 1);
  EXPECT_EQ(name, std::string(99, 'n'));
  EXPECT_STREQ(value, "v");
  // A blank beyond the buffer followed by more text is no trailing blank.
  std::string blankThenText = "n=" + std::string(119, 'v') + "  w";
  // Two blanks then "w" would make the value 122 characters, so the line is refused.
  EXPECT_EQ(ParseSettingsLine(blankThenText.c_str(), name, value), 0);
  std::string nameBlankThenText = std::string(99, 'n') + " x = v";
  EXPECT_EQ(ParseSettingsLine(nameBlankThenText.c_str(), name, value), 0);
}

class SettingsImportTest : public LibraryTest {
 protected:
  // Deleting the settings file keeps a later test from importing this test's file.
  void TearDown() override {
    DeleteFileA(settingsFilePath);
    LibraryTest::TearDown();
  }
  // The collected tree's path below the test's root.
  std::string Tree() const { return root + ROOT_KEY_SUFFIX; }
};

TEST_F(SettingsImportTest, CopiesSettingsIntoTheTreeRoot) {
  // A line of 199 characters is read whole; a longer one is skipped to its end: neither
  // its cut first part nor its rest is a setting.
  std::string longest = std::string(79, 'E') + " = " + std::string(117, 'x');
  // 79 + 3 + 118 = 200 characters, one past the 199 read whole, so this line is skipped even
  // though its name and value would fit.
  std::string overLong = std::string(79, 'F') + " = " + std::string(118, 'x');
  // The first 199 characters hold no '=', and the "Tail = two" after them belongs to the skipped
  // line, so neither part appears below.
  std::string splitWithSetting = std::string(199, 'a') + "Tail = two";
  std::string splitWithout = std::string(199, 'b') + "NoEquals";
  WriteFile(settingsFilePath,
            "Contact = help desk\r\n"
            "Site\\Name = Bench 3\r\n"
            "# Hidden = yes\r\n"
            "sEt = oFF\r\n"
            "Set = On\r\n"
            "NoValueHere\r\n"
            "\\ = no leaf\r\n"
            "Site\\ = no leaf either\r\n" +
                std::string(85, 'L') + " = leaf beyond the value name limit\r\n" + splitWithSetting + "\r\n" + splitWithout + "\r\n" +
                longest + "\r\n" + overLong + "\r\n" + "Last = end");
  // Collection with a null language still imports the settings file and returns 0.
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 0);

  std::map<std::string, std::string> expected = {
      {"Contact", "help desk"},  // text mode: no carriage return in the value
      {"Set", "On"},             // only the reserved pair itself is left out
      {std::string(79, 'E'), std::string(117, 'x')},
      {"Last", "end"},
  };
  EXPECT_EQ(ReadValues(Tree()), expected);
  // An empty leaf would be the key's default value: no setting writes one.
  EXPECT_EQ(ReadValues(Tree() + "\\Site"), (std::map<std::string, std::string>{{"Name", "Bench 3"}}));
}

TEST_F(SettingsImportTest, MissingFileImportsNothing) {
  // With no settings file, collection still succeeds and the tree's root gets no values.
  DeleteFileA(settingsFilePath);
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 0);
  EXPECT_TRUE(ReadValues(Tree()).empty());
}
