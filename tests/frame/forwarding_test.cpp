#include <gtest/gtest.h>

#include <string>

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

struct ProbeRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

// Runs forward_probe.exe from a directory, with its output in a file.
ProbeRun RunProbe(const std::string& directory, const std::string& root) {
  ProbeRun run;
  std::string outputPath = directory + "probe-output.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(output, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process = {};
  std::string command = "\"" + directory + "forward_probe.exe\" \"" + directory + "gfxinv.dll\" " + root;
  std::string mutableCommand = command;
  if (!CreateProcessA(nullptr, &mutableCommand[0], nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup,
                      &process)) {
    ADD_FAILURE() << "could not start " << command << ": " << GetLastError();
    CloseHandle(output);
    return run;
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(output);
  FILE* f = fopen(outputPath.c_str(), "rb");
  if (f) {
    char buffer[1024];
    size_t n = fread(buffer, 1, sizeof buffer, f);
    run.output.assign(buffer, n);
    fclose(f);
  }
  DeleteFileA(outputPath.c_str());
  std::string cleaned;
  for (char c : run.output) {
    if (c != '\r') cleaned += c;
  }
  run.output = cleaned;
  return run;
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
  ProbeRun run = RunProbe(ProgramDirectory(), "SOFTWARE\\Fwd");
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
  ProbeRun run = RunProbe(directory, "SOFTWARE\\Fwd");
  EXPECT_EQ(run.exitCode, 10u) << run.output;
  DeleteFileA((directory + "gfxinv.dll").c_str());
  DeleteFileA((directory + "forward_probe.exe").c_str());
  RemoveDirectoryA(directory.c_str());
}

TEST_F(ForwardingTest, NtPlatformDoesTheWorkItself) {
  SetProbeVersion("winxp");
  std::string root = "SOFTWARE\\GfxInvTests\\ForwardingNt";
  ProbeRun run = RunProbe(ProgramDirectory(), root);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  // The real library on a machine without the board access driver: result 3, and
  // nothing collected, so nothing to read or describe.
  EXPECT_EQ(run.output,
            "collect 3\n"
            "read 1 untouched\n"
            "describe 1 untouched\n");
  EXPECT_FALSE(KeyExists(root));
}
