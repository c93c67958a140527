/*
 * Gives the tests helpers for keys under HKEY_LOCAL_MACHINE, the service control manager, this
 * process's handles and memory, scratch directories in the temporary folder, and child programs
 * whose output is captured in a temporary file. The registry and directory scratch names come from
 * the running gtest test, so each test works in its own area and removes it again. LibraryTest
 * joins these together. Its SetUp resets the library's process state, snapshots the CryptoAPI
 * counters, clears the test's registry root, installs the simulated machine and attaches. Its
 * TearDown detaches, checks the machine and the counters, then uninstalls the machine and deletes
 * the roots. DefaultMachineTest attaches only after building and snapshotting the default machine.
 */
#include "test_support.h"

#include <cstdio>

#include <psapi.h>

#include "board/bios_tables.h"
#include "default_machine.h"
#include "frame/frame.h"
#include "decoders/decoders.h"
#include "hw/driver_service.h"
#include "hw/pci_config.h"
#include "inventory/driver_versions.h"
#include "productdb/product_record.h"
#include "productdb/protected_field.h"
#include "registry/registry_output.h"

namespace testing_support {

// Gives the value's data as text, or nullopt when the key or the value cannot be read. The value's
// type is not examined, so any data comes back as text up to its first zero byte.
std::optional<std::string> ReadString(const std::string& keyPath, const std::string& valueName) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  char data[4096];
  // One byte is held back so that the terminator written after the query always fits, even when
  // the data fills the rest of the buffer.
  DWORD length = sizeof data - 1;
  DWORD type = 0;
  LONG status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &length);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  // Registry data need not end with a zero, so the string is ended right after the byte count the
  // query returned.
  data[length] = '\0';
  return std::string(data);
}

// A key that exists but refuses KEY_READ counts as absent here.
bool KeyExists(const std::string& keyPath) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Maps each value name of the key to its data as text. The result is empty when the key cannot be
// opened.
std::map<std::string, std::string> ReadValues(const std::string& keyPath) {
  std::map<std::string, std::string> values;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  // Enumeration ends at the first index that the call does not answer with ERROR_SUCCESS.
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD nameLength = sizeof name;
    BYTE data[4096];
    DWORD length = sizeof data - 1;
    if (RegEnumValueA(key, i, name, &nameLength, nullptr, nullptr, data, &length) != ERROR_SUCCESS) break;
    // The zero goes into the held-back byte, which makes the data a C string for the assignment
    // below.
    data[length] = 0;
    values[name] = reinterpret_cast<char*>(data);
  }
  RegCloseKey(key);
  return values;
}

// Gives the names of the key's direct subkeys in enumeration order, or an empty list when the key
// cannot be opened.
std::vector<std::string> Subkeys(const std::string& keyPath) {
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char name[512];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.emplace_back(name);
  RegCloseKey(key);
  return names;
}

// Creates the key when it is absent. The size counts the terminator, so the stored REG_SZ carries
// one. A failed ASSERT_EQ returns only from this helper, and the caller goes on.
void WriteString(const std::string& keyPath, const std::string& valueName, const std::string& value) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void DeleteTree(const std::string& keyPath) { DeleteKeyTree(HKEY_LOCAL_MACHINE, keyPath.c_str()); }

// The key is created with REG_OPTION_CREATE_LINK and then given its target through
// SymbolicLinkValue.
void CreateLinkKey(const std::string& linkPath, const std::string& targetPath) {
  HKEY link;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, linkPath.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                            KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, nullptr),
            ERROR_SUCCESS)
      << linkPath;
  // A kernel path is not redirected: for a 32-bit process on 64-bit Windows, whose
  // SOFTWARE keys lie below SOFTWARE\Wow6432Node, the target is named there.
  std::string path = targetPath;
  BOOL wow64 = FALSE;
  // The 9 is the length of "SOFTWARE\" and is compared without letter case. For example,
  // "SOFTWARE\GfxInvTests\A" becomes "SOFTWARE\Wow6432Node\GfxInvTests\A" in a 32-bit process on
  // 64-bit Windows.
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64 && _strnicmp(path.c_str(), "SOFTWARE\\", 9) == 0) {
    path.insert(9, "Wow6432Node\\");
  }
  std::wstring target = L"\\Registry\\Machine\\";
  // Each byte is widened by itself, which gives the right UTF-16 only for ASCII paths.
  for (char c : path) target += static_cast<wchar_t>(c);
  // The link's target: its kernel path, in UTF-16, without a terminator.
  EXPECT_EQ(RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                           static_cast<DWORD>(target.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(link);
}

// The key is opened with WRITE_DAC alone because the owner keeps that right under a deny-all DACL,
// so a second call with deny false can undo the first.
void SetKeyDenied(const std::string& keyPath, bool deny) {
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS) << keyPath;
  // A DACL with one entry: everyone denied, or everyone allowed, every key access.
  BYTE sidBuffer[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sidBuffer;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, sidBuffer, &sidSize));
  // The 256 bytes hold the ACL header and its one ACE with the Everyone SID.
  BYTE aclBuffer[256];
  auto* acl = reinterpret_cast<ACL*>(aclBuffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION));
  if (deny) ASSERT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, sidBuffer));
  else ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, sidBuffer));
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  // The DACL is marked present and not defaulted. The absolute descriptor points at the stack
  // buffers, which outlive RegSetKeySecurity.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS);
  RegCloseKey(key);
}

// exists stays false both when the manager cannot be opened and when the service is not
// registered. imagePath stays empty when the configuration query fails.
DriverServiceState QueryDriverService() {
  DriverServiceState state;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return state;
  if (SC_HANDLE service = OpenServiceA(manager, DRIVER_SERVICE_NAME, SERVICE_ALL_ACCESS)) {
    state.exists = true;
    // The union gives QUERY_SERVICE_CONFIGA its alignment and leaves 8192 bytes in all for the
    // strings the call places after the structure.
    union {
      QUERY_SERVICE_CONFIGA config;
      char bytes[8192];
    } buffer;
    DWORD needed = 0;
    if (QueryServiceConfigA(service, &buffer.config, sizeof buffer, &needed) && buffer.config.lpBinaryPathName) {
      state.imagePath = buffer.config.lpBinaryPathName;
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return state;
}

// The results of stop and delete are ignored, so a service that is absent or already stopped ends
// the same way. DeleteService only marks the service, and it goes once every handle to it is
// closed.
void DeleteDriverService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return;
  if (SC_HANDLE service = OpenServiceA(manager, DRIVER_SERVICE_NAME, SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS status;
    ControlService(service, SERVICE_CONTROL_STOP, &status);  // a driver image that did run
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

// Handle values are multiples of 4 starting at 4, and each one that GetHandleInformation accepts
// is counted. freeRun grows by 4 per refused value, so 1024 refusals in a row end the probe. With
// handles up to 400, for example, probing stops at 4496.
size_t CountOpenHandles() {
  size_t count = 0;
  // Past the highest handle in use, a long run of free values ends the probe.
  constexpr uintptr_t FREE_RUN_THAT_ENDS = 4096;
  uintptr_t freeRun = 0;
  for (uintptr_t value = 4; freeRun < FREE_RUN_THAT_ENDS; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      freeRun = 0;
    } else {
      freeRun += 4;
    }
  }
  return count;
}

size_t PagefileUsage() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  // Gives 0 when the query fails.
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PagefileUsage;
}

// Slashes from parameterized names would split keys, so they become underscores. Suite Param/Reads
// with test Value/3, for example, gives SOFTWARE\GfxInvTests\Param_Reads.Value_3. The name is cut
// at 90 characters, and "NoTest" stands in outside a test.
std::string TestRoot() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "NoTest";
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  return "SOFTWARE\\GfxInvTests\\" + name.substr(0, 90);
}

std::string ProgramDirectory() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path, length);
  // Keeps everything up to and including the last backslash. With no backslash, npos + 1 is 0 and
  // the result is empty.
  return p.substr(0, p.find_last_of('\\') + 1);
}

static std::string TempDirectory() {
  char temp[MAX_PATH];
  DWORD length = GetTempPathA(sizeof temp, temp);
  // GetTempPathA answers 0 on failure and the needed size when the buffer is too small, and both
  // give an empty path here. The trailing backslash it returns is then dropped.
  std::string path(temp, length < sizeof temp ? length : 0);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// Anything left by an earlier run of the same test name and tag is removed first, so the directory
// starts empty. Tag "lang" and test "Found", for example, give <temp>\gfxinv-lang-Found. The name
// is cut at 80 characters.
std::string ScratchDirectory(const std::string& tag) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "gfxinv-" + tag + "-" + (info ? std::string(info->name()) : "NoTest");
  std::string path = TempDirectory() + "\\" + name.substr(0, 80);
  RemoveDirectoryTree(path);
  EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << " " << GetLastError();
  return path;
}

std::string DirectoryOfLength(size_t length) {
  std::string path = ScratchDirectory("deep");
  EXPECT_GE(length, path.size() + 2) << "too short for a directory below " << path;
  // Each pass appends a backslash and a name and creates that directory, so every parent exists
  // before its child is made.
  while (path.size() + 2 <= length) {
    size_t room = length - path.size();  // a backslash and a name of room - 1
    // Take a path of 30 and a length of 75. Room 45 gives step 40 and size 71, then room 4 gives
    // step 3 and size 75. Room 42 would leave 1, so step 39 leaves 2 instead, and the last pass
    // adds 1.
    size_t step = room > 41 ? 40 : room - 1;
    if (room - (step + 1) == 1) --step;  // never leave a single character to add
    path += "\\" + std::string(step, 'd');
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << " " << GetLastError();
  }
  EXPECT_EQ(path.size(), length);
  return path;
}

// The scratch name ends at the first backslash after the temporary folder and its separator. With
// temp C:\T, C:\T\gfxinv-deep-X\ddd gives C:\T\gfxinv-deep-X. When there is no further backslash,
// npos keeps the whole path.
std::string ScratchTopOf(const std::string& deepPath) {
  size_t top = deepPath.find('\\', TempDirectory().size() + 1);
  return deepPath.substr(0, top);
}

// Wide calls with the long-path prefix: a tree made by DirectoryOfLength holds paths
// of MAX_PATH characters and more, which the narrow calls refuse.
static void RemoveDirectoryTreeW(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // Skipping "." and ".." keeps the recursion from re-entering this directory or climbing to
      // its parent.
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryTreeW(child);
      else DeleteFileW(child.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Removal comes after the children because a directory that still holds entries cannot be
  // removed. A failure here is not reported.
  RemoveDirectoryW(path.c_str());
}

void RemoveDirectoryTree(const std::string& path) {
  if (path.size() < 3) return;  // never a drive's root
  std::wstring wide = L"\\\\?\\";
  for (char c : path) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  RemoveDirectoryTreeW(wide);
}

// Binary mode writes the contents byte for byte, with no newline translation.
void WriteFile(const std::string& path, const std::string& contents) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::fclose(f);
}

// Also gives true for a directory.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every carriage return is removed, not only those before a newline, so the text compares with
// newline-only expectations. A file that cannot be opened gives an empty string.
std::string ReadFileText(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  std::string cleaned;
  for (char c : text) {
    if (c != '\r') cleaned += c;
  }
  return cleaned;
}

// commandLine is taken by reference because CreateProcessA may write into its buffer.
bool StartProgram(std::string& commandLine, const std::string& directory, STARTUPINFOA& startup,
                  PROCESS_INFORMATION& process) {
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, directory.c_str(),
                       &startup, &process)) {
      return true;
    }
    // The attempts are 0, 1 and 2, 200 ms apart, and only ERROR_INTERNAL_ERROR leads to a retry.
    // Any other error returns false at once and stays available to GetLastError.
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2) return false;
    Sleep(200);
  }
}

ProgramRun RunProgram(const std::string& commandLine, const std::string& directory) {
  ProgramRun run;
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  char outputPath[MAX_PATH];
  GetTempFileNameA(temp, "gfx", 0, outputPath);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // The handle is inheritable and serves as both stdout and stderr of the child. FILE_SHARE_READ
  // lets the file be read while it is open.
  HANDLE output = CreateFileA(outputPath, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(output, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process = {};
  std::string mutableCommand = commandLine;
  if (StartProgram(mutableCommand, directory, startup, process)) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << commandLine;
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    // When the start fails, exitCode keeps its default of 0xFFFFFFFF.
    ADD_FAILURE() << "could not start " << commandLine << ": " << GetLastError();
  }
  // This process's own handle is closed before the file is read and deleted.
  CloseHandle(output);
  run.output = ReadFileText(outputPath);
  DeleteFileA(outputPath);
  return run;
}

void ResetProcessState() {
  pciDeviceTable.clear();
  pciScanDone = 0;
  driverCopyMade = 0;
  agp3Mode = 0;
  newBiosFormatSeen = 0;
  memoryTypeText[0] = '\0';
  ForgetFileVersions();
}

std::ostream& operator<<(std::ostream& out, const CryptObjects& objects) {
  return out << objects.providers << " providers, " << objects.hashes << " hashes, " << objects.keys << " keys";
}

// Each field is the difference between the library's running counter and the snapshot. For
// example, providersAcquired going from 3 to 5 gives 2 providers made.
CryptObjects CryptObjectsMadeSince(const CryptObjectCounts& since) {
  const CryptObjectCounts& now = cryptObjectCounts;
  CryptObjects made;
  made.providers = now.providersAcquired - since.providersAcquired;
  made.hashes = now.hashesCreated - since.hashesCreated;
  made.keys = now.keysDerived - since.keysDerived;
  return made;
}

// Subtracts what was destroyed since the snapshot from what was made. For example, 2 hashes
// created and 2 destroyed give 0 alive.
CryptObjects CryptObjectsAliveSince(const CryptObjectCounts& since) {
  const CryptObjectCounts& now = cryptObjectCounts;
  CryptObjects alive = CryptObjectsMadeSince(since);
  alive.providers -= now.providersReleased - since.providersReleased;
  alive.hashes -= now.hashesDestroyed - since.hashesDestroyed;
  alive.keys -= now.keysDestroyed - since.keysDestroyed;
  return alive;
}

void LibraryTest::SetUp() {
  // Process-wide state that lives as long as the process starts afresh, so that a whole
  // test program can run in one process (the device table, say, is otherwise built once,
  // for the first test's machine).
  ResetProcessState();
  // A field key kept from an earlier test of this process goes first: the objects this
  // test has the library make are counted from none.
  ReleaseProtectedFieldKey();
  // The snapshot is taken after the key release above, so TearDown counts only what this test had
  // the library make.
  cryptAtStart = cryptObjectCounts;
  root = TestRoot();
  // Whatever an earlier run of the same test left under the suffix key is deleted before the test
  // begins.
  DeleteTree(root + ROOT_KEY_SUFFIX);
  InstallSimulatedMachine(&machine);
  if (attachInSetUp) Attach();
}

void LibraryTest::Attach() {
  // The library's entry point is called as the loader would call it, with this program's module
  // handle. attached is set only after success, so Detach skips an attach that failed.
  ASSERT_TRUE(LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
  attached = true;
}

void LibraryTest::Detach() {
  // A test that has already detached by itself is not detached a second time by TearDown.
  if (!attached) return;
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  attached = false;
}

void LibraryTest::TearDown() {
  // Detaching comes first, so whatever the detach releases is already counted when the machine and
  // the CryptoAPI objects are checked. The machine is uninstalled only after these checks.
  Detach();
  EXPECT_EQ(machine.CheckInvariant(), "");
  EXPECT_EQ(CryptObjectsAliveSince(cryptAtStart), CryptObjects()) << "left by the library";
  InstallSimulatedMachine(nullptr);
  DeleteTree(root + ROOT_KEY_SUFFIX);
  DeleteTree(root);
}

void DefaultMachineTest::SetUp() {
  // attachInSetUp is cleared before the base SetUp, so the attach waits until the default machine
  // is built and snapshotted.
  attachInSetUp = false;
  LibraryTest::SetUp();
  BuildDefaultMachine(machine);
  machine.TakeSnapshot();
  Attach();
}

std::string WithoutReportHeader(const std::string& output) {
  size_t at = 0;
  // Skips the leading lines that begin with "# ", so "# a\n# b\nrest" gives "rest". at never
  // passes the end, and at the end the comparison simply fails.
  while (output.compare(at, 2, "# ") == 0) {
    size_t end = output.find('\n', at);
    // A header line with no newline means the whole output is header, so the result is empty.
    if (end == std::string::npos) return "";
    at = end + 1;
  }
  return output.substr(at);
}

}  // namespace testing_support
