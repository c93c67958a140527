#include "tree_formats.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "text_output.h"

namespace {
using Json = nlohmann::ordered_json;

// Keys and values go out in this order: the root's values, each board's part under its
// heading, then the root's other keys.
void AppendValuesText(const TreeKey& key, const char* lang, std::string& out) {
  for (const TreeValue& value : key.values) {
    std::string text = value.IsText() ? value.Text() : "(not a text)";
    out += "  " + value.name + " = " + text;
    std::string description = DescribeTreeValue(key, value, lang);
    // A description that only repeats the stored text says nothing new.
    if (!description.empty() && description != text) out += "    => " + description;
    out += "\n";
  }
}

void AppendKeyText(const TreeKey& key, const char* lang, std::string& out) {
  out += "[" + key.path + "]\n";
  AppendValuesText(key, lang, out);
  for (const TreeKey& subkey : key.subkeys) AppendKeyText(subkey, lang, out);
}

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
    std::string text = value.Text();
    json["text"] = AnsiToUtf8(text);
    json["number"] = StoredNumber(StoredNumberText(text));
    std::string description = DescribeTreeValue(key, value, lang);
    json["description"] = description.empty() ? Json(nullptr) : Json(AnsiToUtf8(description));
    unsigned instance = 0;
    std::string path;
    if (ValueAddress(key, value, instance, path)) {
      json["instance"] = instance;
      json["valuePath"] = AnsiToUtf8(path);
    }
  } else {
    if (value.type == REG_DWORD && value.data.size() == 4) {
      uint32_t number = 0;
      for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
      json["number"] = number;
    }
    json["data"] = Hex(value.data, "");
  }
  return json;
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
    std::string line = value.name.empty() ? "@=" : Quoted(value.name) + "=";
    if (value.type == REG_SZ && FitsQuoted(value.data)) {
      line += Quoted(value.Text());
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
      char number[16];
      uint32_t dword = 0;
      for (int i = 3; i >= 0; --i) dword = dword << 8 | static_cast<unsigned char>(value.data[i]);
      std::snprintf(number, sizeof number, "dword:%08x", dword);
      line += number;
    } else if (value.type == REG_BINARY) {
      line = HexLines(line + "hex:", value.data);
    } else {
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "hex(%lx):", static_cast<unsigned long>(value.type));
      line = HexLines(line + prefix, value.data);
    }
    out += line + "\r\n";
  }
  out += "\r\n";
  for (const TreeKey& subkey : key.subkeys) AppendKeyReg(subkey, out);
}
}  // namespace

std::string FormatTreeText(const TreeKey& root, const char* lang) {
  std::string out = "[" + root.path + "]\n";
  AppendValuesText(root, lang, out);
  std::vector<BoardPart> boards;
  std::vector<const TreeKey*> others;
  SplitBoards(root, boards, others);
  for (const BoardPart& board : boards) {
    out += "== " + BoardHeading(IdentifyBoard(board)) + " ==\n";
    for (const TreeKey* key : board.keys) AppendKeyText(*key, lang, out);
  }
  for (const TreeKey* key : others) AppendKeyText(*key, lang, out);
  return out;
}

std::string FormatTreeJson(const TreeKey& root, const char* lang, bool collected) {
  Json json;
  json["format"] = "gfxinv-inventory";
  json["formatVersion"] = 1;
  json["root"] = AnsiToUtf8(root.path);
  json["language"] = AnsiToUtf8(lang);
  json["collected"] = collected;
  Json boards = Json::array();
  std::vector<BoardPart> parts;
  std::vector<const TreeKey*> others;
  SplitBoards(root, parts, others);
  for (const BoardPart& part : parts) {
    BoardIdentity identity = IdentifyBoard(part);
    Json board;
    board["number"] = identity.number;
    Json keys = Json::array();
    for (const TreeKey* key : part.keys) keys.push_back(AnsiToUtf8(key->path));
    board["keys"] = keys;
    if (identity.located) {
      board["pci"] = {{"bus", identity.bus},
                      {"device", identity.device},
                      {"function", identity.function},
                      {"vendorId", identity.vendorId},
                      {"deviceId", identity.deviceId}};
    } else {
      board["pci"] = nullptr;
    }
    board["description"] = identity.description.empty() ? Json(nullptr) : Json(AnsiToUtf8(identity.description));
    boards.push_back(board);
  }
  json["boards"] = boards;
  json["tree"] = KeyJson(root, lang);
  // Texts were converted above; anything else the library wrote that is still not UTF-8
  // is replaced rather than stopping the export.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string FormatTreeReg(const TreeKey& root) {
  std::string out = "REGEDIT4\r\n\r\n";
  AppendKeyReg(root, out);
  return out;
}
