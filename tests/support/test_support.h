// Shared helpers of the tests: registry reads, a scratch tree, the library attached to
// the test program with a simulated machine.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim_machine.h"
#include "support/test_hooks.h"

namespace testing_support {

// Registry under HKEY_LOCAL_MACHINE.
std::optional<std::string> ReadString(const std::string& keyPath, const std::string& valueName);
bool KeyExists(const std::string& keyPath);
std::map<std::string, std::string> ReadValues(const std::string& keyPath);
std::vector<std::string> Subkeys(const std::string& keyPath);
void WriteString(const std::string& keyPath, const std::string& valueName, const std::string& value);
// Deletes a key with everything below it, never following a link (as the library does).
void DeleteTree(const std::string& keyPath);
// A registry link at linkPath that points at targetPath (both under HKEY_LOCAL_MACHINE).
void CreateLinkKey(const std::string& linkPath, const std::string& targetPath);
// Sets a DACL on a key that denies everyone every access (KEY_ALL_ACCESS opens fail),
// or, with deny false, gives everyone all access again (the owner can always do that).
void SetKeyDenied(const std::string& keyPath, bool deny);

// The board access driver's service as the service control manager has it: whether it
// is registered, and its image path.
struct DriverServiceState {
  bool exists = false;
  std::string imagePath;
};
DriverServiceState QueryDriverService();
void DeleteDriverService();

// Handles the process holds. GetProcessHandleCount answers 0 under Wine, so every
// handle value is probed (they are handed out from the lowest free one, densely).
size_t CountOpenHandles();
// The process's committed private memory in bytes (PagefileUsage; PrivateUsage reads 0
// under Wine).
size_t PagefileUsage();
// Wine's DirectDraw keeps some memory of every run of the display adapters (30 to 80 KB
// here with a display, varying from run to run, with every object released to a count of
// 0 and no handle kept; a straight-line program that makes and releases the same objects
// keeps as much): what a bound on memory allows for each run.
constexpr size_t DISPLAY_ADAPTERS_RUN_MEMORY = 100 * 1024;

// The scratch root of the running test: SOFTWARE\GfxInvTests\<suite>.<test>.
std::string TestRoot();
// The directory of the test program, with a trailing backslash.
std::string ProgramDirectory();
// A new, empty directory below the prefix's temporary folder (a short path, whatever the
// checkout's depth), named after the running test and the tag; no trailing backslash.
std::string ScratchDirectory(const std::string& tag);
// A new, empty directory of exactly `length` characters below the temporary folder.
std::string DirectoryOfLength(size_t length);
// The scratch directory that a directory made by DirectoryOfLength lies in.
std::string ScratchTopOf(const std::string& deepPath);
// Deletes a directory with every file and directory below it.
void RemoveDirectoryTree(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool FileExists(const std::string& path);

// Runs a command line with the given working directory and waits for it (60 s at most);
// its standard output and error, carriage returns removed, and its exit code.
struct ProgramRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};
ProgramRun RunProgram(const std::string& commandLine, const std::string& directory);
// A print of gfxinv.exe without the identity lines it begins with ("# ..."), which name
// the time and the computer: the rest is what compares with a reviewed file.
std::string WithoutReportHeader(const std::string& output);
// CreateProcessA with inherited handles, the program detached from any console: its
// streams are the handles given, and no console host is started for it. (A test program
// without a console of its own, as one that has attached to another console and let it go,
// would otherwise get a console host per program, which inherits the same handles and
// holds the output files open after the program has ended.) Wine under load now and then
// answers a start with ERROR_INTERNAL_ERROR, a failure of its own and not of the program:
// such a start is tried again (three times in all).
bool StartProgram(std::string& commandLine, const std::string& directory, STARTUPINFOA& startup,
                  PROCESS_INFORMATION& process);
std::string ReadFileText(const std::string& path);

// Process-wide library state that lives as long as the process (the PCI device table,
// built once, say) back to its start: the next machine is scanned afresh.
void ResetProcessState();

// The library attached to this program (as the loader would attach the DLL), with a
// simulated machine as its board access device; detached at the end of the test, after
// which the machine must be back to its original state.
// CryptoAPI objects of each kind that the library made since a snapshot of its counts
// (or, for the alive ones, made and not destroyed again).
struct CryptObjects {
  long providers = 0, hashes = 0, keys = 0;
  bool operator==(const CryptObjects& other) const {
    return providers == other.providers && hashes == other.hashes && keys == other.keys;
  }
};
std::ostream& operator<<(std::ostream& out, const CryptObjects& objects);
CryptObjects CryptObjectsMadeSince(const CryptObjectCounts& since);
CryptObjects CryptObjectsAliveSince(const CryptObjectCounts& since);

// Every test of the library ends with it detached, the simulated machine as it was, and
// every CryptoAPI object the test had the library make destroyed again.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Attaches the library; called by SetUp unless attachInSetUp is false.
  void Attach();
  void Detach();

  bool attachInSetUp = true;
  bool attached = false;
  SimMachine machine;
  std::string root;  // the caller's root path for this test
  CryptObjectCounts cryptAtStart;
};

// The library attached to the built-in machine.
class DefaultMachineTest : public LibraryTest {
 protected:
  void SetUp() override;
};

}  // namespace testing_support
