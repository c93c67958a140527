/*
 * Compares two gfxinv JSON exports and reports the differences as text lines. LoadExport reads one
 * file, parses it and checks its format tag. DiffExports turns each document into an Inventory
 * through Read, which indexes every key of the tree, gathers each board's values by value path and
 * every other value by key path and name, and throws runtime_error for content it cannot use.
 * Boards are then paired across the two inventories, and CompareValues writes removed, changed and
 * added lines for each board, then for the rest of the tree.
 */
#include "diff.h"

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <tuple>
#include <set>
#include <vector>

#include "machine_file.h"

namespace {
using Json = nlohmann::ordered_json;

// An export is read whole; anything far larger than the biggest real tree is no export.
constexpr std::streamoff MAX_EXPORT_BYTES = 256ll * 1024 * 1024;

// A value as the comparison sees it: what is stored, and what it means.
struct Shown {
  // The text, else the number as JSON prints it, else hex: and the data, in that order of
  // preference.
  std::string stored;
  std::string description;
  // Only the stored form counts, so a value whose description alone differs is not reported as
  // changed.
  bool operator!=(const Shown& other) const { return stored != other.stored; }
};

// Trace: stored 5 (five) gives display 5, so a description of 5 or 5 (five) is dropped, while a
// different one shows as 5 (five) [other words]. An empty stored text prints (empty).
std::string Show(const Shown& value) {
  std::string out = value.stored.empty() ? "(empty)" : value.stored;
  // A description that repeats the stored text says nothing new.
  std::string display = value.stored.size() > 1 && value.stored.back() == ')' && value.stored.rfind(" (") != std::string::npos
                             ? value.stored.substr(0, value.stored.rfind(" ("))
                             : value.stored;
  if (!value.description.empty() && value.description != value.stored && value.description != display) {
    out += " [" + value.description + "]";
  }
  return out;
}

// A missing member and a member of another type both give an empty string, so the lenient walks
// never throw on a loose value.
std::string String(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A value with neither a string text nor a number becomes hex: followed by its data member, or
// just hex: when data is missing too.
Shown ValueOf(const Json& value) {
  Shown shown;
  if (value.contains("text") && value["text"].is_string()) {
    shown.stored = value["text"].get<std::string>();
  } else if (value.contains("number") && value["number"].is_number()) {
    shown.stored = value["number"].dump();
  } else {
    shown.stored = "hex:" + String(value, "data");
  }
  shown.description = String(value, "description");
  return shown;
}

// Unlike String and ListOf, this throws. The message leads with the JSON location, e.g. /boards/3:
// "number" is missing or of the wrong kind, and with an empty location the member name comes
// first.
const Json& Member(const Json& object, const char* name, Json::value_t type, const std::string& where) {
  auto it = object.find(name);
  if (it == object.end() || it->type() != type) {
    throw std::runtime_error(where + (where.empty() ? "" : ": ") + "\"" + name + "\" is missing or of the wrong kind");
  }
  return *it;
}

// A member that should be a list, or an empty list: the walk takes what is there.
const Json& ListOf(const Json& object, const char* name) {
  // A static empty array, so the reference returned stays valid after the call when the member is
  // missing.
  static const Json NONE = Json::array();
  auto it = object.find(name);
  return it != object.end() && it->is_array() ? *it : NONE;
}

struct Board {
  unsigned number = 0;
  std::string location, ids, description;
  std::map<std::string, Shown> values;  // by value path
  // Board 1 with ids 1234:abcd at 02:00.0 gives board 1 (1234:abcd at 02:00.0); without ids it is
  // just board 1.
  std::string Label() const {
    std::string label = "board " + std::to_string(number);
    if (!ids.empty()) label += " (" + ids + " at " + location + ")";
    return label;
  }
};

struct Inventory {
  std::vector<Board> boards;
  std::map<std::string, Shown> others;  // by key path below the root and value name
};

// The registry nests keys at most 512 deep; a deeper file is no export, and the walks
// below must not run out of stack on it.
constexpr size_t MAX_KEY_DEPTH = 512;

// Maps each key's path to a pointer into the document, so the index is only valid while the
// document lives, and a repeated path keeps the later key. Unlike the value walks, this one
// demands a keys array on every key and an object in every slot. Its depth limit therefore bounds
// the later walks too, since they follow the same arrays.
void IndexKeys(const Json& key, std::map<std::string, const Json*>& index, const std::string& where,
               size_t depth = 0) {
  if (depth > MAX_KEY_DEPTH) throw std::runtime_error(where + ": keys nested deeper than the registry allows");
  index[String(key, "path")] = &key;
  const Json& keys = Member(key, "keys", Json::value_t::array, where);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i].is_object()) throw std::runtime_error(where + "/keys/" + std::to_string(i) + ": not a key");
    IndexKeys(keys[i], index, where + "/keys/" + std::to_string(i), depth + 1);
  }
}

// From this key and everything below it, takes only the values whose instance is this board's
// number, keyed by valuePath. A value without a path is skipped, and a repeated path keeps the
// last one found.
void BoardValues(const Json& key, unsigned number, std::map<std::string, Shown>& values) {
  for (const Json& value : ListOf(key, "values")) {
    if (!value.is_object()) continue;
    auto instance = value.find("instance");
    if (instance == value.end() || !instance->is_number_unsigned() || instance->get<unsigned>() != number) continue;
    std::string path = String(value, "valuePath");
    if (!path.empty()) values[path] = ValueOf(value);
  }
  for (const Json& sub : ListOf(key, "keys")) {
    if (sub.is_object()) BoardValues(sub, number, values);
  }
}

// Returns at a board key, skipping its whole subtree. Names are made relative to the root: with
// root SOFTWARE\Tests, key SOFTWARE\Tests\System and value Size give System\Size, and the root's
// own values keep their bare names.
void OtherValues(const Json& key, const std::string& rootPath, const std::set<std::string>& boardKeys,
                 std::map<std::string, Shown>& values) {
  std::string path = String(key, "path");
  if (boardKeys.count(path)) return;
  std::string relative = path.size() > rootPath.size() ? path.substr(rootPath.size() + 1) : "";
  for (const Json& value : ListOf(key, "values")) {
    if (!value.is_object()) continue;
    std::string name = String(value, "name");
    values[relative.empty() ? name : relative + "\\" + name] = ValueOf(value);
  }
  for (const Json& sub : ListOf(key, "keys")) {
    if (sub.is_object()) OtherValues(sub, rootPath, boardKeys, values);
  }
}

// IndexKeys runs first, so its depth limit has been enforced before the value walks recurse. All
// board keys are collected before OtherValues runs, so it can skip them. A board key path missing
// from the index is passed over.
Inventory Read(const Json& document) {
  Inventory inventory;
  const Json& tree = Member(document, "tree", Json::value_t::object, "");
  std::map<std::string, const Json*> index;
  IndexKeys(tree, index, "/tree");
  Member(tree, "values", Json::value_t::array, "/tree");
  std::set<std::string> boardKeys;
  const Json& boards = Member(document, "boards", Json::value_t::array, "");
  for (size_t i = 0; i < boards.size(); ++i) {
    std::string where = "/boards/" + std::to_string(i);
    if (!boards[i].is_object()) throw std::runtime_error(where + ": not a board");
    const Json& entry = boards[i];
    Board board;
    const Json& number = Member(entry, "number", Json::value_t::number_unsigned, where);
    board.number = number.get<unsigned>();
    auto pci = entry.find("pci");
    if (pci != entry.end() && pci->is_object()) {
      board.location = String(*pci, "location");
      std::string vendor = String(*pci, "vendorIdHex"), device = String(*pci, "deviceIdHex");
      // Both ids drop their first two characters, so 0x1234 and 0xABCD give 1234:ABCD, lowered
      // below to 1234:abcd. If either is too short, ids stays empty and the board is paired by
      // number alone.
      if (vendor.size() > 2 && device.size() > 2) board.ids = vendor.substr(2) + ":" + device.substr(2);
      for (char& c : board.ids) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);  // as headings show ids
    }
    board.description = String(entry, "description");
    // A board must have a keys array, though entries that are not strings are ignored.
    for (const Json& key : Member(entry, "keys", Json::value_t::array, where)) {
      if (!key.is_string()) continue;
      auto found = index.find(key.get<std::string>());
      if (found == index.end()) continue;
      boardKeys.insert(found->first);
      BoardValues(*found->second, board.number, board.values);
    }
    inventory.boards.push_back(board);
  }
  OtherValues(tree, String(tree, "path"), boardKeys, inventory.others);
  return inventory;
}

void CompareValues(const std::string& prefix, const std::map<std::string, Shown>& older,
                   const std::map<std::string, Shown>& newer, std::string& lines) {
  for (const auto& [path, value] : older) {
    auto other = newer.find(path);
    if (other == newer.end()) {
      lines += "removed " + prefix + path + ": " + Show(value) + "\n";
    } else if (value != other->second) {
      lines += "changed " + prefix + path + ": " + Show(value) + " -> " + Show(other->second) + "\n";
    }
  }
  for (const auto& [path, value] : newer) {
    if (!older.count(path)) lines += "added " + prefix + path + ": " + Show(value) + "\n";
  }
}

std::string Heading(const Board& board) {
  return board.Label() + (board.description.empty() ? "" : ", " + board.description);
}
}  // namespace

// The size is checked before the whole file is read into memory, so a file above the limit is
// refused without loading it.
bool LoadExport(const std::string& path, Json& document, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot be read; check the name";
    return false;
  }
  file.seekg(0, std::ios::end);
  // tellg gives -1 when the size cannot be found, and that is refused along with anything above
  // 256 MiB.
  std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size < 0 || size > MAX_EXPORT_BYTES) {
    error = path + ": too large for a gfxinv export";
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // Keeps only the text after the library message's last colon and space. The file's line and
    // column, from LineAndColumn on the zero-based byte offset, go in front instead.
    std::string message = e.what();
    size_t colon = message.rfind(": ");
    if (colon != std::string::npos) message = message.substr(colon + 2);
    error = path + ":" + LineAndColumn(text, e.byte ? e.byte - 1 : 0) + ": invalid JSON: " + message;
    return false;
  }
  // JSON that is not an object, or that lacks this exact format member, is refused at 1:1, since
  // the whole file is the wrong kind.
  if (!document.is_object() || String(document, "format") != "gfxinv-inventory") {
    error = path + ":1:1: not a gfxinv JSON export (\"format\" is not \"gfxinv-inventory\"); make one with "
                   "'gfxinv export --json FILE'";
    return false;
  }
  return true;
}

bool DiffExports(const Json& older, const Json& newer, const std::string& olderName, const std::string& newerName,
                 std::string& lines, std::string& error) {
  Inventory before, after;
  // Both documents are read before any line is written. Any exception from Read becomes one error
  // naming the file, and lines is left as it was.
  for (auto [document, name, inventory] : {std::make_tuple(&older, &olderName, &before),
                                           std::make_tuple(&newer, &newerName, &after)}) {
    try {
      *inventory = Read(*document);
    } catch (const std::exception& e) {
      error = *name + ": " + e.what();
      return false;
    }
  }
  lines.clear();
  // Boards pair up where they sit with the same ids; then by ids alone (moved); the rest
  // were taken out or put in.
  std::vector<int> partner(before.boards.size(), -1);
  std::vector<bool> taken(after.boards.size(), false);
  // Pass 0 pairs a board with a new one of the same ids at the same location, and pass 1 with the
  // same ids anywhere. Each new board is used at most once, and the first free match in order
  // wins. Boards without ids pair only with boards without ids that have the same number. Example:
  // old board 0 at 01:00.0 and new board 1 at 02:00.0, both 1234:abcd, pair in pass 1 and are
  // reported as moved.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < before.boards.size(); ++i) {
      if (partner[i] >= 0) continue;
      const Board& old = before.boards[i];
      for (size_t j = 0; j < after.boards.size(); ++j) {
        const Board& now = after.boards[j];
        bool same = old.ids.empty() ? now.ids.empty() && old.number == now.number
                                    : old.ids == now.ids && (pass == 1 || old.location == now.location);
        if (taken[j] || !same) continue;
        partner[i] = static_cast<int>(j);
        taken[j] = true;
        break;
      }
    }
  }
  for (size_t i = 0; i < before.boards.size(); ++i) {
    const Board& old = before.boards[i];
    if (partner[i] < 0) {
      lines += "removed " + Heading(old) + "\n";
      continue;
    }
    const Board& now = after.boards[static_cast<size_t>(partner[i])];
    // A move is reported instead of a renumbering when both happened. Values are then compared
    // under the new board's label.
    if (old.location != now.location) {
      lines += "moved " + old.Label() + " to " + now.location + " (now board " + std::to_string(now.number) + ")\n";
    } else if (old.number != now.number) {
      lines += "renumbered " + old.Label() + " as board " + std::to_string(now.number) + "\n";
    }
    CompareValues(now.Label() + " ", old.values, now.values, lines);
  }
  for (size_t j = 0; j < after.boards.size(); ++j) {
    if (!taken[j]) lines += "added " + Heading(after.boards[j]) + "\n";
  }
  // Values outside boards compare last, each keyed relative to its own document's root.
  CompareValues("", before.others, after.others, lines);
  // True whether or not anything differed; only whether lines is empty tells the two apart.
  return true;
}
