// gfxinv.exe as people and pipelines meet it: help, usage errors, the one-line reason of
// every failure, warnings that let the collection go on, and the encodings of its output
// when it is redirected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

using namespace testing_support;

namespace {
const char TREE_ROOT[] = "SOFTWARE\\GfxInvTests\\Cli";

struct SplitRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;  // standard output and error, as bytes, carriage returns removed
  std::string err;
};

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  std::string out;
  for (char c : bytes) {
    if (c != '\r') out += c;
  }
  return out;
}

// Runs gfxinv.exe (from `directory`, the test programs' own by default) with its standard
// output and error in two files: each stream is redirected, neither is a console.
SplitRun RunCli(const std::string& arguments, const std::string& directory = ProgramDirectory()) {
  SplitRun run;
  std::string scratch = ScratchDirectory("run");
  std::string outPath = scratch + "\\out.txt", errPath = scratch + "\\err.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::string command = "\"" + directory + "gfxinv.exe\" " + arguments;
  if (StartProgram(command, directory, startup, process)) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << arguments;
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "could not start " << command << ": " << GetLastError();
  }
  CloseHandle(out);
  CloseHandle(err);
  run.out = ReadBytes(outPath);
  run.err = ReadBytes(errPath);
  RemoveDirectoryTree(scratch);
  return run;
}

// Exactly one line, "gfxinv: ..." (a reason on standard error).
bool IsOneReason(const std::string& text) {
  return text.rfind("gfxinv: ", 0) == 0 && text.find('\n') == text.size() - 1;
}

bool IsUtf8(const std::string& bytes) {
  int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  return bytes.empty() || wide > 0;
}

std::string InAnsiCodePage(const std::wstring& text) {
  char bytes[256];
  int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes, sizeof bytes,
                                   nullptr, nullptr);
  return std::string(bytes, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string Root() { return std::string(" --root ") + TREE_ROOT; }
std::string TreePath() { return std::string(TREE_ROOT) + "\\Inv"; }
}  // namespace

TEST(CliHelp, PrintsTheCommandsLanguagesAndFlagsToStandardOutput) {
  for (const char* arguments : {"help", "--help"}) {
    SplitRun run = RunCli(arguments);
    EXPECT_EQ(run.exitCode, 0u) << arguments;
    EXPECT_EQ(run.err, "") << arguments;
    EXPECT_EQ(run.out.rfind("usage: gfxinv COMMAND", 0), 0u) << arguments;
    for (const char* part : {"export --json [FILE]", "export --reg [FILE]", "read INSTANCE PATH", "Memory\\MemorySize",
                             "installed: ", "0x1  PCI identity", "0x8  capability record", "INSTANCE is"}) {
      EXPECT_NE(run.out.find(part), std::string::npos) << arguments << ": " << part;
    }
    // The languages are the modules beside the program.
    std::string languages = run.out.substr(run.out.find("installed: "));
    languages = languages.substr(0, languages.find('\n'));
    EXPECT_NE(languages.find("DEU"), std::string::npos) << languages;
    EXPECT_NE(languages.find("ENU"), std::string::npos) << languages;
    EXPECT_EQ(languages.find("ENX"), std::string::npos) << languages;
  }
}

// read and describe print the library's answer; what is not found or not described
// also gets its reason on standard error.
TEST(CliQuery, ReadAndDescribeAnswerWithTheLibrarysResults) {
  DeleteTree(TREE_ROOT);
  ASSERT_EQ(RunCli("collect --lang ENU" + Root()).exitCode, 0u);
  struct Case {
    std::string arguments;
    DWORD exitCode;
    std::string out;
  } cases[] = {
      {"read 0 AboutLibrary\\LibraryVersion" + Root(), 0, "788\n"},
      {"read 2 Attachment\\BoardBusType" + Root(), 0, "8\n"},
      {"describe 2 Attachment\\BoardBusType --lang DEU" + Root(), 0, "AGP (8)\n"},
      {"describe 0 Capabilities\\CapabilityNo" + Root(), 255, "0\n"},
      {"read 0 Nowhere\\Value" + Root(), 1, ""},
  };
  for (const Case& c : cases) {
    SplitRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.out, c.out) << c.arguments;
    EXPECT_EQ(run.err.empty(), c.exitCode == 0) << c.arguments << ": " << run.err;
  }
  DeleteTree(TREE_ROOT);
}

// Every refused command line answers 2 with one line on standard error and nothing else;
// numbers that are negative or need more than 32 bits are refused, not wrapped round.
TEST(CliUsage, RefusedCommandLinesAnswerTwoWithOneReason) {
  for (const char* arguments :
       {"", "bogus", "collect --flags x", "collect --flags -1", "collect --flags 4294967296", "collect --flags 0x100000000",
        "collect --flags \" 7\"", "collect --flags +7", "read -1 Memory\\MemorySize", "read 4294967296 Memory\\MemorySize",
        "describe 99999999999999999999 Memory\\MemorySize", "read x Memory\\MemorySize", "read 0", "describe",
        "collect --root", "collect --device gpu", "collect --color", "export", "export --json a.json --reg b.reg",
        "collect --device system --machine desktop.json", "machine", "inventory extra"}) {
    SplitRun run = RunCli(arguments);
    EXPECT_EQ(run.exitCode, 2u) << arguments;
    EXPECT_TRUE(IsOneReason(run.err)) << arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << arguments;
  }
}

// The edges of the 32-bit range are numbers like any other.
TEST(CliUsage, TheLargest32BitNumbersAreTaken) {
  DeleteTree(TREE_ROOT);
  SplitRun collect = RunCli("collect --flags 0xFFFFFFFF" + Root());
  EXPECT_EQ(collect.exitCode, 0u) << collect.err;
  // Only the low 16 bits of an instance count: 0xFFFFFFFF asks for board 65535.
  SplitRun read = RunCli("read 4294967295 Memory\\MemorySize" + Root());
  EXPECT_EQ(read.exitCode, 1u) << read.err;
  EXPECT_TRUE(IsOneReason(read.err)) << read.err;
  DeleteTree(TREE_ROOT);
}

// A leading zero is a decimal digit like any other, never the start of an octal number:
// 08 is 8, and 010 is 10 (the capability record and the BIOS tables, not 8 alone).
TEST(CliUsage, LeadingZerosAreDecimal) {
  DeleteTree(TREE_ROOT);
  SplitRun eight = RunCli("collect --flags 08" + Root());
  EXPECT_EQ(eight.exitCode, 0u) << eight.err;
  SplitRun ten = RunCli("collect --flags 010 --lang DEU" + Root());
  EXPECT_EQ(ten.exitCode, 0u) << ten.err;
  EXPECT_EQ(RunCli("read 00 Multimedia\\MultimediaTableRead" + Root()).exitCode, 0u);
  DeleteTree(TREE_ROOT);
}

TEST(CliMessages, EveryFailureSaysWhatWentWrongInOneLine) {
  DeleteTree(TREE_ROOT);
  ASSERT_EQ(RunCli("collect --lang ENU" + Root()).exitCode, 0u);
  struct Case {
    std::string arguments;
    DWORD exitCode;
    std::string out;
    std::string reasonPart;
  } cases[] = {
      {"collect --root SOFTWARE\\" + std::string(120, 'r'), 1, "", "more than the 120 allowed"},
      {"read 0 Nowhere\\Value" + Root(), 1, "", "no value Nowhere\\Value of instance 0"},
      {"read 7 Memory\\MemorySize" + Root(), 1, "", "run 'gfxinv collect'"},
      {"describe 0 Capabilities\\CapabilityNo" + Root(), 255, "0\n", "does not describe this value name"},
      {"collect --device system" + Root(), 3, "", "the board access driver did not open"},
      {"export --json Nowhere\\At\\All\\inventory.json" + Root(), 1, "", "could not write Nowhere\\At\\All"},
      {"export --existing --reg --root SOFTWARE\\GfxInvTests\\CliNothing", 1, "", "there is no tree"},
      {"collect --root SOFTWARE\\GfxInvTests\\CliDenied", 1, "", "could not be written under"},
  };
  // A tree root that refuses every access.
  WriteString("SOFTWARE\\GfxInvTests\\CliDenied\\Inv", "Old", "old (1)");
  SetKeyDenied("SOFTWARE\\GfxInvTests\\CliDenied\\Inv", true);
  for (const Case& c : cases) {
    SplitRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.out, c.out) << c.arguments;
    EXPECT_TRUE(IsOneReason(run.err)) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.reasonPart), std::string::npos) << c.arguments << ": " << run.err;
  }
  SetKeyDenied("SOFTWARE\\GfxInvTests\\CliDenied\\Inv", false);
  DeleteTree("SOFTWARE\\GfxInvTests\\CliDenied");
  DeleteTree(TREE_ROOT);
  DeleteTree("SOFTWARE\\GfxInvTests\\CliNothing");
}

// A program without its product database and language modules beside it still collects,
// and says what is missing and what to do.
TEST(CliMessages, AMissingDatabaseOrLanguageIsAWarningAndTheCollectionGoesOn) {
  std::string alone = ScratchDirectory("alone");
  ASSERT_TRUE(CopyFileA((ProgramDirectory() + "gfxinv.exe").c_str(), (alone + "\\gfxinv.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((ProgramDirectory() + "gfxinv.ini").c_str(), (alone + "\\gfxinv.ini").c_str(), FALSE));
  DeleteTree(TREE_ROOT);
  SplitRun run = RunCli("collect --lang ENU" + Root(), alone + "\\");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_NE(run.out.find("[" + TreePath() + "\\1\\PciDevice]\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("gfxinv: warning: the product database gfxprods.msi is missing"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("gfxinv: warning: no language module"), std::string::npos) << run.err;
  // A database that is there but cannot be read is named as such.
  WriteFile(alone + "\\gfxprods.msi", "not an installer database");
  SplitRun corrupt = RunCli("collect --lang ENU" + Root(), alone + "\\");
  EXPECT_EQ(corrupt.exitCode, 0u) << corrupt.err;
  EXPECT_NE(corrupt.err.find("gfxinv: warning: the product database gfxprods.msi beside gfxinv.exe could not be read"),
            std::string::npos)
      << corrupt.err;
  RemoveDirectoryTree(alone);

  // A language that is not installed: the texts come in another, and the warning says so.
  SplitRun french = RunCli("collect --lang FRA" + Root());
  EXPECT_EQ(french.exitCode, 0u) << french.err;
  EXPECT_NE(french.out.find("[" + TreePath() + "\\1\\PciDevice]\n"), std::string::npos);
  EXPECT_TRUE(IsOneReason(french.err)) << french.err;
  EXPECT_NE(french.err.find("warning: no language module for 'FRA'"), std::string::npos) << french.err;
  // An installed language, and another variant of it, warn of nothing.
  EXPECT_EQ(RunCli("collect --lang DEU" + Root()).err, "");
  EXPECT_EQ(RunCli("collect --lang DES" + Root()).err, "");
  DeleteTree(TREE_ROOT);
}

// Redirected or piped, people's text is UTF-8 (the German texts come from the language
// module in the ANSI code page); a .reg export stays in the ANSI code page and a JSON
// export is UTF-8, whatever the stream.
TEST(CliEncoding, RedirectedTextIsUtf8RegIsAnsiJsonIsUtf8) {
  const std::string UTF8_UMLAUT = "Zus\xC3\xA4tzliche Karte";
  const std::string ANSI_UMLAUT = InAnsiCodePage(L"Zus\u00E4tzliche Karte");  // \xE4 in Western code pages
  ASSERT_NE(ANSI_UMLAUT, UTF8_UMLAUT) << "the ANSI code page is UTF-8: nothing to tell apart";
  DeleteTree(TREE_ROOT);
  SplitRun text = RunCli("collect --lang DEU" + Root());
  EXPECT_EQ(text.exitCode, 0u) << text.err;
  EXPECT_TRUE(IsUtf8(text.out));
  EXPECT_NE(text.out.find(UTF8_UMLAUT), std::string::npos);
  EXPECT_EQ(text.out.find(ANSI_UMLAUT), std::string::npos);

  SplitRun described = RunCli("describe 1 Attachment\\DisplayRole --lang DEU" + Root());
  EXPECT_EQ(described.exitCode, 0u) << described.err;
  EXPECT_EQ(described.out, UTF8_UMLAUT + " (nicht Startbildschirm) (16)\n");

  SplitRun reg = RunCli("export --existing --reg" + Root());
  EXPECT_EQ(reg.exitCode, 0u) << reg.err;
  EXPECT_EQ(reg.out.rfind("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + TreePath() + "]\n", 0), 0u);
  EXPECT_NE(reg.out.find(ANSI_UMLAUT), std::string::npos);

  SplitRun json = RunCli("export --existing --json --lang DEU" + Root());
  EXPECT_EQ(json.exitCode, 0u) << json.err;
  EXPECT_TRUE(IsUtf8(json.out));
  EXPECT_NE(json.out.find(UTF8_UMLAUT), std::string::npos);
  DeleteTree(TREE_ROOT);
}

// --existing exports the tree as a previous run left it: its system keys are read, not
// collected again over it.
TEST(CliExport, ExistingExportsTheTreeAsItStands) {
  DeleteTree(TREE_ROOT);
  SplitRun inventory = RunCli("inventory --lang ENU" + Root());
  ASSERT_EQ(inventory.exitCode, 0u) << inventory.err;
  WriteString(TreePath() + "\\System", "LeftByHand", "kept (7)");
  WriteString(TreePath() + "\\1\\Memory", "LeftByHand", "kept (8)");
  // A numbered key is a board's while its number fits the 16 bits of an instance.
  WriteString(TreePath() + "\\65535\\Memory", "LeftByHand", "kept (9)");
  WriteString(TreePath() + "\\65536\\Memory", "LeftByHand", "kept (10)");
  SplitRun json = RunCli("export --existing --json" + Root());
  EXPECT_EQ(json.exitCode, 0u) << json.err;
  EXPECT_NE(json.out.find("\"collected\": false"), std::string::npos);
  for (const char* part : {"\"name\": \"LeftByHand\",\n", "\"text\": \"kept (7)\"", "\"text\": \"kept (8)\"",
                           "\"number\": 8,", "\"valuePath\": \"Memory\\\\LeftByHand\""}) {
    EXPECT_NE(json.out.find(part), std::string::npos) << part;
  }
  std::string boards = json.out.substr(0, json.out.find("\"tree\": "));
  EXPECT_NE(boards.find("\"number\": 65535,"), std::string::npos) << boards;
  EXPECT_NE(boards.find("Inv\\\\65535\""), std::string::npos) << boards;
  EXPECT_EQ(boards.find("65536"), std::string::npos) << boards;
  // "-" names standard output, as no file does.
  SplitRun dashed = RunCli("export --existing --json -" + Root());
  EXPECT_EQ(dashed.exitCode, 0u) << dashed.err;
  EXPECT_EQ(dashed.out, json.out);
  EXPECT_EQ(ReadString(TreePath() + "\\System", "LeftByHand").value_or(""), "kept (7)");
  // Without --existing the export collects afresh: the hand-made values go.
  SplitRun fresh = RunCli("export --json" + Root());
  EXPECT_EQ(fresh.exitCode, 0u) << fresh.err;
  EXPECT_NE(fresh.out.find("\"collected\": true"), std::string::npos);
  EXPECT_EQ(fresh.out.find("LeftByHand"), std::string::npos);
  DeleteTree(TREE_ROOT);
}

namespace {
// The text a console shows: its screen buffer's characters, row after row.
std::wstring ReadScreen(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return L"";
  std::wstring text;
  SHORT width = info.dwSize.X;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<size_t>(width), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, &line[0], static_cast<DWORD>(width), COORD{0, row}, &read);
    line.resize(read);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    text += line + L"\n";
  }
  return text;
}
}  // namespace

// On a console the text goes out as UTF-16: the console shows the German characters
// whatever its code page. The program runs in a console of its own, which stays open
// (a waiting command interpreter holds it) until its screen has been read back. Wine's
// consoles keep a readable screen only with a display (Xvfb); without one the test is
// skipped.
TEST(CliEncoding, AConsoleShowsTheCharactersThemselves) {
  char display[64];
  if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0) GTEST_SKIP() << "no display for a console";
  DeleteTree(TREE_ROOT);
  ASSERT_EQ(RunCli("collect --lang DEU" + Root()).exitCode, 0u);
  std::string directory = ProgramDirectory();
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  std::string scratch = ScratchDirectory("console");
  std::string marker = scratch + "\\done";
  std::string command = std::string("\"") + system + "\\cmd.exe\" /c \"\"" + directory +
                        "gfxinv.exe\" describe 1 Attachment\\DisplayRole --lang DEU" + Root() + " & echo.>\"" + marker +
                        "\" & ping -n 60 127.0.0.1 >nul\"";
  // The job ends the interpreter and its waiting child together.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE | CREATE_SUSPENDED,
                             nullptr, directory.c_str(), &startup, &process))
      << GetLastError();
  EXPECT_TRUE(AssignProcessToJobObject(job, process.hProcess)) << GetLastError();
  ResumeThread(process.hThread);
  for (int i = 0; i < 600 && !FileExists(marker); ++i) Sleep(50);
  EXPECT_TRUE(FileExists(marker));
  std::wstring screen;
  FreeConsole();
  if (AttachConsole(process.dwProcessId)) {
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    screen = ReadScreen(output);
    CloseHandle(output);
    FreeConsole();
  } else {
    ADD_FAILURE() << "AttachConsole: " << GetLastError();
  }
  TerminateJobObject(job, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(job);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  RemoveDirectoryTree(scratch);
  EXPECT_NE(screen.find(L"Zus\u00E4tzliche Karte (nicht Startbildschirm) (16)"), std::wstring::npos)
      << "the console shows: " << std::string(screen.begin(), screen.end());
  DeleteTree(TREE_ROOT);
}
