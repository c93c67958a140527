// Settings files that no editor of ours wrote: binary data, lines of a megabyte, no final
// newline, zero and Ctrl-Z bytes, names that reach for keys elsewhere. The collection
// still succeeds, only settings that fit are copied, and only into the tree.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frame/frame.h"
#include "registry/registry_output.h"
#include "registry/settings_import.h"
#include "test_support.h"

using namespace testing_support;

namespace {
class HostileSettingsTest : public LibraryTest {
 protected:
  void TearDown() override {
    DeleteFileA(settingsFilePath);
    LibraryTest::TearDown();
  }
  std::string Tree() const { return root + ROOT_KEY_SUFFIX; }

  // Collects with the given settings file; the values and keys the import left in the
  // tree's root (the boards' own keys aside).
  void Collect(const std::string& contents) {
    WriteFile(settingsFilePath, contents);
    ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
  }
  // Every value below the tree, key by key, with the lengths the import keeps to.
  void ExpectWithinLimits() {
    for (const std::string& key : AllKeys(Tree())) {
      for (const auto& [name, value] : ReadValues(key)) {
        EXPECT_LT(name.size(), LEAF_SIZE) << key;
        EXPECT_LT(value.size(), SETTING_VALUE_SIZE) << key << "\\" << name;
      }
    }
    // Nothing beside the tree: the test's root holds the tree and nothing else.
    EXPECT_EQ(Subkeys(root), std::vector<std::string>{ROOT_KEY_SUFFIX + 1});
    EXPECT_TRUE(ReadValues(root).empty());
  }
  static std::vector<std::string> AllKeys(const std::string& key) {
    std::vector<std::string> keys = {key};
    for (const std::string& subkey : Subkeys(key)) {
      for (const std::string& below : AllKeys(key + "\\" + subkey)) keys.push_back(below);
    }
    return keys;
  }
};
}  // namespace

TEST_F(HostileSettingsTest, BinaryFileCopiesOnlySettingsThatFit) {
  std::string binary;
  uint32_t state = 12345;
  for (int i = 0; i < 256 * 1024; ++i) {
    state = state * 1103515245u + 12345u;
    binary += static_cast<char>(state >> 24);
  }
  // Some of it shaped like settings, so that names and values of every length are met.
  for (int i = 0; i < 2000; ++i) binary.insert(static_cast<size_t>(i) * 131, i % 3 ? "=" : "\n");
  Collect(binary);
  ExpectWithinLimits();
}

TEST_F(HostileSettingsTest, MegabyteLinesAreSkippedWholeAndNothingOverruns) {
  std::string file = "First = one\n";
  file += "Long = " + std::string(1024 * 1024, 'v') + "\n";       // a value far beyond its buffer: not copied
  file += std::string(1024 * 1024, 'n') + " = name too long\n";   // likewise a name
  file += std::string(1024 * 1024, '=') + "\n";                   // signs alone: no name
  file += "Last = no final newline";
  Collect(file);
  // No piece of an over-long line is copied, the tail of the long name included.
  EXPECT_EQ(ReadValues(Tree()),
            (std::map<std::string, std::string>{{"First", "one"}, {"Last", "no final newline"}}));
  ExpectWithinLimits();
}

// A zero byte ends the line's text for the parser (the rest of the line is dropped);
// text mode ends the file at a Ctrl-Z, as it always has on this platform.
TEST_F(HostileSettingsTest, ZeroAndCtrlZBytes) {
  const char contents[] = "Zero = before\0after\nNext = two\n\0\0\0 = x\nCut = a\x1A" "b\nAfter = never\n";
  Collect(std::string(contents, sizeof contents - 1));
  EXPECT_EQ(ReadValues(Tree()), (std::map<std::string, std::string>{{"Zero", "before"}, {"Next", "two"}, {"Cut", "a"}}));
  ExpectWithinLimits();
}

// Names that look like paths elsewhere make keys of those names below the tree, or are
// not copied at all; no key outside the tree is created.
TEST_F(HostileSettingsTest, NamesThatReachOutsideStayInTheTree) {
  DeleteTree("SOFTWARE\\GfxInvEscape");
  Collect(
      "\\SOFTWARE\\GfxInvEscape\\Name = rooted\n"
      "..\\..\\GfxInvEscape\\Name = upward\n"
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\GfxInvEscape\\Name = named\n"
      "a\\\\b\\Name = doubled\n"
      "\\\\\\ = only separators\n");
  EXPECT_FALSE(KeyExists("SOFTWARE\\GfxInvEscape"));
  EXPECT_FALSE(KeyExists("GfxInvEscape"));
  ExpectWithinLimits();
  DeleteTree("SOFTWARE\\GfxInvEscape");
}
