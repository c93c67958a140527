#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "frame/frame.h"
#include "test_support.h"

using namespace testing_support;

namespace {
const std::string TREE = DEFAULT_ROOT_KEY_PATH ROOT_KEY_SUFFIX;

class LibrarySystemCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    DeleteTree(TREE);
    for (const char* key : {"DisplayAdapters", "SoftwareKeys", "Devices", "EnumeratedDevices"}) DeleteTree(key);
  }
};
}  // namespace

// The DLL gets a loader notification for every thread that a component starts (the
// DirectX diagnostics provider starts two, Direct3D its own) and forgets its tree path
// at each: the collection still writes every category into the tree.
TEST_F(LibrarySystemCollectionTest, EveryCategoryIsWrittenDespiteTheComponentsThreads) {
  std::string directory = ProgramDirectory();
  ProgramRun run = RunProgram("\"" + directory + "system_probe.exe\" \"" + directory + "gfxinv.dll\"", directory);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  std::istringstream lines(run.output);
  std::string path;
  int result;
  std::string number;
  int reads = 0;
  while (lines >> path >> result) {
    std::getline(lines, number);
    EXPECT_EQ(result, 0) << path << run.output;
    ++reads;
  }
  EXPECT_EQ(reads, 8) << run.output;
  for (const char* category : {"DisplayAdapters", "SoftwareKeys", "Devices", "System"}) {
    EXPECT_TRUE(KeyExists(TREE + "\\" + category)) << category;
  }
  // Nothing went to the top of the machine's key.
  for (const char* key : {"DisplayAdapters", "SoftwareKeys", "Devices", "EnumeratedDevices"}) {
    EXPECT_FALSE(KeyExists(key)) << key;
  }
}
