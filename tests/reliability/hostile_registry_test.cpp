// A collected tree whose stored values another program changed: every value of the
// built-in machine's tree replaced in turn by texts and data the library never writes,
// then read and described. The answers must be documented results, inside the caller's
// buffer, with the number a reader of the stored data finds; links in the tree lead
// reads elsewhere but let nothing outside the tree be changed.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/value_query.h"
#include "registry/registry_output.h"
#include "test_support.h"
#include "value_checks.h"

using namespace testing_support;

namespace {
struct HostileData {
  const char* what;
  DWORD type;
  std::string data;  // the bytes as stored
};

std::string Digits(size_t count, char digit) { return std::string(count, digit); }

std::vector<HostileData> HostileValues() {
  std::string binary;
  for (int i = 0; i < 64; ++i) binary += static_cast<char>(i * 37 + 11);
  binary += "(77)";
  binary += std::string("\0\0(", 3);
  DWORD dword = 0x00352800;  // "\0(5\0" as bytes
  return {
      {"text without parentheses", REG_SZ, std::string("no number at all") + '\0'},
      {"a number of 100 digits", REG_SZ, "text (" + Digits(100, '9') + ")" + '\0'},
      {"a hexadecimal number of 100 digits", REG_SZ, "text (0x" + Digits(100, 'F') + ")" + '\0'},
      {"100 digits and no closing parenthesis", REG_SZ, "text (" + Digits(100, '7') + '\0'},
      {"two groups, the last one open", REG_SZ, std::string("text (12) (34") + '\0'},
      {"parentheses only", REG_SZ, std::string(")(") + '\0'},
      {"a sign and blanks", REG_SZ, std::string("text ( -5 )") + '\0'},
      {"bytes above 127", REG_SZ, std::string("\xE4\xF6\xFC \xFF (\xB9\xB2)") + '\0'},
      {"a 10,000-character text", REG_SZ, Digits(10000, 'A') + " (5)" + '\0'},
      {"a 10,000-character number", REG_SZ, "text (" + Digits(10000, '1') + ")" + '\0'},
      {"199 characters", REG_SZ, Digits(194, 'B') + " (42)" + '\0'},
      {"200 characters", REG_SZ, Digits(195, 'B') + " (42)" + '\0'},
      {"201 characters", REG_SZ, Digits(196, 'B') + " (42)" + '\0'},
      {"200 characters without terminator", REG_SZ, Digits(195, 'B') + " (42)"},
      {"a text without terminator", REG_SZ, "text (12"},
      {"an empty text", REG_SZ, ""},
      {"a terminator before the number", REG_SZ, std::string("abc\0 (7)\0", 9)},
      {"an expandable text", REG_EXPAND_SZ, std::string("%SystemRoot% (3)") + '\0'},
      {"texts of a list", REG_MULTI_SZ, std::string("a (1)\0b (2)\0\0", 13)},
      {"a binary value", REG_BINARY, binary},
      {"a 10,000-byte binary value", REG_BINARY, std::string(10000, '(')},
      {"a DWORD value", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), sizeof dword)},
      {"a value without data", REG_NONE, ""},
  };
}

void SetRaw(const std::string& keyPath, const std::string& name, DWORD type, const std::string& data) {
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS) << keyPath;
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The stored data as a reader gets it through the narrow call, or nothing when it does
// not fit the library's value buffer (201 bytes).
bool ReadBack(const std::string& keyPath, const std::string& name, std::string& data) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  std::vector<char> bytes(20000);
  DWORD length = static_cast<DWORD>(bytes.size());
  LONG status = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &length);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  data.assign(bytes.data(), length);
  return true;
}

// Everything below a key, values and subkeys, as one text: what a program outside the
// tree would find there.
std::string Snapshot(const std::string& keyPath, const std::string& relative = "") {
  std::string text = "key " + relative + "\n";
  for (const auto& [name, value] : ReadValues(keyPath)) text += relative + "\\" + name + "=" + value + "\n";
  for (const std::string& subkey : Subkeys(keyPath)) text += Snapshot(keyPath + "\\" + subkey, relative + "\\" + subkey);
  return text;
}

class HostileRegistryTest : public DefaultMachineTest {
 protected:
  void SetUp() override {
    DefaultMachineTest::SetUp();
    machine.keepJournal = false;
    tree = root + ROOT_KEY_SUFFIX;
    outside = root + ".Outside";
    DeleteTree(outside);
    ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
    // The system categories are not collected by these reads unless a test asks.
    systemBasicDone = systemFullDone = 1;
  }
  void TearDown() override {
    DeleteTree(outside);
    LibraryTest::TearDown();
  }

  std::string tree, outside;
};
}  // namespace

TEST_F(HostileRegistryTest, ChangedValuesAreReadAndDescribedSoundly) {
  const unsigned sizes[] = {0, 1, 4, 32, 201, 4096};
  std::vector<TreeValue> values = ListTreeValues(tree);
  ASSERT_GT(values.size(), 50u);
  size_t turn = 0;
  for (const TreeValue& value : values) {
    if (!value.named) continue;
    std::string keyPath = value.key.empty() ? tree : tree + "\\" + value.key;
    for (const HostileData& hostile : HostileValues()) {
      SetRaw(keyPath, value.leaf, hostile.type, hostile.data);
      unsigned size = sizes[turn++ % (sizeof sizes / sizeof sizes[0])];
      SCOPED_TRACE(value.path + " of instance " + std::to_string(value.instance) + " holding " + hostile.what +
                   ", buffer of " + std::to_string(size));
      ValueAnswers answers = ReadAndDescribe(value.instance, value.path.c_str(), size, "ENU");
      EXPECT_EQ(answers.problems, "");
      std::string stored;
      ASSERT_TRUE(ReadBack(keyPath, value.leaf, stored));
      if (stored.size() > VALUE_BUFFER_SIZE) {
        // Too long to be a stored value: found or not, but never cut into another number.
        EXPECT_EQ(answers.read, 1);
      } else {
        EXPECT_EQ(answers.read, 0);
        if (size > 0) {
          std::string expected = NumberTextOf(stored.substr(0, VALUE_BUFFER_SIZE - 1), size);
          EXPECT_EQ(answers.readText, expected.substr(0, expected.find('\0')));
        }
      }
    }
    SetRaw(keyPath, value.leaf, value.type, value.data);
  }
}

// Link keys in place of a category key, an instance key, a board key and the system
// categories' keys, pointing at a key outside the tree, at a key that is not there and
// at themselves: reads follow them or find nothing, the system collection and the next
// board collection remove the links, and the key outside the tree stays as it was.
TEST_F(HostileRegistryTest, LinksInTheTreeLeaveEverythingOutsideAlone) {
  WriteString(outside, "BiosVersion", "outside (1)");
  WriteString(outside, "BoardBusType", "outside (2)");
  WriteString(outside, "Anything", "outside (3)");
  WriteString(outside + "\\BIOS", "BiosVersion", "deeper (4)");
  WriteString(outside, "Extra", "instance (5)");
  WriteString(outside + "\\0x3", "Anything", "deeper instance (6)");
  std::string before = Snapshot(outside);

  DeleteTree(tree + "\\BIOS");
  DeleteTree(tree + "\\" COMPANION_KEY_NAME);
  CreateLinkKey(tree + "\\BIOS", outside);
  CreateLinkKey(tree + "\\Attachment\\0x3", outside);
  CreateLinkKey(tree + "\\9", outside);
  CreateLinkKey(tree + "\\" COMPANION_KEY_NAME, outside);
  CreateLinkKey(tree + "\\System", outside);
  CreateLinkKey(tree + "\\" DISPLAY_ADAPTERS_KEY_NAME, outside);
  CreateLinkKey(tree + "\\Memory\\0x2", root + ".Nowhere");
  CreateLinkKey(tree + "\\PciDevice\\0x4", tree + "\\PciDevice\\0x4");

  struct Read {
    unsigned instance;
    const char* path;
    int result;
    const char* number;
  };
  const Read reads[] = {
      {0, "BIOS\\BiosVersion", 0, "1"},       {0, "Attachment\\Extra", 0, "5"},
      {9, "PciDevice\\BoardBusType", 1, ""},  {9, "BoardBusType", 0, "2"},
      {0, COMPANION_KEY_NAME "\\Anything", 0, "6"},  // instance 3 of the link's target first
      {0, "Memory\\MemorySize", 0, nullptr},  {0, "PciDevice\\PciDeviceId", 0, nullptr},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.path);
    ValueAnswers answers = ReadAndDescribe(read.instance, read.path, 64, "DEU");
    EXPECT_EQ(answers.problems, "");
    EXPECT_EQ(answers.read, read.result);
    if (read.number) {
      EXPECT_EQ(answers.readText, read.number);
    }
  }

  // The system collection starts by removing its categories' keys: the links go, their
  // target stays.
  systemBasicDone = systemFullDone = 0;
  EXPECT_EQ(ReadAndDescribe(0, "System\\Anything", 64, "DEU").problems, "");
  EXPECT_EQ(ReadAndDescribe(0, FULL_COLLECTION_PREFIX_A, 64, "DEU").problems, "");
  EXPECT_EQ(Snapshot(outside), before);

  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
  EXPECT_EQ(Snapshot(outside), before);
  EXPECT_FALSE(KeyExists(tree + "\\9"));
  EXPECT_TRUE(KeyExists(tree + "\\BIOS"));  // collected again, as a key of the tree
  EXPECT_EQ(machine.CheckInvariant(), "");
}

// After the first system collection has reset the categories' keys, a later one keeps
// them: a link planted in place of one of them is deleted as a link and the category made
// afresh, so nothing lands where the link points.
TEST_F(HostileRegistryTest, CategoryLinksPlantedAfterTheResetAreNeverWrittenThrough) {
  WriteString(outside, "Planted", "outside (1)");
  std::string before = Snapshot(outside);
  systemBasicDone = systemFullDone = systemKeysReset = 0;
  EXPECT_EQ(ReadAndDescribe(0, "System\\Anything", 64, "DEU").problems, "");
  ASSERT_EQ(systemKeysReset, 1);
  const char* const categories[] = {"System", "Devices", "SoftwareKeys", DISPLAY_ADAPTERS_KEY_NAME};
  for (const char* category : categories) {
    DeleteTree(tree + "\\" + category);
    CreateLinkKey(tree + "\\" + category, outside);
  }

  EXPECT_EQ(ReadAndDescribe(0, FULL_COLLECTION_PREFIX_A, 64, "DEU").problems, "");
  EXPECT_EQ(systemFullDone, 1);
  EXPECT_EQ(Snapshot(outside), before);
  for (const char* category : categories) {
    SCOPED_TRACE(category);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (tree + "\\" + category).c_str(), REG_OPTION_OPEN_LINK, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    DWORD type = REG_NONE;
    EXPECT_NE(RegQueryValueExA(key, "SymbolicLinkValue", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The categories that always have something to say were collected into their new keys.
  EXPECT_FALSE(ReadValues(tree + "\\System").empty());
  EXPECT_FALSE(Subkeys(tree + "\\" DISPLAY_ADAPTERS_KEY_NAME).empty());
}

// Value paths, instances and language codes no caller should send: documented answers,
// nothing written outside the buffer, and a missing value leaves the buffer alone.
TEST_F(HostileRegistryTest, HostilePathsInstancesAndLanguages) {
  const std::string longPath = std::string(5000, 'P') + "\\" + std::string(5000, 'L');
  const std::string manySeparators(300, '\\');
  const char* const paths[] = {
      "", "\\", "Attachment\\", "\\BoardBusType", "Attachment\\\\BoardBusType", longPath.c_str(),
      manySeparators.c_str(), "Attachment\\BoardBusType\\", "..\\..\\Attachment\\BoardBusType",
      "Attachment\\0x3\\BoardBusType", "%s%s%n\\%s", "System", "Devices\\", "AboutLibrary\\LibraryVersion",
  };
  const unsigned instances[] = {0, 1, 10, 11, 0xFFFF, 0x10000, 0xFFFFFFFF};
  const std::string longCode(1000, 'E');
  const char* const languages[] = {"ENU", nullptr, "", "..\\", "*", "E?U", longCode.c_str(), "\xE4\xF6\xFC"};
  size_t turn = 0;
  for (const char* path : paths) {
    for (unsigned instance : instances) {
      const char* language = languages[turn++ % (sizeof languages / sizeof languages[0])];
      SCOPED_TRACE(std::string(path).substr(0, 60) + " of instance " + std::to_string(instance));
      ValueAnswers answers = ReadAndDescribe(instance, path, 24, language);
      EXPECT_EQ(answers.problems, "");
    }
  }
  // The library's version is stored for board 0 and found for the instances that name it
  // (only the low 16 bits of an instance count).
  EXPECT_EQ(ReadAndDescribe(0x10000, "AboutLibrary\\LibraryVersion", 24, "ENU").read, 0);
  EXPECT_EQ(ReadAndDescribe(0xFFFF, "AboutLibrary\\LibraryVersion", 24, "ENU").read, 1);
  EXPECT_EQ(ReadAndDescribe(0, nullptr, 24, "ENU").read, 1);
  EXPECT_EQ(machine.CheckInvariant(), "");
}
