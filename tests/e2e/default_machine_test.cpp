#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

using namespace testing_support;

namespace {
// The root the reviewed tree was written under.
const char TREE_ROOT[] = "SOFTWARE\\GfxInvTests\\EndToEnd";
}  // namespace

// The whole inventory of the built-in machine, as gfxinv.exe prints it (every key, value
// and English description), against the reviewed tree in tests/data. When behaviour
// changes on purpose, review the new output and replace the file:
//   scripts/wine build/win64/bin/gfxinv.exe collect --lang ENU --root SOFTWARE\\GfxInvTests\\EndToEnd
//     | tr -d '\r' > tests/data/default_machine_tree.txt
TEST(DefaultMachine, CollectsTheReviewedTreeAndLeavesTheMachineAsItWas) {
  std::string directory = ProgramDirectory();
  DeleteTree(TREE_ROOT);
  // English throughout, whatever the locale of the machine that runs the test.
  ProgramRun run = RunProgram("\"" + directory + "gfxinv.exe\" collect --lang ENU --root " + TREE_ROOT, directory);
  // 0: collected; 4 would mean a view left mapped or a register left changed.
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  std::string expected = ReadFileText(directory + "default_machine_tree.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(run.output, expected);
  DeleteTree(TREE_ROOT);
}
