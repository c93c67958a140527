// The forms a collected tree goes out in: the printed tree for people, JSON and a
// REGEDIT4 file for programs.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "registry_tree.h"
#include "report_identity.h"

// Where the parts of a tree came from, as people read it: "the built-in simulated
// machine", "machine file FILE", "PCI dump FILE", "the board access driver" for the boards
// and companion chips, "this Windows system" for the system categories.
struct TreeSources {
  std::string boards;
  std::string system;
  std::string settings;     // the settings file the root's values came from
  bool boardsMissing = false;  // the board source did not open: the tree holds no boards
  ReportIdentity identity;     // what the report is, printed first
};

// Every key and value: the settings, the boards each under a heading, then the companion
// chips and the system categories each under a heading naming its source; each value's
// description in `lang` where it says more than the stored text. ANSI text.
std::string FormatTreeText(const TreeKey& root, const char* lang, const TreeSources& sources);

// The whole tree as JSON (UTF-8), in the form cli/inventory.schema.json documents.
// `collected`: the command collected the tree (false: it exported what it found).
std::string FormatTreeJson(const TreeKey& root, const char* lang, bool collected, const TreeSources& sources);
// The same document, for the reports made from it (summary, HTML).
nlohmann::ordered_json TreeDocument(const TreeKey& root, const char* lang, bool collected, const TreeSources& sources);

// A REGEDIT4 file of the tree, in the ANSI code page, CRLF line ends; the identity in
// comment lines after the header.
std::string FormatTreeReg(const TreeKey& root, const ReportIdentity& identity);
