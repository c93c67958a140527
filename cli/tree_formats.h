// The forms a collected tree goes out in: the printed tree for people, JSON and a
// REGEDIT4 file for programs.
#pragma once
#include <string>

#include "registry_tree.h"

// Every key and value, board by board under a heading, each value's description in
// `lang` where it says more than the stored text. ANSI text.
std::string FormatTreeText(const TreeKey& root, const char* lang);

// The whole tree as JSON (UTF-8), in the form cli/inventory.schema.json documents.
// `collected`: the command collected the tree (false: it exported what it found).
std::string FormatTreeJson(const TreeKey& root, const char* lang, bool collected);

// A REGEDIT4 file of the tree, in the ANSI code page, CRLF line ends.
std::string FormatTreeReg(const TreeKey& root);
