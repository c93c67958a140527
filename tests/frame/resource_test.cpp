#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "default_machine.h"
#include "frame/frame.h"
#include "frame/value_query.h"
#include "hw/driver_service.h"
#include "hw/transport.h"
#include "support/test_hooks.h"
#include "test_support.h"

using namespace testing_support;

// Whatever the library collects, reads or describes, the process keeps no handle, key
// or device open beyond what it had, and every open of the device is closed again.
namespace {
class ResourceTest : public LibraryTest {
 protected:
  void SetUp() override {
    attachInSetUp = false;
    LibraryTest::SetUp();
    BuildDefaultMachine(machine);
    machine.TakeSnapshot();
    Attach();
  }
  void TearDown() override {
    testHook = nullptr;
    LibraryTest::TearDown();
  }
  std::string Tree() const { return root + ROOT_KEY_SUFFIX; }
  // A new board collection each time: the language alternates, so the gate never reuses.
  void Collect(int turn) {
    ASSERT_EQ(CollectBoardInfoEx(root.c_str(), turn % 2 ? "DEU" : "ENU", COLLECT_ALL), 0);
    EXPECT_EQ(machine.deviceOpens, machine.deviceCloses) << "after collection " << turn;
  }
  static int Read(unsigned instance, const char* path) {
    char out[64];
    return ReadInfoValue(instance, path, out, sizeof out);
  }
  static int Describe(unsigned instance, const char* path) {
    char out[128];
    return DescribeInfoValue(instance, path, out, sizeof out, "DEU");
  }
  // The distinct functions whose command register the run put back: one per board it
  // selected.
  std::set<std::pair<uint32_t, uint32_t>> RestoredBoards(size_t fromRequest) const {
    std::set<std::pair<uint32_t, uint32_t>> boards;
    for (size_t i = fromRequest; i < machine.journal.size(); ++i) {
      const SimRequest& r = machine.journal[i];
      if (r.code == IOCTL_ACCESS_PCI_CONFIG && r.input[0] == 1 && GetU32(r.input.data() + 9) == 0x04) {
        boards.insert({GetU32(r.input.data() + 1), GetU32(r.input.data() + 5)});
      }
    }
    return boards;
  }
};

int collectorRuns = 0;
void CountCollectorRuns(TestHookPoint point) {
  if (point == HOOK_SYSTEM_COLLECTOR) ++collectorRuns;
}
}  // namespace

TEST_F(ResourceTest, BoardCollectionsKeepNoHandleAndCloseTheDevice) {
  Collect(0);  // the first run loads what stays loaded (the language module, say)
  size_t handles = CountOpenHandles();
  for (int turn = 1; turn <= 8; ++turn) Collect(turn);
  EXPECT_EQ(CountOpenHandles(), handles);
  EXPECT_EQ(machine.deviceOpens, 9u);
  EXPECT_EQ(machine.deviceCloses, 9u);
}

TEST_F(ResourceTest, ReadsDescriptionsAndSystemCollectionsKeepNoHandle) {
  Collect(0);
  // A value that lives in an instance key (instance 3 of board 0's Attachment values).
  WriteString(Tree() + "\\Attachment\\0x3", "Extra", "x (5)");
  auto everything = [&] {
    EXPECT_EQ(Read(0, "Attachment\\BoardBusType"), 0);
    EXPECT_EQ(Read(1, "Attachment\\BoardBusType"), 0);
    EXPECT_EQ(Read(0, "Attachment\\Missing"), 1);
    EXPECT_EQ(Read(7, "Attachment\\BoardBusType"), 1);
    EXPECT_EQ(Read(0, "Attachment\\Extra"), 0);
    EXPECT_EQ(Describe(0, "Attachment\\BoardBusType"), 0);
    EXPECT_EQ(Describe(0, "Attachment\\Extra"), 255);
    EXPECT_EQ(Describe(0, "Nowhere\\Missing"), 1);
    // Both modes of the system collection, run anew each time.
    systemBasicDone = systemFullDone = 0;
    Read(0, "System\\Anything");
    Read(0, FULL_COLLECTION_PREFIX_B);
  };
  everything();
  size_t handles = CountOpenHandles();
  size_t memory = PagefileUsage();
  for (int i = 0; i < 10; ++i) everything();
  EXPECT_EQ(CountOpenHandles(), handles);
  // Each of the 20 system collections runs the display adapters once.
  EXPECT_LT(PagefileUsage(), memory + 256 * 1024 + 20 * DISPLAY_ADAPTERS_RUN_MEMORY);
  EXPECT_EQ(machine.deviceOpens, machine.deviceCloses);
}

// The system collection runs at most once per mode; only its first run deletes and
// creates the category keys, later ones open them.
TEST_F(ResourceTest, SystemCollectionRunsOncePerModeAndThenOnlyOpensItsKeys) {
  Collect(0);
  WriteString(Tree() + "\\" DISPLAY_ADAPTERS_KEY_NAME "\\Stale", "v", "left by an earlier process");
  collectorRuns = 0;
  testHook = CountCollectorRuns;
  Read(0, "System\\Anything");
  EXPECT_EQ(collectorRuns, 3);  // the three categories' collectors, once each
  EXPECT_FALSE(KeyExists(Tree() + "\\" DISPLAY_ADAPTERS_KEY_NAME "\\Stale"));
  Read(0, "Devices\\Anything");
  Read(0, "SoftwareKeys\\Anything");
  EXPECT_EQ(collectorRuns, 3);

  WriteString(Tree() + "\\System", "Marker", "kept");
  WriteString(Tree() + "\\" DISPLAY_ADAPTERS_KEY_NAME, "Marker", "kept");
  Read(0, FULL_COLLECTION_PREFIX_A "Name");
  EXPECT_EQ(collectorRuns, 6);  // the full mode, once
  Read(0, FULL_COLLECTION_PREFIX_B);
  Read(0, "System\\Anything");
  EXPECT_EQ(collectorRuns, 6);
  EXPECT_EQ(ReadString(Tree() + "\\System", "Marker"), "kept");
  EXPECT_EQ(ReadString(Tree() + "\\" DISPLAY_ADAPTERS_KEY_NAME, "Marker"), "kept");
}

// Every call of the gate clears the tree's reuse: after a run that answered 3, the
// arguments of the last good run collect again (and meet the missing driver).
TEST_F(ResourceTest, EveryCallOfTheGateEndsTheReuse) {
  Collect(0);
  machine.present = false;
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), "DEU", COLLECT_ALL), 3);
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 3);
  EXPECT_TRUE(KeyExists(Tree() + "\\Attachment"));  // a run that answers 3 touches nothing
  CloseDriver();  // as unload would
}

TEST_F(ResourceTest, BoardKeyThatCannotBeCreatedEndsTheRunWithTheDriverClosed) {
  // Ordinary keys cannot be made below a volatile key: board 0's key (the tree root) fails.
  HKEY volatileKey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, root.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatileKey);
  DeleteFileA(settingsFilePath);  // the settings import would fail first
  size_t mark = machine.journal.size();
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 1);
  EXPECT_EQ(RestoredBoards(mark).size(), 1u);  // board 0 only: the later boards were not selected
  EXPECT_EQ(machine.deviceOpens, 1u);
  EXPECT_EQ(machine.deviceCloses, 1u);
  EXPECT_EQ(driverOpenAttempted, 0);
  EXPECT_EQ(collectionCurrent, 0);

  DeleteTree(root);
  mark = machine.journal.size();
  Collect(1);
  EXPECT_GT(RestoredBoards(mark).size(), 1u);  // the machine has more boards than one
}
