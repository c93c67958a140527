// The fields of a PCI device's hardware identifier and location text, cut out with no
// Windows call inside. Every field is bounded by its text's end and by the output
// buffer; a marker that does not occur gives an empty field.
#pragma once
#include <cstddef>

#define HARDWARE_ID_VENDOR_MARKER "VEN_"
#define HARDWARE_ID_DEVICE_MARKER "DEV_"
#define HARDWARE_ID_SUBSYSTEM_MARKER "SUBSYS_"
#define HARDWARE_ID_REVISION_MARKER "REV_"
constexpr size_t VENDOR_FIELD_LENGTH = 4;
constexpr size_t DEVICE_FIELD_LENGTH = 4;
constexpr size_t SUBSYSTEM_FIELD_LENGTH = 8;
constexpr size_t REVISION_FIELD_LENGTH = 4;  // at most; an identifier usually ends after 2

// "PCI bus 2, device 0, function 1"
#define LOCATION_BUS_MARKER "PCI bus "        // 8 characters
#define LOCATION_DEVICE_MARKER "device "      // 7 characters
#define LOCATION_FUNCTION_MARKER "function "  // 9 characters

// Up to length characters after the first occurrence of marker in text.
void CutMarkedField(const char* text, const char* marker, size_t length, char* field, size_t size);

// The bus number text: from the end of the bus marker up to the first comma of the
// text (the text's end when it has none). Empty when that comma lies before the marker.
void CutBusNumber(const char* location, char* field, size_t size);
// From the end of the device marker up to the next comma after it (or the end).
void CutDeviceNumber(const char* location, char* field, size_t size);
// Everything after the function marker.
void CutFunctionNumber(const char* location, char* field, size_t size);
