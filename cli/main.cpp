// gfxinv.exe: the command-line host. Runs the library on the built-in simulated machine
// (or, with --device system, on the board access driver) and prints what it wrote:
// collect the boards' tree, inventory the boards' tree and the system categories.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/value_query.h"
#include "machine_options.h"
#include "sim_machine.h"

namespace {
const char USAGE[] =
    "usage: gfxinv collect|inventory [--root PATH] [--lang CODE] [--flags N] [--device sim|system]"
    " | read INSTANCE PATH [--root PATH] | describe INSTANCE PATH [--lang CODE] [--root PATH]"
    " | machine save FILE; machine: [--machine FILE] [--pci-dump FILE] [--rom B:D.F=FILE] [--eeprom B:D.F=FILE]\n";
// Descriptions beside the stored texts are in English unless --lang says otherwise.
const char DEFAULT_DESCRIPTION_LANGUAGE[] = "ENU";
constexpr unsigned TEXT_SIZE = 256;
constexpr int USAGE_ERROR = 2;
constexpr int INVARIANT_VIOLATED = 4;

struct Options {
  std::string command;
  const char* root = nullptr;
  const char* lang = nullptr;
  uint32_t flags = COLLECT_ALL;
  bool simulated = true;
  uint32_t instance = 0;
  const char* path = nullptr;
  MachineSources machine;   // none: the built-in machine
  const char* saveTo = nullptr;  // machine save
};

bool ParseUnsigned(const char* text, uint32_t& value) {
  char* end = nullptr;
  unsigned long parsed = std::strtoul(text, &end, 0);
  if (!*text || *end || parsed > 0xFFFFFFFFul) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  if (argc < 2) return false;
  options.command = argv[1];
  int first = 2;
  if (options.command == "read" || options.command == "describe") {
    if (argc < 4 || !ParseUnsigned(argv[2], options.instance)) return false;
    options.path = argv[3];
    first = 4;
  } else if (options.command == "machine") {
    if (argc < 4 || std::strcmp(argv[2], "save") != 0) return false;
    options.saveTo = argv[3];
    first = 4;
  } else if (options.command != "collect" && options.command != "inventory") {
    return false;
  }
  for (int i = first; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    bool bad = false;
    if (TakeMachineOption(option, value, options.machine, bad)) {
      if (bad) return false;
    } else if (option == "--root") options.root = value;
    else if (option == "--lang") options.lang = value;
    else if (option == "--flags") {
      if (!ParseUnsigned(value, options.flags)) return false;
    } else if (option == "--device") {
      if (std::strcmp(value, "sim") == 0) options.simulated = true;
      else if (std::strcmp(value, "system") == 0) options.simulated = false;
      else return false;
    } else {
      return false;
    }
  }
  // Machine options and machine save concern a simulated machine, which the system's driver is not.
  return options.simulated || (!options.machine.Any() && !options.saveTo);
}

// The description of a value of the tree, or an empty text when it has none.
std::string Description(const std::string& relativeKey, const std::string& name, const char* lang) {
  unsigned instance = 0;
  char path[TEXT_SIZE];
  if (!ValuePathForKey(relativeKey.c_str(), name.c_str(), instance, path, sizeof path)) return "";
  char text[TEXT_SIZE];
  if (DescribeInfoValue(instance, path, text, sizeof text, lang) != 0) return "";
  return text;
}

// Prints a key and everything below it: key paths, then value names and stored texts
// (with the description of each value that has one), each level sorted by name so that
// the output is stable.
void PrintTree(HKEY parent, const std::string& path, size_t treeLength, const char* lang) {
  HKEY key;
  if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::printf("[%s]\n", path.c_str());
  std::vector<std::pair<std::string, std::string>> values;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name;
    BYTE data[1024];
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    LONG status = RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &dataLength);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    data[dataLength] = 0;
    values.emplace_back(name, type == REG_SZ ? reinterpret_cast<char*>(data) : "(not a text)");
  }
  std::sort(values.begin(), values.end());
  std::string relativeKey = path.size() > treeLength ? path.substr(treeLength + 1) : "";
  for (const auto& [name, text] : values) {
    std::string description = Description(relativeKey, name, lang);
    if (description.empty()) std::printf("  %s = %s\n", name.c_str(), text.c_str());
    else std::printf("  %s = %s    => %s\n", name.c_str(), text.c_str(), description.c_str());
  }
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    char name[256];
    if (RegEnumKeyA(key, i, name, sizeof name) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name);
  }
  RegCloseKey(key);
  std::sort(subkeys.begin(), subkeys.end());
  for (const std::string& subkey : subkeys) PrintTree(parent, path + "\\" + subkey, treeLength, lang);
}

// read and describe: one value of the tree a collection left in the registry.
int QueryValue(const Options& options) {
  if (options.root && !MakeTreePath(rootKeyPath, options.root)) {
    std::fputs("gfxinv: the root path is too long\n", stderr);
    return 1;
  }
  char text[TEXT_SIZE] = "";
  int result = options.command == "read"
                   ? ReadInfoValue(options.instance, options.path, text, sizeof text)
                   : DescribeInfoValue(options.instance, options.path, text, sizeof text, options.lang);
  // 1 with nothing read (not found) prints nothing; otherwise the text the call left.
  if (result == 0 || text[0] != '\0') std::printf("%s\n", text);
  return result;
}
// Every command on the simulated machine ends here: the machine must be as the command
// found it (every view unmapped, every register back); a violation is reported and
// becomes the exit code.
int FinishCommand(SimMachine& machine, bool simulated, int result) {
  if (!simulated) return result;
  std::string problems = machine.CheckInvariant();
  InstallSimulatedMachine(nullptr);
  if (!problems.empty()) {
    std::fprintf(stderr, "gfxinv: the simulated machine was left changed:\n%s", problems.c_str());
    return INVARIANT_VIOLATED;
  }
  return result;
}
}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(USAGE, stderr);
    return USAGE_ERROR;
  }
  SimMachine machine;
  if (options.simulated) {
    // A machine that cannot be built is a usage error: nothing is collected.
    if (!BuildMachine(options.machine, machine)) return USAGE_ERROR;
    if (options.saveTo) return SaveMachine(machine, options.saveTo);
    InstallSimulatedMachine(&machine);
  }
  // The CLI stands where the library's loader would: the paths are the program's own.
  if (!LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr)) {
    std::fputs("gfxinv: the library could not start\n", stderr);
    return FinishCommand(machine, options.simulated, 1);
  }
  int result;
  if (options.command == "collect" || options.command == "inventory") {
    result = CollectBoardInfoEx(options.root, options.lang, options.flags);
    // The whole inventory: the system categories too, as the first read of a full
    // system value would collect them.
    if (result != 3 && options.command == "inventory") CollectSystemInfo(1);
    char tree[KEY_PATH_SIZE];
    const char* lang = options.lang ? options.lang : DEFAULT_DESCRIPTION_LANGUAGE;
    if (result != 3 && MakeTreePath(tree, options.root)) PrintTree(HKEY_LOCAL_MACHINE, tree, std::strlen(tree), lang);
  } else {
    result = QueryValue(options);
  }
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);

  return FinishCommand(machine, options.simulated, result);
}
