#include "cli_options.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "frame/frame.h"
#include "machine_options.h"
#include "text/language_module.h"

namespace {
const char SEE_HELP[] = "run 'gfxinv help' for the commands and options";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsCollecting(const std::string& command) {
  return command == "collect" || command == "inventory" || command == "export";
}

// The language codes of the modules beside the program (the pseudo-localised table is
// for testers and answers no code by name).
std::set<std::string> InstalledLanguages() {
  std::set<std::string> codes;
  char module[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  if (length == 0 || length >= sizeof module) return codes;
  std::string directory(module, length);
  size_t slash = directory.rfind('\\');
  if (slash == std::string::npos) return codes;
  directory.resize(slash + 1);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "gfxtx*.dll").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return codes;
  do {
    std::string name = found.cFileName;
    // gfxtx + three letters + .dll
    if (name.size() == 12 && _stricmp(name.c_str(), SKIPPED_MODULE_NAME) != 0) {
      std::string code = name.substr(5, 3);
      for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      codes.insert(code);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return codes;
}
}  // namespace

bool ParseUnsigned32(const char* text, uint32_t& value) {
  // strtoull alone would take a sign, leading blanks, and wrap a negative number round.
  if (!text || !IsDigit(text[0])) return false;
  errno = 0;
  char* end = nullptr;
  // Decimal or 0x hexadecimal: base 0 would also read a leading 0 as octal (010 as 8).
  bool hexadecimal = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  unsigned long long parsed = std::strtoull(text, &end, hexadecimal ? 16 : 10);
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  if (argc < 2) {
    error = std::string("no command given; ") + SEE_HELP;
    return false;
  }
  options.command = argv[1];
  if (options.command == "help" || options.command == "--help" || options.command == "-h" ||
      options.command == "/?") {
    options.command = "help";
    return true;
  }
  int first = 2;
  if (options.command == "read" || options.command == "describe") {
    if (argc < 4 || (argv[2][0] == '-' && !IsDigit(argv[2][1])) || argv[3][0] == '-') {
      error = options.command + " needs INSTANCE and PATH, e.g. 'gfxinv " + options.command +
              " 0 Memory\\MemorySize'; " + SEE_HELP;
      return false;
    }
    if (!ParseUnsigned32(argv[2], options.instance)) {
      error = std::string("INSTANCE is a number from 0 to 4294967295, not '") + argv[2] + "'";
      return false;
    }
    options.path = argv[3];
    first = 4;
  } else if (options.command == "machine") {
    if (argc < 4 || std::strcmp(argv[2], "save") != 0) {
      error = std::string("the machine command is 'gfxinv machine save FILE'; ") + SEE_HELP;
      return false;
    }
    options.saveTo = argv[3];
    first = 4;
  } else if (!IsCollecting(options.command)) {
    error = "unknown command '" + options.command + "'; " + SEE_HELP;
    return false;
  }
  for (int i = first; i < argc; ++i) {
    std::string option = argv[i];
    if (options.command == "export" && (option == "--json" || option == "--reg")) {
      if (options.format != ExportFormat::None) {
        error = "export writes one format at a time: --json or --reg";
        return false;
      }
      options.format = option == "--json" ? ExportFormat::Json : ExportFormat::Reg;
      // The file is optional: without one the export goes to standard output.
      if (i + 1 < argc && (argv[i + 1][0] != '-' || std::strcmp(argv[i + 1], "-") == 0)) options.exportTo = argv[++i];
      continue;
    }
    if (options.command == "export" && option == "--existing") {
      options.existing = true;
      continue;
    }
    if (option.rfind("--", 0) != 0) {
      error = "unexpected argument '" + option + "'; " + SEE_HELP;
      return false;
    }
    if (i + 1 >= argc) {
      error = option + " needs a value; " + SEE_HELP;
      return false;
    }
    const char* value = argv[++i];
    bool bad = false;
    if (TakeMachineOption(option, value, options.machine, bad)) {
      if (bad) {
        error = option + (option == "--rom" || option == "--eeprom" ? " takes BUS:DEV.FN=FILE, not '"
                                                                    : " takes one FILE, given once, not '") +
                value + "'";
        return false;
      }
    } else if (option == "--root") {
      options.root = value;
    } else if (option == "--lang") {
      options.lang = value;
    } else if (option == "--flags") {
      if (!ParseUnsigned32(value, options.flags)) {
        error = std::string("--flags takes a number from 0 to 4294967295 (decimal or 0x hexadecimal), not '") + value +
                "'";
        return false;
      }
    } else if (option == "--device") {
      if (std::strcmp(value, "sim") == 0) {
        options.simulated = true;
      } else if (std::strcmp(value, "system") == 0) {
        options.simulated = false;
      } else {
        error = std::string("--device takes sim or system, not '") + value + "'";
        return false;
      }
    } else {
      error = "unknown option '" + option + "'; " + SEE_HELP;
      return false;
    }
  }
  if (options.command == "export" && options.format == ExportFormat::None) {
    error = "export needs --json [FILE] or --reg [FILE]; " + std::string(SEE_HELP);
    return false;
  }
  // Machine options and machine save concern a simulated machine, which the system's driver is not.
  if (!options.simulated && (options.machine.Any() || options.saveTo)) {
    error = "machine options and machine save describe a simulated machine: leave out --device system";
    return false;
  }
  return true;
}

std::string HelpText() {
  std::string languages;
  for (const std::string& code : InstalledLanguages()) languages += (languages.empty() ? "" : ", ") + code;
  if (languages.empty()) languages = "none found beside gfxinv.exe";
  char flags[400];
  std::snprintf(flags, sizeof flags,
                "\n"
                "Flags (--flags N, decimal or 0x hexadecimal; default 0x%X, everything):\n"
                "  0x%X  PCI identity and bus             0x%X  BIOS tables and companion chips\n"
                "  0x%X  driver and system file versions  0x%X  capability record\n"
                "  any bit of the low 16 also collects the library version, memory and BIOS identity\n",
                static_cast<unsigned>(COLLECT_ALL), static_cast<unsigned>(COLLECT_BUS_INFO),
                static_cast<unsigned>(COLLECT_TABLES_AND_COMPANION), static_cast<unsigned>(COLLECT_VERSIONS),
                static_cast<unsigned>(COLLECT_CAPABILITY));
  return std::string(
             "usage: gfxinv COMMAND [OPTIONS]\n"
             "\n"
             "Commands:\n"
             "  collect                 collect the boards and print the tree\n"
             "  inventory               collect the boards and the whole system, print the tree\n"
             "  export --json [FILE]    collect everything, write the tree as JSON (UTF-8)\n"
             "  export --reg [FILE]     collect everything, write the tree as a REGEDIT4 file (ANSI)\n"
             "                          (no FILE: standard output; --existing: export the tree\n"
             "                          a previous collection left, without collecting)\n"
             "  read INSTANCE PATH      print the number of one value of the tree\n"
             "  describe INSTANCE PATH  print the description of one value\n"
             "  machine save FILE       write the simulated machine as a machine file\n"
             "  help                    this text\n"
             "\n"
             "PATH is a value path, a category and a value name: Memory\\MemorySize.\n"
             "INSTANCE is the board number for board values (0 is the first board), the adapter\n"
             "or chip number for DisplayAdapters and Companion values, otherwise 0:\n"
             "  gfxinv describe 1 Attachment\\BoardBusType --lang DEU\n"
             "\n"
             "Options:\n"
             "  --root PATH             the tree's root key below HKEY_LOCAL_MACHINE\n"
             "                          (default " DEFAULT_ROOT_KEY_PATH ")\n"
             "  --lang CODE             language of texts and descriptions; installed: ") +
         languages +
         "\n"
         "  --device sim|system     the simulated machine (default) or the board access driver\n"
         "  --machine FILE, --pci-dump FILE, --rom BUS:DEV.FN=FILE, --eeprom BUS:DEV.FN=FILE\n"
         "                          run on a simulated machine from files (see README)\n" +
         flags +
         "\n"
         "Exit codes: 0 done; 1 not found, not written or not described; 2 usage or machine\n"
         "file error; 3 the board access driver did not open; 4 the simulated machine was\n"
         "left changed; 255 (describe) the category does not know the value name.\n";
}
