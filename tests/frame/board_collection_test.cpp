#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "frame/frame.h"
#include "hw/driver_service.h"
#include "registry/registry_output.h"
#include "support/test_hooks.h"
#include "support/text_util.h"
#include "test_support.h"

using namespace testing_support;

class BoardCollectionTest : public LibraryTest {
 protected:
  void TearDown() override {
    DeleteFileA(settingsFilePath);
    LibraryTest::TearDown();
  }
  std::string Tree() const { return root + ROOT_KEY_SUFFIX; }
  // A value the library did not write: it survives only a collection that was reused.
  void PutMarker() { WriteString(Tree(), "Marker", "left by the test"); }
  bool MarkerSurvived() { return ReadString(Tree(), "Marker").has_value(); }
};

TEST_F(BoardCollectionTest, SameArgumentsReuseTheTreeWithoutTheDriver) {
  std::string defaultTree = DEFAULT_ROOT_KEY_PATH ROOT_KEY_SUFFIX;
  ASSERT_EQ(CollectBoardInfo(nullptr, nullptr), 0);
  WriteString(defaultTree, "Marker", "x");
  machine.present = false;  // a second run that opened the driver would answer 3
  EXPECT_EQ(CollectBoardInfo(nullptr, nullptr), 0);
  EXPECT_TRUE(ReadString(defaultTree, "Marker").has_value());
  EXPECT_EQ(driverOpenAttempted, 0);
  DeleteTree(defaultTree);
}

TEST_F(BoardCollectionTest, GateComparesRootCodeAndFlags) {
  struct Case {
    const char* name;
    std::string rootPath;
    const char* code;
    uint32_t flags;
    bool reused;
  } cases[] = {
      {"identical", root, "ENU", 0x3, true},
      {"root in other letter case", "software\\gfxinvtests\\" + root.substr(root.rfind('\\') + 1), "enu", 0x3, true},
      {"fewer flags", root, "ENU", 0x1, true},
      {"a new flag bit", root, "ENU", 0x7, false},
      {"another code", root, "DEU", 0x3, false},
      {"code longer than three letters", root, "ENUX", 0x3, false},
      {"no code after a code", root, nullptr, 0x3, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", 0x3), 0) << c.name;
    PutMarker();
    EXPECT_EQ(CollectBoardInfoEx(c.rootPath.c_str(), c.code, c.flags), 0) << c.name;
    EXPECT_EQ(MarkerSurvived(), c.reused) << c.name;
    // Make sure the next case starts from a rebuild.
    LibraryEntry(GetModuleHandleA(nullptr), DLL_THREAD_DETACH, nullptr);
  }
}

TEST_F(BoardCollectionTest, MissingDriverAnswersThreeAndTouchesNothing) {
  machine.present = false;
  PutMarker();
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 3);
  EXPECT_TRUE(MarkerSurvived());
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 3);
  EXPECT_TRUE(MarkerSurvived());
  EXPECT_TRUE(machine.journal.empty());
}

TEST_F(BoardCollectionTest, RootPathLimit) {
  WriteFile(settingsFilePath, "Probe = 1\n");
  std::string longest = root + "\\" + std::string(MAX_CALLER_ROOT_PATH_LENGTH - root.size() - 1, 'r');
  ASSERT_EQ(longest.size(), MAX_CALLER_ROOT_PATH_LENGTH);
  EXPECT_EQ(CollectBoardInfoEx(longest.c_str(), nullptr, COLLECT_ALL), 0);
  EXPECT_EQ(ReadString(longest + ROOT_KEY_SUFFIX, "Probe"), "1");

  std::string tooLong = longest + "r";
  for (size_t length : {tooLong.size(), size_t{150}, size_t{300}}) {
    std::string path = root + "\\" + std::string(length - root.size() - 1, 'r');
    EXPECT_EQ(CollectBoardInfoEx(path.c_str(), nullptr, COLLECT_ALL), 1) << length;
    EXPECT_FALSE(KeyExists(path.substr(0, 250))) << length;
  }
  // The refused call left the earlier tree and its reuse alone: the same call again
  // finds it current and rebuilds nothing.
  EXPECT_EQ(ReadString(longest + ROOT_KEY_SUFFIX, "Probe"), "1");
  WriteString(longest + ROOT_KEY_SUFFIX, "Untouched", "kept (1)");
  EXPECT_EQ(CollectBoardInfoEx(longest.c_str(), nullptr, COLLECT_ALL), 0);
  EXPECT_EQ(ReadString(longest + ROOT_KEY_SUFFIX, "Untouched"), "kept (1)");
  DeleteTree(root);
}

TEST_F(BoardCollectionTest, RegistryFailureIsReportedAndNotReused) {
  // Keys below a volatile key cannot be created as ordinary keys: the tree root fails.
  HKEY volatileKey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, root.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatileKey);
  std::string failingRoot = root + "\\Volatile";
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, failingRoot.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatileKey);
  WriteFile(settingsFilePath, "Name = Value\n");

  EXPECT_EQ(CollectBoardInfoEx(failingRoot.c_str(), nullptr, COLLECT_ALL), 1);
  EXPECT_EQ(collectionCurrent, 0);
  EXPECT_EQ(CollectBoardInfoEx(failingRoot.c_str(), nullptr, COLLECT_ALL), 1);
  EXPECT_FALSE(KeyExists(failingRoot + ROOT_KEY_SUFFIX));
  // The driver was closed at the end of each run.
  EXPECT_EQ(driverOpenAttempted, 0);
}

TEST_F(BoardCollectionTest, SystemCategoriesAreCollectedAgainAfterARebuild) {
  char out[32];
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 0);
  ReadInfoValue(0, "System\\Anything", out, sizeof out);
  for (const char* category : {"\\System", "\\Devices", "\\SoftwareKeys"}) {
    EXPECT_TRUE(KeyExists(Tree() + category)) << category;
  }
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "DEU", COLLECT_ALL), 0);  // rebuilds: the categories go
  EXPECT_FALSE(KeyExists(Tree() + "\\System"));
  ReadInfoValue(0, "Devices\\Anything", out, sizeof out);
  for (const char* category : {"\\System", "\\Devices", "\\SoftwareKeys"}) {
    EXPECT_TRUE(KeyExists(Tree() + category)) << category;
  }
}

TEST_F(BoardCollectionTest, NoBoardLeavesOnlyTheSettings) {
  WriteFile(settingsFilePath, "Name = Value\n");
  ASSERT_EQ(CollectBoardInfo(root.c_str(), "ENU"), 0);
  EXPECT_EQ(ReadValues(Tree()), (std::map<std::string, std::string>{{"Name", "Value"}}));
  EXPECT_TRUE(Subkeys(Tree()).empty());
  EXPECT_EQ(collectedFlags, COLLECT_ALL);
}

class BoardCollectionWithBoardTest : public BoardCollectionTest {
 protected:
  void SetUp() override {
    attachInSetUp = false;
    BoardCollectionTest::SetUp();
    machine.AddFunction(0, 2, 0, HOST_VENDOR_ID, 0x5A04, 0x030000)
        .SetCommand(0x0003)
        .SetMemoryBar(0, 0x40000000, 0x01000000);
    machine.TakeSnapshot();
    Attach();
  }
};

// Each bit of the flag word selects its collectors for the board: the capability record
// with the bus or capability bit, the library version with any of the low 16 bits.
TEST_F(BoardCollectionWithBoardTest, FlagWordSelectsTheBoardsCollectors) {
  struct Case {
    uint32_t flags;
    bool capability;
    bool version;
  } cases[] = {
      {COLLECT_BUS_INFO, true, true},
      {COLLECT_CAPABILITY, true, true},
      {COLLECT_TABLES_AND_COMPANION, false, true},
      {COLLECT_VERSIONS, false, true},
      {0x8000, false, true},
      {0x10000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", c.flags), 0);
    EXPECT_EQ(collectedFlags, c.flags);
    EXPECT_TRUE(KeyExists(Tree()));  // board 0's key is the tree root
    EXPECT_EQ(ReadString(Tree() + "\\Attachment", "BoardBusType").has_value(), c.capability);
    EXPECT_EQ(ReadString(Tree() + "\\AboutLibrary", "LibraryVersion"),
              c.version ? std::optional<std::string>("3.20 (788)") : std::nullopt);
    EXPECT_EQ(driverOpenAttempted, 0);  // closed at the end of the run
    LibraryEntry(GetModuleHandleA(nullptr), DLL_THREAD_DETACH, nullptr);
  }
}

TEST(WriteLibraryVersion, WritesVersionTextAndNumber) {
  std::string key = TestRoot();
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &currentKey,
                            nullptr),
            ERROR_SUCCESS);
  WriteLibraryVersion();
  RegCloseKey(currentKey);
  EXPECT_EQ(ReadString(key + "\\AboutLibrary", "LibraryVersion"), "3.20 (788)");
  DeleteTree(key);
}

// The old tree goes without following its links; one that cannot go is not rebuilt over.
TEST_F(BoardCollectionTest, OldTreeIsDeletedWithoutFollowingLinks) {
  std::string target = root + "LinkTarget";
  DeleteTree(target);
  WriteString(target + "\\Below", "v", "kept");
  WriteString(Tree() + "\\Stale", "v", "old");
  CreateLinkKey(Tree() + "\\Stale\\Link", target);
  CreateLinkKey(Tree() + "\\Dangling", root + "NowhereAtAll");

  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 0);
  EXPECT_FALSE(KeyExists(Tree() + "\\Stale"));
  EXPECT_FALSE(KeyExists(Tree() + "\\Dangling"));
  EXPECT_EQ(ReadString(target + "\\Below", "v"), "kept");
  DeleteTree(target);
}

TEST_F(BoardCollectionTest, OldTreeThatCannotGoAnswersOneAndWritesNothing) {
  WriteFile(settingsFilePath, "Name = Value\n");
  WriteString(Tree() + "\\Locked", "v", "old");
  WriteString(Tree(), "Stale", "old");
  SetKeyDenied(Tree() + "\\Locked", true);

  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 1);
  EXPECT_FALSE(ReadString(Tree(), "Name").has_value());  // no settings import
  EXPECT_EQ(driverOpenAttempted, 0);                     // the driver was closed
  EXPECT_EQ(driverHandle, INVALID_HANDLE_VALUE);
  // Not current: once the key can go, the same call rebuilds.
  SetKeyDenied(Tree() + "\\Locked", false);
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 0);
  EXPECT_FALSE(KeyExists(Tree() + "\\Locked"));
  EXPECT_FALSE(ReadString(Tree(), "Stale").has_value());
  EXPECT_EQ(ReadString(Tree(), "Name"), "Value");
}

namespace {
// Hooked into the library's run: a loader notification from a thread that a component
// starts in the middle of it.
void NotifyThreadAttach(TestHookPoint) { LibraryEntry(GetModuleHandleA(nullptr), DLL_THREAD_ATTACH, nullptr); }

struct HookGuard {
  explicit HookGuard(void (*hook)(TestHookPoint)) { testHook = hook; }
  ~HookGuard() { testHook = nullptr; }
};
}  // namespace

TEST_F(BoardCollectionTest, ThreadNotificationsInTheRunLeaveItsTreeAlone) {
  WriteFile(settingsFilePath, "Name = Value\n");
  {
    HookGuard hook(NotifyThreadAttach);
    ASSERT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 0);
    EXPECT_EQ(ReadString(Tree(), "Name"), "Value");

    LibraryEntry(GetModuleHandleA(nullptr), DLL_THREAD_DETACH, nullptr);
    CopyText(rootKeyPath, sizeof rootKeyPath, Tree().c_str());  // the tree readers use
    CollectSystemInfo(0);
  }
  // Every category below the run's tree, none below an emptied path (HKLM's own System
  // key is another one); the run completed.
  for (const char* category : {"SoftwareKeys", "Devices", "System"}) {
    EXPECT_TRUE(KeyExists(Tree() + "\\" + category)) << category;
    if (std::string(category) != "System") {
      EXPECT_FALSE(KeyExists(category)) << category;
    }
  }
  EXPECT_EQ(systemBasicDone, 1);
  EXPECT_FALSE(ReadString("", "Name").has_value());
}
