// What a report is: the tool and library that made it, when, on which computer and
// Windows, in which language, and where its boards and system values came from. Every
// print, export and report begins with it, so a file attached to a ticket names itself.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

struct ReportIdentity {
  std::string toolVersion;     // "3.20"
  std::string libraryVersion;  // "3.20"
  std::string generated;       // UTC, ISO 8601: "2026-12-13T05:50:12Z"
  std::string computerName;
  std::string windows;         // "Windows 6.1 build 7601 (Service Pack 1), run by Wine 8.0"
  std::string language;        // the language code of texts and descriptions
  std::string boardSource;     // "" for a tree an earlier run left
  std::string systemSource;
  bool collected = true;
};

// The identity of a report made now, on this computer. ANSI texts.
ReportIdentity CurrentIdentity(const char* language, const std::string& boardSource, const std::string& systemSource,
                               bool collected);

// "gfxinv 3.20 (library 3.20)"
std::string VersionLine();

// The identity as comment lines, each starting with `prefix` ("# " for the print,
// "; " for a REGEDIT4 file). ANSI text.
std::string IdentityLines(const ReportIdentity& identity, const std::string& prefix);

// The identity as the JSON export carries it (UTF-8).
nlohmann::ordered_json IdentityJson(const ReportIdentity& identity);
