// The command line of gfxinv.exe: commands, options, and the one-line reason a command
// line is refused.
#pragma once
#include <cstdint>
#include <string>

#include "machine_file.h"

enum class ExportFormat { None, Json, Reg, Html };

struct Options {
  Options() = default;
  Options(const Options&) = delete;  // root and path point into the object itself
  Options& operator=(const Options&) = delete;
  std::string command;   // collect, inventory, summary, read, describe, export, diff, machine, help, version
  const char* root = nullptr;  // null, or rootText as --root gave it, in the registry's form
  const char* lang = nullptr;
  uint32_t flags = 0xFFFF;  // every collection flag
  bool simulated = true;
  uint32_t instance = 0;
  const char* path = nullptr;
  MachineSources machine;        // none: the built-in machine
  const char* saveTo = nullptr;  // machine save
  ExportFormat format = ExportFormat::None;
  const char* exportTo = nullptr;  // null or "-": standard output
  bool existing = false;           // export the tree a previous collection left
  std::string diffOld, diffNew;    // diff: the two exports ("" for --existing's tree)
  std::string rootText, pathText;  // what root and path point at
};

// Parses the command line. On a refusal answers false with the reason in `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// A key path typed any usual way (backslashes or slashes, pasted from the registry editor
// with HKLM\ or HKEY_LOCAL_MACHINE\ in front) in the registry's own form below
// HKEY_LOCAL_MACHINE. False, with the reason in `error`, for a path that names no key
// there: empty or blank, starting with a separator, or with an empty or blank part.
bool NormalizeRootPath(const std::string& typed, std::string& path, std::string& error);

// A value path with slashes taken as backslashes: Memory/MemorySize is Memory\MemorySize.
std::string NormalizeValuePath(const std::string& typed);

// A number from 0 to 4294967295, decimal or 0x hexadecimal, nothing else around it.
bool ParseUnsigned32(const char* text, uint32_t& value);

// The short usage for `gfxinv help`, with the language codes found beside the program.
std::string HelpText();
