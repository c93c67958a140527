// A tree the library wrote, read whole from the registry once, for the printer and the
// exports: every key and value, each level sorted by name so that output is stable.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct TreeValue {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;  // the bytes as stored

  bool IsText() const { return type == REG_SZ || type == REG_EXPAND_SZ; }
  // The text of a text value, up to its first terminator (stored data need not carry one).
  std::string Text() const;
};

struct TreeKey {
  std::string path;      // below HKEY_LOCAL_MACHINE
  std::string relative;  // below the tree root ("" for the root itself)
  std::vector<TreeValue> values;
  std::vector<TreeKey> subkeys;

  const TreeKey* Subkey(const std::string& name) const;  // a direct subkey, by name
  const TreeValue* Value(const std::string& name) const;
  std::string Name() const;  // the last part of the path
};

// Reads the tree at `path` below HKEY_LOCAL_MACHINE; false when its root does not open.
bool ReadTree(const std::string& path, TreeKey& root);

// A stored value's parts: the display text before the number and the number text
// between the last opening parenthesis and the next closing one (empty without one).
std::string StoredDisplayText(const std::string& stored);
std::string StoredNumberText(const std::string& stored);

// The description of a value (in `lang`), or "" when its category has none for it.
std::string DescribeTreeValue(const TreeKey& key, const TreeValue& value, const char* lang);

// A text value as people read it: its stored parts, its description, and the forms its
// number reads best in.
struct ValueView {
  std::string stored;       // the whole stored text
  std::string display;      // the text before the number
  std::string numberText;   // the text in the last parentheses ("" without them)
  std::string description;  // in the chosen language, "" when the category has none
  // The number is the text itself, or a 0 that the value's describer does not look at
  // (a name, a version, a path): shown once, or not at all.
  bool numberIsText = false;
  bool numberMeansNothing = false;
  std::string hex;       // ids, subsystem ids, addresses and register bases: "0x1E3C"
  std::string location;  // a PCI location code as bus:dev.fn: "02:06.0"
};
ValueView ViewTreeValue(const TreeKey& key, const TreeValue& value, const char* lang);
// "Flag2" before "Flag10": runs of digits compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

// Where ReadInfoValue finds a value: its instance and value path. False when the key
// has no such address.
bool ValueAddress(const TreeKey& key, const TreeValue& value, unsigned& instance, std::string& valuePath);

// The parts of the tree root that belong to boards: board 0's categories lie in the root
// itself, board n's below the subkey "n".
struct BoardPart {
  unsigned number = 0;
  std::vector<const TreeKey*> keys;  // board n: its one key; board 0: its category keys
};
// The boards in number order, and the root's other subkeys (system categories,
// settings keys, display adapters, companion chips) in name order.
void SplitBoards(const TreeKey& root, std::vector<BoardPart>& boards, std::vector<const TreeKey*>& others);

// What identifies a board: its number, PCI location and ids, product description.
struct BoardIdentity {
  unsigned number = 0;
  bool located = false;  // the PCI values were collected
  uint32_t bus = 0, device = 0, function = 0, vendorId = 0, deviceId = 0;
  std::string description;  // the product description's text ("" when unknown)
};
BoardIdentity IdentifyBoard(const BoardPart& board);
// "Board 1: 1e3c:5a0a at PCI 00:0c.0, Series B2 graphics controller"
std::string BoardHeading(const BoardIdentity& identity);
