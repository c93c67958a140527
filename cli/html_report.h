// gfxinv export --html: one self-contained page for a support ticket (no script, style
// sheet, font or image from elsewhere): the identity, the summary as cards, then the whole
// tree by board and category, collapsible, with a search box that filters as one types.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

// The page (UTF-8) for an export document as TreeDocument makes it. Every text from the
// document is escaped: a stored value holding markup shows as that text.
std::string FormatHtmlReport(const nlohmann::ordered_json& document);

// Text for an HTML element or a quoted attribute.
std::string HtmlEscape(const std::string& text);
