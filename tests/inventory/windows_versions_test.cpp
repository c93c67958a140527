/*
 * Tests the readers of a file's fixed version record, the short form of the system folder, and the
 * OS code of the running Windows version. Scratch files with and without a version resource come
 * from the inventory fixture. Each failing read must leave its output exactly as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inventory/windows_versions.h"
#include "inventory/directx_rules.h"
#include "inventory_fixture.h"

using namespace inventory_testing;

TEST(FixedFileInfo, ReadsTheVersionResourceExactly) {
  Seeds seeds;
  std::string folder = ScratchFolder(seeds);
  std::string stamped = folder + "\\stamped.dll";
  // Build 518 is 0x206, so the low word pair reads 0x0003 0x0206.
  WriteVersionedFile(seeds, stamped, 4, 6, 3, 518);
  VS_FIXEDFILEINFO info = {};
  ReadFixedFileInfo(&info, stamped.c_str());
  // 0xFEEF04BD is the signature every VS_FIXEDFILEINFO carries, so it shows the record itself was
  // copied.
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.dwFileVersionMS, 0x00040006u);
  EXPECT_EQ(info.dwFileVersionLS, 0x00030206u);
  uint64_t version = 0;
  EXPECT_EQ(ReadFileVersion(stamped.c_str(), &version), S_OK);
  EXPECT_EQ(version, MakeVersion64(4, 6, 3, 518));
}

TEST(FixedFileInfo, FilesWithoutAFixedRecordLeaveTheOutputAlone) {
  Seeds seeds;
  std::string folder = ScratchFolder(seeds);
  std::string noRecord = folder + "\\norecord.dll";
  std::string noVersion = folder + "\\noversion.dll";
  WriteFileWithoutFixedRecord(seeds, noRecord);
  WriteFileWithoutVersion(seeds, noVersion);
  struct Case {
    std::string path;
    HRESULT result;
  } cases[] = {
      {noRecord, E_FAIL},  // the root block answers, with no record behind it
      {noVersion, E_FAIL},
      {folder + "\\absent.dll", E_FAIL},
      {"", E_FAIL},
  };
  for (const Case& c : cases) {
    VS_FIXEDFILEINFO info;
    // Every byte is filled with 0xA5 so that any write by the reader, even a partial one, shows in
    // the signature.
    std::memset(&info, 0xA5, sizeof info);
    ReadFixedFileInfo(&info, c.path.c_str());
    EXPECT_EQ(info.dwSignature, 0xA5A5A5A5u) << c.path;
    // 7 is only a mark: a failed read must return E_FAIL and leave it unchanged.
    uint64_t version = 7;
    EXPECT_EQ(ReadFileVersion(c.path.c_str(), &version), c.result) << c.path;
    EXPECT_EQ(version, 7u) << c.path;
  }
  uint64_t version = 0;
  EXPECT_EQ(ReadFileVersion(nullptr, &version), E_INVALIDARG);
  EXPECT_EQ(ReadFileVersion(noRecord.c_str(), nullptr), E_INVALIDARG);
}

TEST(FixedFileInfo, SystemFolderInItsShortForm) {
  char folder[MAX_PATH];
  ASSERT_TRUE(GetShortSystemDirectory(folder, sizeof folder));
  char longForm[MAX_PATH];
  ASSERT_NE(GetLongPathNameA(folder, longForm, sizeof longForm), 0u);
  EXPECT_STRCASEEQ(longForm, SystemFolder().c_str());
  // Four bytes cannot hold the folder path, so the call fails and leaves an empty string rather
  // than part of a path.
  char tiny[4] = "xyz";
  EXPECT_FALSE(GetShortSystemDirectory(tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "");
}

// Wine gives each program name the Windows version its AppDefaults key names, read at
// process start: each version runs in a program of its own.
TEST(OsCode, FromTheRunningWindowsVersion) {
  struct Case {
    const char* version;
    const char* code;
  } cases[] = {
      {"win95", "1\n"}, {"win98", "2\n"}, {"winme", "4\n"}, {"nt40", "8\n"}, {"win2k", "16\n"}, {"", "16\n"},
  };
  for (const Case& c : cases) {
    Seeds seeds;
    ProbeRun run = RunProbeAs(seeds, c.version, "oscode");
    EXPECT_EQ(run.exitCode, 0u) << c.version;
    EXPECT_EQ(run.output, c.code) << c.version;
  }
  // The test process itself runs as an NT 5 version, so its own code is OS_CODE_NT5.
  EXPECT_EQ(GetOsCode(), OS_CODE_NT5);
}
