/*
 * Turns gfxinv's command line into an Options record and builds the help text. ParseOptions checks
 * the command word first. It then walks the remaining arguments once, taking each recognised
 * option with its value and keeping everything else, in order, as the command's positional
 * arguments. Last, it checks those arguments against what the command needs. Root paths, value
 * paths and numbers go through NormalizeRootPath, NormalizeValuePath and ParseUnsigned32, and
 * machine-file options go to TakeMachineOption. Every refusal leaves a one-line reason in error,
 * most ending with the pointer to help, and HelpText lists the language modules found in the
 * program's own folder.
 */
#include "cli_options.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "frame/frame.h"
#include "machine_options.h"
#include "text/language_module.h"

namespace {
// Appended to most refusals, so each one-line reason ends by pointing at the usage.
const char SEE_HELP[] = "run 'gfxinv help' for the commands and options";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Commands that take no positional argument. With read, describe, diff and machine, these are
// every command word ParseOptions accepts besides the help and version spellings.
bool IsCollecting(const std::string& command) {
  return command == "collect" || command == "inventory" || command == "export" || command == "summary";
}

// The language codes of the modules beside the program (the pseudo-localised table is
// for testers and answers no code by name).
std::set<std::string> InstalledLanguages() {
  std::set<std::string> codes;
  char module[MAX_PATH];
  // GetModuleFileNameA returns the copied length, and a result equal to the buffer size means the
  // path was cut short. Both failures give an empty set, so the help then says none were found.
  DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  if (length == 0 || length >= sizeof module) return codes;
  std::string directory(module, length);
  // The folder keeps its trailing backslash, so the search pattern can be appended to it directly.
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
      // For gfxtxdeu.dll this takes the three characters after the fixed five, deu, which the next
      // line turns into DEU. The set keeps the codes sorted and drops repeats.
      std::string code = name.substr(5, 3);
      for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      codes.insert(code);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return codes;
}
}  // namespace

// Only text that begins with a digit gets as far as strtoull, so the sign and blank cases are
// refused before the conversion runs.
bool ParseUnsigned32(const char* text, uint32_t& value) {
  // strtoull alone would take a sign, leading blanks, and wrap a negative number round.
  if (!text || !IsDigit(text[0])) return false;
  // strtoull sets errno on overflow but never clears it, so a value left from an earlier call
  // would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  // Decimal or 0x hexadecimal: base 0 would also read a leading 0 as octal (010 as 8).
  bool hexadecimal = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // Base 16 also accepts the 0x prefix itself. Traces: 0x1F gives 31 and 010 gives 10. 4294967296
  // converts but is above 0xFFFFFFFF and is refused. 12ab stops at a, so end is not at the
  // terminator and it is refused.
  unsigned long long parsed = std::strtoull(text, &end, hexadecimal ? 16 : 10);
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

namespace {
// True for an empty string too, since find_first_not_of finds nothing there; only spaces and tabs
// count as blank.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// Letter case ignored, as the registry ignores it.
bool StartsWithKey(const std::string& path, const char* key) {
  size_t length = std::strlen(key);
  return path.size() > length && path[length] == '\\' && _strnicmp(path.c_str(), key, length) == 0;
}

// Options that take a value, and those that stand alone (export's).
const char* const VALUE_OPTIONS[] = {"--root", "--lang", "--flags", "--device", "--machine", "--pci-dump", "--rom",
                                     "--eeprom"};
const char* const EXPORT_OPTIONS[] = {"--json", "--reg", "--html", "--existing"};

// Plain linear comparison; callers pass the element count, worked out with sizeof from the arrays
// above.
bool IsOneOf(const std::string& option, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (option == names[i]) return true;
  }
  return false;
}

// An argument that is an option rather than a value: "-" alone is standard output, and a
// dash before a digit is a (negative) number, refused as such where a number is due.
bool LooksLikeOption(const char* argument) {
  // Examples: --root is an option, while - and -5 are not, so they land among the arguments or
  // serve as a value. argument[1] is only read once argument[0] is a dash, so it is still inside
  // the string.
  return argument[0] == '-' && argument[1] != '\0' && !IsDigit(argument[1]);
}
}  // namespace

bool NormalizeRootPath(const std::string& typed, std::string& path, std::string& error) {
  path = typed;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  // Each spelling must be followed by a backslash, so at most one can match and the erase also
  // removes that separator.
  for (const char* hive : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
    if (StartsWithKey(path, hive)) {
      path.erase(0, std::strlen(hive) + 1);
      break;
    }
  }
  // Noted before trimming, and the blank check runs first. A path of only separators is therefore
  // reported as naming no key, while HKLM\\SOFTWARE keeps a leading separator once the prefix goes
  // and is refused for it.
  bool leadingSeparator = !path.empty() && path[0] == '\\';
  while (!path.empty() && path.back() == '\\') path.pop_back();  // SOFTWARE\Tests\ is SOFTWARE\Tests
  if (IsBlank(path)) {
    error = "--root '" + typed + "' names no key: give a key path below HKEY_LOCAL_MACHINE, e.g. --root 'SOFTWARE\\Tests'";
    return false;
  }
  if (leadingSeparator) {
    error = "--root '" + typed +
            "' starts with a separator: give the key path below HKEY_LOCAL_MACHINE without one, e.g. "
            "--root 'SOFTWARE\\Tests'";
    return false;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (IsBlank(path.substr(start, end - start))) {
      error = "--root '" + typed + "' has an empty or blank key name in it: every part between separators names a key";
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string NormalizeValuePath(const std::string& typed) {
  // Only the separators change; nothing is trimmed or checked, and an empty text stays empty.
  std::string path = typed;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  if (argc < 2) {
    error = std::string("no command given; ") + SEE_HELP;
    return false;
  }
  // argv[1] is always the command word. An option given first is refused as an unknown command
  // unless it is one of the help or version spellings.
  options.command = argv[1];
  if (options.command == "help" || options.command == "--help" || options.command == "-h" ||
      options.command == "/?") {
    options.command = "help";
    return true;
  }
  if (options.command == "--version" || options.command == "version") {
    options.command = "version";
    // The assignment inside the expression stores the reason, and its empty() is false. Extra
    // arguments therefore return false with error set, and none return true.
    return argc == 2 || (error = "--version takes no arguments; " + std::string(SEE_HELP)).empty();
  }
  bool querying = options.command == "read" || options.command == "describe";
  bool diff = options.command == "diff";
  if (!querying && !diff && options.command != "machine" && !IsCollecting(options.command)) {
    error = "unknown command '" + options.command + "'; " + SEE_HELP;
    return false;
  }
  // Options may stand anywhere after the command; what is left are the command's own
  // arguments, in order.
  std::vector<std::string> arguments;
  // A value taken by its option moves i past it, so a value is never counted as a positional
  // argument.
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (!LooksLikeOption(argv[i])) {
      arguments.push_back(option);
      continue;
    }
    // Any other dashed argument is refused here rather than kept. Only a lone dash or dash-digit
    // text can reach the arguments.
    bool forExport = IsOneOf(option, EXPORT_OPTIONS, sizeof EXPORT_OPTIONS / sizeof *EXPORT_OPTIONS);
    if (!forExport && !IsOneOf(option, VALUE_OPTIONS, sizeof VALUE_OPTIONS / sizeof *VALUE_OPTIONS)) {
      error = "unknown option '" + option + "'; " + SEE_HELP;
      return false;
    }
    // --existing also serves the summary and the comparison; the formats are export's.
    bool existingElsewhere = option == "--existing" && (options.command == "summary" || diff);
    // So --json on collect is refused, while --existing passes for export, summary and diff.
    if (forExport && options.command != "export" && !existingElsewhere) {
      error = option + " belongs to the export command ('gfxinv export --json [FILE]'); " + SEE_HELP;
      return false;
    }
    if (option == "--json" || option == "--reg" || option == "--html") {
      // A second format option is refused, even the same one given twice.
      if (options.format != ExportFormat::None) {
        error = "export writes one format at a time: --json, --reg or --html";
        return false;
      }
      options.format = option == "--json" ? ExportFormat::Json : option == "--reg" ? ExportFormat::Reg : ExportFormat::Html;
      // The file is optional: without one the export goes to standard output.
      if (i + 1 < argc && !LooksLikeOption(argv[i + 1])) options.exportTo = argv[++i];
      continue;
    }
    if (option == "--existing") {
      options.existing = true;
      continue;
    }
    // Reached only by value options, since the export options have continued above.
    if (i + 1 >= argc) {
      error = option + " needs a value; " + SEE_HELP;
      return false;
    }
    // The value is taken as it stands, even when it starts with a dash, so --lang -x sets lang to
    // -x.
    const char* value = argv[++i];
    bool bad = false;
    // TakeMachineOption answers whether the option was one of its own and sets bad when the value
    // was refused. The reason is then written here, in the shape the option expects.
    if (TakeMachineOption(option, value, options.machine, bad)) {
      if (bad) {
        error = option + (option == "--rom" || option == "--eeprom" ? " takes BUS:DEV.FN=FILE, not '"
                                                                    : " takes one FILE, given once, not '") +
                value + "'";
        return false;
      }
    } else if (option == "--root") {
      // A failed normalisation has already put its own reason in error. root points into rootText,
      // which is why Options cannot be copied; a repeated --root replaces both.
      if (!NormalizeRootPath(value, options.rootText, error)) return false;
      options.root = options.rootText.c_str();
    } else if (option == "--lang") {
      options.lang = value;
    } else if (option == "--flags") {
      // Any value ParseUnsigned32 refuses, such as -1, 1.5 or 0x100000000, ends the parse with
      // this message.
      if (!ParseUnsigned32(value, options.flags)) {
        error = std::string("--flags takes a number from 0 to 4294967295 (decimal or 0x hexadecimal), not '") + value +
                "'";
        return false;
      }
    } else if (std::strcmp(value, "sim") == 0) {  // --device
      options.simulated = true;
    } else if (std::strcmp(value, "system") == 0) {
      options.simulated = false;
    } else {
      error = std::string("--device takes sim or system, not '") + value + "'";
      return false;
    }
  }
  // Positional arguments allowed: two for read, describe, diff and machine, and none for the
  // collecting commands. Diff's own count, one or two, is checked just below, before this limit
  // applies.
  size_t expected = querying || diff ? 2 : options.command == "machine" ? 2 : 0;
  if (diff) {
    // With --existing the new side is the tree left in the registry, so only OLD.json is given and
    // diffNew stays empty.
    if (arguments.size() != (options.existing ? 1u : 2u)) {
      error = "diff compares two JSON exports: 'gfxinv diff OLD.json NEW.json', or one with the tree a collection "
              "left: 'gfxinv diff OLD.json --existing'; " + std::string(SEE_HELP);
      return false;
    }
    options.diffOld = arguments[0];
    if (!options.existing) options.diffNew = arguments[1];
  }
  // Too few arguments are refused here with the command's usage; too many fall to the general
  // check below.
  if (querying && arguments.size() < 2) {
    error = options.command + " needs INSTANCE and PATH, e.g. 'gfxinv " + options.command +
            " 0 Memory\\MemorySize'; " + SEE_HELP;
    return false;
  }
  // Runs before the surplus check, so gfxinv machine load f gets the machine usage rather than an
  // unexpected-argument message.
  if (options.command == "machine" && (arguments.size() < 2 || arguments[0] != "save")) {
    error = std::string("the machine command is 'gfxinv machine save FILE'; ") + SEE_HELP;
    return false;
  }
  // arguments[expected] is the first surplus argument: gfxinv collect foo reports foo.
  if (arguments.size() > expected) {
    error = "unexpected argument '" + arguments[expected] + "'; " + SEE_HELP;
    return false;
  }
  if (querying) {
    // -1 is kept as an argument, since a dash before a digit is no option, and is refused here as
    // not a number.
    if (!ParseUnsigned32(arguments[0].c_str(), options.instance)) {
      error = "INSTANCE is a number from 0 to 4294967295, not '" + arguments[0] + "'";
      return false;
    }
    options.pathText = NormalizeValuePath(arguments[1]);
    options.path = options.pathText.c_str();
  }
  if (options.command == "machine") {
    // machine shares pathText with read and describe, which never run in the same call; saveTo
    // points into it.
    options.pathText = arguments[1];
    options.saveTo = options.pathText.c_str();
  }
  // Only export needs a format. The format options themselves were already refused on other
  // commands above.
  if (options.command == "export" && options.format == ExportFormat::None) {
    error = "export needs --json [FILE], --reg [FILE] or --html FILE; " + std::string(SEE_HELP);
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
  // Rebuilt on each call from InstalledLanguages, already sorted, and joined with commas, with a
  // fallback phrase when the folder holds none.
  for (const std::string& code : InstalledLanguages()) languages += (languages.empty() ? "" : ", ") + code;
  if (languages.empty()) languages = "none found beside gfxinv.exe";
  // The flag lines are formatted apart because they print collection constants in hexadecimal,
  // which the literal text below cannot do.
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
  // DEFAULT_ROOT_KEY_PATH is joined to its neighbouring literals at compile time, so it must
  // expand to a string literal. The language list and the flag text are added at run time.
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
             "  export --html FILE      collect everything, write a report to read in a browser\n"
             "  summary                 one line per board, a few for the system (--existing:\n"
             "                          of the tree a previous collection left)\n"
             "  diff OLD.json NEW.json  what was added, removed or changed between two JSON\n"
             "                          exports (NEW.json or --existing: the tree in the registry);\n"
             "                          exit 0 equal, 1 different, 2 a file that cannot be read\n"
             "  read INSTANCE PATH      print the number of one value of the tree\n"
             "  describe INSTANCE PATH  print the description of one value\n"
             "  machine save FILE       write the simulated machine as a machine file\n"
             "  help                    this text\n"
             "  --version               the versions of gfxinv and its library\n"
             "\n"
             "PATH is a value path, a category and a value name: Memory\\MemorySize, or\n"
             "Memory/MemorySize (in bash, quote a path with backslashes: 'Memory\\MemorySize').\n"
             "INSTANCE is the board number for board values (0 is the first board), the adapter\n"
             "or chip number for DisplayAdapters and Companion values, otherwise 0:\n"
             "  gfxinv describe 1 Attachment\\BoardBusType --lang DEU\n"
             "\n"
             "Options (anywhere after the command):\n"
             "  --root PATH             the tree's root key below HKEY_LOCAL_MACHINE, \\ or /\n"
             "                          (HKLM\\ or HKEY_LOCAL_MACHINE\\ in front is taken off)\n"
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
         "file error; 3 the board access driver did not open (inventory and export still\n"
         "show the system side); 4 the simulated machine was left changed; 255 (describe)\n"
         "the category does not know the value name.\n";
}
