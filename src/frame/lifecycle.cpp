// Load and unload, the paths worked out at load, and forwarding to the sibling library
// on the older consumer platform.
#include <cstring>

#include "frame/collection_lock.h"
#include "frame/frame.h"
#include "hw/driver_service.h"
#include "hw/transport.h"
#include "productdb/product_record.h"
#include "support/text_util.h"
#include "text/language_module.h"

char moduleDirectory[MODULE_PATH_SIZE];
char settingsFilePath[MODULE_PATH_SIZE];
char rootKeyPath[KEY_PATH_SIZE];
char driverCopyDirectory[DRIVER_COPY_DIRECTORY_SIZE];
int forwardToSibling = 0;

namespace {
using CollectFunction = int(__stdcall*)(const char*, const char*);
using ReadFunction = int(__stdcall*)(unsigned, const char*, char*, unsigned);
using DescribeFunction = int(__stdcall*)(unsigned, const char*, char*, unsigned, const char*);

char siblingLibraryPath[MODULE_PATH_SIZE];
HMODULE siblingModule = nullptr;
CollectFunction siblingCollect = nullptr;
ReadFunction siblingRead = nullptr;
DescribeFunction siblingDescribe = nullptr;
}  // namespace

void SetModulePaths(const char* modulePath, DWORD length) {
  moduleDirectory[0] = '\0';
  settingsFilePath[0] = '\0';
  // A path that filled the buffer was cut by GetModuleFileNameA: its directory and
  // its settings file would be wrong ones, so neither is used.
  if (length == 0 || length >= MODULE_PATH_SIZE || !std::strchr(modulePath, '\\')) return;
  CopyText(moduleDirectory, sizeof moduleDirectory, modulePath);
  *std::strrchr(moduleDirectory, '\\') = '\0';
  CopyText(settingsFilePath, sizeof settingsFilePath, modulePath);
  // Only a dot in the file name starts an extension: a library without one, in a
  // directory whose name has a dot, keeps its own path rather than naming another file.
  char* fileName = std::strrchr(settingsFilePath, '\\');
  char* dot = std::strrchr(fileName, '.');
  // "ini" is never longer than what it replaces but for an extension shorter than
  // three letters: a settings path that would not fit is not used.
  if (dot && !CopyText(dot + 1, sizeof settingsFilePath - static_cast<size_t>(dot + 1 - settingsFilePath), "ini")) {
    settingsFilePath[0] = '\0';
  }
}

bool PathBesideLibrary(char (&out)[MODULE_PATH_SIZE], const char* fileName) {
  if (moduleDirectory[0] != '\0' && FormatText(out, sizeof out, "%s\\%s", moduleDirectory, fileName)) return true;
  out[0] = '\0';
  return false;
}

void SetDriverCopyPaths() {
  char value[DRIVER_COPY_DIRECTORY_SIZE];
  DWORD length = GetEnvironmentVariableA(DRIVER_COPY_VARIABLE, value, sizeof value);
  if (length == 0) {
    CopyText(driverCopyDirectory, sizeof driverCopyDirectory, DEFAULT_DRIVER_COPY_DIRECTORY);
  } else if (length >= sizeof value) {
    // A directory of 100 characters or more does not fit: the copy fallback is off
    // rather than pointed at a cut (other) directory.
    driverCopyDirectory[0] = '\0';
    driverCopyPath[0] = '\0';
    return;
  } else {
    CopyText(driverCopyDirectory, sizeof driverCopyDirectory, value);
  }
  FormatText(driverCopyPath, sizeof driverCopyPath, "%s\\%s", driverCopyDirectory, DRIVER_FILE_NAME);
}

int LoadSiblingLibrary(const char* path) {
  siblingModule = LoadLibraryA(path);
  if (!siblingModule) return 0;
  siblingCollect = reinterpret_cast<CollectFunction>(GetProcAddress(siblingModule, "CollectBoardInfo"));
  siblingRead = reinterpret_cast<ReadFunction>(GetProcAddress(siblingModule, "ReadInfoValue"));
  siblingDescribe = reinterpret_cast<DescribeFunction>(GetProcAddress(siblingModule, "DescribeInfoValue"));
  if (siblingCollect && siblingRead && siblingDescribe) return 1;
  FreeLibrary(siblingModule);
  siblingModule = nullptr;
  return 0;
}

static BOOL ProcessAttach(HINSTANCE module) {
  // Everything process-wide starts from its load state (the CLI and the tests attach
  // more than once in a process).
  forwardToSibling = 0;
  collectionCurrent = 0;
  systemBasicDone = systemFullDone = systemKeysReset = 0;
  languageCode[0] = '\0';
  collectedFlags = 0;

  char modulePath[MODULE_PATH_SIZE];
  DWORD length = GetModuleFileNameA(module, modulePath, sizeof modulePath);
  modulePath[sizeof modulePath - 1] = '\0';
  SetModulePaths(modulePath, length);

  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    forwardToSibling = 1;
    // Without a place beside the library there is no sibling: the load fails.
    return PathBesideLibrary(siblingLibraryPath, SIBLING_LIBRARY_NAME) ? LoadSiblingLibrary(siblingLibraryPath) : 0;
  }

  MakeTreePath(rootKeyPath, nullptr);
  char databasePath[MODULE_PATH_SIZE];
  // Without a place beside the library (empty path) the database is simply not there.
  PathBesideLibrary(databasePath, PRODUCT_DATABASE_NAME);
  OpenProductDatabase(databasePath);
  SetDriverCopyPaths();
  SetDriverFilePath(moduleDirectory);
  return TRUE;
}

static void ProcessDetach() {
  if (forwardToSibling && siblingModule) {
    FreeLibrary(siblingModule);
    siblingModule = nullptr;
  }
  ReleaseDriver();
  FreeRequestEventSlot();
  CloseProductDatabase();
  UnloadLanguageModule();
  ReleaseProcessLock();
}

BOOL LibraryEntry(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)reserved;
  // Every notification, thread ones included, forgets the last tree: readers then use
  // the default tree and the next board collection rebuilds.
  rootKeyPath[0] = '\0';
  if (reason == DLL_PROCESS_ATTACH) return ProcessAttach(module);
  if (reason == DLL_PROCESS_DETACH) ProcessDetach();
  // A thread that ends gives back the request event it kept for the driver.
  if (reason == DLL_THREAD_DETACH) ReleaseRequestEvent();
  return TRUE;
}

extern "C" int __stdcall CollectBoardInfo(const char* rootPath, const char* languageCodeArg) {
  if (forwardToSibling) return siblingCollect(rootPath, languageCodeArg);
  return CollectBoardInfoEx(rootPath, languageCodeArg, COLLECT_ALL);
}

int ReadInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize);
int DescribeInfoValueNative(unsigned instance, const char* valuePath, char* output, unsigned outputSize,
                            const char* languageCodeArg);

extern "C" int __stdcall ReadInfoValue(unsigned instance, const char* valuePath, char* output, unsigned outputSize) {
  if (forwardToSibling) return siblingRead(instance, valuePath, output, outputSize);
  return ReadInfoValueNative(instance, valuePath, output, outputSize);
}

extern "C" int __stdcall DescribeInfoValue(unsigned instance, const char* valuePath, char* output,
                                           unsigned outputSize, const char* languageCodeArg) {
  if (forwardToSibling) return siblingDescribe(instance, valuePath, output, outputSize, languageCodeArg);
  return DescribeInfoValueNative(instance, valuePath, output, outputSize, languageCodeArg);
}
