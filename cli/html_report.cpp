/*
 * Renders a gfxinv JSON export as one self-contained HTML page. FormatHtmlReport writes an
 * identity header from the document's identity member, a card per board and a system table from
 * MakeSummary, and then the whole registry tree as nested, collapsible details groups: settings
 * first, then each board's keys, then the categories. Document text goes through HtmlEscape on its
 * way into the page. The style and script are embedded in the page, and the script only adds a
 * search filter over rows the page already shows.
 */
#include "html_report.h"

#include <set>
#include <vector>

#include "summary.h"
#include "text_ids.h"

namespace {
using Json = nlohmann::ordered_json;

// Lenient readers, as in the diff: a missing or wrongly typed member gives an empty string or an
// empty list, so a partial document still renders.
std::string String(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json& ListOf(const Json& object, const char* name) {
  static const Json NONE = Json::array();
  auto it = object.find(name);
  return it != object.end() && it->is_array() ? *it : NONE;
}

// Plain styles and a few lines of script; the page reads fully without the script (every
// group open, the search box hidden until the script shows it).
const char STYLE[] = R"(<style>
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#1b1b1b;background:#fafafa}
h1{font-size:1.5em;margin:0 0 .3em}h2{font-size:1.2em;margin:1.2em 0 .5em}
dl.identity{display:grid;grid-template-columns:max-content auto;gap:.1em 1em;margin:0}
dl.identity dt{font-weight:600}dl.identity dd{margin:0}
.cards{display:flex;flex-wrap:wrap;gap:1em}
.card{background:#fff;border:1px solid #ccd;border-radius:6px;padding:.7em 1em;min-width:18em;max-width:28em}
.card h3{margin:0 0 .3em;font-size:1.05em}.card .ids{font-family:monospace;color:#345}
.card dl{display:grid;grid-template-columns:max-content auto;gap:0 .8em;margin:.4em 0 0}.card dd{margin:0}
table{border-collapse:collapse;background:#fff}td,th{border:1px solid #dde;padding:.15em .5em;text-align:left;vertical-align:top}
table.values{width:100%;table-layout:fixed}td.stored{width:45%}table.values th{font-weight:500;white-space:nowrap;width:16em}
td.desc{color:#365}span.hex{font-family:monospace;color:#555;margin-left:.5em}
details{margin:.3em 0 .3em 1em}summary{cursor:pointer;font-weight:600}details.group>summary{font-size:1.05em}
input#search{font-size:1em;padding:.3em .5em;width:24em;margin:.2em 0 .6em}
</style>
)";

// The filter hides each value row whose text lacks the lower-cased query and each group with no
// row left, opens the groups that match, and shows the nomatch line when nothing matches. A page
// opened with #search=bios in its address starts filtered on bios. The script sits at the end of
// the body, so the elements it looks up already exist.
const char SCRIPT[] = R"(<script>
(function () {
  var box = document.getElementById('search');
  var none = document.getElementById('nomatch');
  function filter() {
    var q = box.value.trim().toLowerCase();
    var any = false;
    document.querySelectorAll('tr.value').forEach(function (row) {
      var show = !q || row.textContent.toLowerCase().indexOf(q) >= 0;
      row.hidden = !show;
      if (show) any = true;
    });
    document.querySelectorAll('#tree details').forEach(function (group) {
      var shown = group.querySelector('tr.value:not([hidden])') !== null;
      group.hidden = !shown;
      if (q && shown) group.open = true;
    });
    none.hidden = any;
  }
  box.hidden = false;
  box.addEventListener('input', filter);
  var asked = new URLSearchParams(location.hash.slice(1)).get('search');
  if (asked) { box.value = asked; filter(); }
})();
</script>
)";

// A text member, once present, wins even when it is not a string, and then shows empty. Otherwise
// a number prints as its JSON text, e.g. 256, and anything else as hex: and its data.
std::string Shown(const Json& value) {
  std::string shown = value.contains("text") ? String(value, "text") : "hex:" + String(value, "data");
  if (!value.contains("text") && value.contains("number") && value["number"].is_number()) {
    shown = value["number"].dump();
  }
  return shown;
}

// A key without values gets no table at all. Each row has class value, so the script's filter sees
// it, and the hex and pciLocation members, when present, follow the stored form in the same cell.
void AppendValues(const Json& key, std::string& out) {
  const Json& values = ListOf(key, "values");
  if (values.empty()) return;
  out += "<table class=\"values\">\n";
  for (const Json& value : values) {
    if (!value.is_object()) continue;
    out += "<tr class=\"value\"><th>" + HtmlEscape(String(value, "name")) + "</th><td class=\"stored\">" +
           HtmlEscape(Shown(value));
    std::string hex = String(value, "hex"), location = String(value, "pciLocation");
    if (!hex.empty()) out += "<span class=\"hex\">" + HtmlEscape(hex) + "</span>";
    if (!location.empty()) out += "<span class=\"hex\">" + HtmlEscape(location) + "</span>";
    std::string description = String(value, "description");
    if (description == String(value, "text")) description.clear();  // says nothing new
    out += "</td><td class=\"desc\">" + HtmlEscape(description) + "</td></tr>\n";
  }
  out += "</table>\n";
}

// A key with its values and its subkeys nested, each collapsible.
void AppendKey(const Json& key, const std::string& title, std::string& out) {
  // Every group starts open, so the whole tree can be read with the script off.
  out += "<details open><summary>" + HtmlEscape(title) + "</summary>\n";
  AppendValues(key, out);
  for (const Json& sub : ListOf(key, "keys")) {
    if (sub.is_object()) AppendKey(sub, String(sub, "name"), out);
  }
  out += "</details>\n";
}

// The first two letters, lowered: DEU gives de. A code shorter than two characters, including a
// missing one, gives en.
std::string LanguageTag(const std::string& code) {
  if (code.size() < 2) return "en";
  std::string tag = code.substr(0, 2);
  for (char& c : tag) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tag;
}

void AppendCard(const SummaryBoard& board, std::string& out) {
  // Location and ids are separated by two spaces; without a location only the ids show.
  std::string ids = board.location.empty() ? board.ids : board.location + "  " + board.ids;
  // The id board-N gives each card an anchor, e.g. #board-1.
  out += "<article class=\"card\" id=\"board-" + std::to_string(board.number) + "\" data-board=\"" +
         std::to_string(board.number) + "\"><h3>" + HtmlEscape(ReportLabel(TEXT_REPORT_BOARD, "Board")) + " " +
         std::to_string(board.number) + " <span class=\"ids\">" + HtmlEscape(ids) + "</span></h3>\n<p>" +
         HtmlEscape(board.description.empty() ? ReportLabel(TEXT_REPORT_NO_PRODUCT, "no product description")
                                              : board.description) +
         "</p>\n<dl>";
  const std::pair<std::string, std::string> rows[] = {
      {ReportLabel(TEXT_REPORT_MEMORY, "memory"), board.memory},
      {ReportLabel(TEXT_REPORT_BIOS, "BIOS"), board.bios},
      {ReportLabel(TEXT_REPORT_BUS, "bus"), board.bus},
      {ReportLabel(TEXT_REPORT_DRIVER, "driver"), board.driver},
  };
  // An empty field shows the unknown label, so every card has the same four rows.
  for (const auto& row : rows) {
    out += "<dt>" + HtmlEscape(row.first) + "</dt><dd>" +
           HtmlEscape(row.second.empty() ? ReportLabel(TEXT_REPORT_UNKNOWN, "unknown") : row.second) + "</dd>";
  }
  out += "</dl></article>\n";
}
}  // namespace

// Replaces the five characters that could end element text or a single- or double-quoted
// attribute. Every other byte, UTF-8 included, is copied as it is.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FormatHtmlReport(const Json& document) {
  // A static empty object, so a missing identity or tree reads as members that are all empty.
  static const Json NOTHING = Json::object();
  auto found = document.find("identity");
  const Json& identity = found != document.end() && found->is_object() ? *found : NOTHING;
  std::string computer = String(identity, "computerName");
  std::string title = ReportLabel(TEXT_REPORT_TITLE, "Inventory") + ": " + computer;
  std::string out = "<!DOCTYPE html>\n<html lang=\"" + LanguageTag(String(identity, "language")) +
                    "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width\">\n"
                    "<title>" + HtmlEscape(title) + "</title>\n" + STYLE + "</head>\n<body>\n";
  // What the report is.
  out += "<header id=\"identity\">\n<h1>" + HtmlEscape(title) + "</h1>\n<dl class=\"identity\">\n";
  const std::pair<const char*, std::string> facts[] = {
      {"Tool", "gfxinv " + String(identity, "toolVersion") + " (library " + String(identity, "libraryVersion") + ")"},
      {"Generated (UTC)", String(identity, "generated")},
      {"Computer", computer},
      {"Windows", String(identity, "windows")},
      {"Language", String(identity, "language")},
      {"Boards from", String(identity, "boardSource").empty() ? "an earlier collection" : String(identity, "boardSource")},
      {"System from",
       String(identity, "systemSource").empty() ? "an earlier collection" : String(identity, "systemSource")},
      {"Registry root", "HKEY_LOCAL_MACHINE\\" + String(document, "root")},
  };
  for (const auto& fact : facts) {
    out += "<dt>" + HtmlEscape(fact.first) + "</dt><dd>" + HtmlEscape(fact.second) + "</dd>\n";
  }
  out += "</dl>\n</header>\n";
  // The summary: a card per board, a table for the system.
  Summary summary = MakeSummary(document);
  out += "<section id=\"summary\">\n<h2>" + HtmlEscape(ReportLabel(TEXT_REPORT_BOARDS, "Boards")) +
         "</h2>\n<div class=\"cards\">\n";
  // With no board, the paragraph sits inside the cards container and is the only thing in it.
  if (summary.boards.empty()) out += "<p>" + HtmlEscape(ReportLabel(TEXT_REPORT_NO_BOARD, "no board found")) + "</p>\n";
  for (const SummaryBoard& board : summary.boards) AppendCard(board, out);
  out += "</div>\n";
  // The system table is left out entirely when the summary has no system lines.
  if (!summary.system.empty()) {
    out += "<h2>" + HtmlEscape(ReportLabel(TEXT_REPORT_SYSTEM, "System")) + "</h2>\n<table class=\"system\">\n";
    for (const auto& line : summary.system) {
      out += "<tr><th>" + HtmlEscape(line.first) + "</th><td>" + HtmlEscape(line.second) + "</td></tr>\n";
    }
    out += "</table>\n";
  }
  out += "</section>\n";
  // The whole tree: the settings, each board, then the other categories.
  out += "<section id=\"tree\">\n<h2>" + HtmlEscape(ReportLabel(TEXT_REPORT_ALL_VALUES, "All values")) +
         "</h2>\n<input type=\"search\" id=\"search\" hidden placeholder=\"" +
         HtmlEscape(ReportLabel(TEXT_REPORT_SEARCH, "Search values")) + "\" aria-label=\"" +
         HtmlEscape(ReportLabel(TEXT_REPORT_SEARCH, "Search values")) + "\">\n<p id=\"nomatch\" hidden>" +
         HtmlEscape(ReportLabel(TEXT_REPORT_NO_MATCH, "No value matches.")) + "</p>\n";
  auto tree = document.find("tree");
  const Json& root = tree != document.end() && tree->is_object() ? *tree : NOTHING;
  std::set<std::string> boardKeys;
  std::vector<std::pair<const SummaryBoard*, std::vector<const Json*>>> boards;
  size_t index = 0;
  // Board entries are paired with summary.boards by their position among the board objects, and
  // entries beyond the summary's count get no group. Only the tree root's direct keys are searched
  // for each board key path, and every path is marked as a board key even when no such key is
  // found.
  for (const Json& board : ListOf(document, "boards")) {
    if (!board.is_object()) continue;
    std::vector<const Json*> keys;
    for (const Json& path : ListOf(board, "keys")) {
      if (!path.is_string()) continue;
      boardKeys.insert(path.get<std::string>());
      for (const Json& key : ListOf(root, "keys")) {
        if (key.is_object() && String(key, "path") == path.get<std::string>()) keys.push_back(&key);
      }
    }
    if (index < summary.boards.size()) boards.emplace_back(&summary.boards[index++], keys);
  }
  // The settings: the root's own values and the keys that are neither boards nor categories.
  std::set<std::string> categories;
  for (const Json& category : ListOf(document, "categories")) {
    if (category.is_object()) categories.insert(String(category, "path"));
  }
  out += "<details open class=\"group\" data-group=\"settings\"><summary>" + HtmlEscape(String(root, "path")) +
         "</summary>\n";
  AppendValues(root, out);
  for (const Json& key : ListOf(root, "keys")) {
    std::string path = String(key, "path");
    // Keys claimed by a board or listed as a category are left out here; they get their own groups
    // below.
    if (key.is_object() && !boardKeys.count(path) && !categories.count(path)) AppendKey(key, String(key, "name"), out);
  }
  out += "</details>\n";
  for (const auto& [board, keys] : boards) {
    out += "<details open class=\"group\" data-group=\"board-" + std::to_string(board->number) + "\"><summary>" +
           HtmlEscape(SummaryBoardLine(*board)) + "</summary>\n";
    for (const Json* key : keys) {
      // Board 0's keys are its categories; board n's one key holds them.
      if (keys.size() == 1 && String(*key, "name") == std::to_string(board->number)) {
        AppendValues(*key, out);
        for (const Json& sub : ListOf(*key, "keys")) {
          if (sub.is_object()) AppendKey(sub, String(sub, "name"), out);
        }
      } else {
        AppendKey(*key, String(*key, "name"), out);
      }
    }
    out += "</details>\n";
  }
  // Categories appear in the order of the tree root's keys, not in the order of the categories
  // list.
  for (const Json& key : ListOf(root, "keys")) {
    if (!key.is_object() || !categories.count(String(key, "path"))) continue;
    out += "<details open class=\"group\" data-group=\"" + HtmlEscape(String(key, "name")) + "\"><summary>" +
           HtmlEscape(String(key, "name")) + "</summary>\n";
    AppendValues(key, out);
    for (const Json& sub : ListOf(key, "keys")) {
      if (sub.is_object()) AppendKey(sub, String(sub, "name"), out);
    }
    out += "</details>\n";
  }
  // The script is placed after the search box and the nomatch paragraph it looks up.
  out += "</section>\n" + std::string(SCRIPT) + "</body>\n</html>\n";
  return out;
}
