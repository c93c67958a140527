/*
 * Builds a simulated machine from a JSON machine file, a lister dump and images given directly,
 * and writes a machine back as such a file. Builder turns each part of the JSON into calls on
 * SimMachine. Node carries the path of keys and indices to the value being read, so any failure
 * throws a LoadError that BuildFromSources turns into a "file:line:column" message through
 * OffsetOf and LineAndColumn. The BehaviourKinds table serves both ways: it makes registers while
 * loading and recognises them while BuildJson saves. Sources are applied in a fixed order (machine
 * file, dump, ROM images, EEPROM images), and each can name only functions made before it.
 */
#include "machine_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "lspci_dump.h"

using Json = nlohmann::ordered_json;

namespace {
// The configuration space kept per function, as the lister's -xxx shows it.
constexpr size_t CONFIG_SIZE = 256;
// Every EEPROM image must be exactly this size.
constexpr size_t EEPROM_SIZE = 256;
// 64 MiB, checked before a file is read into memory.
constexpr uint64_t MAX_FILE_SIZE = 64u << 20;  // larger is no machine description
// Also 64 MiB: the bound on image sizes and on offsets within blocks.
constexpr uint32_t MAX_BLOCK_SIZE = 0x04000000;
constexpr size_t SAVED_RUN = 32;  // bytes per entry of a saved image

// Host-vendor boards report where their video BIOS was shadowed in their register block:
// boards with a memory base address register 2 in a 0x2000-byte block behind it (the
// segment as a word at 0x14); the others in a 0x800-byte block at the top of the aperture
// of base address register 0 (0xFFF800 or 0x7FF800 into it, by family), as the byte at
// 0x484 that counts 0x80-paragraph steps from segment 0xC000.
constexpr uint32_t BAR2_BLOCK_SIZE = 0x2000;
constexpr uint32_t BAR2_SEGMENT_OFFSET = 0x14;
constexpr uint32_t APERTURE_BLOCK_SIZE = 0x800;
// ReportRomSegment puts a block at both offsets, since it does not know the board's family.
constexpr uint32_t APERTURE_BLOCK_OFFSETS[] = {0xFFF800, 0x7FF800};
constexpr uint32_t APERTURE_SEGMENT_OFFSET = 0x484;

// A companion chip carries its EEPROM on the I2C bus of the control register in the 4 KB
// window behind its base address register 0.
constexpr uint8_t I2C_LINES_RELEASED = 0x03;

// A failure while building: the message and, for a machine file, the path of the JSON
// value it concerns (its line and column are found afterwards).
struct LoadError : std::runtime_error {
  LoadError(std::vector<std::string> at, const std::string& message) : std::runtime_error(message), path(std::move(at)) {}
  std::vector<std::string> path;  // object keys, or "[n]" for array elements
  std::string file;               // set when the failure is not in the machine file itself
};

// Lowercase with no padding, as in 0x1f; Node::Number reads this form back, so saved files use it
// for numbers.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Two digits per byte with one blank between, as in "3c 1e 03", the form HexText reads back.
std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string text;
  char item[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(item, sizeof item, "%02x", bytes[i]);
    if (i) text += ' ';
    text += item;
  }
  return text;
}

// Keeps the trailing separator so that directory + name joins; a bare name gives "", which leaves
// relative paths to the current directory.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A path is absolute with a leading slash or backslash, or with a drive letter and colon in front;
// anything else is taken from the machine file's directory.
bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '\\' || path[0] == '/')) || (path.size() > 1 && path[1] == ':');
}

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open \"" + path + "\"";
    return false;
  }
  // The size comes from seeking to the end and is checked before anything is allocated; a failed
  // tellg gives -1, which is refused too.
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > MAX_FILE_SIZE) {
    why = "\"" + path + "\" is larger than a machine's parts can be";
    return false;
  }
  in.seekg(0);
  contents.assign(static_cast<size_t>(size), '\0');
  // An empty file reads as empty contents and success.
  if (size && !in.read(&contents[0], size)) {
    why = "cannot read \"" + path + "\"";
    return false;
  }
  return true;
}

// ---- where a JSON value lies in the text ----

// The text is known to be valid JSON: these only step over what the parser accepted.
size_t SkipBlanks(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

// at is the opening quote. A backslash steps over the next character, so an escaped quote does not
// end the string. The result is one past the closing quote.
size_t SkipString(const std::string& text, size_t at) {
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] == '\\') ++at;
  }
  return at + 1;
}

// Returns the offset just past the value that starts at or after at.
size_t SkipValue(const std::string& text, size_t at) {
  at = SkipBlanks(text, at);
  if (at >= text.size()) return at;
  if (text[at] == '"') return SkipString(text, at);
  if (text[at] == '{' || text[at] == '[') {
    // Brackets inside strings do not count, since strings are stepped over whole.
    int depth = 0;
    for (; at < text.size(); ++at) {
      if (text[at] == '"') {
        // One less, because the loop's ++at then steps onto the first character after the string.
        at = SkipString(text, at) - 1;
      } else if (text[at] == '{' || text[at] == '[') {
        ++depth;
      } else if ((text[at] == '}' || text[at] == ']') && --depth == 0) {
        return at + 1;
      }
    }
    return at;
  }
  // Numbers, true, false and null end at a separator, a closing bracket or a blank.
  while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && text[at] != ' ' &&
         text[at] != '\n' && text[at] != '\r' && text[at] != '\t') {
    ++at;
  }
  return at;
}

// The offset of the value at path (the last of equal keys, as the parser keeps it).
size_t OffsetOf(const std::string& text, const std::vector<std::string>& path) {
  size_t at = SkipBlanks(text, text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);  // past a byte order mark
  // Each step moves at onto a nested value. A step that cannot be followed stops the walk, so the
  // result is the deepest value found, such as the function object when its "at" is missing.
  for (const std::string& step : path) {
    if (at >= text.size()) break;
    // A step "[n]" is taken as an index only where the text holds an array; each skipped element
    // is followed by its comma and any blanks.
    if (step.size() > 2 && step[0] == '[' && text[at] == '[') {
      size_t index = std::stoul(step.substr(1, step.size() - 2));
      at = SkipBlanks(text, at + 1);
      for (size_t i = 0; i < index && at < text.size(); ++i) at = SkipBlanks(text, SkipValue(text, at) + 1);
    } else if (text[at] == '{') {
      size_t found = at;
      size_t member = SkipBlanks(text, at + 1);
      while (member < text.size() && text[member] == '"') {
        size_t keyEnd = SkipString(text, member);
        // The parser decodes the key, so a key written with escapes still matches the path's key.
        std::string key = Json::parse(text.substr(member, keyEnd - member)).get<std::string>();
        // Steps past the key's blanks, the colon and the blanks before the value.
        size_t value = SkipBlanks(text, SkipBlanks(text, keyEnd) + 1);
        if (key == step) found = value;
        // Steps past the value, its comma or the closing brace, and blanks; after a closing brace,
        // member is on no quote and the loop ends.
        member = SkipBlanks(text, SkipBlanks(text, SkipValue(text, value)) + 1);
      }
      // No member matched the step.
      if (found == at) break;
      at = found;
    } else {
      break;
    }
  }
  return at;
}

// A message stays on its line whatever text of the file it quotes.
std::string OneLine(const std::string& text) {
  std::string line;
  char escaped[8];
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      line += c;
    } else {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      line += escaped;
    }
  }
  return line;
}


// ---- reading values ----

// A JSON value with the path that leads to it, for messages.
struct Node {
  // A reference into the parsed tree: a Node is valid only while that tree lives, and At hands out
  // Nodes into the same tree.
  const Json& value;
  std::vector<std::string> path;

  // The line and column are looked up from path afterwards, once the text is known.
  [[noreturn]] void Fail(const std::string& message) const { throw LoadError(path, message); }
  // "functions", or "functions"[2] for an element of a list.
  std::string Name() const {
    // Only the last key shows, with any indices after it: {"functions", "[2]"} gives
    // "functions"[2], and {"functions", "[2]", "at"} gives "at".
    if (path.empty()) return "the machine";
    std::string name;
    for (const std::string& step : path) name = step[0] == '[' ? name + step : "\"" + step + "\"";
    return name;
  }
  // False for anything that is not an object, so callers can probe any value.
  bool Has(const char* key) const { return value.is_object() && value.contains(key); }
  Node At(const char* key) const {
    std::vector<std::string> p = path;
    p.emplace_back(key);
    // nlohmann's at throws for a missing key, so callers test Has first.
    return {value.at(key), p};
  }
  Node At(size_t index) const {
    std::vector<std::string> p = path;
    p.push_back("[" + std::to_string(index) + "]");
    return {value.at(index), p};
  }
  void Object() const {
    if (!value.is_object()) Fail(Name() + " must be an object");
  }
  // The object's members must all be known: a misspelt one would be silently ignored.
  void Members(std::initializer_list<const char*> known) const {
    // Fails at the unknown member itself, so its line and column point at it.
    Object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      bool found = false;
      for (const char* k : known) found = found || it.key() == k;
      if (!found) Node{it.value(), Extended(it.key())}.Fail("unknown member \"" + it.key() + "\"");
    }
  }
  std::vector<std::string> Extended(const std::string& key) const {
    std::vector<std::string> p = path;
    p.push_back(key);
    return p;
  }
  std::vector<Node> Elements() const {
    // Element i gets the path step "[i]", the form OffsetOf follows.
    if (!value.is_array()) Fail(Name() + " must be an array");
    std::vector<Node> nodes;
    for (size_t i = 0; i < value.size(); ++i) nodes.push_back(At(i));
    return nodes;
  }
  std::string Text() const {
    if (!value.is_string()) Fail(Name() + " must be a text");
    return value.get<std::string>();
  }
  bool Bool() const {
    if (!value.is_boolean()) Fail(Name() + " must be true or false");
    return value.get<bool>();
  }
  // Takes a JSON integer, or a text read by strtoll with base 0: "0x1f" and "31" both give 31, and
  // a leading 0 means octal, so "010" is 8. A fraction, an empty text, trailing characters and an
  // overflow all fail. The range is checked last and reported in hex.
  int64_t Number(int64_t low, int64_t high) const {
    int64_t number = 0;
    if (value.is_number_integer()) {
      number = value.get<int64_t>();
    } else if (value.is_string()) {
      const std::string text = value.get<std::string>();
      char* end = nullptr;
      errno = 0;
      long long parsed = std::strtoll(text.c_str(), &end, 0);
      if (text.empty() || *end || errno) Fail(Name() + " must be a number, not \"" + text + "\"");
      number = parsed;
    } else {
      Fail(Name() + " must be a whole number");
    }
    if (number < low || number > high) Fail(Name() + " must lie between " + Hex(low) + " and " + Hex(high));
    return number;
  }
};

// Hex bytes, blanks between them allowed.
std::vector<uint8_t> HexText(const Node& node, const std::string& text) {
  // high holds a byte's first digit until its second arrives: "1f 2a" gives 1f and 2a, while "1 f"
  // fails because the blank splits a byte. Empty text gives no bytes.
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (high >= 0) node.Fail(node.Name() + " has a byte of one hex digit");
      continue;
    }
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) node.Fail(node.Name() + " holds \"" + std::string(1, c) + "\", which is not a hex digit");
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) node.Fail(node.Name() + " has a byte of one hex digit");
  return bytes;
}

struct PciLocation {
  uint8_t bus, device, function;
  std::string Text() const { return FormatPciAddress(bus, device, function); }
};

// Reads register index as a little-endian dword from 0x10 + 4 * index.
uint32_t Bar(const uint8_t* config, int index) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(config[0x10 + 4 * index + i]) << (8 * i);
  return v;
}
int BarCount(const uint8_t* config) {
  // The header type without its multifunction bit: type 0 has six base address registers, a bridge
  // (type 1) has two, and any other type has none.
  switch (config[0x0E] & 0x7F) {
    case 0: return 6;
    case 1: return 2;
    default: return 0;
  }
}

// ---- register behaviours a file can carry ----

struct Builder;

// One kind of register behaviour: its name in the file, how to recognise it and write its
// members, and how to make it from them. New behaviours get a row here.
struct BehaviourKind {
  // The value of "behaviour"; a register without one gets "plain".
  const char* name;
  std::vector<const char*> members;  // beside offset, width, value and behaviour
  // Returns true when the register is of this kind, and fills out with the kind's own members.
  std::function<bool(const SimRegister&, const SimMachine&, Json&)> describe;
  std::function<std::shared_ptr<SimRegister>(const Node&, Builder&)> make;
};

// Declared ahead because Builder::Register looks kinds up and the table's makers take a Builder.
const std::vector<BehaviourKind>& BehaviourKinds();

// ---- building a machine ----

struct Builder {
  SimMachine& machine;
  // Empty for sources given directly, which leaves their paths as the user gave them.
  std::string directory;  // of the machine file: relative image paths start here
  // BuildFromSources hands these out only when loading succeeds.
  std::vector<std::string> warnings;

  std::vector<uint8_t> FileBytes(const Node& node, const std::string& name) {
    std::string path = IsAbsolute(name) ? name : directory + name;
    std::string contents, why;
    if (!ReadWholeFile(path, contents, why)) node.Fail(why);
    return std::vector<uint8_t>(contents.begin(), contents.end());
  }

  // An image; size 0 takes any size the image has.
  std::vector<uint8_t> Image(const Node& node, size_t size, const char* what) {
    // Takes one of four forms: hex text, an array of hex texts joined in order, {"file"}, or
    // {"size"} with an optional fill and sparse "bytes". "file" wins when both keys are present,
    // and only the chosen form's members are allowed.
    std::vector<uint8_t> bytes;
    if (node.value.is_string()) {
      bytes = HexText(node, node.Text());
    } else if (node.value.is_array()) {
      for (const Node& line : node.Elements()) {
        std::vector<uint8_t> more = HexText(line, line.Text());
        bytes.insert(bytes.end(), more.begin(), more.end());
      }
    } else if (node.Has("file")) {
      node.Members({"file"});
      bytes = FileBytes(node.At("file"), node.At("file").Text());
    } else if (node.Has("size")) {
      node.Members({"size", "fill", "bytes"});
      // At least one byte and at most MAX_BLOCK_SIZE, filled with "fill" or 0 before "bytes"
      // overwrites parts of it.
      bytes.assign(static_cast<size_t>(node.At("size").Number(1, MAX_BLOCK_SIZE)),
                   node.Has("fill") ? static_cast<uint8_t>(node.At("fill").Number(0, 0xFF)) : 0);
      if (node.Has("bytes")) SparseBytes(bytes, node.At("bytes"));
    } else {
      node.Fail(node.Name() + " must be hex bytes, {\"file\": ...} or {\"size\": ...}");
    }
    if (size && bytes.size() != size) {
      node.Fail(std::string(what) + " is " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(size));
    }
    // Empty images are refused even where size is 0.
    if (bytes.empty()) node.Fail(std::string(what) + " is empty");
    return bytes;
  }

  SimFunction& AddFunction(const PciLocation& at, const uint8_t* config, const Node& where) {
    // Device 0x0a, function 0 gives 0x50, the key FindFunction uses.
    uint8_t devFn = static_cast<uint8_t>(at.device << 3 | at.function);
    if (machine.FindFunction(at.bus, devFn)) where.Fail("two functions at " + at.Text());
    SimFunction& f = machine.AddFunction(at.bus, at.device, at.function, 0, 0, 0);
    std::memcpy(f.config, config, CONFIG_SIZE);
    // Starts from the mask DefaultWriteMask derives from the config; a file's "writeMask" changes
    // it later.
    DefaultWriteMask(f.config, f.writeMask);
    if ((config[0x0E] & 0x7F) == 1) {  // a bridge: the buses behind it exist
      // Walks the bus numbers from secondary (0x19) to subordinate (0x1A); a secondary of 0 adds
      // none, and so does a subordinate below the secondary.
      for (unsigned b = config[0x19]; b != 0 && b <= config[0x1A]; ++b) {
        // A bus that already reports empty slots, as one given earlier in "buses" does, keeps its
        // count.
        if (!machine.EmptySlotCount(static_cast<uint8_t>(b))) machine.AddBus(static_cast<uint8_t>(b));
      }
    }
    return f;
  }

  PciLocation Location(const Node& node) {
    PciLocation at{};
    if (!ParsePciAddress(node.Text(), at.bus, at.device, at.function)) {
      node.Fail(node.Name() + " must be a PCI address such as \"01:00.0\", not \"" + node.Text() + "\"");
    }
    return at;
  }

  SimFunction& Existing(const Node& node) {
    PciLocation at = Location(node);
    SimFunction* f = machine.FindFunction(at.bus, static_cast<uint8_t>(at.device << 3 | at.function));
    // Functions without "config", ROMs and EEPROMs all come through here, so they can name only
    // functions already made.
    if (!f) node.Fail("no function at " + at.Text());
    return *f;
  }

  // reference is the "pciDump" member when a machine file names the dump, so a read failure points
  // into that file; without it, the message names the dump's path.
  void PciDump(const std::string& path, const Node* reference) {
    std::string text, why;
    if (!ReadWholeFile(path, text, why)) {
      if (reference) reference->Fail(why);
      LoadError e({}, "cannot be read");
      e.file = path;
      throw e;
    }
    std::vector<PciDumpFunction> functions;
    PciDumpError error;
    if (!ParseLspciDump(text, functions, error)) {
      LoadError e({}, error.message);
      e.file = error.line ? path + ":" + std::to_string(error.line) : path;
      throw e;
    }
    // The driver's requests name a bus, a device and a function, and no domain: the
    // machine is domain 0000, and the functions of other domains are left out.
    std::map<uint16_t, size_t> otherDomains;  // domain: its functions
    for (const PciDumpFunction& f : functions) {
      if (f.domain != 0) ++otherDomains[f.domain];
    }
    std::string domains;
    for (const auto& [domain, count] : otherDomains) {
      char item[48];
      std::snprintf(item, sizeof item, "%s%04x (%zu function%s)", domains.empty() ? "" : ", ", domain, count,
                    count == 1 ? "" : "s");
      domains += item;
    }
    if (!otherDomains.empty()) {
      std::string why = "the driver's requests carry no PCI domain, so the simulated machine has domain 0000 only";
      size_t others = 0;
      for (const auto& [domain, count] : otherDomains) others += count;
      // If every function lies in another domain, no function would be left, and that is refused;
      // otherwise the other domains only bring a warning.
      if (others == functions.size()) {
        LoadError e({}, "no function in PCI domain 0000 (the dump holds domain " + domains + "): " + why);
        e.file = path;
        throw e;
      }
      warnings.push_back(path + ": PCI domain " + domains + " left out: " + why);
    }
    for (const PciDumpFunction& f : functions) {
      if (f.domain != 0) continue;
      uint8_t devFn = static_cast<uint8_t>(f.device << 3 | f.function);
      // A function made by an earlier source, such as the machine file, clashes, and the message
      // gives the dump's line.
      if (machine.FindFunction(f.bus, devFn)) {
        LoadError e({}, "two functions at " + FormatPciAddress(f.bus, f.device, f.function));
        e.file = path + ":" + std::to_string(f.line);
        throw e;
      }
      static const Json NOTHING;
      // Dump functions get memoryUnknown set. The empty Node is never failed on, since the
      // duplicate check above has already run.
      AddFunction({f.bus, f.device, f.function}, f.config, Node{NOTHING, {}}).memoryUnknown = true;
    }
  }

  void Function(const Node& node) {
    // "writeMask" is allowed here, but MachineFile applies it only once every function exists.
    node.Members({"at", "config", "memoryUnknown", "writeMask", "registerBlocks"});
    if (!node.Has("at")) node.Fail("a function needs \"at\"");
    SimFunction* f;
    // With "config", a new function is made; without it, a function already present, from the dump
    // for instance, gets more settings.
    if (node.Has("config")) {
      // A whole extended space (as a PCI Express device's config file holds) keeps its first 256 bytes.
      std::vector<uint8_t> config = Image(node.At("config"), 0, "the configuration space");
      // A 4096-byte space is accepted, and AddFunction copies only its first 256 bytes.
      if (config.size() != CONFIG_SIZE && config.size() != 4096) {
        node.At("config").Fail("the configuration space is " + std::to_string(config.size()) + " bytes, not 256");
      }
      f = &AddFunction(Location(node.At("at")), config.data(), node.At("at"));
    } else {
      f = &Existing(node.At("at"));
    }
    if (node.Has("memoryUnknown")) f->memoryUnknown = node.At("memoryUnknown").Bool();
    if (node.Has("registerBlocks")) {
      for (const Node& block : node.At("registerBlocks").Elements()) RegisterBlock(*f, block);
    }
  }

  void RegisterBlock(SimFunction& f, const Node& node) {
    node.Members({"bar", "offset", "image", "registers"});
    for (const char* required : {"bar", "image"}) {
      if (!node.Has(required)) node.Fail(std::string("a register block needs \"") + required + "\"");
    }
    // The index runs from 0 to the header type's last base address register, or from 0 to 5 when
    // the type has none.
    int bar = static_cast<int>(node.At("bar").Number(0, BarCount(f.config) ? BarCount(f.config) - 1 : 5));
    uint32_t offset = node.Has("offset") ? static_cast<uint32_t>(node.At("offset").Number(0, MAX_BLOCK_SIZE)) : 0;
    std::vector<uint8_t> bytes = Image(node.At("image"), 0, "a register block");
    // Blocks behind the same register overlap when their half-open ranges meet: one of 0x100 bytes
    // at 0 and one at 0x80 overlap, while one at 0x100 does not.
    for (const SimMachine::BlockPlacement& other : machine.Blocks()) {
      if (other.function == &f && other.bar == bar && offset < other.offsetInBar + other.block->bytes.size() &&
          other.offsetInBar < offset + bytes.size()) {
        node.Fail("register blocks overlap behind base address register " + std::to_string(bar));
      }
    }
    SimBlock& block = machine.AddRegisterBlock(f, bar, offset, static_cast<uint32_t>(bytes.size()));
    // The block is sized by the image, whose bytes it then holds.
    block.bytes = bytes;
    if (node.Has("registers")) {
      for (const Node& r : node.At("registers").Elements()) Register(block, r);
    }
  }

  void Register(SimBlock& block, const Node& node) {
    // Members are checked here rather than with Node::Members, since the allowed set depends on
    // the behaviour.
    if (!node.value.is_object()) node.Fail("a register must be an object");
    std::string kindName = node.Has("behaviour") ? node.At("behaviour").Text() : "plain";
    const BehaviourKind* kind = nullptr;
    for (const BehaviourKind& k : BehaviourKinds()) {
      if (kindName == k.name) kind = &k;
    }
    // Reached only when a "behaviour" member is present, since "plain" is always in the table.
    if (!kind) node.At("behaviour").Fail("no register behaviour is called \"" + kindName + "\"");
    std::vector<const char*> members = {"offset", "width", "value", "behaviour"};
    members.insert(members.end(), kind->members.begin(), kind->members.end());
    for (auto it = node.value.begin(); it != node.value.end(); ++it) {
      bool known = false;
      for (const char* m : members) known = known || it.key() == m;
      if (!known) Node{it.value(), node.Extended(it.key())}.Fail("unknown member \"" + it.key() + "\"");
    }
    if (!node.Has("offset") || !node.Has("width")) node.Fail("a register needs \"offset\" and \"width\"");
    uint32_t width = static_cast<uint32_t>(node.At("width").Number(1, 4));
    if (width == 3) node.At("width").Fail("a register is 1, 2 or 4 bytes wide");
    uint32_t offset = static_cast<uint32_t>(node.At("offset").Number(0, MAX_BLOCK_SIZE));
    // The sum is taken in 64 bits, so an offset near MAX_BLOCK_SIZE cannot wrap.
    if (uint64_t{offset} + width > block.bytes.size()) node.At("offset").Fail("the register lies outside its block");
    for (const SimBlock::Register& other : block.registers) {
      if (offset < other.offset + other.width && other.offset < offset + width) node.Fail("registers overlap");
    }
    uint32_t value = 0;
    // The initial value is read little-endian from the image unless "value" gives one; a 2-byte
    // register's value ranges up to 0xFFFF.
    for (uint32_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(block.bytes[offset + i]) << (8 * i);
    if (node.Has("value")) value = static_cast<uint32_t>(node.At("value").Number(0, width == 4 ? 0xFFFFFFFFll : (1ll << (8 * width)) - 1));
    // The behaviour is made last, after every shared check.
    block.AddRegister(offset, width, kind->make(node, *this), value);
  }

  // Keys are offsets into the configuration space, such as "0x10", and values are hex bytes that
  // overwrite the mask from there.
  void WriteMask(SimFunction& f, const Node& masks) {
    masks.Object();
    for (auto it = masks.value.begin(); it != masks.value.end(); ++it) {
      Node entry{it.value(), masks.Extended(it.key())};
      // The key is wrapped as a JSON text so that Number parses it and its messages name the
      // entry.
      Json key(it.key());
      int64_t offset = Node{key, entry.path}.Number(0, CONFIG_SIZE - 1);
      std::vector<uint8_t> bytes = HexText(entry, entry.Text());
      if (static_cast<size_t>(offset) + bytes.size() > CONFIG_SIZE) entry.Fail("the mask runs past the configuration space");
      std::memcpy(f.writeMask + offset, bytes.data(), bytes.size());
    }
  }

  // The same shape as WriteMask, but with offsets into an image. Runs may not pass its end, and a
  // later run overwrites an earlier one where they overlap.
  void SparseBytes(std::vector<uint8_t>& image, const Node& runs) {
    runs.Object();
    for (auto it = runs.value.begin(); it != runs.value.end(); ++it) {
      Node entry{it.value(), runs.Extended(it.key())};
      Json key(it.key());
      int64_t offset = Node{key, entry.path}.Number(0, MAX_BLOCK_SIZE);
      std::vector<uint8_t> bytes = HexText(entry, entry.Text());
      if (static_cast<size_t>(offset) + bytes.size() > image.size()) entry.Fail("the bytes run past the image's size");
      std::memcpy(image.data() + offset, bytes.data(), bytes.size());
    }
  }

  void I2cBus(const Node& node) {
    node.Members({"sda", "scl", "eeproms"});
    // Both lines default to true.
    SimI2cBus& bus = machine.AddI2cBus(node.Has("sda") ? node.At("sda").Bool() : true,
                                       node.Has("scl") ? node.At("scl").Bool() : true);
    if (!node.Has("eeproms")) return;
    for (const Node& e : node.At("eeproms").Elements()) {
      e.Members({"chipSelect", "image", "busyPolls", "writeCyclePolls", "acknowledgesLeft"});
      if (!e.Has("image")) e.Fail("an EEPROM needs \"image\"");
      uint8_t chipSelect = e.Has("chipSelect") ? static_cast<uint8_t>(e.At("chipSelect").Number(0, 7)) : 0;
      // Chip selects need only be unique within one bus.
      for (const auto& other : bus.eeproms()) {
        if (other->chipSelect() == chipSelect) e.Fail("two EEPROMs with chip select " + std::to_string(chipSelect));
      }
      SimEeprom& eeprom = bus.AddEeprom(chipSelect, Image(e.At("image"), EEPROM_SIZE, "an EEPROM image"));
      if (e.Has("busyPolls")) eeprom.busyPolls = static_cast<unsigned>(e.At("busyPolls").Number(0, 0xFFFFFFFF));
      if (e.Has("writeCyclePolls")) eeprom.writeCyclePolls = static_cast<unsigned>(e.At("writeCyclePolls").Number(0, 0xFFFFFFFF));
      // -1 is allowed, and EepromJson leaves the member out when it is -1.
      if (e.Has("acknowledgesLeft")) eeprom.acknowledgesLeft = static_cast<int>(e.At("acknowledgesLeft").Number(-1, 0x7FFFFFFF));
    }
  }

  void FixedBlock(uint32_t address, std::vector<uint8_t> bytes, bool readOnly, const Node& where) {
    // Computed in 64 bits, so a block may end exactly at 4 GB but not past it.
    uint64_t end = uint64_t{address} + bytes.size();
    if (end > 0x100000000ull) where.Fail("the block runs past 4 GB");
    for (const SimMachine::BlockPlacement& other : machine.Blocks()) {
      // Only blocks placed at a physical address are compared; register blocks behind base address
      // registers are not.
      if (other.function || other.bar >= 0) continue;
      if (address < other.physicalAddress + other.block->bytes.size() && other.physicalAddress < end) {
        where.Fail("overlaps the block at " + Hex(other.physicalAddress));
      }
    }
    if (readOnly) machine.AddRom(address, bytes);
    else machine.AddMemory(address, bytes);
  }

  void Memory(const Node& node) {
    node.Members({"address", "readOnly", "image"});
    if (!node.Has("address") || !node.Has("image")) node.Fail("a memory block needs \"address\" and \"image\"");
    uint32_t address = static_cast<uint32_t>(node.At("address").Number(0, 0xFFFFFFFFll));
    FixedBlock(address, Image(node.At("image"), 0, "a memory block"), node.Has("readOnly") && node.At("readOnly").Bool(),
               node.At("address"));
  }

  // A ROM as read from a device: cut or padded to the BIOS view, placed at its segment;
  // the board it came from reports the segment.
  void Rom(std::vector<uint8_t> image, uint16_t segment, SimFunction* board, const Node& where) {
    // Longer images are cut, and shorter ones are padded with 0xFF, to DUMP_ROM_SIZE.
    image.resize(DUMP_ROM_SIZE, 0xFF);
    // The segment is in paragraphs, so 0xC000 places the image at 0xC0000.
    FixedBlock(static_cast<uint32_t>(segment) << 4, std::move(image), true, where);
    if (board) ReportRomSegment(*board, segment, where);
  }

  void ReportRomSegment(SimFunction& board, uint16_t segment, const Node& where) {
    for (const SimMachine::BlockPlacement& b : machine.Blocks()) {
      if (b.function == &board) return;  // its registers are described: they say where the BIOS is
    }
    // Only a header with six base address registers counts as a board.
    if (BarCount(board.config) != 6) where.Fail(FormatPciAddress(board.bus, board.device, board.function) + " is no board");
    uint32_t bar2 = Bar(board.config, 2), bar0 = Bar(board.config, 0);
    // A memory base address register 2 (nonzero, bit 0 clear) gets the 0x2000-byte block, and the
    // segment is stored little-endian there, so 0xC000 becomes 00 c0.
    if (bar2 != 0 && !(bar2 & 1)) {
      machine.AddRegisterBlock(board, 2, 0, BAR2_BLOCK_SIZE).Put(BAR2_SEGMENT_OFFSET, {static_cast<uint8_t>(segment),
                                                                                      static_cast<uint8_t>(segment >> 8)});
      return;
    }
    if (bar0 == 0 || (bar0 & 1)) {
      where.Fail(FormatPciAddress(board.bus, board.device, board.function) + " decodes no memory to report its ROM in");
    }
    // Only segments the aperture byte can express are allowed: from 0xC000 up, in steps of 0x80.
    if (segment < 0xC000 || (segment & 0x7F) != 0) {
      where.Fail("the board reports ROM segments from 0xc000 in steps of 0x80, not " + Hex(segment));
    }
    // Segment 0xC800 is 0x190 after the shift, so its step is 0x10; 0xC000 gives 0.
    uint8_t step = static_cast<uint8_t>((segment >> 7) - 0x180);
    for (uint32_t offset : APERTURE_BLOCK_OFFSETS) {
      machine.AddRegisterBlock(board, 0, offset, APERTURE_BLOCK_SIZE).Put(APERTURE_SEGMENT_OFFSET, {step});
    }
  }

  // An EEPROM as read from a companion chip, wired to the chip's I2C bus.
  void CompanionEeprom(SimFunction& chip, const std::vector<uint8_t>& image, const Node& where) {
    std::string at = FormatPciAddress(chip.bus, chip.device, chip.function);
    if (BarCount(chip.config) != 6) where.Fail(at + " is no companion chip");
    uint32_t bar0 = Bar(chip.config, 0);
    if (bar0 & 1) where.Fail(at + ": base address register 0 decodes I/O, not the chip's register window");
    for (const SimMachine::BlockPlacement& b : machine.Blocks()) {
      // Refused so that the I2C window does not land on registers already described.
      if (b.function == &chip && b.bar == 0) where.Fail(at + " already has registers behind base address register 0");
    }
    // SetBar gets the base aligned down to COMPANION_WINDOW_SIZE, the matching size mask and the
    // register's low four bits.
    chip.SetBar(0, bar0 & ~(COMPANION_WINDOW_SIZE - 1), ~(COMPANION_WINDOW_SIZE - 1), bar0 & 0xF);
    // Each chip gets a new bus of its own with its EEPROM at chip select 0; the control register
    // starts at I2C_LINES_RELEASED.
    SimI2cBus& bus = machine.AddI2cBus();
    bus.AddEeprom(0, image);
    machine.AddRegisterBlock(chip, 0, 0, COMPANION_WINDOW_SIZE)
        .AddRegister(COMPANION_I2C_CONTROL_OFFSET, 1, std::make_shared<SimI2cControlRegister>(&bus), I2C_LINES_RELEASED);
  }

  void MachineFile(const Node& root) {
    root.Members({"gfxinvMachine", "pciDump", "buses", "functions", "i2cBuses", "memory", "roms", "eeproms"});
    if (!root.Has("gfxinvMachine")) root.Fail("not a machine file: \"gfxinvMachine\" is missing");
    // Read as 0 to 0xFFFF, after which it must equal MACHINE_FILE_VERSION exactly.
    int64_t version = root.At("gfxinvMachine").Number(0, 0xFFFF);
    if (version != MACHINE_FILE_VERSION) {
      root.At("gfxinvMachine").Fail("machine file version " + std::to_string(version) + " is not " +
                                    std::to_string(MACHINE_FILE_VERSION));
    }
    if (root.Has("buses")) {
      for (const Node& b : root.At("buses").Elements()) {
        b.Members({"bus", "emptySlots"});
        if (!b.Has("bus")) b.Fail("a bus needs \"bus\"");
        uint8_t bus = static_cast<uint8_t>(b.At("bus").Number(0, 255));
        // 1 or 2 empty slots, 2 by default.
        machine.AddBus(bus, b.Has("emptySlots") ? static_cast<uint32_t>(b.At("emptySlots").Number(1, 2)) : 2);
      }
    }
    // The dump comes before "functions", so entries without "config" can name its functions, and
    // an entry with "config" at one of their addresses clashes.
    if (root.Has("pciDump")) {
      Node dump = root.At("pciDump");
      std::string name = dump.Text();
      // A relative dump path starts at the machine file's directory.
      PciDump(IsAbsolute(name) ? name : directory + name, &dump);
    }
    // I2C buses come before functions, so i2c-control registers can name them by index.
    if (root.Has("i2cBuses")) {
      for (const Node& b : root.At("i2cBuses").Elements()) I2cBus(b);
    }
    if (root.Has("functions")) {
      for (const Node& f : root.At("functions").Elements()) {
        Function(f);
      }
      // Masks once every function is in place (a function from the dump can carry one).
      for (const Node& f : root.At("functions").Elements()) {
        if (f.Has("writeMask")) WriteMask(Existing(f.At("at")), f.At("writeMask"));
      }
    }
    if (root.Has("memory")) {
      for (const Node& m : root.At("memory").Elements()) Memory(m);
    }
    // ROMs come after memory, so FixedBlock compares them with the memory blocks too.
    if (root.Has("roms")) {
      for (const Node& r : root.At("roms").Elements()) {
        r.Members({"segment", "image", "function"});
        if (!r.Has("image")) r.Fail("a ROM needs \"image\"");
        // The segment may be up to 0xF000, and is DEFAULT_ROM_SEGMENT when not given. Failures
        // point at "segment" when it is present, and otherwise at the ROM entry.
        uint16_t segment = r.Has("segment") ? static_cast<uint16_t>(r.At("segment").Number(0, 0xF000)) : DEFAULT_ROM_SEGMENT;
        SimFunction* board = r.Has("function") ? &Existing(r.At("function")) : nullptr;
        Rom(Image(r.At("image"), 0, "a ROM image"), segment, board, r.Has("segment") ? r.At("segment") : r);
      }
    }
    if (root.Has("eeproms")) {
      for (const Node& e : root.At("eeproms").Elements()) {
        e.Members({"function", "image"});
        if (!e.Has("function") || !e.Has("image")) e.Fail("an EEPROM needs \"function\" and \"image\"");
        SimFunction& chip = Existing(e.At("function"));
        // The image must be exactly EEPROM_SIZE bytes.
        CompanionEeprom(chip, Image(e.At("image"), EEPROM_SIZE, "an EEPROM image"), e.At("function"));
      }
    }
  }
};

// Built once, on first use. RegisterJson tries the rows in this order and takes the first whose
// describe accepts the register.
const std::vector<BehaviourKind>& BehaviourKinds() {
  static const std::vector<BehaviourKind> kinds = {
      {"plain",
       {},
       [](const SimRegister& r, const SimMachine&, Json&) { return typeid(r) == typeid(SimRegister); },
       [](const Node&, Builder&) { return std::make_shared<SimRegister>(); }},
      {"i2c-control",
       {"i2cBus"},
       [](const SimRegister& r, const SimMachine& machine, Json& out) {
         // Matches only a control register of this type; its bus is saved as the bus's index in
         // the machine's I2C bus list.
         const auto* control = dynamic_cast<const SimI2cControlRegister*>(&r);
         if (!control) return false;
         const auto& buses = machine.I2cBuses();
         for (size_t i = 0; i < buses.size(); ++i) {
           if (buses[i].get() == control->bus()) out["i2cBus"] = i;
         }
         // False when its bus is not among the machine's, so the register is not saved as this
         // kind.
         return out.contains("i2cBus");
       },
       [](const Node& node, Builder& builder) -> std::shared_ptr<SimRegister> {
         if (!node.Has("i2cBus")) node.Fail("an I2C control register needs \"i2cBus\"");
         const auto& buses = builder.machine.I2cBuses();
         // Without this check, the range below would run from 0 to -1.
         if (buses.empty()) node.At("i2cBus").Fail("the machine has no I2C bus");
         size_t index = static_cast<size_t>(node.At("i2cBus").Number(0, static_cast<int64_t>(buses.size()) - 1));
         return std::make_shared<SimI2cControlRegister>(buses[index].get());
       }},
  };
  return kinds;
}

// ---- writing a machine ----

// Image bytes as runs of at most SAVED_RUN bytes that differ from the image's most common
// byte, its fill (zero when that is as common).
Json SparseImage(const std::vector<uint8_t>& bytes) {
  // Counts each byte value; the loop keeps the first most common value from 0 up, so ties go to
  // the lower value.
  size_t counts[256] = {};
  for (uint8_t b : bytes) ++counts[b];
  uint8_t fill = 0;
  for (unsigned b = 1; b < 256; ++b) {
    if (counts[b] > counts[fill]) fill = static_cast<uint8_t>(b);
  }
  Json image;
  // The size is always written; a fill of 0 is left out, since Image fills with 0 by default.
  image["size"] = Hex(bytes.size());
  if (fill) image["fill"] = Hex(fill);
  Json runs = Json::object();
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == fill) {
      ++i;
      continue;
    }
    size_t end = i;
    // A run goes on over short gaps of fill bytes, up to its length.
    size_t last = i;
    // A run goes on while it is under SAVED_RUN bytes and breaks at the fourth fill byte after its
    // last other byte, so gaps of up to three fill bytes stay inside it. With fill 00, "11 00 00
    // 22 00 00 00 00 33" gives runs "11 00 00 22" at 0x0 and "33" at 0x8.
    while (end < bytes.size() && end - i < SAVED_RUN) {
      if (bytes[end] != fill) last = end;
      else if (end - last >= 4) break;
      ++end;
    }
    // Trailing fill bytes are cut, so the run ends at its last other byte.
    runs[Hex(i)] = HexBytes(bytes.data() + i, last + 1 - i);
    i = last + 1;
  }
  if (!runs.empty()) image["bytes"] = runs;
  return image;
}

// Sixteen texts of 16 bytes each, the array form that Image joins back.
Json ConfigLines(const uint8_t* config) {
  Json lines = Json::array();
  for (size_t i = 0; i < CONFIG_SIZE; i += 16) lines.push_back(HexBytes(config + i, 16));
  return lines;
}

// Fields at their defaults, 0 for the poll counts and -1 for acknowledgesLeft, are left out.
Json EepromJson(const SimEeprom& eeprom) {
  Json e;
  e["chipSelect"] = eeprom.chipSelect();
  e["image"] = SparseImage(std::vector<uint8_t>(eeprom.contents, eeprom.contents + EEPROM_SIZE));
  if (eeprom.busyPolls) e["busyPolls"] = eeprom.busyPolls;
  if (eeprom.writeCyclePolls) e["writeCyclePolls"] = eeprom.writeCyclePolls;
  if (eeprom.acknowledgesLeft != -1) e["acknowledgesLeft"] = eeprom.acknowledgesLeft;
  return e;
}

bool RegisterJson(const SimBlock& block, const SimBlock::Register& r, const SimMachine& machine, Json& out,
                  std::string& error) {
  out = Json::object();
  out["offset"] = Hex(r.offset);
  out["width"] = r.width;
  // The value is what the block holds for the register now, as Held reports it, so a reload starts
  // from it.
  out["value"] = Hex(block.Held(r));
  for (const BehaviourKind& kind : BehaviourKinds()) {
    Json members = Json::object();
    if (kind.describe(*r.behaviour, machine, members)) {
      // "plain" is not written, since a register without "behaviour" loads as plain.
      if (std::strcmp(kind.name, "plain") != 0) out["behaviour"] = kind.name;
      for (auto it = members.begin(); it != members.end(); ++it) out[it.key()] = it.value();
      return true;
    }
  }
  // Reached when no row's describe accepts the register.
  error = "the register at offset " + Hex(r.offset) + " has a behaviour that a machine file cannot carry";
  return false;
}

// Writes only "gfxinvMachine", "buses", "functions", "i2cBuses" and "memory". A dump's functions
// are saved with their full config, and every block with no base address register goes under
// "memory" with its readOnly flag. On failure, error is set and an empty value is returned.
Json BuildJson(const SimMachine& machine, std::string& error) {
  Json root;
  root["gfxinvMachine"] = MACHINE_FILE_VERSION;
  Json buses = Json::array();
  for (unsigned b = 0; b < 256; ++b) {
    // Only buses with a nonzero empty-slot count are listed.
    if (uint32_t empty = machine.EmptySlotCount(static_cast<uint8_t>(b))) buses.push_back({{"bus", b}, {"emptySlots", empty}});
  }
  root["buses"] = buses;
  std::vector<SimMachine::BlockPlacement> blocks = machine.Blocks();
  Json functions = Json::array();
  for (const auto& [key, f] : machine.Functions()) {
    Json function;
    function["at"] = FormatPciAddress(f.bus, f.device, f.function);
    function["config"] = ConfigLines(f.config);
    if (f.memoryUnknown) function["memoryUnknown"] = true;
    // Only dwords that differ from the default mask are saved, each whole: a changed byte at 0x11
    // saves the dword at "0x10". On load, AddFunction rebuilds the default and WriteMask then
    // applies these.
    uint8_t mask[CONFIG_SIZE];
    DefaultWriteMask(f.config, mask);
    Json masks = Json::object();
    for (size_t i = 0; i < CONFIG_SIZE; i += 4) {
      if (std::memcmp(mask + i, f.writeMask + i, 4) != 0) masks[Hex(i)] = HexBytes(f.writeMask + i, 4);
    }
    if (!masks.empty()) function["writeMask"] = masks;
    Json registerBlocks = Json::array();
    for (const SimMachine::BlockPlacement& b : blocks) {
      if (b.function != &f) continue;
      Json block;
      block["bar"] = b.bar;
      block["offset"] = Hex(b.offsetInBar);
      block["image"] = SparseImage(b.block->bytes);
      Json registers = Json::array();
      for (const SimBlock::Register& r : b.block->registers) {
        Json out;
        if (!RegisterJson(*b.block, r, machine, out, error)) {
          // The function's address is put in front, so the message tells which function holds the
          // register.
          error = function["at"].get<std::string>() + ": " + error;
          return Json();
        }
        registers.push_back(out);
      }
      if (!registers.empty()) block["registers"] = registers;
      registerBlocks.push_back(block);
    }
    if (!registerBlocks.empty()) function["registerBlocks"] = registerBlocks;
    functions.push_back(function);
  }
  root["functions"] = functions;
  Json i2cBuses = Json::array();
  for (const auto& bus : machine.I2cBuses()) {
    Json b;
    b["sda"] = bus->SdaLine();
    b["scl"] = bus->SclLine();
    Json eeproms = Json::array();
    for (const auto& eeprom : bus->eeproms()) eeproms.push_back(EepromJson(*eeprom));
    b["eeproms"] = eeproms;
    i2cBuses.push_back(b);
  }
  if (!i2cBuses.empty()) root["i2cBuses"] = i2cBuses;
  Json memory = Json::array();
  for (const SimMachine::BlockPlacement& b : blocks) {
    // Blocks behind base address registers were already saved with their functions above.
    if (b.bar >= 0) continue;
    Json block;
    block["address"] = Hex(b.physicalAddress);
    if (b.block->readOnly) block["readOnly"] = true;
    block["image"] = SparseImage(b.block->bytes);
    if (!b.block->registers.empty()) {
      error = "the memory block at " + Hex(b.physicalAddress) + " has registers, which a machine file cannot carry";
      return Json();
    }
    memory.push_back(block);
  }
  if (!memory.empty()) root["memory"] = memory;
  return root;
}
}  // namespace

// The writable bits a config gets by default; AddFunction starts from them, and BuildJson saves
// only what differs from them.
void DefaultWriteMask(const uint8_t config[256], uint8_t mask[256]) {
  // Only the command register's low three bits are writable; every other byte outside the base
  // address registers stays read-only.
  std::memset(mask, 0, CONFIG_SIZE);
  mask[0x04] = 0x07;  // command: I/O, memory, bus master
  int bars = BarCount(config);
  for (int i = 0; i < bars; ++i) {
    uint32_t value = Bar(config, i);
    if (value == 0) continue;  // unassigned or not there: reads as zero
    // Drops the flag bits: two for I/O, four for memory.
    uint32_t address = value & ((value & 1) ? ~3u : ~0xFu);
    uint32_t bits = 0;
    // An address of zero with flags set, such as 0x8, leaves the register read-only.
    if (address) {
      uint32_t size = address & (~address + 1);  // the largest size the address is aligned to
      // Memory 0xE0000000 has lowest set bit 0x20000000, so bits is 0xE0000000; I/O 0xD001 has
      // address 0xD000 and size 0x1000, giving 0xF000 once cut to 16 bits.
      bits = ~(size - 1);
      // I/O registers whose value fits in 16 bits get a 16-bit mask.
      if (value & 1) bits &= (value <= 0xFFFF) ? 0xFFFFu : 0xFFFFFFFFu;
    }
    for (int b = 0; b < 4; ++b) mask[0x10 + 4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    if ((value & 7) == 4) ++i;  // a 64-bit memory register: the next one holds its upper half
  }
}

namespace {
// Fills machine from each source given. On failure, the machine keeps whatever was added before
// the failing step.
bool BuildFromSources(const MachineSources& sources, SimMachine& machine, std::string& error,
                      std::vector<std::string>& warnings) {
  std::string file;  // the file being read, for messages
  std::string text;  // a machine file's text, for line and column
  try {
    // The builder starts with no directory; it is set once the machine file parses.
    Builder builder{machine, "", {}};
    if (!sources.machineFile.empty()) {
      file = sources.machineFile;
      std::string why;
      if (!ReadWholeFile(file, text, why)) {
        error = file + ": cannot be read";
        return false;
      }
      Json root;
      try {
        root = Json::parse(text);
      } catch (const Json::parse_error& e) {
        // The parser's place and message: "... at line L, column C: message".
        std::string message = e.what();
        // The parser's byte position, taken one back, gives a fallback place; it is replaced below
        // by the parser's own line and column when its message has them.
        std::string place = LineAndColumn(text, e.byte ? e.byte - 1 : 0);
        size_t at = message.find(" at line ");
        unsigned line = 0, column = 0;
        if (at != std::string::npos && std::sscanf(message.c_str() + at, " at line %u, column %u", &line, &column) == 2) {
          place = std::to_string(line) + ":" + std::to_string(column);
        }
        size_t colon = at == std::string::npos ? std::string::npos : message.find(": ", at);
        // Keeps only the text after the place, so the result reads "file:L:C: invalid JSON:
        // message".
        if (colon != std::string::npos) message = message.substr(colon + 2);
        error = file + ":" + place + ": invalid JSON: " + message;
        return false;
      }
      builder.directory = DirectoryOf(file);
      builder.MachineFile(Node{root, {}});
    }
    static const Json NOTHING;
    const Node none{NOTHING, {}};
    // Cleared so that failures in later sources are not given a line and column of the machine
    // file.
    text.clear();
    if (!sources.pciDump.empty()) {
      file = sources.pciDump;
      builder.PciDump(sources.pciDump, nullptr);
    }
    builder.directory.clear();  // images given directly are named as the user gave them
    // Each image must name an existing function; it is placed at DEFAULT_ROM_SEGMENT, and that
    // board reports it.
    for (const auto& [address, path] : sources.roms) {
      file = "--rom " + address + "=" + path;
      Json given(address);
      // The given address is wrapped in a Node so that Existing and Location check it and name it
      // in messages.
      SimFunction& board = builder.Existing(Node{given, {"address"}});
      std::vector<uint8_t> image = builder.FileBytes(none, path);
      // Images given directly do not pass through Image, so emptiness is checked here.
      if (image.empty()) throw LoadError({}, "a ROM image is empty");
      builder.Rom(image, DEFAULT_ROM_SEGMENT, &board, none);
    }
    for (const auto& [address, path] : sources.eeproms) {
      file = "--eeprom " + address + "=" + path;
      std::vector<uint8_t> image = builder.FileBytes(none, path);
      if (image.size() != EEPROM_SIZE) {
        throw LoadError({}, "an EEPROM image is " + std::to_string(image.size()) + " bytes, not 256");
      }
      Json given(address);
      builder.CompanionEeprom(builder.Existing(Node{given, {"address"}}), image, none);
    }
    // Warnings reach the caller only when every source has loaded.
    warnings = builder.warnings;
  } catch (const LoadError& e) {
    // Three forms: a failure in another file names that file, one in the machine file gets
    // "file:line:column", and any other names the current source.
    if (!e.file.empty()) error = e.file + ": " + e.what();
    else if (!text.empty()) error = file + ":" + LineAndColumn(text, OffsetOf(text, e.path)) + ": " + e.what();
    else error = file + ": " + e.what();
    return false;
  } catch (const std::exception& e) {  // out of memory, say
    error = file + ": " + e.what();
    return false;
  }
  return true;
}
}  // namespace

// Messages and warnings pass through OneLine so each stays on one line; warnings is optional and
// is cleared even when loading fails.
bool LoadMachine(const MachineSources& sources, SimMachine& machine, std::string& error,
                 std::vector<std::string>* warnings) {
  std::vector<std::string> told;
  bool loaded = BuildFromSources(sources, machine, error, told);
  error = OneLine(error);
  if (warnings) {
    warnings->clear();
    for (const std::string& line : told) warnings->push_back(OneLine(line));
  }
  return loaded;
}

bool MachineToText(const SimMachine& machine, std::string& text, std::string& error) {
  error.clear();
  // BuildJson reports failure only through error, which is why error is cleared first.
  Json root = BuildJson(machine, error);
  if (!error.empty()) return false;
  // Indented by two, with a final newline.
  text = root.dump(2) + "\n";
  return true;
}

bool SaveMachineFile(const SimMachine& machine, const std::string& path, std::string& error) {
  std::string text;
  // The text is built before the file is opened, so a machine that cannot be described leaves an
  // existing file untouched.
  if (!MachineToText(machine, text, error)) {
    error = path + ": " + error;
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Opening, writing and flushing each count as failure when they fail.
  if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
    error = path + ": cannot write the machine file";
    return false;
  }
  return true;
}

// Lines and columns count from 1, and columns count bytes; an offset past the end stops at the
// text's end. In "{\n  \"a\"", offset 4 gives 2:3.
std::string LineAndColumn(const std::string& text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}
