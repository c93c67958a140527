// gfxinv.exe: the command-line host. Runs the library on the built-in simulated machine
// (or, with --device system, on the board access driver) and shows what it wrote: the
// boards' tree, the whole inventory, one value, or the tree as JSON or a .reg file.
// Every non-zero exit says on standard error, in one line, what went wrong and what to do.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli_options.h"
#include "frame/frame.h"
#include "frame/value_query.h"
#include "machine_options.h"
#include "productdb/product_record.h"
#include "registry_tree.h"
#include "sim_machine.h"
#include "text/language_module.h"
#include "text_output.h"
#include "tree_formats.h"

namespace {
// Descriptions beside the stored texts are in English unless --lang says otherwise.
const char DEFAULT_DESCRIPTION_LANGUAGE[] = "ENU";
constexpr unsigned TEXT_SIZE = 256;
constexpr int NOT_DONE = 1;
constexpr int USAGE_ERROR = 2;
constexpr int NO_DRIVER = 3;
constexpr int INVARIANT_VIOLATED = 4;
constexpr int NAME_UNKNOWN = 255;

std::string TreeName(const char* root) {
  char tree[KEY_PATH_SIZE];
  return MakeTreePath(tree, root) ? tree : "";
}

// The root a caller gave, checked before anything is collected or read.
bool CheckRoot(const Options& options) {
  if (!options.root || std::strlen(options.root) <= MAX_CALLER_ROOT_PATH_LENGTH) return true;
  char limit[96];
  std::snprintf(limit, sizeof limit, "the root path is %u characters long, more than the %u allowed",
                static_cast<unsigned>(std::strlen(options.root)), static_cast<unsigned>(MAX_CALLER_ROOT_PATH_LENGTH));
  Fail(std::string(limit) + ": choose a shorter --root");
  return false;
}

// A missing product database does not stop a collection, but its values go missing.
void WarnAboutProductDatabase() {
  if (productErrorCount == 0) return;
  char path[MODULE_PATH_SIZE];
  bool there = PathBesideLibrary(path, PRODUCT_DATABASE_NAME) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  Warn(std::string("the product database ") + PRODUCT_DATABASE_NAME +
       (there ? " beside gfxinv.exe could not be read (" + std::string(productErrorText) + ")"
              : " is missing beside gfxinv.exe") +
       ": product names and features are left out; reinstall gfxinv to restore it");
}

// Warns when the texts came out in another language than the one asked for, or in none.
void WarnAboutLanguage(const char* requested) {
  if (!languageModule) {
    Warn("no language module (gfxtx<CODE>.dll) could be loaded beside gfxinv.exe: values show their numbers "
         "only; reinstall gfxinv to restore them");
    return;
  }
  if (!requested) return;
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(languageModule, path, sizeof path);
  std::string file(path, length < sizeof path ? length : 0);
  file = file.substr(file.rfind('\\') + 1);
  // gfxtxDEU.dll for DEU, or another variant of the same language for DES.
  if (file.size() >= 7 && std::strlen(requested) >= 2 && _strnicmp(file.c_str() + 5, requested, 2) == 0) return;
  Warn(std::string("no language module for '") + requested + "': texts are in the language of " + file +
       " instead; 'gfxinv help' lists the installed languages");
}

// A 32-bit host's library writes its tree in the registry's 32-bit view, below
// SOFTWARE\Wow6432Node as a 64-bit program sees it. For a tree that is read rather than
// collected, the 64-bit CLI looks there when its own view has none, and says so.
void FindTreeInEitherView(Options& options) {
#ifdef _WIN64
  static std::string root32;
  std::string root = options.root ? options.root : DEFAULT_ROOT_KEY_PATH;
  std::string tree = TreeName(options.root);
  const char prefix[] = "SOFTWARE\\";
  const size_t prefixLength = sizeof prefix - 1;
  // Only SOFTWARE is split into two views.
  if (tree.empty() || root.size() <= prefixLength || _strnicmp(root.c_str(), prefix, prefixLength) != 0) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, tree.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return;
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, tree.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return;
  RegCloseKey(key);
  std::string candidate = root.substr(0, prefixLength) + "Wow6432Node\\" + root.substr(prefixLength);
  // Already the 32-bit view's own path, or too long to name: the 64-bit view stands.
  if (_strnicmp(root.c_str() + prefixLength, "Wow6432Node\\", 12) == 0 ||
      candidate.size() > MAX_CALLER_ROOT_PATH_LENGTH) {
    return;
  }
  root32 = candidate;
  options.root = root32.c_str();
  Warn("no tree in the 64-bit registry view; reading the one a 32-bit host's library left in the 32-bit view, "
       "HKEY_LOCAL_MACHINE\\" + TreeName(options.root));
#else
  (void)options;
#endif
}

// read and describe: one value of the tree a collection left in the registry.
int QueryValue(const Options& options) {
  if (options.root && !MakeTreePath(rootKeyPath, options.root)) return NOT_DONE;  // CheckRoot said why
  char text[TEXT_SIZE] = "";
  bool reading = options.command == "read";
  int result = reading ? ReadInfoValue(options.instance, options.path, text, sizeof text)
                       : DescribeInfoValue(options.instance, options.path, text, sizeof text, options.lang);
  // Nothing found leaves the text empty; otherwise the number or description is printed.
  if (result == 0 || text[0] != '\0') Out().Write(std::string(text) + "\n");
  std::string value = std::string(options.path) + " of instance " + std::to_string(options.instance);
  if (result == NOT_DONE && text[0] == '\0') {
    Fail("no value " + value + " under HKEY_LOCAL_MACHINE\\" + TreeName(options.root) +
         ": run 'gfxinv collect' (with the same --root) first, or check the path and instance");
  } else if (result == NOT_DONE) {
    Fail("the category of " + std::string(options.path) +
         " has no descriptions: its number is printed as stored; use 'gfxinv read' for numbers");
  } else if (result == NAME_UNKNOWN) {
    Fail("the category of " + std::string(options.path) +
         " does not describe this value name: its number is printed as stored; check the value name");
  }
  if (!reading && result != NOT_DONE) WarnAboutLanguage(options.lang);
  return result;
}

int WriteExport(const Options& options, const std::string& bytes) {
  if (!options.exportTo || std::strcmp(options.exportTo, "-") == 0) {
    Out().WriteBytes(bytes);
    return 0;
  }
  HANDLE file = CreateFileA(options.exportTo, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  bool done = file != INVALID_HANDLE_VALUE &&
              WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
  DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    // A cut export must not pass for a whole one.
    if (!done) DeleteFileA(options.exportTo);
  }
  if (done) return 0;
  Fail(std::string("could not write ") + options.exportTo + " (error " + std::to_string(error) +
       "): check the folder and that the file is not open elsewhere");
  return NOT_DONE;
}

// collect, inventory, export: collect (unless exporting an existing tree), then show it.
int CollectAndShow(const Options& options) {
  const char* lang = options.lang ? options.lang : DEFAULT_DESCRIPTION_LANGUAGE;
  std::string tree = TreeName(options.root);
  bool collect = !(options.command == "export" && options.existing);
  if (collect) {
    WarnAboutProductDatabase();
    Out().Flush();
    int result = CollectBoardInfoEx(options.root, options.lang, options.flags);
    if (result == NO_DRIVER) {
      Fail(options.simulated ? "the simulated board access device did not open: this is a fault; report it"
                             : "the board access driver did not open: run gfxinv as an administrator with the "
                               "driver beside gfxinv.exe, or leave out --device system to use the simulated machine");
      return result;
    }
    if (result != 0) {
      Fail("the tree could not be written under HKEY_LOCAL_MACHINE\\" + tree +
           ": check your rights to that key, or choose another --root");
      return result;
    }
    // The whole inventory: the system categories too, as the first read of a full system
    // value would collect them.
    if (options.command != "collect") CollectSystemInfo(1);
  } else {
    // The tree stands as a previous run left it: reading its system values must not
    // collect them again over it.
    if (!MakeTreePath(rootKeyPath, options.root)) return NOT_DONE;
    systemBasicDone = systemFullDone = 1;
  }
  TreeKey root;
  if (!ReadTree(tree, root)) {
    if (!collect) {
      Fail("there is no tree at HKEY_LOCAL_MACHINE\\" + tree +
           ": run 'gfxinv inventory' (with the same --root) first, or leave out --existing");
      return NOT_DONE;
    }
    return 0;  // nothing was written: no settings file, no board
  }
  if (options.format == ExportFormat::Reg) {
    // The stored texts as they stand: no language is involved beyond the collection's.
    if (collect) WarnAboutLanguage(options.lang);
    return WriteExport(options, FormatTreeReg(root));
  }
  // The descriptions' language, loaded as each description would load it.
  LoadLanguageModule(lang);
  WarnAboutLanguage(options.lang);
  if (options.format == ExportFormat::Json) return WriteExport(options, FormatTreeJson(root, lang, collect));
  Out().Write(FormatTreeText(root, lang));
  return 0;
}

// Every command on the simulated machine ends here: the machine must be as the command
// found it (every view unmapped, every register back); a violation is reported and
// becomes the exit code.
int FinishCommand(SimMachine& machine, bool simulated, int result) {
  if (!simulated) return result;
  std::string problems = machine.CheckInvariant();
  InstallSimulatedMachine(nullptr);
  if (problems.empty()) return result;
  // One line: the problems one after another.
  while (!problems.empty() && problems.back() == '\n') problems.pop_back();
  for (char& c : problems) {
    if (c == '\n') c = ';';
  }
  Fail("the simulated machine was left changed (" + problems + "): this is a fault in the library; report it");
  return INVARIANT_VIOLATED;
}
}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    Fail(error);
    return USAGE_ERROR;
  }
  if (options.command == "help") {
    Out().Write(HelpText());
    Out().Flush();
    return 0;
  }
  if (!CheckRoot(options)) return NOT_DONE;
  SimMachine machine;
  if (options.simulated) {
    // A machine that cannot be built is a usage error: nothing is collected.
    if (!BuildMachine(options.machine, machine)) return USAGE_ERROR;
    if (options.saveTo) return SaveMachine(machine, options.saveTo);
    InstallSimulatedMachine(&machine);
  }
  // The CLI stands where the library's loader would: the paths are the program's own.
  if (!LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr)) {
    Fail("the library could not start: reinstall gfxinv");
    return FinishCommand(machine, options.simulated, 1);
  }
  bool query = options.command == "read" || options.command == "describe";
  if (query || (options.command == "export" && options.existing)) FindTreeInEitherView(options);
  int result = query ? QueryValue(options) : CollectAndShow(options);
  Out().Flush();
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  return FinishCommand(machine, options.simulated, result);
}
