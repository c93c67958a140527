// Import of the settings file beside the library into the root of the collected tree.
#pragma once
#include <cstddef>

constexpr size_t SETTINGS_LINE_SIZE = 200;   // a line holds at most 199 characters; a longer one is skipped
constexpr size_t SETTING_NAME_SIZE = 100;    // name: at most 99 characters
constexpr size_t SETTING_VALUE_SIZE = 120;   // value: at most 119 characters

// A line with exactly this pair (letter case ignored) is not copied: it marks a
// settings file as a template whose values are still to be filled in.
#define RESERVED_SETTING_NAME "Set"
#define RESERVED_SETTING_VALUE "Off"

// Copies the file's settings into rootKeyPath. Returns false when the file exists but
// the root key could not be created (the board collection then ends with status 1).
// A setting whose leaf is longer than a value name may be (79 characters) is skipped.
bool ImportSettingsFile();

// Returns 1 and fills name and value when the line is a setting, else 0. A line whose
// name or value would not fit its buffer, or whose name is empty, is not a setting:
// a cut name would write another value, and an empty one the key's default value.
int ParseSettingsLine(const char* line, char (&name)[SETTING_NAME_SIZE], char (&value)[SETTING_VALUE_SIZE]);
