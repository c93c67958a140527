// gfxinv.exe: the command-line host. Runs the library on the built-in simulated machine
// (or, with --device system, on the board access driver) and prints what it wrote.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "default_machine.h"
#include "frame/frame.h"
#include "sim_machine.h"

namespace {
const char USAGE[] =
    "usage: gfxinv collect [--root PATH] [--lang CODE] [--flags N] [--device sim|system]\n";
constexpr int USAGE_ERROR = 2;
constexpr int INVARIANT_VIOLATED = 4;

struct Options {
  std::string command;
  const char* root = nullptr;
  const char* lang = nullptr;
  uint32_t flags = COLLECT_ALL;
  bool simulated = true;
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
  if (options.command != "collect") return false;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--root") options.root = value;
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
  return true;
}

// Prints a key and everything below it: key paths, then value names and stored texts,
// each level sorted by name so that the output is stable.
void PrintTree(HKEY parent, const std::string& path) {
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
  for (const auto& [name, text] : values) std::printf("  %s = %s\n", name.c_str(), text.c_str());
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    char name[256];
    if (RegEnumKeyA(key, i, name, sizeof name) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name);
  }
  RegCloseKey(key);
  std::sort(subkeys.begin(), subkeys.end());
  for (const std::string& subkey : subkeys) PrintTree(parent, path + "\\" + subkey);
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
    BuildDefaultMachine(machine);
    InstallSimulatedMachine(&machine);
  }
  // The CLI stands where the library's loader would: the paths are the program's own.
  if (!LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr)) {
    std::fputs("gfxinv: the library could not start\n", stderr);
    return FinishCommand(machine, options.simulated, 1);
  }
  int result = CollectBoardInfoEx(options.root, options.lang, options.flags);
  char tree[KEY_PATH_SIZE];
  if (result != 3 && MakeTreePath(tree, options.root)) PrintTree(HKEY_LOCAL_MACHINE, tree);
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);

  return FinishCommand(machine, options.simulated, result);
}
