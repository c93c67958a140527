// The reports people read: what every output says it is, the summary, the comparison of
// two exports, and the HTML report made from a machine file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frame/frame.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// Gfxinv appends this key as --root to every run, and the tests delete it before collecting and
// again at the end, so one test's tree does not carry over into the next.
const char TREE_ROOT[] = "SOFTWARE\\GfxInvTests\\CliReport";

// The key the inventory is collected into; the collect output names it in brackets, and the board
// and category keys the tests delete or write lie below it.
std::string TreePath() { return std::string(TREE_ROOT) + "\\Inv"; }

// Starts gfxinv.exe from the test program's directory with its path quoted, always adding --root
// TREE_ROOT after the caller's arguments.
ProgramRun Gfxinv(const std::string& arguments) {
  std::string directory = ProgramDirectory();
  return RunProgram("\"" + directory + "gfxinv.exe\" " + arguments + " --root " + TREE_ROOT, directory);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Returns the line with the given 0-based number, without its line break, by skipping that many
// breaks. For "a\nb\nc" and number 1, the first break is at 1, so start is 2 and the text up to
// the break at 3 is "b". The last line needs no trailing break, because npos minus start takes the
// rest of the text. If there are too few lines, the result is empty.
std::string Line(const std::string& text, size_t number) {
  size_t start = 0;
  for (size_t i = 0; i < number && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return text.substr(start, text.find('\n', start) - start);
}

// "2026-12-13T05:50:12Z"
bool IsUtcTime(const std::string& text) {
  // A 'd' place must hold a digit and every other place must match exactly; sizeof shape - 1
  // leaves out the terminator, so the text must be 20 characters long. Only the shape is checked,
  // not whether the date is real.
  const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != sizeof shape - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// Gives major and minor as "M.mm", with the minor part padded to two digits, so major 1 and minor
// 5 give "1.05".
std::string Version() {
  char version[16];
  std::snprintf(version, sizeof version, "%u.%02u", LIBRARY_VERSION_MAJOR, LIBRARY_VERSION_MINOR);
  return version;
}

// The folder and everything in it is removed when the object leaves scope, including when an
// ASSERT ends the test early.
struct ScratchFolder {
  std::string path = ScratchDirectory("report");
  ~ScratchFolder() { RemoveDirectoryTree(path); }
  std::string Path(const std::string& name) const { return path + "\\" + name; }
};
}  // namespace

// --version prints one line. The collect output starts with comment lines: the version and
// computer name, then the collection time, Windows and language, then where the boards come from,
// then the bracketed tree key.
TEST(CliReport, VersionAndThePrintSayWhatTheyAre) {
  std::string directory = ProgramDirectory();
  ProgramRun version = RunProgram("\"" + directory + "gfxinv.exe\" --version", directory);
  EXPECT_EQ(version.exitCode, 0u);
  EXPECT_EQ(version.output, "gfxinv " + Version() + " (library " + Version() + ")\n");

  DeleteTree(TREE_ROOT);
  ProgramRun run = Gfxinv("collect --lang ENU");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  // GetComputerNameA takes the buffer size in characters and replaces it with the name's length;
  // the extra character leaves room for the terminator.
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &size));
  EXPECT_EQ(Line(run.output, 0), "# gfxinv " + Version() + " (library " + Version() + "), inventory of " + computer);
  std::string taken = Line(run.output, 1);
  ASSERT_EQ(taken.rfind("# collected ", 0), 0u) << taken;
  // "# collected " is 12 characters, so the 20-character UTC time fills places 12 to 31 and " on
  // Windows " starts at 32.
  EXPECT_TRUE(IsUtcTime(taken.substr(12, 20))) << taken;
  EXPECT_EQ(taken.compare(32, 12, " on Windows "), 0) << taken;
  EXPECT_NE(taken.find(", language ENU"), std::string::npos) << taken;
  EXPECT_EQ(Line(run.output, 2).rfind("# boards from the built-in simulated machine; system from ", 0), 0u);
  EXPECT_EQ(Line(run.output, 3), "[" + TreePath() + "]");
  DeleteTree(TREE_ROOT);
}

TEST(CliReport, SummaryNamesEachBoardOnOneLineInTheChosenLanguage) {
  DeleteTree(TREE_ROOT);
  ASSERT_EQ(Gfxinv("collect --lang DEU").exitCode, 0u);
  ProgramRun run = Gfxinv("summary --existing --lang DEU");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(WithoutReportHeader(run.output),
            "Karten\n"
            "  Karte 0: 00:0a.0, 1e3c:5a03, Series A2 graphics controller, early; Speicher 32 MB DDR-SGRAM; "
            "BIOS 32.104; Bus PCI; Treiber 0.0.0.0\n"
            "  Karte 1: 00:0c.0, 1e3c:5a07, Series B1 dual-head graphics controller; Speicher 16 MB "
            "DDR-SDRAM mit 64-Bit-Bus; BIOS unbekannt; Bus PCI; Treiber 0.0.0.0\n"
            "  Karte 2: 01:00.0, 1e3c:5a0e, Series C1 graphics processor, AGP; Speicher 128 MB GDDR3; BIOS 2.1.26.5; "
            "Bus AGP; Treiber 0.0.0.0\n"
            "  Karte 3: 00:0c.1, 1e3c:5a08, Series B1 dual-head graphics controller, second head; Speicher unbekannt; "
            "BIOS unbekannt; Bus PCI; Treiber 0.0.0.0\n");
  // A tree without boards says so rather than printing nothing.
  DeleteTree(TREE_ROOT);
  // Collect with flags 0, then delete the four board keys and the shared category keys, so the
  // tree has no board left and the summary must print its heading and "no board found".
  ASSERT_EQ(Gfxinv("collect --lang ENU --flags 0").exitCode, 0u);
  for (const char* board : {"0", "1", "2", "3"}) DeleteTree(TreePath() + "\\" + board);
  for (const char* category : {"AboutLibrary", "Attachment", "BIOS", "Memory", "PciDevice", "Driver"}) {
    DeleteTree(TreePath() + "\\" + category);
  }
  ProgramRun none = Gfxinv("summary --existing --lang ENU");
  EXPECT_EQ(WithoutReportHeader(none.output), "Boards\n  no board found\n");
  DeleteTree(TREE_ROOT);
}

// A machine file: the HTML report and the summary collected from it, with the system part.
TEST(CliReport, TheHtmlReportAndSummaryOfAMachineFile) {
  ScratchFolder scratch;
  std::string file = scratch.Path("desk.json"), report = scratch.Path("report.html");
  // The tree is deleted after saving, so the export collects from the machine file alone, and the
  // summary that follows reads the tree that export left behind.
  ASSERT_EQ(Gfxinv("machine save " + Quoted(file)).exitCode, 0u);
  DeleteTree(TREE_ROOT);
  ProgramRun run = Gfxinv("export --html " + Quoted(report) + " --lang ENU --machine " + Quoted(file));
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  std::string page = ReadFileText(report);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  EXPECT_NE(page.find("<dd>machine file " + file + "</dd>"), std::string::npos);
  // Each of the four boards must appear as its own card in the page.
  for (const char* card : {"data-board=\"0\"", "data-board=\"1\"", "data-board=\"2\"", "data-board=\"3\""}) {
    EXPECT_NE(page.find(card), std::string::npos) << card;
  }
  ProgramRun summary = Gfxinv("summary --existing --lang ENU");
  ASSERT_EQ(summary.exitCode, 0u) << summary.output;
  std::string text = WithoutReportHeader(summary.output);
  EXPECT_NE(text.find("\n  Board 2: 01:00.0, 1e3c:5a0e, Series C1 graphics processor, AGP; memory 128 MB GDDR3; "
                      "BIOS 2.1.26.5; bus AGP; driver 0.0.0.0\n"),
            std::string::npos)
      << text;
  // Only the start of each system line is checked, not the values after it.
  for (const char* line : {"\nSystem\n  Windows: ", "\n  DirectX: ", "\n  Processor: ", "\n  Memory: ",
                           "\n  Display adapters: "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  DeleteTree(TREE_ROOT);
}

TEST(CliReport, DiffNamesEachDifferenceOnOneLine) {
  ScratchFolder scratch;
  std::string a = scratch.Path("a.json"), b = scratch.Path("b.json"), moved = scratch.Path("moved.json");
  DeleteTree(TREE_ROOT);
  ASSERT_EQ(Gfxinv("collect --lang ENU").exitCode, 0u);
  ASSERT_EQ(Gfxinv("export --existing --json " + Quoted(a)).exitCode, 0u);
  // A file compared with itself prints nothing and exits 0; any difference makes diff exit 1.
  ProgramRun same = Gfxinv("diff " + Quoted(a) + " " + Quoted(a));
  EXPECT_EQ(same.exitCode, 0u);
  EXPECT_EQ(same.output, "");

  // Board 1's memory size is overwritten in the tree, so export b differs from export a in exactly
  // this one value.
  WriteString(TreePath() + "\\1\\Memory", "MemorySize", "32 MB (32)");
  ASSERT_EQ(Gfxinv("export --existing --json " + Quoted(b)).exitCode, 0u);
  const std::string changed = "changed board 1 (1e3c:5a07 at 00:0c.0) Memory\\MemorySize: 16 MB (16) -> 32 MB (32)\n";
  ProgramRun one = Gfxinv("diff " + Quoted(a) + " " + Quoted(b));
  EXPECT_EQ(one.exitCode, 1u);
  EXPECT_EQ(one.output, changed);
  // Against the tree itself; a value whose description says more shows it on both sides.
  WriteString(TreePath() + "\\BIOS", "BiosImageText", "A2-PCI-0413 (132115)");
  // --existing compares the file against the tree itself, so both changes appear, board 0's line
  // first; the bracketed part is the value's description on each side.
  ProgramRun existing = Gfxinv("diff " + Quoted(a) + " --existing");
  EXPECT_EQ(existing.exitCode, 1u);
  EXPECT_EQ(existing.output,
            "changed board 0 (1e3c:5a03 at 00:0a.0) BIOS\\BiosImageText: A2-PCI-0412 (132114) [2.4.18 (132114)] -> "
            "A2-PCI-0413 (132115) [2.4.19 (132115)]\n" +
                changed);

  // The same board in another slot reads as moved, not as one taken out and one put in.
  std::string text = ReadFileText(a);
  size_t at = text.find("\"location\": \"00:0c.0\"");
  ASSERT_NE(at, std::string::npos);
  // 21 is the length of "\"location\": \"00:0c.0\""; the new text has the same length, so the rest
  // of the file keeps its offsets.
  text.replace(at, 21, "\"location\": \"00:0d.0\"");
  WriteFile(moved, text);
  ProgramRun slot = Gfxinv("diff " + Quoted(a) + " " + Quoted(moved));
  EXPECT_EQ(slot.exitCode, 1u);
  EXPECT_EQ(slot.output, "moved board 1 (1e3c:5a07 at 00:0c.0) to 00:0d.0 (now board 1)\n");
  DeleteTree(TREE_ROOT);
}

// Each bad second file must make diff exit 2 with exactly one line that starts with "gfxinv: ",
// the file's path and the reason. A minimal good export compared with itself exits 0, so any
// refusal comes from the second file.
TEST(CliReport, DiffRefusesAFileThatIsNoExportInOneLine) {
  ScratchFolder scratch;
  struct Case {
    const char* name;
    const char* contents;  // null: no such file
    const char* reason;
  };
  const Case cases[] = {
      {"cut.json", "{\n  \"format\": \"gfxinv-inventory\",\n  \"boards\": [1,\n", ":4:1: invalid JSON: "},
      {"other.json", "{\"a\": 1}", ":1:1: not a gfxinv JSON export"},
      {"kinds.json",
       "{\"format\": \"gfxinv-inventory\", \"tree\": {\"path\": \"X\", \"values\": [], \"keys\": []}, \"boards\": 5}",
       ": \"boards\" is missing or of the wrong kind"},
      {"nested.json",
       "{\"format\": \"gfxinv-inventory\", \"tree\": {\"path\": \"X\", \"values\": [], \"keys\": [7]}, \"boards\": []}",
       ": /tree/keys/0: not a key"},
      {"absent.json", nullptr, ": cannot be read"},
  };
  std::string good = scratch.Path("good.json");
  WriteFile(good, "{\"format\": \"gfxinv-inventory\", \"tree\": {\"path\": \"X\", \"values\": [], \"keys\": []}, "
                  "\"boards\": []}");
  EXPECT_EQ(Gfxinv("diff " + Quoted(good) + " " + Quoted(good)).exitCode, 0u);
  // Keys nested deeper than any registry: refused, not walked until the stack runs out.
  std::string deep;
  // Opens 5000 tree objects, each nested inside the previous one's "keys" array, then closes them
  // all and wraps the result in an export object.
  for (int i = 0; i < 5000; ++i) deep += "{\"path\": \"X\", \"values\": [], \"keys\": [";
  for (int i = 0; i < 5000; ++i) deep += "]}";
  deep = "{\"format\": \"gfxinv-inventory\", \"boards\": [], \"tree\": " + deep + "}";
  WriteFile(scratch.Path("deep.json"), deep);
  ProgramRun deepRun = Gfxinv("diff " + Quoted(good) + " " + Quoted(scratch.Path("deep.json")));
  EXPECT_EQ(deepRun.exitCode, 2u);
  // On failure only the first 300 characters of the output are shown.
  EXPECT_NE(deepRun.output.find(": keys nested deeper than the registry allows\n"), std::string::npos)
      << deepRun.output.substr(0, 300);
  for (const Case& c : cases) {
    std::string path = scratch.Path(c.name);
    // A null case writes no file, so the path does not exist and diff must report that it cannot
    // be read.
    if (c.contents) WriteFile(path, c.contents);
    ProgramRun run = Gfxinv("diff " + Quoted(good) + " " + Quoted(path));
    EXPECT_EQ(run.exitCode, 2u) << c.name;
    EXPECT_EQ(run.output.rfind("gfxinv: " + path + c.reason, 0), 0u) << run.output;
    // The only line break is the last character, so the error is exactly one line.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  }
}
