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

TEST(Cli, ReadAndDescribeAnswerWithTheLibrarysResults) {
  std::string directory = ProgramDirectory();
  std::string program = "\"" + directory + "gfxinv.exe\" ";
  std::string root = std::string(" --root ") + TREE_ROOT;
  DeleteTree(TREE_ROOT);
  ASSERT_EQ(RunProgram(program + "collect --lang ENU" + root, directory).exitCode, 0u);
  struct Case {
    std::string arguments;
    DWORD exitCode;
    std::string output;
  } cases[] = {
      {"read 0 AboutLibrary\\LibraryVersion" + root, 0, "788\n"},
      {"read 2 Attachment\\BoardBusType" + root, 0, "8\n"},
      {"describe 2 Attachment\\BoardBusType --lang DEU" + root, 0, "AGP (8)\n"},
      {"describe 0 Capabilities\\CapabilityNo" + root, 255, "0\n"},
      {"read 0 Nowhere\\Value" + root, 1, ""},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunProgram(program + c.arguments, directory);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.output, c.output) << c.arguments;
  }
  DeleteTree(TREE_ROOT);
}

TEST(Cli, UsageErrorsAnswerTwoWithOneLine) {
  std::string directory = ProgramDirectory();
  for (const char* arguments : {"", "bogus", "collect --flags x", "collect --root", "read 0", "describe"}) {
    ProgramRun run = RunProgram("\"" + directory + "gfxinv.exe\" " + arguments, directory);
    EXPECT_EQ(run.exitCode, 2u) << arguments;
    EXPECT_EQ(run.output.rfind("usage: ", 0), 0u) << arguments;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << arguments;
  }
}
