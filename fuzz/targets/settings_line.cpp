// Settings lines: any line a settings file beside the library may hold.
#include <cstring>

#include "fuzz_target.h"
#include "registry/settings_import.h"

namespace {
bool Trimmed(const char* text) {
  size_t length = std::strlen(text);
  return length == 0 || (text[0] != ' ' && text[length - 1] != ' ');
}
}  // namespace

GFXINV_FUZZ_TARGET(settings_line, data, size) {
  // The file is read in pieces of at most SETTINGS_LINE_SIZE - 1 characters, but the
  // parser must hold for a text of any length.
  std::string line = FuzzInput(data, size).RestText();
  MarkedText<SETTING_NAME_SIZE> markedName;
  MarkedText<SETTING_VALUE_SIZE> markedValue;
  int result = ParseSettingsLine(line.c_str(), markedName.text, markedValue.text);
  FUZZ_CHECK(markedName.Terminated() && markedValue.Terminated());
  const char* name = markedName.text;
  const char* value = markedValue.text;
  FUZZ_CHECK(result == 0 || result == 1);
  if (result == 0) {
    FUZZ_CHECK(name[0] == '\0' && value[0] == '\0');
    return;
  }
  FUZZ_CHECK(name[0] != '\0' && name[0] != '#');
  FUZZ_CHECK(Trimmed(name) && Trimmed(value));
  for (const char* part : {name, value}) {
    FUZZ_CHECK(std::strchr(part, '=') == nullptr && std::strchr(part, '\n') == nullptr);
  }
  // What follows the end of the line does not change it.
  std::string cut = line.substr(0, line.find('\n'));
  char name2[SETTING_NAME_SIZE];
  char value2[SETTING_VALUE_SIZE];
  FUZZ_CHECK(ParseSettingsLine(cut.c_str(), name2, value2) == 1);
  FUZZ_CHECK(std::strcmp(name, name2) == 0 && std::strcmp(value, value2) == 0);
}
