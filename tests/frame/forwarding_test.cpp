#include <gtest/gtest.h>

#include <string>

#include "frame/frame.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// Wine tells each program the Windows version set for it in its own registry.
const char APP_DEFAULTS[] = "Software\\Wine\\AppDefaults\\forward_probe.exe";

void SetProbeVersion(const char* version) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, APP_DEFAULTS, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                 static_cast<DWORD>(strlen(version) + 1));
  RegCloseKey(key);
}

// Runs forward_probe.exe from a directory.
ProgramRun RunProbe(const std::string& directory, const std::string& root) {
  return RunProgram("\"" + directory + "forward_probe.exe\" \"" + directory + "gfxinv.dll\" " + root, directory);
}

class ForwardingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, APP_DEFAULTS);
    RegDeleteKeyA(HKEY_CURRENT_USER, APP_DEFAULTS);
  }
};
}  // namespace

TEST_F(ForwardingTest, OlderPlatformForwardsEveryCallToTheSibling) {
  SetProbeVersion("win98");
  ProgramRun run = RunProbe(ProgramDirectory(), "SOFTWARE\\Fwd");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  // The sibling's answers spell out the arguments that reached it.
  EXPECT_EQ(run.output,
            "collect 10304\n"  // 9000 + 100 * (12 + 1) + (3 + 1)
            "read 9001 read 7 Tuner\\TunerType 64\n"
            "describe 9002 describe 3 AboutLibrary\\LibraryVersion 60 DEU\n");
}

TEST_F(ForwardingTest, OlderPlatformWithoutTheSiblingFailsToLoad) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string directory = std::string(temp) + "gfxinv-nosibling\\";
  CreateDirectoryA(directory.c_str(), nullptr);
  std::string program = ProgramDirectory();
  ASSERT_TRUE(CopyFileA((program + "gfxinv.dll").c_str(), (directory + "gfxinv.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((program + "forward_probe.exe").c_str(), (directory + "forward_probe.exe").c_str(), FALSE));
  DeleteFileA((directory + "gfxinv9x.dll").c_str());
  SetProbeVersion("win98");
  ProgramRun run = RunProbe(directory, "SOFTWARE\\Fwd");
  EXPECT_EQ(run.exitCode, 10u) << run.output;
  DeleteFileA((directory + "gfxinv.dll").c_str());
  DeleteFileA((directory + "forward_probe.exe").c_str());
  RemoveDirectoryA(directory.c_str());
}

TEST_F(ForwardingTest, NtPlatformDoesTheWorkItself) {
  SetProbeVersion("winxp");
  // Readers fall back to the default tree: none may be left from an earlier run.
  DeleteTree(DEFAULT_ROOT_KEY_PATH ROOT_KEY_SUFFIX);
  std::string root = "SOFTWARE\\GfxInvTests\\ForwardingNt";
  ProgramRun run = RunProbe(ProgramDirectory(), root);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  // The real library on a machine without the board access driver: result 3, and
  // nothing collected, so nothing to read or describe.
  EXPECT_EQ(run.output,
            "collect 3\n"
            "read 1 untouched\n"
            "describe 1 untouched\n");
  EXPECT_FALSE(KeyExists(root));
}
