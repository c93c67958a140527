#include "inventory/device_fields.h"

#include <cstring>

namespace {
// Copies at most length characters of text (stopping at its end) into field.
void CopyField(const char* text, size_t length, char* field, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  while (n < length && text[n] != '\0' && n + 1 < size) {
    field[n] = text[n];
    ++n;
  }
  field[n] = '\0';
}

void ClearField(char* field, size_t size) {
  if (size > 0) field[0] = '\0';
}

// The text after the first occurrence of marker, or null.
const char* After(const char* text, const char* marker) {
  const char* found = std::strstr(text, marker);
  return found ? found + std::strlen(marker) : nullptr;
}

// Characters from start up to end (or the end of the text when end is null).
void CopyRange(const char* start, const char* end, char* field, size_t size) {
  CopyField(start, end ? static_cast<size_t>(end - start) : std::strlen(start), field, size);
}
}  // namespace

void CutMarkedField(const char* text, const char* marker, size_t length, char* field, size_t size) {
  const char* start = text ? After(text, marker) : nullptr;
  if (!start) return ClearField(field, size);
  CopyField(start, length, field, size);
}

void CutBusNumber(const char* location, char* field, size_t size) {
  const char* start = location ? After(location, LOCATION_BUS_MARKER) : nullptr;
  if (!start) return ClearField(field, size);
  const char* comma = std::strchr(location, ',');
  if (comma && comma < start) return ClearField(field, size);
  CopyRange(start, comma, field, size);
}

void CutDeviceNumber(const char* location, char* field, size_t size) {
  const char* start = location ? After(location, LOCATION_DEVICE_MARKER) : nullptr;
  if (!start) return ClearField(field, size);
  CopyRange(start, std::strchr(start, ','), field, size);
}

void CutFunctionNumber(const char* location, char* field, size_t size) {
  const char* start = location ? After(location, LOCATION_FUNCTION_MARKER) : nullptr;
  if (!start) return ClearField(field, size);
  CopyRange(start, nullptr, field, size);
}
