// The library as it ships: the i686 gfxinv.dll of the shipped tree (built with the
// runtime it ships with), loaded with its language modules, product database and sibling
// beside it, and used only through its three exports, as a 32-bit host uses it. This
// machine has no board access driver, so what needs one is left to the other tests.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "test_support.h"

using namespace testing_support;

namespace {
constexpr char GUARD = '#';
const std::string DEFAULT_TREE = std::string(DEFAULT_ROOT_KEY_PATH) + ROOT_KEY_SUFFIX;
const char APP_DEFAULTS[] = "Software\\Wine\\AppDefaults\\forward_probe.exe";

// The shipped folder as Windows names it (the build gives its Unix path; the prefix's Z:
// drive is the Unix root).
std::string ShippedFolder() {
  std::string folder = GFXINV_SHIPPED_FOLDER;
  if (!folder.empty() && folder[0] == '/') {
    for (char& c : folder) {
      if (c == '/') c = '\\';
    }
    folder = "Z:" + folder;
  }
  return folder;
}

// A copy of every file of the shipped folder in a short scratch folder: the library takes
// its own path in 100 characters, which a checkout's folder need not keep to. CopyFileA
// copies the bytes as they are.
std::string CopyShippedFolder(const std::string& tag) {
  std::string from = ShippedFolder();
  std::string to = ScratchDirectory(tag);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
  EXPECT_NE(search, INVALID_HANDLE_VALUE) << from << ": build the shipped tree first (scripts/build)";
  if (search == INVALID_HANDLE_VALUE) return to;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    EXPECT_TRUE(CopyFileA((from + "\\" + found.cFileName).c_str(), (to + "\\" + found.cFileName).c_str(), FALSE))
        << found.cFileName;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return to;
}

// One call of a stdcall export with 32-bit arguments: its result, and how far the stack
// pointer moved across the call (0 when the callee removed its arguments, as stdcall has
// it; a cdecl export would leave them, and the host's stack would drift by their size).
struct Call {
  int result;
  long drift;
};

Call CallExport(FARPROC function, std::initializer_list<uintptr_t> arguments) {
  std::vector<uintptr_t> args(arguments);
  const uintptr_t* data = args.data();
  unsigned count = static_cast<unsigned>(args.size());
  int result;
  long drift;
  // The arguments are pushed last first; edi keeps the stack pointer of before the
  // pushes (the callee preserves edi, ebx and esi); the pointer is put back afterwards,
  // whatever the callee did.
  asm volatile(
      "movl %%esp, %%edi\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%ebx,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%%esi\n\t"
      "movl %%esp, %%edx\n\t"
      "subl %%edi, %%edx\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(result), "=d"(drift), "+c"(count)
      : "b"(data), "S"(function)
      : "edi", "memory", "cc");
  return {result, drift};
}

uintptr_t Arg(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// The shipped library loaded from a copy of its folder; unloaded at the end.
class ShippedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = CopyShippedFolder("shipped");
    DeleteTree(DEFAULT_TREE);
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
    DeleteTree(DEFAULT_TREE);
    RemoveDirectoryTree(folder);
  }
  bool Load() {
    module = LoadLibraryA((folder + "\\gfxinv.dll").c_str());
    if (!module) return false;
    collect = GetProcAddress(module, "CollectBoardInfo");
    read = GetProcAddress(module, "ReadInfoValue");
    describe = GetProcAddress(module, "DescribeInfoValue");
    return collect && read && describe;
  }
  int Collect(const char* root, const char* code) {
    Call call = CallExport(collect, {Arg(root), Arg(code)});
    EXPECT_EQ(call.drift, 0) << "CollectBoardInfo left the stack moved";
    return call.result;
  }
  struct Answer {
    int result;
    std::string text;
  };
  // ReadInfoValue or DescribeInfoValue (with a language) into a buffer of `size` bytes
  // that lies in a larger, guarded one: nothing may be written at or past `size`.
  Answer Query(unsigned instance, const char* path, unsigned size, const char* code = nullptr, bool describing = false) {
    char out[96];
    std::memset(out, GUARD, sizeof out);
    Call call = describing ? CallExport(describe, {instance, Arg(path), Arg(out), size, Arg(code)})
                           : CallExport(read, {instance, Arg(path), Arg(out), size});
    EXPECT_EQ(call.drift, 0) << path << ": the export left the stack moved";
    EXPECT_EQ(out[size], GUARD) << path << "/" << size << ": written past the output";
    if (size == 0) {
      EXPECT_EQ(out[0], GUARD) << path << ": written into an output of size 0";
      return {call.result, ""};
    }
    return {call.result, std::string(out, strnlen(out, size))};
  }

  std::string folder;
  HMODULE module = nullptr;
  FARPROC collect = nullptr;
  FARPROC read = nullptr;
  FARPROC describe = nullptr;
};
}  // namespace

TEST_F(ShippedLibraryTest, LoadsAndUnloadsWithItsModules) {
  // The stack check sees a caller-cleans function's arguments left behind.
  Call callerCleans = CallExport(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "labs"), {static_cast<uintptr_t>(-5)});
  EXPECT_EQ(callerCleans.result, 5);
  EXPECT_EQ(callerCleans.drift, -4);
  WriteString(DEFAULT_TREE + "\\AboutLibrary", "LibraryVersion", "3.20 (788)");
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(Load()) << "round " << round << ": error " << GetLastError();
    // A description loads the language module beside the library.
    Answer described = Query(0, "AboutLibrary\\LibraryVersion", 32, "DEU", true);
    EXPECT_EQ(described.result, 0);
    EXPECT_EQ(described.text, "3.20 (788)");
    EXPECT_NE(GetModuleHandleA((folder + "\\gfxtxDEU.dll").c_str()), nullptr);
    ASSERT_TRUE(FreeLibrary(module));
    module = nullptr;
    EXPECT_EQ(GetModuleHandleA((folder + "\\gfxinv.dll").c_str()), nullptr) << "round " << round;
    EXPECT_EQ(GetModuleHandleA((folder + "\\gfxtxDEU.dll").c_str()), nullptr) << "round " << round;
  }
}

TEST_F(ShippedLibraryTest, CollectionWithoutADriverAnswersThreeAndLeavesTheOldTree) {
  const std::string root = TestRoot();
  const std::string tree = root + ROOT_KEY_SUFFIX;
  DeleteTree(tree);
  WriteString(tree + "\\AboutLibrary", "LibraryVersion", "left before (1)");
  ASSERT_TRUE(Load());
  EXPECT_EQ(Collect(root.c_str(), "ENU"), 3);
  EXPECT_EQ(Collect(nullptr, nullptr), 3);
  EXPECT_EQ(ReadString(tree + "\\AboutLibrary", "LibraryVersion").value_or("(gone)"), "left before (1)");
  EXPECT_EQ(Subkeys(tree).size(), 1u);
  EXPECT_FALSE(KeyExists(DEFAULT_TREE));
  // The failed open leaves its service until the unload, which removes it.
  ASSERT_TRUE(FreeLibrary(module));
  module = nullptr;
  EXPECT_FALSE(QueryDriverService().exists);
  DeleteTree(tree);
}

// Every size from none to past the text's length: the text cut to size - 1 characters,
// always terminated, never written beyond; in each language, in its own code page.
TEST_F(ShippedLibraryTest, ReadsAndDescribesASeededTreeAtEveryOutputSize) {
  WriteString(DEFAULT_TREE + "\\Tuner", "TunerType", "stored (4105)");
  WriteString(DEFAULT_TREE + "\\TvExtras", "TunerOption", "stored (1)");
  ASSERT_TRUE(Load());
  struct Case {
    const char* path;
    const char* code;
    bool describing;
    std::string text;
  } cases[] = {
      {"Tuner\\TunerType", nullptr, false, "4105"},
      {"Tuner\\TunerType", "ENU", true, "PAL (I) tuner (4105)"},
      {"Tuner\\TunerType", "DEU", true, "PAL (I)-Tuner (4105)"},
      {"TvExtras\\TunerOption", "ENU", true, "Tuner option fitted (1)"},
      {"TvExtras\\TunerOption", "DEU", true, "Tuner-Option best\xFC" "ckt (1)"},
  };
  for (const Case& c : cases) {
    for (unsigned size = 0; size <= c.text.size() + 2; ++size) {
      Answer answer = Query(0, c.path, size, c.code, c.describing);
      EXPECT_EQ(answer.result, 0) << c.path << " " << (c.code ? c.code : "") << "/" << size;
      EXPECT_EQ(answer.text, c.text.substr(0, size ? size - 1 : 0)) << c.path << " " << (c.code ? c.code : "") << "/"
                                                                    << size;
    }
  }
  EXPECT_EQ(Query(0, "Tuner\\Missing", 32).result, 1);
  EXPECT_EQ(Query(0, "Tuner\\Missing", 32, "ENU", true).result, 1);
}

// The first read of a system value runs the system collection. Its tree lies in the
// registry's 32-bit view, where the hosts that load a 32-bit library read it.
TEST_F(ShippedLibraryTest, SystemCollectionThroughTheExportsIntoThe32BitView) {
  ASSERT_TRUE(Load());
  const char* const paths[] = {"System\\OsVersionMajor", "System\\CpuFamily", "System\\PhysicalMemoryMiB",
                               "System\\DirectXRelease", "SoftwareKeys\\InstalledProgramCount",
                               "Devices\\DeviceCount", "DisplayAdapters\\DriverName"};
  for (const char* path : paths) {
    Answer answer = Query(0, path, 32);
    EXPECT_EQ(answer.result, 0) << path;
    EXPECT_FALSE(answer.text.empty()) << path;
  }
  EXPECT_EQ(Query(0, "System\\OsVersionMajor", 32).text, "6");  // the prefix reports Windows 7
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY key;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, (DEFAULT_TREE + "\\System").c_str(), 0, KEY_READ | view, &key);
    if (opened == ERROR_SUCCESS) RegCloseKey(key);
    EXPECT_EQ(opened == ERROR_SUCCESS, view == KEY_WOW64_32KEY) << (view == KEY_WOW64_32KEY ? "32" : "64") << "-bit view";
  }
}

// Under the older consumer platform's version the library forwards every call to the
// sibling beside it; under NT 4 it does its own work (and has no driver here).
TEST_F(ShippedLibraryTest, HostUnderOlderPlatformsForwardsOrWorksItself) {
  ASSERT_TRUE(CopyFileA((ProgramDirectory() + "forward_probe.exe").c_str(), (folder + "\\forward_probe.exe").c_str(),
                        FALSE));
  struct Case {
    const char* version;
    std::string output;
  } cases[] = {
      {"win98",
       "collect 10304\n"  // the sibling's answers spell out the arguments that reached it
       "read 9001 read 7 Tuner\\TunerType 64\n"
       "describe 9002 describe 3 AboutLibrary\\LibraryVersion 60 DEU\n"},
      {"nt40", "collect 3\nread 1 untouched\ndescribe 1 untouched\n"},
  };
  for (const Case& c : cases) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, APP_DEFAULTS, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                   static_cast<DWORD>(std::strlen(c.version) + 1));
    RegCloseKey(key);
    ProgramRun run = RunProgram("\"" + folder + "\\forward_probe.exe\" \"" + folder + "\\gfxinv.dll\" SOFTWARE\\Fwd",
                                folder);
    EXPECT_EQ(run.exitCode, 0u) << c.version << ": " << run.output;
    EXPECT_EQ(run.output, c.output) << c.version;
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, APP_DEFAULTS);
}
