// gfxinv.exe on machines from files: what "machine save" writes collects as the built-in
// machine does, dumps given directly are collected, and a bad file stops the command
// before anything is collected.
#include <gtest/gtest.h>

#include "default_machine.h"
#include "machine_fixture.h"
#include "test_support.h"

using namespace machine_testing;
using namespace testing_support;

namespace {
// Every run writes under TREE_ROOT; boards land in its Inv key, the first as Inv itself and the
// rest as Inv\1, Inv\2 and so on.
const char TREE_ROOT[] = "SOFTWARE\\GfxInvTests\\Machines";
const char TREE[] = "SOFTWARE\\GfxInvTests\\Machines\\Inv";

// The program is started from the test's own directory with its path quoted, so a directory with
// spaces still runs.
ProgramRun Gfxinv(const std::string& arguments) {
  std::string directory = ProgramDirectory();
  return RunProgram("\"" + directory + "gfxinv.exe\" " + arguments, directory);
}

// Scratch file names can hold spaces, such as "built-in machine.json", so every path on a command
// line goes through Quoted.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

class MachineCommand : public ::testing::Test {
 protected:
  void SetUp() override { DeleteTree(TREE_ROOT); }
  void TearDown() override { DeleteTree(TREE_ROOT); }
  ScratchFolder scratch;
  // Both collect runs use the same language and root, so their outputs can be compared line for
  // line.
  std::string collect = std::string("collect --lang ENU --root ") + TREE_ROOT;
};
}  // namespace

TEST_F(MachineCommand, SavedBuiltInMachineCollectsTheSameInventory) {
  std::string file = scratch.Path("built-in machine.json");
  ProgramRun save = Gfxinv("machine save " + Quoted(file));
  ASSERT_EQ(save.exitCode, 0u) << save.output;
  EXPECT_EQ(save.output, "");
  ProgramRun builtIn = Gfxinv(collect);
  ASSERT_EQ(builtIn.exitCode, 0u) << builtIn.output;
  ProgramRun replayed = Gfxinv(collect + " --machine " + Quoted(file));
  EXPECT_EQ(replayed.exitCode, 0u) << replayed.output;
  // The same inventory; only the source its headings name is the file.
  std::string fromFile = "from machine file " + file, output = WithoutReportHeader(replayed.output);
  EXPECT_NE(output.find("== Boards, " + fromFile + " ==\n"), std::string::npos);
  // Every mention of the file is swapped for the built-in machine's name; with the report headers
  // left out, the two outputs must then match exactly.
  for (size_t at; (at = output.find(fromFile)) != std::string::npos;) {
    output.replace(at, fromFile.size(), "from the built-in simulated machine");
  }
  EXPECT_EQ(output, WithoutReportHeader(builtIn.output));
  EXPECT_NE(replayed.output.find("BoardBusType = AGP (8)"), std::string::npos);

  // Saving the loaded machine again writes the same file.
  ASSERT_EQ(Gfxinv("machine save " + Quoted(scratch.Path("again.json")) + " --machine " + Quoted(file)).exitCode, 0u);
  EXPECT_EQ(ReadFileText(scratch.Path("again.json")), ReadFileText(file));
}

TEST_F(MachineCommand, DumpsGivenDirectlyAreCollected) {
  SimMachine builtIn;
  BuildDefaultMachine(builtIn);
  // A ROM image is cut from the built-in machine's block at 0xC0000, and each image is given as
  // address=file for the function it belongs to.
  std::string rom = scratch.Write("agp.rom", FixedBlockBytes(builtIn, 0xC0000));
  std::string eeprom = scratch.Write("chip.eeprom", PatternEepromImage());
  ProgramRun run = Gfxinv(collect + " --pci-dump " + Quoted(DesktopDumpPath()) + " --rom " + Quoted("01:00.0=" + rom) +
                          " --eeprom " + Quoted("02:04.0=" + eeprom));
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  // The four host-vendor boards, the one behind the graphics port on AGP.
  for (const char* board : {"", "\\1", "\\2", "\\3"}) {
    EXPECT_TRUE(ReadString(std::string(TREE) + board + "\\Attachment", "BoardBusType")) << board;
  }
  // With no Inv\4 key, exactly four boards were written.
  EXPECT_FALSE(KeyExists(std::string(TREE) + "\\4"));
  EXPECT_EQ(ReadString(std::string(TREE) + "\\2\\Attachment", "BoardBusType"), "AGP (8)");
}

// A dump of two PCI domains: domain 0000 is collected, the other is told once.
TEST_F(MachineCommand, DumpOfTwoDomainsIsCollectedWithOneWarningLine) {
  std::string desktop = ReadFileText(DesktopDumpPath());
  std::string otherDomain;  // the first function of the dump again, in domain 0001
  // The first function runs up to its blank line; with the 0001: prefix it is the same address in
  // another domain.
  otherDomain = "0001:" + desktop.substr(0, desktop.find("\n\n") + 2);
  std::string dump = scratch.Write("two domains.lspci", desktop + "\n" + otherDomain);
  ProgramRun run = Gfxinv(collect + " --pci-dump " + Quoted(dump));
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  const std::string warning = "gfxinv: warning: " + dump + ": PCI domain 0001 (1 function) left out";
  size_t at = run.output.find(warning);
  EXPECT_NE(at, std::string::npos) << run.output;
  // A second warning anywhere after the first fails the test.
  EXPECT_EQ(run.output.find("gfxinv: warning:", at + 1), std::string::npos) << run.output;
  EXPECT_EQ(ReadString(std::string(TREE) + "\\2\\Attachment", "BoardBusType"), "AGP (8)");
}

TEST_F(MachineCommand, BadMachineAnswersTwoWithOneLineAndCollectsNothing) {
  std::string dump = ReadFileText(DesktopDumpPath());
  // Cutting before the 0x40 line leaves 64 bytes, the form an unprivileged run of the lister
  // prints.
  std::string unprivileged = scratch.Write("user.lspci", dump.substr(0, dump.find("\n40:") + 1));
  std::string badJson = scratch.Write("bad.json", "{\"gfxinvMachine\": 1,\n \"memory\": [}");
  std::string noDump = scratch.Write("nodump.json", "{\"gfxinvMachine\": 1, \"pciDump\": \"gone.lspci\"}");
  // Each error names the file, then the line and column for JSON or the line for a dump, before
  // the reason.
  struct Case {
    std::string arguments;
    std::string start;  // how the error line starts
  } cases[] = {
      {"--machine " + Quoted(badJson), "gfxinv: " + badJson + ":2:13: invalid JSON: "},
      {"--machine " + Quoted(noDump), "gfxinv: " + noDump + ":1:33: cannot open "},
      {"--machine " + Quoted(scratch.Path("gone.json")), "gfxinv: " + scratch.Path("gone.json") + ": cannot be read"},
      {"--pci-dump " + Quoted(unprivileged), "gfxinv: " + unprivileged + ":1: 00:00.0 holds only 64 bytes"},
  };
  for (const Case& c : cases) {
    // Both commands must read the machine before touching the registry: each exits with 2, prints
    // one line, and leaves no TREE_ROOT key.
    for (const char* command : {"collect --root ", "read 0 AboutLibrary\\LibraryVersion --root "}) {
      ProgramRun run = Gfxinv(command + std::string(TREE_ROOT) + " " + c.arguments);
      EXPECT_EQ(run.exitCode, 2u) << c.arguments;
      EXPECT_EQ(run.output.rfind(c.start, 0), 0u) << run.output;
      EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
      EXPECT_FALSE(KeyExists(TREE_ROOT)) << c.arguments;
    }
  }
  ProgramRun save = Gfxinv("machine save " + Quoted(scratch.Path("out.json")) + " --pci-dump " + Quoted(unprivileged));
  EXPECT_EQ(save.exitCode, 2u);
  // A failed save leaves no output file behind.
  EXPECT_FALSE(FileExists(scratch.Path("out.json")));
}

TEST_F(MachineCommand, MachineOptionsOfTheWrongFormAreUsageErrors) {
  // The wrong forms are a missing file or address around =, --machine with --device or given
  // twice, save without a file or with --device, and machine load.
  for (const char* arguments : {"collect --rom 01:00.0", "collect --eeprom =x.bin", "collect --rom 01:00.0=",
                                "collect --device system --machine m.json", "collect --machine a.json --machine b.json",
                                "machine save", "machine load m.json", "machine save m.json --device system"}) {
    ProgramRun run = Gfxinv(arguments);
    EXPECT_EQ(run.exitCode, 2u) << arguments;
    // One line with the reason.
    EXPECT_EQ(run.output.rfind("gfxinv: ", 0), 0u) << arguments << ": " << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << arguments << ": " << run.output;
  }
}
