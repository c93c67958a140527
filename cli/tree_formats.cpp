/*
 * Turns a collected registry tree into three outputs: an ANSI listing for people, a JSON document
 * and a REGEDIT4 file. The listing and the JSON both call SplitBoards to separate each board's
 * keys from the rest, then match the rest against the CATEGORIES table. In the listing, keys
 * absent from the table are settings and come first; each category gets a heading naming the
 * source it came from. Each text value goes through ViewTreeValue once, and ShownValue or
 * ValueJson decides how its stored text, number, hex and PCI location appear. The JSON converts
 * every ANSI text to UTF-8 as it is built.
 */
#include "tree_formats.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "frame/value_query.h"
#include "text_output.h"

namespace {
using Json = nlohmann::ordered_json;

// A text value as people read it: a number that is the text itself once, a number that
// means nothing not at all, hexadecimal beside ids and addresses, a location as
// bus:dev.fn. The stored text itself is what the JSON and the registry carry.
std::string ShownValue(const ValueView& view) {
  // The cases are tried in order: a PCI location wins, a value without a number shows its stored
  // text, and a number that is the text or means nothing is dropped. Otherwise the number follows
  // in parentheses, so display "16 MB" with number "16" gives "16 MB (16)". Hex is added in
  // brackets in every case.
  std::string shown;
  if (!view.location.empty()) {
    shown = view.location + " (" + view.numberText + ")";
  } else if (view.numberText.empty()) {
    shown = view.stored;
  } else if (view.numberIsText || view.numberMeansNothing) {
    shown = view.display;
  } else {
    shown = view.display + " (" + view.numberText + ")";
  }
  if (!view.hex.empty()) shown += " [" + view.hex + "]";
  return shown;
}

void AppendValuesText(const TreeKey& key, const char* lang, std::string& out) {
  for (const TreeValue& value : key.values) {
    out += "  " + value.name + " = ";
    // Values that are not text are listed by name only; their data appears only in the JSON and
    // .reg forms.
    if (!value.IsText()) {
      out += "(not a text)\n";
      continue;
    }
    ValueView view = ViewTreeValue(key, value, lang);
    out += ShownValue(view);
    // A description that only repeats the stored text says nothing new.
    if (!view.description.empty() && view.description != view.stored) out += "    => " + view.description;
    out += "\n";
  }
}

// The display adapter enumeration names the primary display twice: as the primary
// display driver and as its device. A record that differs from the first only in its
// driver name is that same adapter.
const char ADAPTER_NAME_VALUE[] = "DriverName";

bool IsSameAdapter(const TreeKey& first, const TreeKey& other) {
  auto different = [](const TreeValue& a, const TreeValue& b) {
    // Two values differ when their names differ, or when the value is not DriverName and its type
    // or data differ. So two records equal in everything but their DriverName data count as one
    // adapter.
    return a.name != b.name || (a.name != ADAPTER_NAME_VALUE && (a.type != b.type || a.data != b.data));
  };
  // A key with no values never matches, and neither does a subkey with its own subkeys or a
  // different count of values. Values are compared position by position, so the same values in
  // another order do not match.
  if (first.values.empty() || first.values.size() != other.values.size() || !other.subkeys.empty()) return false;
  for (size_t i = 0; i < first.values.size(); ++i) {
    if (different(first.values[i], other.values[i])) return false;
  }
  return true;
}

void AppendKeyText(const TreeKey& key, const char* lang, std::string& out) {
  out += "[" + key.path + "]\n";
  AppendValuesText(key, lang, out);
  // Only subkeys of the display adapters key are checked against their parent. A repeat prints its
  // path and driver name in place of its values.
  bool adapters = key.relative == DISPLAY_ADAPTERS_KEY_NAME;
  for (const TreeKey& subkey : key.subkeys) {
    if (adapters && IsSameAdapter(key, subkey)) {
      const TreeValue* name = subkey.Value(ADAPTER_NAME_VALUE);
      out += "[" + subkey.path + "]\n  (the adapter above once more, as " +
             (name && name->IsText() ? StoredDisplayText(name->Text()) : std::string("another name")) +
             ": its values are those above)\n";
      continue;
    }
    AppendKeyText(subkey, lang, out);
  }
}

// The keys of the tree root beside the boards: what each holds and whose it is.
struct Category {
  const char* name;
  const char* what;
  bool fromBoards;  // the board source's (the rest: this system's)
};
const Category CATEGORIES[] = {
    {"Companion", "companion multimedia chips beside the boards", true},
    {"Devices", "every device the setup service lists", false},
    {"DisplayAdapters", "display adapters with their DirectDraw and Direct3D capabilities", false},
    {"EnumeratedDevices", "the PCI devices the setup service lists", false},
    {"SoftwareKeys", "installed programs", false},
    {"System", "operating system, DirectX, processor, memory, host and PCI bridges, chipset functions", false},
};
// System values read from the board source (the bridges' and chipset functions'
// configuration space), beside the operating system's own.
const char* const BOARD_SOURCE_SYSTEM_VALUES[] = {"HostBridge", "PciBridge", "Companion", "ChipsetFunction",
                                                   "Storage"};

const Category* FindCategory(const TreeKey& key) {
  for (const Category& category : CATEGORIES) {
    // Matches the key's own name exactly. A key not in the table returns null: FormatTreeText
    // treats it as a setting, and TreeDocument leaves it out of the categories list.
    if (key.Name() == category.name) return &category;
  }
  return nullptr;
}

// An empty source name reads as "an earlier collection" in the text headings and in the JSON
// source fields alike.
std::string Known(const std::string& source) { return source.empty() ? "an earlier collection" : source; }

std::vector<std::string> BoardSourceValues(const TreeKey& key) {
  std::vector<std::string> names;
  if (key.Name() != "System") return names;
  for (const TreeValue& value : key.values) {
    for (const char* prefix : BOARD_SOURCE_SYSTEM_VALUES) {
      // rfind from position 0 tests for a prefix, so a value named "HostBridge0" matches
      // "HostBridge". The break keeps each value from being listed twice.
      if (value.name.rfind(prefix, 0) == 0) {
        names.push_back(value.name);
        break;
      }
    }
  }
  return names;
}


// A type outside this list shows as "other" in the JSON; the .reg form writes the type's number
// instead.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_QWORD: return "REG_QWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_NONE: return "REG_NONE";
    default: return "other";
  }
}

// Writes two lowercase digits per byte, with the separator only between bytes: bytes 1e and 3c
// with "," give "1e,3c".
std::string Hex(const std::string& bytes, const char* separator) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += separator;
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 15];
  }
  return out;
}

// The number a stored value carries: a whole decimal number, else null (no parentheses,
// or something else inside them).
Json StoredNumber(const std::string& numberText) {
  // An optional minus must be followed by a digit, and the whole text must parse. So "16" gives 16
  // and "-3" gives -3, while "+5", "16 MB" and a number beyond the range of long long (errno set)
  // give null.
  if (numberText.empty()) return nullptr;
  const char* digits = numberText.c_str() + (numberText[0] == '-' ? 1 : 0);
  if (*digits < '0' || *digits > '9') return nullptr;
  errno = 0;
  char* end = nullptr;
  long long number = std::strtoll(numberText.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return nullptr;
  return number;
}

Json ValueJson(const TreeKey& key, const TreeValue& value, const char* lang) {
  Json json;
  json["name"] = AnsiToUtf8(value.name);
  json["type"] = TypeName(value.type);
  if (value.IsText()) {
    ValueView view = ViewTreeValue(key, value, lang);
    json["text"] = AnsiToUtf8(view.stored);
    json["number"] = StoredNumber(view.numberText);
    json["description"] = view.description.empty() ? Json(nullptr) : Json(AnsiToUtf8(view.description));
    if (!view.hex.empty()) json["hex"] = view.hex;
    if (!view.location.empty()) json["pciLocation"] = view.location;
    unsigned instance = 0;
    std::string path;
    // Instance and valuePath are present only when ValueAddress finds an address for this value.
    if (ValueAddress(key, value, instance, path)) {
      json["instance"] = instance;
      json["valuePath"] = AnsiToUtf8(path);
    }
  } else {
    // A REG_DWORD of exactly four bytes is read little-endian: bytes 0a 00 00 00 give 10. Every
    // other value that is not text carries only its hex data.
    if (value.type == REG_DWORD && value.data.size() == 4) {
      uint32_t number = 0;
      for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
      json["number"] = number;
    }
    json["data"] = Hex(value.data, "");
  }
  return json;
}

// A board's values keyed by value path, each as the tree carries it without its name and
// address: .boards[n].values["Memory\\MemorySize"].number is the whole query.
void AddBoardValues(const TreeKey& key, const char* lang, unsigned board, Json& values) {
  for (const TreeValue& value : key.values) {
    unsigned instance = 0;
    std::string path;
    // Only text values whose address names this board enter the map, keyed by value path. A later
    // value with the same path replaces the earlier one.
    if (!value.IsText() || !ValueAddress(key, value, instance, path) || instance != board) continue;
    Json entry = ValueJson(key, value, lang);
    // Leaves text, number, description, hex and pciLocation, since the map key already names the
    // value.
    for (const char* field : {"name", "type", "instance", "valuePath"}) entry.erase(field);
    values[AnsiToUtf8(path)] = entry;
  }
  for (const TreeKey& subkey : key.subkeys) AddBoardValues(subkey, lang, board, values);
}

Json KeyJson(const TreeKey& key, const char* lang) {
  Json json;
  json["name"] = AnsiToUtf8(key.Name());
  json["path"] = AnsiToUtf8(key.path);
  Json values = Json::array();
  for (const TreeValue& value : key.values) values.push_back(ValueJson(key, value, lang));
  json["values"] = values;
  Json keys = Json::array();
  for (const TreeKey& subkey : key.subkeys) keys.push_back(KeyJson(subkey, lang));
  json["keys"] = keys;
  return json;
}

// A REGEDIT4 text value: backslashes and quotes escaped. A text with a line break or a
// terminator inside cannot stand on one line and goes out as hex(1) bytes instead.
bool FitsQuoted(const std::string& data) {
  // A text fits on one quoted line when its only NUL is its last byte (or it has none) and it
  // holds no CR or LF. So "abc\0" fits but "a\0b\0" does not.
  size_t end = data.find('\0');
  if (end != std::string::npos && end + 1 != data.size()) return false;
  return data.find_first_of("\r\n") == std::string::npos;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// hex(N):... broken into lines of about 80 characters as the registry editor writes them.
std::string HexLines(const std::string& prefix, const std::string& bytes) {
  std::string out = prefix;
  size_t column = prefix.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string byte = Hex(bytes.substr(i, 1), "");
    if (i + 1 < bytes.size()) byte += ",";
    // A new line starts before a byte that would pass column 77, using a trailing backslash and a
    // two-space indent. The last byte never starts a line, so the last line can run up to two
    // characters past the limit.
    if (column + byte.size() > 77 && i + 1 < bytes.size()) {
      out += "\\\r\n  ";
      column = 2;
    }
    out += byte;
    column += byte.size();
  }
  return out;
}

void AppendKeyReg(const TreeKey& key, std::string& out) {
  out += "[HKEY_LOCAL_MACHINE\\" + key.path + "]\r\n";
  for (const TreeValue& value : key.values) {
    // An empty value name is written as @, the key's default value.
    std::string line = value.name.empty() ? "@=" : Quoted(value.name) + "=";
    // A REG_SZ that does not fit on one line falls through to the last branch and goes out as
    // hex(1).
    if (value.type == REG_SZ && FitsQuoted(value.data)) {
      line += Quoted(value.Text());
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
      char number[16];
      uint32_t dword = 0;
      for (int i = 3; i >= 0; --i) dword = dword << 8 | static_cast<unsigned char>(value.data[i]);
      // Eight lowercase hex digits: a value of 10 gives "dword:0000000a".
      std::snprintf(number, sizeof number, "dword:%08x", dword);
      line += number;
    } else if (value.type == REG_BINARY) {
      line = HexLines(line + "hex:", value.data);
    } else {
      char prefix[24];
      // The type number goes in lowercase hex, so REG_MULTI_SZ (7) gives "hex(7):".
      std::snprintf(prefix, sizeof prefix, "hex(%lx):", static_cast<unsigned long>(value.type));
      line = HexLines(line + prefix, value.data);
    }
    out += line + "\r\n";
  }
  out += "\r\n";
  // A blank line closes each key, and subkeys follow depth first, so every parent key is written
  // before its children.
  for (const TreeKey& subkey : key.subkeys) AppendKeyReg(subkey, out);
}
}  // namespace

std::string FormatTreeText(const TreeKey& root, const char* lang, const TreeSources& sources) {
  std::string out = IdentityLines(sources.identity, "# ") + "[" + root.path + "]\n";
  std::vector<BoardPart> boards;
  std::vector<const TreeKey*> others;
  SplitBoards(root, boards, others);
  std::vector<const TreeKey*> settings;
  for (const TreeKey* key : others) {
    if (!FindCategory(*key)) settings.push_back(key);
  }
  // The settings heading appears only when the root has values or there is at least one settings
  // key to list under it.
  if (!root.values.empty() || !settings.empty()) {
    out += "== Settings, from " + (sources.settings.empty() ? std::string("the settings file") : sources.settings) +
           " ==\n";
  }
  AppendValuesText(root, lang, out);
  for (const TreeKey* key : settings) AppendKeyText(*key, lang, out);
  out += "== Boards, from " + Known(sources.boards) +
         (sources.boardsMissing ? ": none, it did not open" : boards.empty() ? ": none found" : "") + " ==\n";
  for (const BoardPart& board : boards) {
    out += "== " + BoardHeading(IdentifyBoard(board)) + " ==\n";
    for (const TreeKey* key : board.keys) AppendKeyText(*key, lang, out);
  }
  // The system heading is printed once, before the first category from this system. The
  // board-source category gets its own heading each time it comes up.
  bool systemHeading = false;
  for (const TreeKey* key : others) {
    const Category* category = FindCategory(*key);
    if (!category) continue;
    if (category->fromBoards) {
      out += "== " + key->Name() + ": " + category->what + ", from " + Known(sources.boards) + " ==\n";
    } else {
      if (!systemHeading) out += "== The system, from " + Known(sources.system) + " ==\n";
      systemHeading = true;
      // The system's own source is in its heading; only what came from elsewhere is named.
      std::vector<std::string> fromBoards = BoardSourceValues(*key);
      std::string note;
      if (!fromBoards.empty()) {
        // Names where the System key's bridge and chipset values came from, or says they are
        // absent because the board source did not open.
        note = sources.boardsMissing ? "; no bridge or chipset function ids: " + Known(sources.boards) + " did not open"
                                     : "; the bridges' and chipset functions' ids from " + Known(sources.boards);
      }
      out += "-- " + key->Name() + ": " + category->what + note + " --\n";
    }
    AppendKeyText(*key, lang, out);
  }
  return out;
}

std::string FormatTreeJson(const TreeKey& root, const char* lang, bool collected, const TreeSources& sources) {
  // Texts were converted when the document was made; anything else the library wrote that
  // is still not UTF-8 is replaced rather than stopping the export.
  return TreeDocument(root, lang, collected, sources).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json TreeDocument(const TreeKey& root, const char* lang, bool collected, const TreeSources& sources) {
  Json json;
  json["format"] = "gfxinv-inventory";
  json["formatVersion"] = 1;
  json["identity"] = IdentityJson(sources.identity);
  json["root"] = AnsiToUtf8(root.path);
  json["language"] = AnsiToUtf8(lang);
  json["collected"] = collected;
  json["sources"] = {{"boards", sources.boards.empty() ? Json(nullptr) : Json(AnsiToUtf8(sources.boards))},
                     {"boardsMissing", sources.boardsMissing},
                     {"system", sources.system.empty() ? Json(nullptr) : Json(AnsiToUtf8(sources.system))}};
  Json boards = Json::array();
  std::vector<BoardPart> parts;
  std::vector<const TreeKey*> others;
  SplitBoards(root, parts, others);
  for (const BoardPart& part : parts) {
    BoardIdentity identity = IdentifyBoard(part);
    Json board;
    board["number"] = identity.number;
    board["instance"] = identity.number;  // what read and describe call it
    Json keys = Json::array();
    for (const TreeKey* key : part.keys) keys.push_back(AnsiToUtf8(key->path));
    board["keys"] = keys;
    if (identity.located) {
      char location[16], vendorHex[16], deviceHex[16];
      // Bus, device and function are masked to 8, 5 and 3 bits in lowercase hex, so bus 0, device
      // 12, function 0 gives "00:0c.0". The ids become 0x and four uppercase digits, such as
      // 0x1E3C.
      std::snprintf(location, sizeof location, "%02x:%02x.%x", identity.bus & 0xFFu, identity.device & 0x1Fu,
                    identity.function & 7u);
      std::snprintf(vendorHex, sizeof vendorHex, "0x%04X", identity.vendorId & 0xFFFFu);
      std::snprintf(deviceHex, sizeof deviceHex, "0x%04X", identity.deviceId & 0xFFFFu);
      board["pci"] = {{"bus", identity.bus},
                      {"device", identity.device},
                      {"function", identity.function},
                      {"vendorId", identity.vendorId},
                      {"deviceId", identity.deviceId},
                      {"location", location},
                      {"vendorIdHex", vendorHex},
                      {"deviceIdHex", deviceHex}};
    } else {
      board["pci"] = nullptr;
    }
    board["description"] = identity.description.empty() ? Json(nullptr) : Json(AnsiToUtf8(identity.description));
    board["source"] = AnsiToUtf8(Known(sources.boards));
    Json values = Json::object();
    // One values map is gathered across all of a board's keys, skipping values whose address names
    // another instance.
    for (const TreeKey* key : part.keys) AddBoardValues(*key, lang, identity.number, values);
    board["values"] = values;
    boards.push_back(board);
  }
  json["boards"] = boards;
  Json categories = Json::array();
  for (const TreeKey* key : others) {
    const Category* category = FindCategory(*key);
    if (!category) continue;
    Json entry;
    entry["name"] = category->name;
    entry["path"] = AnsiToUtf8(key->path);
    entry["what"] = category->what;
    entry["source"] = AnsiToUtf8(Known(category->fromBoards ? sources.boards : sources.system));
    std::vector<std::string> fromBoards = BoardSourceValues(*key);
    // Listed only when the board source opened; when it did not, the System entry carries no such
    // list.
    if (!fromBoards.empty() && !sources.boardsMissing) {
      Json names = Json::array();
      for (const std::string& name : fromBoards) names.push_back(AnsiToUtf8(name));
      entry["valuesFromBoardSource"] = {{"source", AnsiToUtf8(Known(sources.boards))}, {"values", names}};
    }
    categories.push_back(entry);
  }
  json["categories"] = categories;
  // The whole tree follows the summaries, including the values already shown under boards.
  json["tree"] = KeyJson(root, lang);
  return json;
}

std::string FormatTreeReg(const TreeKey& root, const ReportIdentity& identity) {
  std::string out = "REGEDIT4\r\n\r\n";
  std::string lines = IdentityLines(identity, "; ");
  // The identity lines get "; " as their prefix, and their line feeds become CR LF to match the
  // rest of the file.
  for (char c : lines) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  out += "\r\n";
  AppendKeyReg(root, out);
  return out;
}
