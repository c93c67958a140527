// The short answer to "which boards, which memory, which BIOS, which driver": one line per
// board and a few lines for the system, made from the exported document so that the
// summary, the HTML report and any saved export agree.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

struct SummaryBoard {
  unsigned number = 0;
  std::string location;     // "00:0c.0", "" when the PCI values were not collected
  std::string ids;          // "1e3c:5a0a"
  std::string description;  // the product description
  std::string memory;       // "16 MB DDR SDRAM on a 64-bit bus"
  std::string bios;         // "2.1.26.5"
  std::string bus;          // "AGP"
  std::string driver;       // the display driver's file version
};

struct Summary {
  std::vector<SummaryBoard> boards;
  std::vector<std::pair<std::string, std::string>> system;  // label, text
};

// All texts UTF-8; labels in the language the language module holds.
Summary MakeSummary(const nlohmann::ordered_json& document);
// "Board 1: 00:0c.0, 1e3c:5a0a, Series B2 ...; memory 16 MB ...; BIOS ...; bus AGP; driver ..."
std::string SummaryBoardLine(const SummaryBoard& board);
// The whole summary as lines of UTF-8 text, under the headings Boards and System.
std::string SummaryText(const Summary& summary);

// A label of the reports from the language module, as UTF-8 (the English text when the
// module has none).
std::string ReportLabel(unsigned id, const char* english);
// A stored text without its number: "16 MB (16)" is "16 MB".
std::string WithoutNumber(const std::string& stored);
// UTF-8 text in the ANSI code page, for the human output.
std::string Utf8ToAnsi(const std::string& utf8);
