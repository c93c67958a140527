// The library frame: load and unload, the entry points, the board collection run
// and the system collection run.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#define DEFAULT_ROOT_KEY_PATH "SOFTWARE\\GfxInv\\BoardInfo"  // 25 characters
#define ROOT_KEY_SUFFIX "\\Inv"                             // 4 characters, no separator added
#define SIBLING_LIBRARY_NAME "gfxinv9x.dll"                 // 12 characters
#define DRIVER_COPY_VARIABLE "GFXCOPY"                      // at most 7 characters
#define DEFAULT_DRIVER_COPY_DIRECTORY "C:\\Temp"           // 7 characters
// Board 0 is the tree root itself, board n its subkey "n" (see value_query.h).
#define BOARD_KEY_FORMAT "%s\\%.0u"
#define VERSION_TEXT_FORMAT "%u.%02u"

constexpr unsigned LIBRARY_VERSION_MAJOR = 3;
constexpr unsigned LIBRARY_VERSION_MINOR = 20;
#define LIBRARY_VERSION_VALUE_NAME "AboutLibrary\\LibraryVersion"

constexpr uint32_t COLLECT_BUS_INFO = 0x1;
constexpr uint32_t COLLECT_TABLES_AND_COMPANION = 0x2;
constexpr uint32_t COLLECT_VERSIONS = 0x4;
constexpr uint32_t COLLECT_CAPABILITY = 0x8;
constexpr uint32_t COLLECT_ALL = 0xFFFF;

// Every path the library opens (its own, the settings file, the files beside it) must
// be under MAX_PATH characters: a longer one is never opened, nor cut.
constexpr size_t MODULE_PATH_SIZE = MAX_PATH;
constexpr size_t KEY_PATH_SIZE = 152;     // rootKeyPath, boardRootKeyPath, boardKeyPath
constexpr size_t DRIVER_COPY_DIRECTORY_SIZE = 100;
// A caller's root key path may take at most this many characters, so that the suffix,
// the board keys and the keys of every collector below it still fit KEY_PATH_SIZE.
// A longer one is refused: the board collection answers 1 and touches nothing.
constexpr size_t MAX_CALLER_ROOT_PATH_LENGTH = 120;

extern char moduleDirectory[MODULE_PATH_SIZE];
extern char settingsFilePath[MODULE_PATH_SIZE];
extern char rootKeyPath[KEY_PATH_SIZE];
extern char boardRootKeyPath[KEY_PATH_SIZE];
extern char boardKeyPath[KEY_PATH_SIZE];
extern char driverCopyDirectory[DRIVER_COPY_DIRECTORY_SIZE];
extern uint32_t collectedFlags;
extern int collectionCurrent;
extern int systemBasicDone;
extern int systemFullDone;
extern int systemKeysReset;
extern int companionChipProcessed;
extern int forwardToSibling;

// The entry routine's work (DllMain calls it; the CLI and the tests call it in place
// of a loader notification). Returns what DllMain returns.
BOOL LibraryEntry(HINSTANCE module, DWORD reason, LPVOID reserved);

// Works out moduleDirectory and settingsFilePath from the module path that
// GetModuleFileNameA returned (length = its result, buffer of MODULE_PATH_SIZE).
// A path that filled the buffer was cut, and one without a directory would be
// resolved against the current directory: neither is used, and both stay empty.
void SetModulePaths(const char* modulePath, DWORD length);
// The path of a file beside the library. False (and out empty) when the library's
// directory is unknown or the path would not fit MODULE_PATH_SIZE: the file is then
// not used at all, never looked for under its bare name.
bool PathBesideLibrary(char (&out)[MODULE_PATH_SIZE], const char* fileName);
// Fills driverCopyDirectory and the driver copy path from the environment.
void SetDriverCopyPaths();
int LoadSiblingLibrary(const char* path);

int IsCollectionCurrent(const char* rootPath, const char* languageCodeArg, uint32_t flags);
extern "C" int __stdcall CollectBoardInfoEx(const char* rootPath, const char* languageCodeArg, uint32_t flags);
// False when the tree's lock was not had in time: nothing was collected.
bool CollectSystemInfo(int mode);
void WriteLibraryVersion();
// The tree path of a caller's root (or the default one) with the suffix. False when it
// does not fit (never when the root keeps to MAX_CALLER_ROOT_PATH_LENGTH).
bool MakeTreePath(char (&out)[KEY_PATH_SIZE], const char* rootPath);

extern "C" {
int __stdcall CollectBoardInfo(const char* rootPath, const char* languageCodeArg);
int __stdcall ReadInfoValue(unsigned instance, const char* valuePath, char* output, unsigned outputSize);
int __stdcall DescribeInfoValue(unsigned instance, const char* valuePath, char* output, unsigned outputSize,
                                const char* languageCodeArg);
}
