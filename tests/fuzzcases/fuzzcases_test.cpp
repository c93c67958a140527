/*
 * Replays each registered fuzz target's seed and regression files as parameterized gtest cases,
 * one per target name. Targets enter a shared registry through RegisterFuzzTarget. Each case looks
 * up its body by name and gathers files from fuzzcases\corpus\<name> and
 * fuzzcases\regressions\<name> beside the program. It then feeds each file's bytes to the body,
 * whose property checks report through FuzzCheckFailed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// A function-local static, so registrations made from other files' static initializers find the
// vector constructed whatever the order of initialization.
std::vector<FuzzTarget>& Registry() {
  static std::vector<FuzzTarget> targets;
  return targets;
}
}  // namespace

// Always returns true and never checks for duplicates; when two targets share a name, the lookup
// loop in the test keeps the body registered last.
bool RegisterFuzzTarget(const char* name, FuzzBody body) {
  Registry().push_back(FuzzTarget{name, body});
  return true;
}

const std::vector<FuzzTarget>& FuzzTargets() { return Registry(); }

// Non-fatal: the body and the remaining inputs keep running, and the failure is reported at the
// check's own file and line.
void FuzzCheckFailed(const char* condition, const char* file, int line) {
  ADD_FAILURE_AT(file, line) << "property failed: " << condition;
}

namespace {
// Lists plain files directly inside the directory, without recursion; a missing directory yields
// an empty list.
std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(directory + "\\" + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return files;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const FuzzTarget& target : FuzzTargets()) names.push_back(target.name);
  return names;
}

class FuzzCases : public ::testing::TestWithParam<std::string> {};
}  // namespace

// The same bodies as the native targets, against the Windows build of the library: each
// seed, and each input that once made a target fail, must now pass every property.
TEST_P(FuzzCases, SeedAndRegressionInputsHoldEveryProperty) {
  FuzzBody body = nullptr;
  for (const FuzzTarget& target : FuzzTargets()) {
    if (target.name == GetParam()) body = target.body;
  }
  ASSERT_NE(body, nullptr);
  std::string base = ProgramDirectory() + "fuzzcases\\";
  std::vector<std::string> seeds = FilesIn(base + "corpus\\" + GetParam());
  // Missing seeds fail the case but still let regressions run; a missing regressions folder just
  // adds no inputs.
  EXPECT_FALSE(seeds.empty()) << "no seeds for " << GetParam();
  std::vector<std::string> inputs = seeds;
  for (const std::string& path : FilesIn(base + "regressions\\" + GetParam())) inputs.push_back(path);
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = ReadBytes(path);
    // An exact heap copy, as libFuzzer hands inputs over.
    std::vector<uint8_t> input(bytes);
    // An empty file is passed as a null pointer with size zero.
    body(input.empty() ? nullptr : input.data(), input.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCases, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
