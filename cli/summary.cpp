/*
 * Boils a JSON export down to a short, translated summary: one line per board and a few system
 * lines. MakeSummary reads the export's "boards" array and the "System" and "DisplayAdapters" keys
 * of its "tree". A missing or mistyped member only leaves that part empty. SummaryBoardLine and
 * SummaryText then format the result. Labels come from the language module's string resources
 * through ReportLabel, with English as the fallback.
 */
#include "summary.h"

#include <windows.h>

#include "text_ids.h"
#include "text/language_module.h"
#include "text_output.h"

namespace {
using Json = nlohmann::ordered_json;

// A board's values object maps "Category\Leaf" paths to objects whose "text" member is the stored
// text. The trailing number is dropped.
std::string Text(const Json& values, const char* path) {
  auto it = values.find(path);
  if (it == values.end() || !it->is_object()) return "";
  auto text = it->find("text");
  return text != it->end() && text->is_string() ? WithoutNumber(text->get<std::string>()) : "";
}

// Looks only at direct children, by their "name" member; the first match wins.
const Json* Subkey(const Json& key, const std::string& name) {
  auto keys = key.find("keys");
  if (keys == key.end() || !keys->is_array()) return nullptr;
  for (const Json& sub : *keys) {
    if (sub.is_object() && sub.value("name", "") == name) return &sub;
  }
  return nullptr;
}

std::string KeyText(const Json* key, const std::string& name) {
  if (!key) return "";
  auto values = key->find("values");
  if (values == key->end() || !values->is_array()) return "";
  for (const Json& value : *values) {
    if (value.is_object() && value.value("name", "") == name && value.contains("text") && value["text"].is_string()) {
      return WithoutNumber(value["text"].get<std::string>());
    }
  }
  return "";
}

// Empty parts are skipped and bring no separator, so {"", "4 x", "2400 MHz"} joined by " " gives
// "4 x 2400 MHz".
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    out += (out.empty() ? "" : separator) + part;
  }
  return out;
}

std::string OrUnknown(const std::string& text) {
  return text.empty() ? ReportLabel(TEXT_REPORT_UNKNOWN, "unknown") : text;
}
}  // namespace

std::string ReportLabel(unsigned id, const char* english) {
  wchar_t wide[256];
  // LoadStringW returns the count of characters copied. 0 means there is no module or no such
  // string, and English is used.
  int length = languageModule ? LoadStringW(languageModule, id, wide, sizeof wide / sizeof *wide) : 0;
  if (length <= 0) return english;
  char utf8[1024];
  // Passing that count converts exactly those characters, so the result has no terminator to
  // strip. A failed conversion also falls back to English.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8, sizeof utf8, nullptr, nullptr);
  return bytes > 0 ? std::string(utf8, static_cast<size_t>(bytes)) : std::string(english);
}

std::string WithoutNumber(const std::string& stored) {
  // Only a text ending in ')' loses its tail, cut at the last " (". "8.1 (81)" gives "8.1", while
  // "(5)" stays whole.
  if (stored.empty() || stored.back() != ')') return stored;
  size_t open = stored.rfind(" (");
  return open == std::string::npos ? stored : stored.substr(0, open);
}

std::string Utf8ToAnsi(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  // Converts UTF-8 to UTF-16, then to the ANSI code page. Any step that reports no length returns
  // the input unchanged.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return utf8;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return utf8;
  std::string ansi(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, &ansi[0], bytes, nullptr, nullptr);
  return ansi;
}

Summary MakeSummary(const Json& document) {
  Summary summary;
  auto boards = document.find("boards");
  if (boards != document.end() && boards->is_array()) {
    for (const Json& entry : *boards) {
      if (!entry.is_object()) continue;
      SummaryBoard board;
      board.number = entry.value("number", 0u);
      auto pci = entry.find("pci");
      if (pci != entry.end() && pci->is_object()) {
        board.location = pci->value("location", "");
        std::string vendor = pci->value("vendorIdHex", ""), device = pci->value("deviceIdHex", "");
        // Ids come as "0x1E3C": six characters. The prefix is dropped and hex letters are lowered,
        // giving "1e3c:5a0a".
        if (vendor.size() == 6 && device.size() == 6) {
          board.ids = vendor.substr(2) + ":" + device.substr(2);
          for (char& c : board.ids) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        }
      }
      auto description = entry.find("description");
      if (description != entry.end() && description->is_string()) board.description = description->get<std::string>();
      const Json empty = Json::object();
      auto found = entry.find("values");
      // A missing values member reads as an empty object, so every Text lookup below returns "".
      const Json& values = found != entry.end() && found->is_object() ? *found : empty;
      // The entry's own description wins; the stored product description is only a fallback.
      if (board.description.empty()) board.description = Text(values, "Attachment\\ProductDescription");
      board.memory = Joined({Text(values, "Memory\\MemorySize"), Text(values, "Memory\\MemoryType")}, " ");
      board.bios = Text(values, "BIOS\\BiosVersion");
      board.bus = Text(values, "Attachment\\BoardBusType");
      board.driver = Text(values, "Driver\\DriverFileVersion");
      summary.boards.push_back(board);
    }
  }
  auto tree = document.find("tree");
  const Json* system = tree != document.end() ? Subkey(*tree, "System") : nullptr;
  // These four lines are added only when the tree has a System key.
  if (system) {
    std::string version = Joined({KeyText(system, "OsVersionMajor"), KeyText(system, "OsVersionMinor")}, ".");
    std::string build = KeyText(system, "OsBuildNumber");
    if (!build.empty()) version += " build " + build;
    std::string windows = Joined({KeyText(system, "OsName"), KeyText(system, "OsServicePack")}, ", ");
    // With all parts known this gives "OsName, OsServicePack (6.1 build 7601)". With only a
    // version it gives just "(6.1)".
    if (!version.empty()) windows += (windows.empty() ? "" : " ") + ("(" + version + ")");
    summary.system.emplace_back(ReportLabel(TEXT_REPORT_WINDOWS, "Windows"), OrUnknown(windows));
    summary.system.emplace_back(ReportLabel(TEXT_REPORT_DIRECTX, "DirectX"),
                                OrUnknown(KeyText(system, "DirectXRelease")));
    std::string processor = KeyText(system, "ProcessorName");
    std::string count = KeyText(system, "ProcessorCount"), clock = KeyText(system, "CpuClockMHz");
    std::string detail = Joined({count.empty() ? "" : count + " x", clock.empty() ? "" : clock + " MHz"}, " ");
    // This gives "Name, 4 x 2400 MHz"; without a name, the detail stands alone.
    if (!detail.empty()) processor += (processor.empty() ? "" : ", ") + detail;
    summary.system.emplace_back(ReportLabel(TEXT_REPORT_PROCESSOR, "Processor"), OrUnknown(processor));
    std::string memory = KeyText(system, "PhysicalMemoryMiB");
    // Only a non-empty memory gets the MB unit.
    summary.system.emplace_back(ReportLabel(TEXT_REPORT_SYSTEM_MEMORY, "Memory"),
                                OrUnknown(memory.empty() ? "" : memory + " MB"));
  }
  const Json* adapters = tree != document.end() ? Subkey(*tree, "DisplayAdapters") : nullptr;
  if (adapters) {
    // The adapter key itself is the first adapter, its numbered subkeys the others; the
    // enumeration may name one adapter twice.
    std::vector<std::string> names;
    std::vector<const Json*> records = {adapters};
    if (adapters->contains("keys") && (*adapters)["keys"].is_array()) {
      for (const Json& sub : (*adapters)["keys"]) records.push_back(&sub);
    }
    for (const Json* record : records) {
      std::string name = KeyText(record, "AdapterDescription");
      std::string file = KeyText(record, "DriverFile");
      if (!file.empty()) name += (name.empty() ? "" : " ") + ("(" + file + ")");
      bool seen = false;
      // Checks the names found so far one by one; an empty name is never added.
      for (const std::string& earlier : names) seen = seen || earlier == name;
      if (!name.empty() && !seen) names.push_back(name);
    }
    summary.system.emplace_back(ReportLabel(TEXT_REPORT_ADAPTERS, "Display adapters"), OrUnknown(Joined(names, "; ")));
  }
  return summary;
}

std::string SummaryBoardLine(const SummaryBoard& board) {
  std::string line = ReportLabel(TEXT_REPORT_BOARD, "Board") + " " + std::to_string(board.number) + ": ";
  // Location, ids and description come in that order, and empty ones are skipped. The description
  // always has a text.
  line += Joined({board.location, board.ids,
                  board.description.empty() ? ReportLabel(TEXT_REPORT_NO_PRODUCT, "no product description")
                                            : board.description},
                 ", ");
  line += "; " + ReportLabel(TEXT_REPORT_MEMORY, "memory") + " " + OrUnknown(board.memory);
  line += "; " + ReportLabel(TEXT_REPORT_BIOS, "BIOS") + " " + OrUnknown(board.bios);
  line += "; " + ReportLabel(TEXT_REPORT_BUS, "bus") + " " + OrUnknown(board.bus);
  line += "; " + ReportLabel(TEXT_REPORT_DRIVER, "driver") + " " + OrUnknown(board.driver);
  return line;
}

std::string SummaryText(const Summary& summary) {
  std::string out = ReportLabel(TEXT_REPORT_BOARDS, "Boards") + "\n";
  // The Boards heading is always printed; the System heading appears only when there are system
  // lines.
  if (summary.boards.empty()) out += "  " + ReportLabel(TEXT_REPORT_NO_BOARD, "no board found") + "\n";
  for (const SummaryBoard& board : summary.boards) out += "  " + SummaryBoardLine(board) + "\n";
  if (!summary.system.empty()) out += ReportLabel(TEXT_REPORT_SYSTEM, "System") + "\n";
  for (const auto& line : summary.system) out += "  " + line.first + ": " + line.second + "\n";
  return out;
}
