// gfxinv.exe: the command-line host. Runs the library on the built-in simulated machine
// (or, with --device system, on the board access driver) and shows what it wrote: the
// boards' tree, the whole inventory, one value, or the tree as JSON or a .reg file.
// Every non-zero exit says on standard error, in one line, what went wrong and what to do.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli_options.h"
#include "frame/frame.h"
#include "frame/value_query.h"
#include "registry/registry_output.h"
#include "registry/settings_import.h"
#include "support/text_util.h"
#include "machine_options.h"
#include "productdb/product_record.h"
#include "registry_tree.h"
#include "sim_machine.h"
#include "text/language_module.h"
#include "text_output.h"
#include "tree_formats.h"
#include "diff.h"
#include "html_report.h"
#include "summary.h"

namespace {
// Descriptions beside the stored texts are in English unless --lang says otherwise.
const char DEFAULT_DESCRIPTION_LANGUAGE[] = "ENU";
constexpr unsigned TEXT_SIZE = 256;
constexpr int NOT_DONE = 1;
constexpr int USAGE_ERROR = 2;
constexpr int NO_DRIVER = 3;
constexpr int INVARIANT_VIOLATED = 4;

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

// A Windows error in words (the system's own text, on one line).
std::string ErrorText(DWORD error) {
  char text[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  std::string words(text, length < sizeof text ? length : 0);
  for (char& c : words) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!words.empty() && (words.back() == ' ' || words.back() == '.')) words.pop_back();
  return words.empty() ? "error " + std::to_string(error) : words;
}

const char* FormatExtension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Json: return "json";
    case ExportFormat::Html: return "html";
    default: return "reg";
  }
}

// An export target that cannot be written is refused before anything is collected: a
// folder, or a file in a folder that is not there.
bool CheckExportTarget(const Options& options) {
  if (!options.exportTo || std::strcmp(options.exportTo, "-") == 0) return true;
  std::string target = options.exportTo;
  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail("could not write " + target + ": it is a folder; name a file in it, e.g. " + target + "\\inventory." +
         FormatExtension(options.format));
    return false;
  }
  size_t slash = target.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0 || target[slash - 1] == ':') return true;
  std::string folder = target.substr(0, slash);
  attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail("could not write " + target + ": the folder " + folder + " does not exist; create it first or name another file");
    return false;
  }
  return true;
}

// Where the boards come from, in words.
std::string BoardSource(const Options& options) {
  if (!options.simulated) return "the board access driver";
  if (!options.machine.machineFile.empty()) return "machine file " + options.machine.machineFile;
  if (!options.machine.pciDump.empty()) return "PCI dump " + options.machine.pciDump;
  return "the built-in simulated machine";
}

// This system, and under Wine the Wine release that stands in for Windows.
std::string SystemSource() {
  using VersionFunction = const char* (*)();
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  FARPROC proc = ntdll ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
  if (!proc) return "this Windows system";
  const char* version = reinterpret_cast<VersionFunction>(reinterpret_cast<void (*)()>(proc))();
  return std::string("this Windows system, run by Wine ") + (version ? version : "");
}

std::string FileName(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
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

// Warns when the texts came out of another module than the one the code names exactly,
// or out of none.
void WarnAboutLanguage(const char* requested) {
  if (!languageModule) {
    Warn("no language module (gfxtx<CODE>.dll) could be loaded beside gfxinv.exe: values show their numbers "
         "only; reinstall gfxinv to restore them");
    return;
  }
  if (!requested) return;
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(languageModule, path, sizeof path);
  std::string file = FileName(std::string(path, length < sizeof path ? length : 0).c_str());
  std::string exact = std::string("gfxtx") + requested + ".dll";
  if (_stricmp(file.c_str(), exact.c_str()) == 0) return;
  Warn(std::string("no language module for '") + requested + "': texts are in the language of " + file +
       " instead; 'gfxinv help' lists the installed languages");
}

// The stored text ReadInfoValue has just read.
std::string StoredText() { return std::string(valueBuffer, strnlen(valueBuffer, sizeof valueBuffer)); }

// The instances of a companion chip or display adapter category: the key itself is 0,
// its numbered subkeys the others.
std::vector<unsigned> Instances(const TreeKey& root, const char* category) {
  std::vector<unsigned> numbers;
  const TreeKey* key = root.Subkey(category);
  if (!key) return numbers;
  numbers.push_back(0);
  for (const TreeKey& sub : key->subkeys) {
    std::string name = sub.Name();
    if (!name.empty() && name.size() <= 5 && name.find_first_not_of("0123456789") == std::string::npos) {
      numbers.push_back(static_cast<unsigned>(std::strtoul(name.c_str(), nullptr, 10)));
    }
  }
  return numbers;
}

std::string NumberList(const std::vector<unsigned>& numbers) {
  std::string list;
  for (unsigned n : numbers) list += (list.empty() ? "" : ", ") + std::to_string(n);
  return list;
}

// Why a value was not found, in words that point the right way.
std::string NotFoundReason(const Options& options) {
  std::string tree = TreeName(options.root);
  std::string value = std::string(options.path);
  TreeKey root;
  if (!ReadTree(tree, root)) {
    return "there is no tree at HKEY_LOCAL_MACHINE\\" + tree + ": run 'gfxinv collect' (with the same --root) first";
  }
  unsigned instance = options.instance & 0xFFFFu;  // the library reads the low 16 bits
  struct Numbered {
    const char* category;
    const char* what;
  };
  const Numbered numbered[] = {{COMPANION_KEY_NAME, "companion chip"}, {DISPLAY_ADAPTERS_KEY_NAME, "display adapter"}};
  bool system = false;
  for (const char* category : {"System", "Devices", "SoftwareKeys"}) {
    if (value.rfind(category, 0) == 0) system = true;
  }
  for (const Numbered& n : numbered) {
    if (value.rfind(n.category, 0) != 0) continue;
    std::vector<unsigned> there = Instances(root, n.category);
    if (std::find(there.begin(), there.end(), instance) == there.end()) {
      return "there is no " + std::string(n.what) + " " + std::to_string(instance) + ": the tree holds " +
             (there.empty() ? "none" : std::string(n.what) + "s " + NumberList(there));
    }
    system = true;  // found by its number: the value name is what is wrong
  }
  if (!system) {
    std::vector<BoardPart> boards;
    std::vector<const TreeKey*> others;
    SplitBoards(root, boards, others);
    std::vector<unsigned> numbers;
    for (const BoardPart& board : boards) numbers.push_back(board.number);
    if (std::find(numbers.begin(), numbers.end(), instance) == numbers.end()) {
      return "there is no board " + std::to_string(instance) + ": the tree holds " +
             (numbers.empty() ? std::string("no board") : "boards " + NumberList(numbers)) +
             " (INSTANCE is the board number)";
    }
  }
  std::string reason = "no value " + value + " of instance " + std::to_string(options.instance) +
                       " under HKEY_LOCAL_MACHINE\\" + tree + ": check the path as 'gfxinv inventory' prints it";
  // A shell that ate the backslash leaves CategoryName.
  if (value.find('\\') == std::string::npos) {
    reason += " (CATEGORY\\NAME; in bash quote it, 'Memory\\MemorySize', or write Memory/MemorySize)";
  }
  return reason;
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
  std::string value = std::string(options.path) + " of instance " + std::to_string(options.instance);
  if (ReadInfoValue(options.instance, options.path, text, sizeof text) != 0) {
    Fail(NotFoundReason(options));
    return NOT_DONE;
  }
  std::string stored = StoredText();
  // A text without a number (a setting) reads as its text.
  bool textOnly = stored.find('(') == std::string::npos;
  if (options.command == "read") {
    Out().Write((textOnly ? stored : std::string(text)) + "\n");
    return 0;
  }
  text[0] = '\0';
  int result = DescribeInfoValue(options.instance, options.path, text, sizeof text, options.lang);
  if (result == 0) {
    Out().Write(std::string(text) + "\n");
    WarnAboutLanguage(options.lang);
    return 0;
  }
  // Found, but not described: the stored text says what there is.
  Out().Write(stored + "\n");
  Fail(value + " has no description: its stored text is printed" +
       (textOnly ? "" : "; 'gfxinv read' gives its number"));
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
  Fail(std::string("could not write ") + options.exportTo + ": " + ErrorText(error) +
       "; check the folder and that the file is not open elsewhere");
  return NOT_DONE;
}

// Without the board source the system side is still collected: a tree of its own, with
// the settings, as a collection would start it. False when the tree could not be made.
bool StartTreeWithoutBoards(const Options& options) {
  if (!MakeTreePath(boardRootKeyPath, options.root)) return false;
  CopyText(rootKeyPath, sizeof rootKeyPath, boardRootKeyPath);
  LoadLanguageModule(options.lang);
  systemBasicDone = systemFullDone = systemKeysReset = 0;
  return DeleteKeyTree(HKEY_LOCAL_MACHINE, rootKeyPath) && ImportSettingsFile();
}

const char NO_DRIVER_ADVICE[] =
    "run gfxinv as an administrator with the driver beside gfxinv.exe, or leave out --device system to use the "
    "simulated machine";

// diff: the export OLD against NEW, or against `current` (the tree in the registry) for
// --existing. 0 equal, 1 different, 2 a file that is no export.
int CompareExports(const Options& options, const nlohmann::ordered_json& current) {
  nlohmann::ordered_json older, newer;
  std::string error, lines;
  if (!LoadExport(options.diffOld, older, error) ||
      (!options.existing && !LoadExport(options.diffNew, newer, error))) {
    Fail(error);
    return USAGE_ERROR;
  }
  std::string newerName = options.existing ? "the tree in the registry" : options.diffNew;
  if (!DiffExports(older, options.existing ? current : newer, options.diffOld, newerName, lines, error)) {
    Fail(error);
    return USAGE_ERROR;
  }
  Out().Write(Utf8ToAnsi(lines));
  return lines.empty() ? 0 : 1;
}

// collect, inventory, export: collect (unless exporting an existing tree), then show it.
int CollectAndShow(const Options& options) {
  const char* lang = options.lang ? options.lang : DEFAULT_DESCRIPTION_LANGUAGE;
  std::string tree = TreeName(options.root);
  bool collect = !options.existing;
  TreeSources sources;
  sources.settings = "the settings file " + FileName(settingsFilePath);
  if (collect) {
    sources.boards = BoardSource(options);
    sources.system = SystemSource();
    WarnAboutProductDatabase();
    Out().Flush();
    int result = CollectBoardInfoEx(options.root, options.lang, options.flags);
    if (result == NO_DRIVER && options.simulated) {
      Fail("the simulated board access device did not open: this is a fault; report it");
      return result;
    }
    if (result == NO_DRIVER && options.command == "collect") {
      Fail(std::string("the board access driver did not open: ") + NO_DRIVER_ADVICE);
      return result;
    }
    // The system side needs no driver: it is collected and shown without the boards.
    sources.boardsMissing = result == NO_DRIVER;
    if (sources.boardsMissing && !StartTreeWithoutBoards(options)) result = NOT_DONE;
    if (result != 0 && !sources.boardsMissing) {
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
  sources.identity = CurrentIdentity(lang, sources.boards, sources.system, collect);
  int result = 0;
  if (sources.boardsMissing) {
    Warn(std::string("the boards are missing: the board access driver did not open (") + NO_DRIVER_ADVICE +
         "); the system side is complete");
    result = NO_DRIVER;
  }
  TreeKey root;
  if (!ReadTree(tree, root)) {
    if (!collect) {
      Fail("there is no tree at HKEY_LOCAL_MACHINE\\" + tree +
           ": run 'gfxinv inventory' (with the same --root) first, or leave out --existing");
      return NOT_DONE;
    }
    return result;  // nothing was written: no settings file, no board
  }
  if (options.format == ExportFormat::Reg) {
    // The stored texts as they stand: no language is involved beyond the collection's.
    if (collect) WarnAboutLanguage(options.lang);
    int written = WriteExport(options, FormatTreeReg(root, sources.identity));
    return written != 0 ? written : result;
  }
  // The descriptions' language, loaded as each description would load it.
  LoadLanguageModule(lang);
  WarnAboutLanguage(options.lang);
  if (options.format == ExportFormat::Json) {
    int written = WriteExport(options, FormatTreeJson(root, lang, collect, sources));
    return written != 0 ? written : result;
  }
  if (options.format == ExportFormat::Html) {
    int written = WriteExport(options, FormatHtmlReport(TreeDocument(root, lang, collect, sources)));
    return written != 0 ? written : result;
  }
  if (options.command == "summary") {
    Out().Write(IdentityLines(sources.identity, "# ") +
                Utf8ToAnsi(SummaryText(MakeSummary(TreeDocument(root, lang, collect, sources)))));
    return result;
  }
  if (options.command == "diff") {
    int compared = CompareExports(options, TreeDocument(root, lang, collect, sources));
    return compared != 0 ? compared : result;
  }
  Out().Write(FormatTreeText(root, lang, sources));
  return result;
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
  if (options.command == "version") {
    Out().Write(VersionLine() + "\n");
    Out().Flush();
    return 0;
  }
  if (options.command == "help") {
    Out().Write(HelpText());
    Out().Flush();
    return 0;
  }
  // Two files compared touch neither the registry nor a machine.
  if (options.command == "diff" && !options.existing) {
    int result = CompareExports(options, nullptr);
    Out().Flush();
    return result;
  }
  if (!CheckRoot(options)) return NOT_DONE;
  if (!CheckExportTarget(options)) return NOT_DONE;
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
