/*
 * Backs the machine tests with a scratch folder per test under the Windows temporary path, and
 * with helpers that find a fixed block's bytes and the desktop dump. Files written through Write
 * are deleted when the ScratchFolder goes out of scope, and then the folder is removed.
 */
#include "machine_fixture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"

namespace machine_testing {

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "machines";
  // The name joins the process id and the running gtest test's Suite.Name, or "machines" outside a
  // test, cut to 60 characters, so separate tests and runs do not share a folder. The trailing
  // backslash is what lets Path simply append a file name.
  folder_ = std::string(temp) + "gfxinv_" + std::to_string(GetCurrentProcessId()) + "_" + name.substr(0, 60) + "\\";
  CreateDirectoryA(folder_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder_ + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder_ + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder_.c_str());
}

std::string ScratchFolder::Write(const std::string& name, const std::string& contents) const {
  testing_support::WriteFile(Path(name), contents);
  return Path(name);
}

std::string ScratchFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  return Write(name, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> FixedBlockBytes(const SimMachine& machine, uint32_t address) {
  for (const SimMachine::BlockPlacement& b : machine.Blocks()) {
    // A negative BAR marks a block placed by physical address. The first such block at that
    // address is returned.
    if (b.bar < 0 && b.physicalAddress == address) return b.block->bytes;
  }
  return {};
}

std::string DesktopDumpPath() { return testing_support::ProgramDirectory() + "machines\\desktop.lspci"; }

}  // namespace machine_testing
