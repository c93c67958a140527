#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "inventory/directx_release.h"
#include "inventory/version_rules.h"
#include "inventory_fixture.h"

using namespace inventory_testing;

namespace {
// The release files are named like Wine's own modules: a program of its own reads them,
// told to take the folder's files and not Wine's modules of the same names.
std::string FolderRelease(Seeds& seeds, const std::string& folder) {
  ProbeRun run = RunProbeAs(seeds, "", "directx \"" + folder + "\"",
                            {"ddraw", "d3drg8x", "dplayx", "dinput", "d3d8", "mpg2splt.ax", "dpnet", "d3d9"});
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  return run.output;
}
}  // namespace

// The provider of this prefix reports 9.0c (VT_UI4, VT_UI4, VT_BSTR).
TEST(DirectXDiagnostics, ReportsTheProvidersRelease) {
  uint32_t major = 0, minor = 99;
  char letter = '?';
  ASSERT_EQ(QueryDirectXReleaseFromDiagnostics(&major, &minor, &letter), S_OK);
  EXPECT_EQ(major, 9u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(letter, 'c');
  // Outputs are optional.
  EXPECT_EQ(QueryDirectXReleaseFromDiagnostics(nullptr, nullptr, nullptr), S_OK);

  uint32_t packed = 0xDEAD;
  char text[DIRECTX_TEXT_SIZE];
  EXPECT_EQ(GetDirectXRelease(&packed, text, sizeof text), 0x09000000u);
  EXPECT_EQ(packed, 0x00090003u);
  EXPECT_STREQ(text, "9.0c");
  char three[3];
  GetDirectXRelease(nullptr, three, sizeof three);
  EXPECT_STREQ(three, "9.");
  char described[DIRECTX_TEXT_SIZE];
  EXPECT_EQ(DescribeDirectXRelease(described), 0x09000000u);
  EXPECT_STREQ(described, "9.0c");
}

// Each COM query is balanced: COM is left as the caller had it.
TEST(DirectXDiagnostics, LeavesComAsItFoundIt) {
  ASSERT_EQ(QueryDirectXReleaseFromDiagnostics(nullptr, nullptr, nullptr), S_OK);
  HRESULT first = CoInitialize(nullptr);
  EXPECT_EQ(first, S_OK);  // not initialised any more on this thread
  EXPECT_EQ(QueryDirectXReleaseFromDiagnostics(nullptr, nullptr, nullptr), S_OK);
  CoUninitialize();
}

// The prefix's own d3d9.dll makes the file method answer 9.0.
TEST(DirectXFiles, SystemFolderAnswersNine) {
  uint32_t major = 0, minor = 99;
  char letter = '?';
  EXPECT_EQ(QueryDirectXReleaseFromFiles(&major, &minor, &letter), S_OK);
  EXPECT_EQ(major, 9u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(letter, NO_RELEASE_LETTER);
}

TEST(DirectXFiles, FromTheVersionsOfAFoldersFiles) {
  struct File {
    const char* name;
    uint16_t a, b, c, d;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    const char* release;
  } cases[] = {
      {"6.1a", {{"ddraw.dll", 4, 6, 0, 318}, {"dplayx.dll", 4, 6, 3, 518}}, "6.1a"},
      {"6.0 with an older play file", {{"ddraw.dll", 4, 6, 0, 318}, {"dplayx.dll", 4, 6, 3, 517}}, "6.0"},
      {"8.0", {{"ddraw.dll", 5, 1, 2258, 400}}, "8.0"},
      {"7.0a just below", {{"ddraw.dll", 5, 1, 2258, 399}, {"dinput.dll", 4, 7, 0, 716}}, "7.0a"},
      {"9.0", {{"ddraw.dll", 4, 2, 0, 95}, {"d3d9.dll", 0, 0, 0, 1}}, "9.0"},
      {"empty folder", {}, "0.0"},
  };
  for (const Case& c : cases) {
    Seeds seeds;
    std::string folder = ScratchFolder(seeds);
    for (const File& f : c.files) WriteVersionedFile(seeds, folder + "\\" + f.name, f.a, f.b, f.c, f.d);
    EXPECT_EQ(FolderRelease(seeds, folder), std::string(c.release) + "\n") << c.name;
  }
}

TEST(DirectXFiles, FilesWithoutVersionsMatchNoRow) {
  Seeds seeds;
  std::string folder = ScratchFolder(seeds);
  WriteVersionedFile(seeds, folder + "\\ddraw.dll", 4, 6, 0, 318);
  WriteFileWithoutVersion(seeds, folder + "\\dplayx.dll");
  WriteFileWithoutFixedRecord(seeds, folder + "\\d3d9.dll");
  EXPECT_EQ(FolderRelease(seeds, folder), "6.0\n");
  uint32_t major = 99, minor = 99;
  char letter = '?';
  EXPECT_EQ(QueryDirectXReleaseFromFolder("", &major, &minor, &letter), S_OK);
  EXPECT_EQ(major * 100 + minor, 0u);
  EXPECT_EQ(letter, NO_RELEASE_LETTER);
}
