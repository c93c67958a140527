// The settings line parser, apart from the file and the registry: pure, so any line a
// settings file may hold is also tried natively.
#include "registry/settings_import.h"

#include <cstddef>

int ParseSettingsLine(const char* line, char (&name)[SETTING_NAME_SIZE], char (&value)[SETTING_VALUE_SIZE]) {
  name[0] = '\0';
  value[0] = '\0';
  size_t nameLength = 0, valueLength = 0;
  bool inValue = false, nameStarted = false, valueStarted = false, overflow = false;
  for (const char* p = line; *p && *p != '\n'; ++p) {
    char c = *p;
    if (c == '=') {
      inValue = true;
      continue;
    }
    // A blank that no longer fits is dropped: it is trailing (and removed below) unless
    // another character follows, which does not fit either and refuses the line.
    if (!inValue) {
      if (!nameStarted && c == ' ') continue;
      nameStarted = true;
      if (nameLength + 1 < sizeof name) name[nameLength++] = c;
      else if (c != ' ') overflow = true;
    } else {
      if (!valueStarted && c == ' ') continue;
      valueStarted = true;
      if (valueLength + 1 < sizeof value) value[valueLength++] = c;
      else if (c != ' ') overflow = true;
    }
  }
  while (nameLength > 0 && name[nameLength - 1] == ' ') --nameLength;
  while (valueLength > 0 && value[valueLength - 1] == ' ') --valueLength;
  name[nameLength] = '\0';
  value[valueLength] = '\0';
  if (!inValue || overflow || nameLength == 0 || name[0] == '#') {
    name[0] = '\0';
    value[0] = '\0';
    return 0;
  }
  return 1;
}
