// gfxinv diff: what was added, removed or changed between two inventories, one line each,
// boards matched by where they sit and what they are rather than by their number.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

// Reads a JSON export. False, with one line naming the file and the place, for a file that
// cannot be read, is no JSON or is no gfxinv export.
bool LoadExport(const std::string& path, nlohmann::ordered_json& document, std::string& error);

// The differences as UTF-8 lines ("" when the two hold the same boards and values). False,
// with the reason in `error`, when a document's content is not what an export holds.
bool DiffExports(const nlohmann::ordered_json& older, const nlohmann::ordered_json& newer, const std::string& olderName,
                 const std::string& newerName, std::string& lines, std::string& error);
