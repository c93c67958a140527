/*
 * Reads a registry tree below HKEY_LOCAL_MACHINE into memory once, and turns its values into what
 * the printer and exports show. ReadTree fills TreeKey recursively through ReadKey, and
 * NaturalLess sorts the values and subkeys at every level. ViewTreeValue and DescribeTreeValue
 * split a stored text into display text and number, address it through ValueAddress, and ask the
 * library's readers and describers about it. SplitBoards returns pointers into the tree, so the
 * tree must stay alive and unchanged while boards and others are used.
 */
#include "registry_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"
#include "frame/value_query.h"
#include "registry/value_path.h"

namespace {
constexpr unsigned TEXT_SIZE = 256;

struct KeyHandle {
  HKEY key = nullptr;
  ~KeyHandle() {
    if (key) RegCloseKey(key);
  }
};

}  // namespace

// Names in the order people count: a run of digits compares as its number, so Flag2
// comes before Flag10 and board 9 before board 10; other characters compare as bytes.
bool NaturalLess(const std::string& a, const std::string& b) {
  // Walks both names together. With "Flag2" and "Flag10", both reach digits at 4, and the runs "2"
  // and "10" have lengths 1 and 2, so Flag2 is less. Runs of equal value, such as "007" and "7",
  // are stepped over and the walk goes on.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool digitA = a[i] >= '0' && a[i] <= '9', digitB = b[j] >= '0' && b[j] <= '9';
    if (digitA && digitB) {
      size_t endA = a.find_first_not_of("0123456789", i), endB = b.find_first_not_of("0123456789", j);
      if (endA == std::string::npos) endA = a.size();
      if (endB == std::string::npos) endB = b.size();
      // Leading zeros aside, the longer run is the larger number.
      size_t startA = std::min(a.find_first_not_of('0', i), endA), startB = std::min(b.find_first_not_of('0', j), endB);
      if (endA - startA != endB - startB) return endA - startA < endB - startB;
      int order = a.compare(startA, endA - startA, b, startB, endB - startB);
      if (order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // When one name has run out, the one with less left sorts first. When all runs were equal, byte
  // order decides, so "Flag007" and "Flag7" still keep a fixed order.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;
}

namespace {
// Opens `name` below `parent` and fills `out` with its values and then, recursively, its subkeys.
// It is false only when this key itself does not open; a child that fails to open is left out of
// its parent.
bool ReadKey(HKEY parent, const std::string& name, const std::string& path, size_t rootLength, TreeKey& out) {
  KeyHandle key;
  if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) return false;
  out.path = path;
  // A root of "Software\X" (10 characters) and a path of "Software\X\0\BIOS" give the relative
  // path "0\BIOS": the + 1 drops the backslash.
  out.relative = path.size() > rootLength ? path.substr(rootLength + 1) : "";
  DWORD subkeyCount = 0, maxSubkeyLength = 0, valueCount = 0, maxValueNameLength = 0, maxDataLength = 0;
  if (RegQueryInfoKeyA(key.key, nullptr, nullptr, nullptr, &subkeyCount, &maxSubkeyLength, nullptr, &valueCount,
                       &maxValueNameLength, &maxDataLength, nullptr, nullptr) != ERROR_SUCCESS) {
    // A key whose sizes cannot be read is kept, with no values and no subkeys.
    return true;
  }
  // The sizes are those at the time of the query; a value that grew since is skipped. The
  // name lengths count characters: in a double-byte code page a name takes up to twice
  // as many bytes.
  std::vector<char> nameBuffer(2 * std::max<DWORD>(maxValueNameLength, maxSubkeyLength) + 2);
  std::vector<BYTE> data(maxDataLength + 1);
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(nameBuffer.size());
    DWORD dataLength = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    LONG status = RegEnumValueA(key.key, i, nameBuffer.data(), &nameLength, nullptr, &type, data.data(), &dataLength);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // Any other failure, such as a value too large for the buffers, skips that index and the loop
    // goes on to the next.
    if (status != ERROR_SUCCESS) continue;
    TreeValue value;
    value.name.assign(nameBuffer.data(), nameLength);
    value.type = type;
    value.data.assign(reinterpret_cast<const char*>(data.data()), dataLength);
    out.values.push_back(std::move(value));
  }
  std::sort(out.values.begin(), out.values.end(),
            [](const TreeValue& a, const TreeValue& b) { return NaturalLess(a.name, b.name); });
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(nameBuffer.size());
    LONG status = RegEnumKeyExA(key.key, i, nameBuffer.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_SUCCESS) names.emplace_back(nameBuffer.data(), nameLength);
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  for (const std::string& subkey : names) {
    TreeKey child;
    // Each child opens relative to this key's handle, which stays open until the whole subtree is
    // read.
    if (ReadKey(key.key, subkey, path + "\\" + subkey, rootLength, child)) out.subkeys.push_back(std::move(child));
  }
  return true;
}

// A board's key name: its number, which the value query takes in 16 bits.
bool IsNumber(const std::string& text) {
  // At most five digits, so stoul cannot overflow. "65536" is rejected, while "00012" passes as
  // board 12.
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos &&
         std::stoul(text) <= 0xFFFF;
}

// A text value of the board's category key (board 0's categories are keys of the tree
// itself, a later board's are subkeys of its numbered key); null when it is not there.
const TreeValue* BoardValue(const BoardPart& board, const char* category, const char* leaf) {
  for (const TreeKey* key : board.keys) {
    // Board 0's keys are the category keys themselves, matched by name. Any other board has its
    // one numbered key, and the category is looked for below it.
    const TreeKey* categoryKey = board.number == 0 ? (key->Name() == category ? key : nullptr) : key->Subkey(category);
    if (!categoryKey) continue;
    const TreeValue* value = categoryKey->Value(leaf);
    // The first key that has the category decides, even when it lacks the leaf or holds it as
    // non-text.
    return value && value->IsText() ? value : nullptr;
  }
  return nullptr;
}

// The number of a stored value of one of the board's keys (false when it is not there).
bool BoardNumber(const BoardPart& board, const char* category, const char* leaf, uint32_t& number) {
  const TreeValue* value = BoardValue(board, category, leaf);
  std::string text = value ? StoredNumberText(value->Text()) : "";
  if (text.empty()) return false;
  number = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

std::string BoardText(const BoardPart& board, const char* category, const char* leaf) {
  const TreeValue* value = BoardValue(board, category, leaf);
  return value ? StoredDisplayText(value->Text()) : "";
}
}  // namespace

std::string TreeValue::Text() const {
  size_t end = data.find('\0');
  return end == std::string::npos ? data : data.substr(0, end);
}

const TreeKey* TreeKey::Subkey(const std::string& name) const {
  for (const TreeKey& key : subkeys) {
    if (key.Name() == name) return &key;
  }
  return nullptr;
}

const TreeValue* TreeKey::Value(const std::string& name) const {
  for (const TreeValue& value : values) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

std::string TreeKey::Name() const {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadTree(const std::string& path, TreeKey& root) {
  root = TreeKey();
  // Passing the full path's length as the root length makes the root's relative path empty.
  return ReadKey(HKEY_LOCAL_MACHINE, path, path, path.size(), root);
}

std::string StoredNumberText(const std::string& stored) {
  // The library's own reading, with room for the whole text.
  std::vector<char> number(stored.size() + 1);
  // The vector starts zeroed, so the result is whatever terminated text the call leaves, and it is
  // empty if the call writes nothing.
  ExtractValueNumber(stored.data(), stored.size(), number.data(), number.size());
  return number.data();
}

std::string StoredDisplayText(const std::string& stored) {
  size_t open = stored.rfind('(');
  if (open == std::string::npos) return stored;
  // For "Memory  (256)", open is 8 and the two spaces before it are trimmed, giving "Memory". A
  // text that starts with the parenthesis gives "".
  size_t end = open;
  while (end > 0 && stored[end - 1] == ' ') --end;
  return stored.substr(0, end);
}

bool ValueAddress(const TreeKey& key, const TreeValue& value, unsigned& instance, std::string& valuePath) {
  char path[TEXT_SIZE];
  // The library maps the key's path below the root and the value name to an instance and a value
  // path, written into a TEXT_SIZE buffer.
  if (!ValuePathForKey(key.relative.c_str(), value.name.c_str(), instance, path, sizeof path)) return false;
  valuePath = path;
  return true;
}

namespace {
// Values whose number reads best in hexadecimal, with the digits it takes.
struct HexName {
  const char* name;
  int digits;
};
// digits is the least width printed. ViewTreeValue widens it to eight when the number does not fit
// in 16 bits.
const HexName HEX_NAMES[] = {
    {"PciVendorId", 4},        {"PciDeviceId", 4},        {"PciSubsystemId", 4},     {"PciSubsystemVendorId", 4},
    {"SubsystemVendor", 4},    {"ChipVendorId", 4},       {"ChipDeviceId", 4},       {"PartnerVendorId", 4},
    {"PartnerDeviceId", 4},    {"HostBridgeVendorId", 4}, {"HostBridgeDeviceId", 4}, {"PciBridgeVendorId", 4},
    {"PciBridgeDeviceId", 4},  {"CompanionVendorId", 4},  {"CompanionDeviceId", 4},  {"CompanionRevision", 4},
    {"PciRevision", 2},        {"HostBridgeRevision", 2}, {"PciBridgeRevision", 2},  {"PciSubsystem", 8},
    {"ChipSubsystem", 8},      {"PartnerSubsystem", 8},   {"IoBase", 4},             {"MemoryBase", 8},
    {"RegisterBase", 8},
};
// PCI location codes of the companion chips: bus << 16 | device << 8 | function.
const char* const LOCATION_NAMES[] = {"ChipLocation", "PartnerLocation"};
// What a collector writes for a function that is not there.
constexpr uint32_t ABSENT = 0xFFFFFFFFu;

bool IsDecimal(const std::string& text) {
  // Up to ten digits and within 32 bits, so the uint32_t cast in ViewTreeValue keeps the value.
  // "4294967296" is rejected.
  return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos &&
         std::strtoull(text.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
}

// Whether the value's describer answers the same for every number (it hands back the
// stored text, which it reads from where ReadInfoValue has just left it): asked for 0 and
// for 1. A describer that does not know the name says nothing either way.
bool DescriberIgnoresNumber(const std::string& valuePath) {
  char subkey[SUBKEY_PART_SIZE], leaf[LEAF_SIZE];
  // The describer is chosen by the path's subkey part. Without a split or a describer, the answer
  // is false.
  if (!SplitValuePath(valuePath.c_str(), subkey, leaf)) return false;
  Describer describer = FindDescriber(subkey);
  if (!describer) return false;
  char zero[TEXT_SIZE] = "", one[TEXT_SIZE] = "";
  if (describer(valuePath.c_str(), 0, zero, sizeof zero) != 0) return false;
  if (describer(valuePath.c_str(), 1, one, sizeof one) != 0) return false;
  return std::strcmp(zero, one) == 0;
}
}  // namespace

ValueView ViewTreeValue(const TreeKey& key, const TreeValue& value, const char* lang) {
  ValueView view;
  if (!value.IsText()) return view;
  view.stored = value.Text();
  view.display = StoredDisplayText(view.stored);
  view.numberText = StoredNumberText(view.stored);
  // "12 (12)" has display "12" and number "12", so the number is the text and is shown once.
  view.numberIsText = !view.numberText.empty() && view.display == view.numberText;
  unsigned instance = 0;
  std::string path;
  bool addressed = ValueAddress(key, value, instance, path);
  // Only a 0 that is not the text itself is tested. ReadInfoValue must run before
  // DescriberIgnoresNumber, because the describer reads what that call left.
  if (addressed && view.numberText == "0" && !view.numberIsText) {
    char number[TEXT_SIZE];
    view.numberMeansNothing = ReadInfoValue(instance, path.c_str(), number, sizeof number) == 0 &&
                              DescriberIgnoresNumber(path);
  }
  view.description = DescribeTreeValue(key, value, lang);
  if (!IsDecimal(view.numberText)) return view;
  uint32_t number = static_cast<uint32_t>(std::strtoul(view.numberText.c_str(), nullptr, 10));
  // A function that is not there gets neither a hex form nor a location form.
  if (number == ABSENT) return view;
  char text[TEXT_SIZE];
  for (const HexName& hex : HEX_NAMES) {
    if (value.name != hex.name) continue;
    // PciVendorId 7740 prints "0x1E3C". A four-digit name holding 0x12345 prints "0x00012345",
    // because numbers above 16 bits widen to eight digits.
    std::snprintf(text, sizeof text, "0x%0*lX", number > 0xFFFFu && hex.digits < 8 ? 8 : hex.digits,
                  static_cast<unsigned long>(number));
    view.hex = text;
  }
  for (const char* name : LOCATION_NAMES) {
    // Only codes within 24 bits are shown. 0x000C00 gives bus 00, device 0c and function 0:
    // "00:0c.0".
    if (value.name != name || number > 0xFFFFFFu) continue;
    std::snprintf(text, sizeof text, "%02lx:%02lx.%lx", static_cast<unsigned long>(number >> 16),
                  static_cast<unsigned long>(number >> 8 & 0xFF), static_cast<unsigned long>(number & 0xFF));
    view.location = text;
  }
  return view;
}

std::string DescribeTreeValue(const TreeKey& key, const TreeValue& value, const char* lang) {
  unsigned instance = 0;
  std::string path;
  if (!value.IsText() || !ValueAddress(key, value, instance, path)) return "";
  char text[TEXT_SIZE];
  if (DescribeInfoValue(instance, path.c_str(), text, sizeof text, lang) != 0) return "";
  return text;
}

// Each numbered subkey becomes one board, and root subkeys that the library counts as board
// categories together make board 0. The rest go to others.
void SplitBoards(const TreeKey& root, std::vector<BoardPart>& boards, std::vector<const TreeKey*>& others) {
  boards.clear();
  others.clear();
  BoardPart first;
  for (const TreeKey& key : root.subkeys) {
    std::string name = key.Name();
    if (IsNumber(name)) {
      BoardPart board;
      board.number = static_cast<unsigned>(std::strtoul(name.c_str(), nullptr, 10));
      board.keys.push_back(&key);
      boards.push_back(board);
    } else if (IsBoardCategory(name.c_str())) {
      first.keys.push_back(&key);
    } else {
      others.push_back(&key);
    }
  }
  // root.subkeys is already in natural order, so others keep that order. Boards are reordered by
  // number, and board 0 goes first only if a category key was found.
  std::sort(boards.begin(), boards.end(), [](const BoardPart& a, const BoardPart& b) { return a.number < b.number; });
  if (!first.keys.empty()) boards.insert(boards.begin(), first);
}

BoardIdentity IdentifyBoard(const BoardPart& board) {
  BoardIdentity identity;
  identity.number = board.number;
  // located needs all five values. Because && stops at the first missing one, the later fields
  // stay 0.
  identity.located = BoardNumber(board, "PciDevice", "PciBus", identity.bus) &&
                     BoardNumber(board, "PciDevice", "PciDeviceNumber", identity.device) &&
                     BoardNumber(board, "PciDevice", "PciFunction", identity.function) &&
                     BoardNumber(board, "PciDevice", "PciVendorId", identity.vendorId) &&
                     BoardNumber(board, "PciDevice", "PciDeviceId", identity.deviceId);
  identity.description = BoardText(board, "Attachment", "ProductDescription");
  return identity;
}

std::string BoardHeading(const BoardIdentity& identity) {
  char text[TEXT_SIZE];
  std::snprintf(text, sizeof text, "Board %u", identity.number);
  std::string heading = text;
  if (identity.located) {
    // The masks fit each field: 16-bit ids, an 8-bit bus, a 5-bit device and a 3-bit function.
    std::snprintf(text, sizeof text, ": %04x:%04x at PCI %02x:%02x.%x", identity.vendorId & 0xFFFFu,
                  identity.deviceId & 0xFFFFu, identity.bus & 0xFFu, identity.device & 0x1Fu, identity.function & 7u);
    heading += text;
  }
  heading += identity.located ? ", " : ": ";
  heading += identity.description.empty() ? "no product description" : identity.description;
  return heading;
}
