#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/frame.h"
#include "frame/value_query.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "test_support.h"
#include "text/language_module.h"

using namespace testing_support;

namespace {
constexpr char GUARD = '#';

class ValueQueryTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    tree = root + ROOT_KEY_SUFFIX;
    CopyText(rootKeyPath, sizeof rootKeyPath, tree.c_str());
    // The system categories count as collected: the tests write their values.
    systemBasicDone = systemFullDone = systemKeysReset = 1;
  }
  // The key a writer forms with one of the layout's formats, relative to the tree.
  static std::string BoardKey(const std::string& base, unsigned number) {
    char path[300];
    FormatKeyPath(path, sizeof path, BOARD_KEY_FORMAT, base.c_str(), number);
    return path;
  }
  std::string CompanionKey(unsigned number) const {
    char path[300];
    FormatKeyPath(path, sizeof path, COMPANION_KEY_FORMAT, tree.c_str(), COMPANION_KEY_NAME, number);
    return path;
  }
  struct Result {
    int code;
    std::string text;
  };
  Result Read(unsigned instance, const char* path, unsigned size = 32) {
    char out[64];
    std::memset(out, GUARD, sizeof out);
    int code = ReadInfoValue(instance, path, out, size);
    EXPECT_EQ(out[size], GUARD) << path << ": written past the output size";
    return {code, std::string(out, strnlen(out, size))};
  }
  Result Describe(unsigned instance, const char* path, const char* code = "ENU", unsigned size = 48) {
    char out[64];
    std::memset(out, GUARD, sizeof out);
    int result = DescribeInfoValue(instance, path, out, size, code);
    EXPECT_EQ(out[size], GUARD) << path << ": written past the output size";
    return {result, std::string(out, strnlen(out, size))};
  }
  std::string tree;
};
}  // namespace

TEST_F(ValueQueryTest, EveryKeyAWriterFormsIsReachable) {
  struct Case {
    const char* what;
    std::string key;      // as the writer forms it
    const char* path;     // the value path a caller asks for
    unsigned instance;
  } cases[] = {
      {"board 0", BoardKey(tree, 0) + "\\Tuner", "Tuner\\TunerType", 0},
      {"board 3", BoardKey(tree, 3) + "\\Tuner", "Tuner\\TunerType", 3},
      {"board 10", BoardKey(tree, 10) + "\\Audio\\Deep", "Audio\\Deep\\Codec", 10},
      {"adapter 0", BoardKey(tree + "\\DisplayAdapters", 0), "DisplayAdapters\\DriverName", 0},
      {"adapter 2", BoardKey(tree + "\\DisplayAdapters", 2), "DisplayAdapters\\DriverName", 2},
      {"companion 0", CompanionKey(0), "Companion\\ChipId", 0},
      {"companion 4", CompanionKey(4), "Companion\\ChipId", 4},
      {"system", tree + "\\System", "System\\OsCode", 0},
      {"devices", tree + "\\Devices", "Devices\\DeviceCount", 0},
      {"software", tree + "\\SoftwareKeys", "SoftwareKeys\\InstalledProgramCount", 0},
      {"device list", tree + "\\EnumeratedDevices\\7", "EnumeratedDevices\\7\\Description", 0},
      {"settings", tree, "SupportContact", 0},
      {"settings subkey", tree + "\\Site", "Site\\Name", 0},
  };
  // All of them at once: a value of one instance must not answer for another.
  int number = 100;
  for (const Case& c : cases) {
    const char* leaf = std::strrchr(c.path, '\\') ? std::strrchr(c.path, '\\') + 1 : c.path;
    WriteString(c.key, leaf, "text (" + std::to_string(++number) + ")");
  }
  number = 100;
  for (const Case& c : cases) {
    const char* leaf = std::strrchr(c.path, '\\') ? std::strrchr(c.path, '\\') + 1 : c.path;
    Result read = Read(c.instance, c.path);
    EXPECT_EQ(read.code, 0) << c.what;
    EXPECT_EQ(read.text, std::to_string(++number)) << c.what;
    // The CLI's reverse mapping leads back to the same value.
    unsigned instance = 99;
    char path[200];
    ASSERT_TRUE(ValuePathForKey(c.key.size() > tree.size() ? c.key.c_str() + tree.size() + 1 : "", leaf, instance,
                                path, sizeof path));
    EXPECT_STREQ(path, c.path) << c.what;
    EXPECT_EQ(instance, c.instance) << c.what;
  }
  for (const std::string& name : Subkeys(tree)) EXPECT_FALSE(name.empty()) << "a key with an empty name";
  // Another board's number does not find board 3's value.
  EXPECT_EQ(Read(4, "Tuner\\TunerType").code, 1);
}

TEST_F(ValueQueryTest, HighestInstanceHoldingTheValueWins) {
  auto boardInstanceKey = [](unsigned i, const char* category) {
    char name[64];
    FormatText(name, sizeof name, BOARD_INSTANCE_FORMAT, category, i);
    return std::string(name);
  };
  WriteString(tree + "\\AboutLibrary", "LibraryVersion", "3.20 (788)");
  WriteString(tree + "\\" + boardInstanceKey(3, "AboutLibrary"), "LibraryVersion", "3.03 (771)");
  WriteString(tree + "\\" + boardInstanceKey(9, "AboutLibrary"), "Other", "x (1)");  // without the value
  WriteString(tree + "\\1\\AboutLibrary", "LibraryVersion", "board 1 (1)");  // another board's, not an instance
  EXPECT_EQ(Read(0, "AboutLibrary\\LibraryVersion").text, "771");
  auto instanceKey = [](unsigned i) {
    char name[16];
    FormatText(name, sizeof name, INSTANCE_KEY_FORMAT, i);
    return std::string(name);
  };
  WriteString(tree + "\\System", "OsCode", "a (1)");
  WriteString(tree + "\\System\\" + instanceKey(3), "OsCode", "b (3)");
  EXPECT_EQ(Read(0, "System\\OsCode").text, "3");
  WriteString(tree + "\\System\\" + instanceKey(10), "OsCode", "c (10)");
  WriteString(tree + "\\System\\-", "OsCode", "d (99)");  // not an instance key
  WriteString(tree + "\\System\\7", "OsCode", "e (7)");    // nor a plain number: another instance's key
  EXPECT_EQ(Read(0, "System\\OsCode").text, "10");
}

TEST_F(ValueQueryTest, MissingValuesLeaveTheOutputUntouched) {
  WriteString(tree + "\\Tuner", "TunerType", "x (5)");
  std::string untouched(31, GUARD);
  for (const char* path : {"Tuner\\Missing", "Nowhere\\TunerType", "", "\\", "Tuner\\",
                           "DisplayAdapters\\DriverName"}) {
    Result r = Read(0, path, 31);
    EXPECT_EQ(r.code, 1) << path;
    EXPECT_EQ(r.text, untouched) << path;
  }
  EXPECT_EQ(Read(2, "Tuner\\TunerType", 31).text, untouched);  // a board that does not exist
  // A subkey part of 100 characters or a leaf of 80 cannot have been written.
  std::string longSubkey = std::string(100, 'T') + "\\TunerType";
  std::string longLeaf = "Tuner\\" + std::string(80, 'L');
  EXPECT_EQ(Read(0, longSubkey.c_str()).code, 1);
  EXPECT_EQ(Read(0, longLeaf.c_str()).code, 1);
  EXPECT_EQ(ReadInfoValue(0, nullptr, nullptr, 0), 1);
}

TEST_F(ValueQueryTest, NumberTextIsCutToTheOutput) {
  WriteString(tree + "\\Tuner", "TunerType", "x (12345)");
  WriteString(tree + "\\Tuner", "NoNumber", "plain text");
  WriteString(tree + "\\Tuner", "Unclosed", "x (678");
  EXPECT_EQ(Read(0, "Tuner\\TunerType", 3).text, "12");
  EXPECT_EQ(Read(0, "Tuner\\TunerType", 1).text, "");
  Result none = Read(0, "Tuner\\TunerType", 0);
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(Read(0, "Tuner\\NoNumber").text, "");
  EXPECT_EQ(Read(0, "Tuner\\Unclosed").text, "678");
}

TEST_F(ValueQueryTest, NumberIsFoundPastAZeroByteInTheStoredText) {
  // Data as the registry holds it, with a zero byte inside: its length is what counts.
  static const char data[] = "ab\0cd (788)";
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (tree + "\\AboutLibrary").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "LibraryVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data);
  RegCloseKey(key);
  EXPECT_EQ(Read(0, LIBRARY_VERSION_VALUE_NAME).text, "788");
  Result described = Describe(0, LIBRARY_VERSION_VALUE_NAME);
  EXPECT_EQ(described.code, 0);
  EXPECT_EQ(described.text, "3.20 (788)");
}

// Stored data that fills the value buffer leaves no room for a terminator after it; the
// buffer lies right before a no-access page in the tests' build, so a terminator written
// past its end faults here. Data longer than the buffer is not read at all.
TEST_F(ValueQueryTest, StoredDataOfTheBufferSizeStaysInsideIt) {
  MEMORY_BASIC_INFORMATION after;
  ASSERT_EQ(VirtualQuery(valueBuffer + VALUE_BUFFER_SIZE, &after, sizeof after), sizeof after);
  ASSERT_EQ(after.Protect, static_cast<DWORD>(PAGE_NOACCESS)) << "the value buffer has no guard after it";
  struct Case {
    size_t length;  // of the stored data, its terminator (if any) counted
    bool terminated;
    int code;
  } cases[] = {
      {VALUE_BUFFER_SIZE - 1, false, 0},
      {VALUE_BUFFER_SIZE, true, 0},  // fills the buffer: the terminator is its last byte
      {VALUE_BUFFER_SIZE + 1, true, 1},
  };
  for (const Case& c : cases) {
    std::string data = std::string(c.length - 5 - (c.terminated ? 1 : 0), 'v') + " (42)";
    data.resize(c.length, '\0');
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (tree + "\\Tuner").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "TunerType", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(c.length));
    RegCloseKey(key);
    Result read = Read(0, "Tuner\\TunerType");
    EXPECT_EQ(read.code, c.code) << c.length;
    EXPECT_EQ(read.text, c.code == 0 ? "42" : std::string(32, GUARD)) << c.length;
    EXPECT_EQ(Describe(0, "Tuner\\TunerType").code, c.code == 0 ? 0 : 1) << c.length;
  }
}

TEST_F(ValueQueryTest, DescribesTheLibraryVersionInEachLanguage) {
  WriteString(tree + "\\AboutLibrary", "LibraryVersion", "3.20 (788)");
  for (const char* code : {"ENU", "DEU", static_cast<const char*>(nullptr)}) {
    Result r = Describe(0, "AboutLibrary\\LibraryVersion", code);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "3.20 (788)");
  }
  EXPECT_STREQ(languageCode, DEFAULT_LANGUAGE_CODE);
  EXPECT_EQ(Describe(0, "AboutLibrary\\LibraryVersion", "DEU").code, 0);
  EXPECT_STREQ(languageCode, "DEU");
  char text[16];
  EXPECT_EQ(DescribeLibraryVersion("AboutLibrary\\LibraryVersion", 0x314, text, sizeof text), 0);
  EXPECT_STREQ(text, "3.20");
  EXPECT_EQ(DescribeLibraryVersion("LibraryVersion", 0x1FF, text, sizeof text), 0);
  EXPECT_STREQ(text, "1.255");
  EXPECT_EQ(DescribeLibraryVersion("AboutLibrary\\Other", 1, text, sizeof text), 255);
  EXPECT_STREQ(text, "1.255");  // left as it was
}

TEST_F(ValueQueryTest, DispatchResults) {
  WriteString(tree + "\\AboutLibrary", "Unknown", "x (0x1F)");
  WriteString(tree + "\\VideoOut", "VideoOutType", "x (5)");   // a type no row names
  WriteString(tree + "\\Nowhere", "Thing", "x (12)");          // no category at all
  WriteString(tree + "\\EnumeratedDevices\\3", "Description", "Graphics board (0)");
  WriteString(tree + "\\EnumeratedDevices\\3", "InstalledProgramCount", "2 (2)");
  WriteString(tree + "\\EnumeratedDevices\\3", "Revision", "(0)");
  struct Case {
    const char* path;
    int code;
    const char* text;
  } cases[] = {
      {"AboutLibrary\\Unknown", 255, "0x1F"},
      {"VideoOut\\VideoOutType", 0, "5 (5)"},
      {"Nowhere\\Thing", 1, "12"},
      {"EnumeratedDevices\\3\\Description", 0, "Graphics board (0)"},
      {"EnumeratedDevices\\3\\Revision", 0, " (0)"},
      // Names of another list are not this list's: not handled, the number stays.
      {"EnumeratedDevices\\3\\InstalledProgramCount", 255, "2"},
  };
  for (const Case& c : cases) {
    Result r = Describe(0, c.path);
    EXPECT_EQ(r.code, c.code) << c.path;
    EXPECT_EQ(r.text, c.text) << c.path;
  }
  EXPECT_EQ(Describe(0, "EnumeratedDevices\\3\\Missing").code, 1);
}

TEST_F(ValueQueryTest, DescriptionNeverExceedsTheOutput) {
  WriteString(tree + "\\AboutLibrary", "LibraryVersion", "3.20 (788)");
  WriteString(tree + "\\AboutLibrary\\Long", "LibraryVersion", "x (" + std::string(40, '7') + ")");
  WriteString(tree + "\\AboutLibrary\\Bare", "LibraryVersion", "3.20");
  struct Case {
    const char* path;
    unsigned size;
    int code;
    std::string text;
  } cases[] = {
      {"AboutLibrary\\LibraryVersion", 8, 0, "3.20 (7"},       // the suffix is cut
      {"AboutLibrary\\LibraryVersion", 4, 0, "3.2"},
      {"AboutLibrary\\LibraryVersion", 1, 0, ""},
      {"AboutLibrary\\LibraryVersion", 0, 0, ""},
      // No parentheses: the number 0, with an empty suffix.
      {"AboutLibrary\\Bare\\LibraryVersion", 48, 0, "0.00 ()"},
  };
  for (const Case& c : cases) {
    Result r = Describe(0, c.path, "ENU", c.size);
    EXPECT_EQ(r.code, c.code) << c.path << "/" << c.size;
    if (c.size > 0) {
      EXPECT_EQ(r.text, c.text) << c.path << "/" << c.size;
    }
  }
  // A number text longer than the suffix holds is cut to 28 digits.
  Result r = Describe(0, "AboutLibrary\\Long\\LibraryVersion", "ENU", 63);
  EXPECT_EQ(r.code, 0);
  std::string suffix = " (" + std::string(28, '7') + ")";
  ASSERT_GE(r.text.size(), suffix.size());
  EXPECT_EQ(r.text.substr(r.text.size() - suffix.size()), suffix);
}

TEST_F(ValueQueryTest, SystemCategoriesCollectedOncePerMode) {
  systemBasicDone = systemFullDone = systemKeysReset = 0;
  WriteString(tree + "\\System", "OsCode", "stale (1)");  // left by an earlier process
  EXPECT_EQ(Read(0, "Devices\\DeviceCount").code, 0);  // the all-devices list always counts
  EXPECT_EQ(systemBasicDone, 1);
  EXPECT_EQ(systemFullDone, 0);
  EXPECT_TRUE(KeyExists(tree + "\\Devices"));
  EXPECT_EQ(Read(0, "System\\OsCode").code, 1);  // the collection started the tree anew
  // Each prefix is matched against the whole path, the value name included.
  std::string fullA = std::string(FULL_COLLECTION_PREFIX_A) + "Name";
  std::string fullB = FULL_COLLECTION_PREFIX_B;
  for (const std::string& path : {fullA, fullB}) {
    systemFullDone = 0;
    Read(0, path.c_str());
    EXPECT_EQ(systemFullDone, 1) << path;
  }
  // A software or devices path never asks for the full collection.
  systemFullDone = 0;
  Read(0, "SoftwareKeys\\Cpu");
  Read(0, "System\\Cp");
  EXPECT_EQ(systemFullDone, 0);
}
