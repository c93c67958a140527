#include "registry/settings_import.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "registry/registry_output.h"
#include "support/test_hooks.h"
#include "support/text_util.h"

static void WriteSetting(const char* name, const char* value) {
  char subkey[SUBKEY_PART_SIZE];
  char leaf[LEAF_SIZE];
  // The subkey part of a name of at most 99 characters always fits; a leaf beyond the
  // value name limit would be cut and land on another value, so it is not copied.
  // The value text goes in exactly as parsed, not in the text-and-number form.
  // An empty leaf would name the key's default value, which no setting owns.
  if (SplitValuePath(name, subkey, leaf) && leaf[0] != '\0') WriteTextValue(currentKey, subkey, leaf, value);
}

// True when the next character ends the line (or there is none); it is then consumed.
static bool AtLineEnd(FILE* file) {
  int next = std::fgetc(file);
  if (next == '\n' || next == EOF) return true;
  std::ungetc(next, file);
  return false;
}

static void SkipToNextLine(FILE* file) {
  for (int next = std::fgetc(file); next != '\n' && next != EOF;) next = std::fgetc(file);
}

bool ImportSettingsFile() {
  if (settingsFilePath[0] == '\0') return true;
  // Text mode: a carriage return before the newline never reaches a value.
  FILE* file = std::fopen(settingsFilePath, "rt");
  if (!file) return true;
  TEST_HOOK(HOOK_SETTINGS_IMPORT);
  // The board collection's own path: no loader notification empties it.
  LONG status = CreateOwnKey(HKEY_LOCAL_MACHINE, boardRootKeyPath, &currentKey);
  if (status != ERROR_SUCCESS) {
    std::fclose(file);
    return false;
  }
  char line[SETTINGS_LINE_SIZE];
  char name[SETTING_NAME_SIZE];
  char value[SETTING_VALUE_SIZE];
  for (;;) {
    // A byte fgets overwrites with the terminator only when it filled the buffer.
    line[sizeof line - 1] = '\x7F';
    if (!std::fgets(line, sizeof line, file)) break;
    if (line[sizeof line - 1] == '\0' && line[sizeof line - 2] != '\n' && !AtLineEnd(file)) {
      // A line longer than a line may be is no setting: copying its first part would
      // write a cut value, and its rest would be read as lines of their own.
      SkipToNextLine(file);
      continue;
    }
    if (!ParseSettingsLine(line, name, value)) continue;
    if (TextEqualsNoCase(name, RESERVED_SETTING_NAME) && TextEqualsNoCase(value, RESERVED_SETTING_VALUE)) continue;
    WriteSetting(name, value);
  }
  std::fclose(file);
  RegCloseKey(currentKey);
  return true;
}
