// One collection at a time: hosts in two processes that start a collection of one tree
// together, two threads of one host, and a host that cannot have the lock in time.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/collection_lock.h"
#include "frame/frame.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// Everything below a key, values and subkeys, as one text.
std::string Snapshot(const std::string& keyPath, const std::string& relative = "") {
  std::string text = "key " + relative + "\n";
  for (const auto& [name, value] : ReadValues(keyPath)) text += relative + "\\" + name + "=" + value + "\n";
  for (const std::string& subkey : Subkeys(keyPath)) text += Snapshot(keyPath + "\\" + subkey, relative + "\\" + subkey);
  return text;
}

struct Handle {
  HANDLE handle;
  ~Handle() {
    if (handle) CloseHandle(handle);
  }
};

// Starts `count` probe processes that collect into root, lets them all begin at one
// signal, and returns their exit codes joined by blanks.
std::string CollectTogether(const std::string& root, int count, const char* flags) {
  std::string tag = std::to_string(GetCurrentProcessId());
  std::string readyName = "GfxInvTestReady" + tag, startName = "GfxInvTestStart" + tag;
  Handle ready{CreateSemaphoreA(nullptr, 0, count, readyName.c_str())};
  Handle start{CreateEventA(nullptr, TRUE, FALSE, startName.c_str())};
  std::vector<PROCESS_INFORMATION> processes;
  for (int i = 0; i < count; ++i) {
    std::string command = "\"" + ProgramDirectory() + "collect_probe.exe\" " + root + " " + readyName + " " + startName + " " + flags;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!StartProgram(command, ProgramDirectory(), startup, process)) {
      ADD_FAILURE() << "could not start " << command;
      break;
    }
    processes.push_back(process);
  }
  for (size_t i = 0; i < processes.size(); ++i) EXPECT_EQ(WaitForSingleObject(ready.handle, 60000), WAIT_OBJECT_0);
  SetEvent(start.handle);
  std::string codes;
  for (PROCESS_INFORMATION& process : processes) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 0xFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    codes += (codes.empty() ? "" : " ") + std::to_string(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return codes;
}

std::string TreeLockName(const std::string& tree) {
  std::string name = "Global\\GfxInvTree:" + tree;
  for (size_t i = std::strlen("Global\\"); i < name.size(); ++i) {
    name[i] = name[i] == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  }
  return name;
}
}  // namespace

// Two hosts that start a collection of one tree at the same moment, many times over: each
// waits for the other, both succeed, and the tree is always the one a lone collection makes.
TEST(CollectionLockProcesses, CollectionsStartedTogetherLeaveTheTreeALoneOneMakes) {
  std::string root = TestRoot();
  std::string tree = root + ROOT_KEY_SUFFIX;
  DeleteTree(tree);
  // The bus facts alone: a quick collection that still makes a tree of many keys.
  const char* flags = "0x1";
  ASSERT_EQ(CollectTogether(root, 1, flags), "0");
  std::string lone = Snapshot(tree);
  ASSERT_GT(Subkeys(tree).size(), 3u) << lone;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(CollectTogether(root, 2, flags), "0 0");
    EXPECT_EQ(Snapshot(tree), lone);
  }
  DeleteTree(tree);
  DeleteTree(root);
}

class CollectionLockTest : public DefaultMachineTest {
 protected:
  void TearDown() override {
    collectionLockWait = DEFAULT_COLLECTION_LOCK_WAIT;
    DefaultMachineTest::TearDown();
  }
};

// Two threads of one host collecting and reading at once: no crash, every call answers as
// alone, the machine is left as it was, and the tree is one that a lone collection makes.
TEST_F(CollectionLockTest, TwoThreadsOfOneHostTakeTurns) {
  std::string tree = root + ROOT_KEY_SUFFIX;
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "DEU", COLLECT_BUS_INFO), 0);
  std::string german = Snapshot(tree);
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_BUS_INFO), 0);
  std::string english = Snapshot(tree);
  ASSERT_NE(german, english);

  std::atomic<int> failures{0};
  auto collect = [&](const char* first, const char* second) {
    for (int i = 0; i < 6; ++i) {
      if (CollectBoardInfoEx(root.c_str(), i % 2 ? second : first, COLLECT_BUS_INFO) != 0) ++failures;
    }
  };
  std::atomic<bool> collecting{true};
  auto read = [&] {
    char text[100];
    while (collecting) {
      ReadInfoValue(0, "AboutLibrary\\LibraryVersion", text, sizeof text);
      DescribeInfoValue(0, "Memory\\MemorySize", text, sizeof text, "DEU");
    }
  };
  std::thread reader(read);
  std::thread a(collect, "DEU", "ENU");
  std::thread b(collect, "ENU", "DEU");
  a.join();
  b.join();
  collecting = false;
  reader.join();
  EXPECT_EQ(failures, 0);
  std::string after = Snapshot(tree);
  EXPECT_TRUE(after == german || after == english) << after;
  EXPECT_EQ(machine.CheckInvariant(), "");
}

// A host that cannot have the tree's lock in time gets result 1, and nothing is touched:
// no driver opened, no key deleted or written.
TEST_F(CollectionLockTest, CallerThatWaitsTooLongTouchesNothing) {
  std::string tree = root + ROOT_KEY_SUFFIX;
  WriteString(tree, "Earlier", "tree of another run (1)");
  std::string before = Snapshot(tree);
  Handle held{CreateMutexA(nullptr, TRUE, TreeLockName(tree).c_str())};
  ASSERT_NE(held.handle, nullptr);
  collectionLockWait = 200;

  int collected = -1, read = -1;
  char text[64] = "untouched";
  std::thread other([&] {
    collected = CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL);
    MakeTreePath(rootKeyPath, root.c_str());
    read = ReadInfoValue(0, "System\\OsName", text, sizeof text);
  });
  other.join();
  ReleaseMutex(held.handle);
  EXPECT_EQ(collected, 1);
  EXPECT_EQ(read, 1);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(Snapshot(tree), before);
  EXPECT_EQ(machine.deviceOpens, 0u);

  // Once the lock is free, the same calls collect.
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
  EXPECT_NE(Snapshot(tree), before);
}
