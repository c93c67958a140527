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
      {"describe 0 Capabilities\\CapabilityNo" + Root(), 255, "No (0)\n"},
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

// A 32-bit host's library leaves its tree in the registry's 32-bit view. The 64-bit CLI
// reads it there when its own view has none, and says which one it read; a tree in its
// own view comes first. (For the 32-bit CLI both are the same, 32-bit, tree.)
TEST(CliQuery, ATreeInThe32BitViewIsFoundAndNamed) {
  const std::string root = "SOFTWARE\\GfxInvTests\\Cli32";
  auto deleteBoth = [&] {
    DeleteTree(root);
#ifdef _WIN64
    DeleteTree("SOFTWARE\\Wow6432Node\\GfxInvTests\\Cli32");
#endif
  };
  deleteBoth();
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (root + "\\Inv\\AboutLibrary").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char stored[] = "3.20 (788)";
  RegSetValueExA(key, "LibraryVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(stored), sizeof stored);
  RegCloseKey(key);
  SplitRun read = RunCli("read 0 AboutLibrary\\LibraryVersion --root " + root);
  EXPECT_EQ(read.exitCode, 0u) << read.err;
  EXPECT_EQ(read.out, "788\n");
  SplitRun json = RunCli("export --existing --json --root " + root);
  EXPECT_EQ(json.exitCode, 0u) << json.err;
  EXPECT_NE(json.out.find("\"text\": \"3.20 (788)\""), std::string::npos) << json.out;
#ifdef _WIN64
  const std::string named = "32-bit view, HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\GfxInvTests\\Cli32\\Inv\n";
  EXPECT_NE(read.err.find(named), std::string::npos) << read.err;
  EXPECT_NE(json.err.find(named), std::string::npos) << json.err;
#else
  EXPECT_EQ(read.err, "");
#endif
  WriteString(root + "\\Inv\\AboutLibrary", "LibraryVersion", "3.03 (771)");
  SplitRun own = RunCli("read 0 AboutLibrary\\LibraryVersion --root " + root);
  EXPECT_EQ(own.out, "771\n");
  EXPECT_EQ(own.err, "");
  deleteBoth();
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
      {"read 7 Memory\\MemorySize" + Root(), 1, "", "there is no board 7: the tree holds boards 0, 1, 2, 3"},
      {"describe 0 Capabilities\\CapabilityNo" + Root(), 255, "No (0)\n", "has no description"},
      {"collect --device system" + Root(), 3, "", "the board access driver did not open"},
      {"export --json Nowhere\\At\\All\\inventory.json" + Root(), 1, "",
       "could not write Nowhere\\At\\All\\inventory.json: the folder Nowhere\\At\\All does not exist"},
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
  // An installed language warns of nothing; a code that names no module exactly is named,
  // with the module whose texts came instead.
  EXPECT_EQ(RunCli("collect --lang DEU" + Root()).err, "");
  for (const char* code : {"DES", "DEx", "DEUX", "ENX"}) {
    SplitRun variant = RunCli(std::string("collect --lang ") + code + Root());
    EXPECT_EQ(variant.exitCode, 0u) << code;
    EXPECT_TRUE(IsOneReason(variant.err)) << code << ": " << variant.err;
    EXPECT_NE(variant.err.find(std::string("warning: no language module for '") + code + "': texts are in the language of gfxtx"),
              std::string::npos)
        << variant.err;
  }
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
  // The header, the identity as comments, then the tree.
  EXPECT_EQ(reg.out.rfind("REGEDIT4\n\n; gfxinv ", 0), 0u);
  EXPECT_NE(reg.out.find("\n\n[HKEY_LOCAL_MACHINE\\" + TreePath() + "]\n"), std::string::npos);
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
  // The same export but for the second it was made in.
  auto withoutTime = [](std::string text) {
    size_t at = text.find("\"generated\": ");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    return text;
  };
  EXPECT_EQ(withoutTime(dashed.out), withoutTime(json.out));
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

// A key path is taken however people type or paste it: backslashes or slashes, with the
// hive in front or not, a separator at the end. One that names no key below the hive is
// refused with its reason before anything is written.
TEST(CliPaths, RootsAndValuePathsAreTakenInEveryUsualForm) {
  const std::string KEY = "SOFTWARE\\GfxInvTests\\CliPaths";
  for (const char* root : {"SOFTWARE/GfxInvTests/CliPaths", "HKLM\\SOFTWARE\\GfxInvTests\\CliPaths",
                           "HKEY_LOCAL_MACHINE/SOFTWARE/GfxInvTests/CliPaths", "hklm/SOFTWARE\\GfxInvTests\\CliPaths\\"}) {
    DeleteTree("SOFTWARE\\GfxInvTests");
    SplitRun run = RunCli(std::string("collect --flags 0x1 --root ") + root);
    EXPECT_EQ(run.exitCode, 0u) << root << ": " << run.err;
    EXPECT_EQ(ReadString(KEY + "\\Inv\\PciDevice", "PciVendorId").value_or(""), "7740 (7740)") << root;
    // Nothing lands beside it: no key named by the slashed text, none below another hive name.
    EXPECT_EQ(Subkeys("SOFTWARE\\GfxInvTests"), std::vector<std::string>{"CliPaths"}) << root;
    EXPECT_FALSE(KeyExists("HKEY_LOCAL_MACHINE")) << root;
    EXPECT_FALSE(KeyExists("HKLM")) << root;
    // The value path too, with either separator.
    for (const char* path : {"PciDevice\\PciVendorId", "PciDevice/PciVendorId"}) {
      SplitRun read = RunCli(std::string("read 0 ") + path + " --root " + root);
      EXPECT_EQ(read.exitCode, 0u) << root << " " << path << ": " << read.err;
      EXPECT_EQ(read.out, "7740\n") << root << " " << path;
    }
  }
  DeleteTree("SOFTWARE\\GfxInvTests");
  struct Refused {
    const char* root;
    const char* reasonPart;
  } refused[] = {
      {"\"\"", "names no key"},
      {"\" \"", "names no key"},
      {"\\SOFTWARE\\GfxInvTests\\CliPaths", "starts with a separator"},
      {"/SOFTWARE/GfxInvTests/CliPaths", "starts with a separator"},
      {"HKLM\\", "names no key"},
      {"SOFTWARE\\\\GfxInvTests", "empty or blank key name"},
      {"\"SOFTWARE\\ \\GfxInvTests\"", "empty or blank key name"},
  };
  for (const Refused& r : refused) {
    for (const char* command : {"collect", "export --reg -", "read 0 Memory\\MemorySize"}) {
      SplitRun run = RunCli(std::string(command) + " --root " + r.root);
      EXPECT_EQ(run.exitCode, 2u) << command << " " << r.root;
      EXPECT_TRUE(IsOneReason(run.err)) << r.root << ": " << run.err;
      EXPECT_NE(run.err.find(r.reasonPart), std::string::npos) << r.root << ": " << run.err;
      EXPECT_EQ(run.out, "") << r.root;
    }
  }
  EXPECT_FALSE(KeyExists("SOFTWARE\\GfxInvTests"));
  EXPECT_FALSE(KeyExists(" "));
}

// Every value the tree holds is found and answered in words; what is not there is named
// with what is; options stand anywhere; a command line's fault is called what it is.
TEST(CliMessages, AnswersPointTheRightWay) {
  DeleteTree(TREE_ROOT);
  ASSERT_EQ(RunCli("collect --lang ENU" + Root()).exitCode, 0u);
  struct Case {
    std::string arguments;
    DWORD exitCode;
    std::string out;
    std::string reasonPart;  // "" : no reason at all
  } cases[] = {
      // A setting carries no number: it reads as its text, and has no description.
      {"read 0 Site\\Name" + Root(), 0, "Workshop bench 3\n", ""},
      {"describe 0 Site\\Name" + Root(), 1, "Workshop bench 3\n", "Site\\Name of instance 0 has no description"},
      // A value its category does not describe: the stored text, and the library's 255.
      {"describe 0 Tuner\\TunerCode" + Root(), 255, "code 5 (5)\n", "Tuner\\TunerCode of instance 0 has no description"},
      {"read 9 Memory\\MemorySize" + Root(), 1, "", "there is no board 9: the tree holds boards 0, 1, 2, 3"},
      {"read 5 Companion\\ChipVendorId" + Root(), 1, "", "there is no companion chip 5: the tree holds companion chips 0, 1"},
      {"read 1 Companion\\ChipVendorId" + Root(), 0, "7740\n", ""},
      // What a shell leaves of an unquoted backslash.
      {"read 0 MemoryMemorySize" + Root(), 1, "", "or write Memory/MemorySize"},
      {"describe 1 --lang ENU Attachment\\DisplayRole" + Root(), 0, "Additional board (not the boot display) (16)\n", ""},
      {"describe --root " + std::string(TREE_ROOT) + " 1 Attachment/DisplayRole --lang ENU", 0,
       "Additional board (not the boot display) (16)\n", ""},
      {"collect --bogus" + Root(), 2, "", "unknown option '--bogus'"},
      {"collect --bogus value" + Root(), 2, "", "unknown option '--bogus'"},
      {"read --existing 0 Memory\\MemorySize" + Root(), 2, "", "--existing belongs to the export command"},
      {"read --lang", 2, "", "--lang needs a value"},
  };
  for (const Case& c : cases) {
    SplitRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.out, c.out) << c.arguments;
    if (c.reasonPart.empty()) {
      EXPECT_EQ(run.err, "") << c.arguments;
    } else {
      EXPECT_TRUE(IsOneReason(run.err)) << c.arguments << ": " << run.err;
      EXPECT_NE(run.err.find(c.reasonPart), std::string::npos) << c.arguments << ": " << run.err;
    }
  }
  DeleteTree(TREE_ROOT);
}

// An export that could not be written is refused before the collection: the tree stays
// as it was (here: not there), and the reason is in words.
TEST(CliMessages, AnExportTargetThatCannotBeWrittenIsRefusedFirst) {
  std::string scratch = ScratchDirectory("target");
  for (const std::string& target : {scratch, scratch + "\\missing\\inventory.json"}) {
    DeleteTree(TREE_ROOT);
    SplitRun run = RunCli("export --json \"" + target + "\"" + Root());
    EXPECT_EQ(run.exitCode, 1u) << target;
    EXPECT_TRUE(IsOneReason(run.err)) << run.err;
    EXPECT_NE(run.err.find("could not write " + target + ": "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("error "), std::string::npos) << run.err;
    EXPECT_FALSE(KeyExists(TreePath())) << target;
  }
  EXPECT_NE(RunCli("export --reg \"" + scratch + "\"" + Root()).err.find("it is a folder"), std::string::npos);
  RemoveDirectoryTree(scratch);
}

// The print shows ids, subsystem ids, addresses and register bases in hexadecimal too, a
// location code as bus:dev.fn, a number that is the text itself once, and no number that
// means nothing; the stored texts (what callers read) stay as they are, and the JSON
// carries the same readable forms.
TEST(CliNumbers, ThePrintShowsEachNumberInItsReadableForm) {
  DeleteTree(TREE_ROOT);
  SplitRun run = RunCli("collect --lang ENU" + Root());
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  for (const char* line : {
           "  PciVendorId = 7740 [0x1E3C]\n",                     // an id: once, and in hexadecimal
           "  PciSubsystem = 50407183 [0x0301270F]\n",            // a subsystem doubleword
           "  PciRevision = 17 [0x11]\n",                         //
           "  SubsystemVendor = Partner board maker A (9999) [0x270F]\n",  // a named id keeps its number
           "  MemoryBase = 3355443200 [0xC8000000]\n",            // an address
           "  RegisterBase = 3372218368 [0xC8FFF800]\n",          // a register base
           "  ChipLocation = 02:06.0 (132608)\n",                 // a location code
           "  PartnerLocation = 02:06.1 (132609)\n",              //
           "  PciBus = 0\n",                                      // a plain number, once
           "  SystemFile1Version = 5.3.1.904\n",                  // a text whose 0 means nothing
           "  NotBootDisplay = No (0)\n",                         // a 0 that means No
           "  DisplayRole = Boot display (0)\n",                  //
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(run.out.find("= 7740 (7740)"), std::string::npos);
  EXPECT_EQ(ReadString(TreePath() + "\\PciDevice", "PciVendorId").value_or(""), "7740 (7740)");
  EXPECT_EQ(ReadString(TreePath() + "\\Companion", "ChipLocation").value_or(""), "132608 (132608)");
  EXPECT_EQ(ReadString(TreePath() + "\\Driver", "SystemFile1Version").value_or(""), "5.3.1.904 (0)");

  SplitRun json = RunCli("export --existing --json" + Root());
  EXPECT_EQ(json.exitCode, 0u) << json.err;
  for (const char* part : {"\"text\": \"7740 (7740)\",\n", "\"hex\": \"0x1E3C\"", "\"pciLocation\": \"02:06.0\"",
                           "\"location\": \"00:0a.0\"", "\"vendorIdHex\": \"0x1E3C\""}) {
    EXPECT_NE(json.out.find(part), std::string::npos) << part;
  }
  DeleteTree(TREE_ROOT);
}

// Numbered names go in the order of their numbers, in every form the tree goes out in.
TEST(CliOrder, NumberedNamesSortByNumber) {
  DeleteTree(TREE_ROOT);
  for (const char* name : {"Flag10", "Flag2", "Flag1", "Flag0", "Flag11", "Other"}) {
    WriteString(TreePath() + "\\Numbered", name, "x (1)");
  }
  for (const char* key : {"Key10", "Key9"}) WriteString(TreePath() + "\\Numbered\\" + key, "V", "y (2)");
  SplitRun reg = RunCli("export --existing --reg" + Root());
  EXPECT_EQ(reg.exitCode, 0u) << reg.err;
  size_t last = 0;
  for (const char* line : {"\"Flag0\"=", "\"Flag1\"=", "\"Flag2\"=", "\"Flag10\"=", "\"Flag11\"=", "\"Other\"=",
                           "\\Numbered\\Key9]", "\\Numbered\\Key10]"}) {
    size_t at = reg.out.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_GT(at, last) << line;
    last = at;
  }
  DeleteTree(TREE_ROOT);
}

// Without the board access driver the system side is still collected and shown, with one
// warning that the boards are missing and why; the exit code says so. No board of an
// earlier tree is shown as if it were this one's.
TEST(CliNoDriver, TheSystemSideIsCollectedWithoutTheBoards) {
  DeleteTree(TREE_ROOT);
  WriteString(TreePath() + "\\1\\Memory", "MemorySize", "8 MB (8)");
  SplitRun run = RunCli("inventory --device system --lang ENU" + Root());
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_TRUE(IsOneReason(run.err)) << run.err;
  EXPECT_NE(run.err.find("warning: the boards are missing: the board access driver did not open"), std::string::npos)
      << run.err;
  for (const std::string& part : std::vector<std::string>{"== Boards, from the board access driver: none, it did not open ==\n",
                                  "[" + TreePath() + "\\System]\n", "[" + TreePath() + "\\DisplayAdapters]\n",
                                  "[" + TreePath() + "\\Devices]\n", "  DirectXRelease = 9.0c (150994944)",
                                  "  SupportContact = support desk, extension 20\n"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  EXPECT_FALSE(KeyExists(TreePath() + "\\1"));
  EXPECT_EQ(run.out.find("== Board "), std::string::npos);
  // Wine's one adapter is enumerated twice (as the primary display driver and as its
  // device): both records stay in the tree, the print shows the adapter once.
  EXPECT_TRUE(KeyExists(TreePath() + "\\DisplayAdapters\\1"));
  size_t first = run.out.find("  DDCapsWord = ");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(run.out.find("  DDCapsWord = ", first + 1), std::string::npos);
  EXPECT_NE(run.out.find("(the adapter above once more, as \\\\.\\DISPLAY1"), std::string::npos);

  SplitRun json = RunCli("export --json --device system" + Root());
  EXPECT_EQ(json.exitCode, 3u);
  EXPECT_TRUE(IsOneReason(json.err)) << json.err;
  for (const char* part : {"\"boardsMissing\": true", "\"boards\": []", "\"name\": \"System\""}) {
    EXPECT_NE(json.out.find(part), std::string::npos) << part;
  }
  // The board collection alone has nothing to show without the driver.
  SplitRun collect = RunCli("collect --device system" + Root());
  EXPECT_EQ(collect.exitCode, 3u);
  EXPECT_EQ(collect.out, "");
  DeleteTree(TREE_ROOT);
}

// --rom and --eeprom on the built-in machine: the images stand in for the ones of its own
// functions; a function that has no such image is refused with those that have.
TEST(CliMachine, ImagesStandInForTheBuiltInMachinesOwn) {
  std::string scratch = ScratchDirectory("images");
  WriteFile(scratch + "\\blank.eeprom", std::string(256, '\xFF'));
  WriteFile(scratch + "\\blank.rom", std::string(0x8000, '\xFF'));
  DeleteTree(TREE_ROOT);
  ASSERT_EQ(RunCli("collect" + Root()).exitCode, 0u);
  ASSERT_TRUE(ReadString(TreePath() + "\\BIOS", "BiosVersion").has_value());
  ASSERT_EQ(ReadString(TreePath() + "\\Companion", "ChipTunerCode").value_or(""), "PAL (B/G, I) tuner (5)");

  SplitRun run = RunCli("collect --rom 00:0a.0=\"" + scratch + "\\blank.rom\" --eeprom 02:06.0=\"" + scratch +
                        "\\blank.eeprom\"" + Root());
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // Board 0's BIOS is blank now; board 2's (01:00.0) is its own still.
  EXPECT_FALSE(ReadString(TreePath() + "\\BIOS", "BiosVersion").has_value());
  EXPECT_TRUE(ReadString(TreePath() + "\\2\\BIOS", "BiosVersion").has_value());
  EXPECT_NE(ReadString(TreePath() + "\\Companion", "ChipTunerCode").value_or(""), "PAL (B/G, I) tuner (5)");

  struct Refused {
    std::string arguments;
    const char* reasonPart;
  } refused[] = {
      {"--rom 00:0c.0=\"" + scratch + "\\blank.rom\"", "the built-in machine's boards with a video BIOS are 00:0a.0 and 01:00.0"},
      {"--eeprom 02:06.1=\"" + scratch + "\\blank.eeprom\"", "companion chip with an EEPROM is 02:06.0"},
      {"--eeprom 02:06.0=\"" + scratch + "\\blank.rom\"", "the image is 32768 bytes, not 256"},
      {"--rom 00:0a.0=\"" + scratch + "\\missing.rom\"", "cannot be read"},
  };
  for (const Refused& r : refused) {
    SplitRun refusedRun = RunCli("collect " + r.arguments + Root());
    EXPECT_EQ(refusedRun.exitCode, 2u) << r.arguments;
    EXPECT_TRUE(IsOneReason(refusedRun.err)) << refusedRun.err;
    EXPECT_NE(refusedRun.err.find(r.reasonPart), std::string::npos) << refusedRun.err;
  }
  RemoveDirectoryTree(scratch);
  DeleteTree(TREE_ROOT);
}
