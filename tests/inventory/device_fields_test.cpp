/*
 * Checks the field cutters for device identifiers and location texts. Each cutter finds its marker
 * and copies what follows, up to a fixed length, a comma or the text's end, into a bounded buffer.
 * It gives an empty text when the marker is missing, ends the text, or the input is empty or null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inventory/device_fields.h"

namespace {
// Pre-filling with 'x' makes bytes the cutter did not write show in the result instead of passing
// as empty.
std::string Marked(const char* text, const char* marker, size_t length, size_t size = 64) {
  char field[64];
  std::memset(field, 'x', sizeof field);
  CutMarkedField(text, marker, length, field, size);
  return field;
}
}  // namespace

TEST(HardwareIdFields, CutAfterTheirMarkers) {
  const char* id = "PCI\\VEN_1E3C&DEV_5A0E&SUBSYS_20001E3C&REV_A1";
  EXPECT_EQ(Marked(id, HARDWARE_ID_VENDOR_MARKER, VENDOR_FIELD_LENGTH), "1E3C");
  EXPECT_EQ(Marked(id, HARDWARE_ID_DEVICE_MARKER, DEVICE_FIELD_LENGTH), "5A0E");
  EXPECT_EQ(Marked(id, HARDWARE_ID_SUBSYSTEM_MARKER, SUBSYSTEM_FIELD_LENGTH), "20001E3C");
  EXPECT_EQ(Marked(id, HARDWARE_ID_REVISION_MARKER, REVISION_FIELD_LENGTH), "A1");
  // Each field stops at its length or at the end of the text: a revision of length 4 takes A1B2
  // from A1B2C3, and VEN_1E gives just 1E.
  struct Case {
    const char* text;
    const char* marker;
    size_t length;
    const char* field;
  } cases[] = {
      {"PCI\\VEN_1E3C&DEV_5A0E", HARDWARE_ID_SUBSYSTEM_MARKER, 8, ""},  // no marker
      {"PCI\\VEN_1E3C&DEV_", HARDWARE_ID_DEVICE_MARKER, 4, ""},         // marker at the very end
      {"PCI\\VEN_1E", HARDWARE_ID_VENDOR_MARKER, 4, "1E"},              // fewer characters than the field
      {"PCI\\VEN_1E3C&REV_A1B2C3", HARDWARE_ID_REVISION_MARKER, 4, "A1B2"},
      {"", HARDWARE_ID_VENDOR_MARKER, 4, ""},
      {nullptr, HARDWARE_ID_VENDOR_MARKER, 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Marked(c.text, c.marker, c.length), c.field) << (c.text ? c.text : "null");
  // The output buffer bounds the field.
  EXPECT_EQ(Marked(id, HARDWARE_ID_SUBSYSTEM_MARKER, SUBSYSTEM_FIELD_LENGTH, 5), "2000");
}

TEST(LocationFields, BusDeviceAndFunction) {
  struct Case {
    const char* location;
    const char* bus;
    const char* device;
    const char* function;
  } cases[] = {
      {"PCI bus 2, device 0, function 1", "2", "0", "1"},
      {"PCI bus 12, device 31, function 7", "12", "31", "7"},
      {"PCI bus 3", "3", "", ""},                          // no comma: up to the end
      {"device 4, PCI bus 2, function 1", "", "4", "1"},  // first comma before the bus marker
      {"PCI bus , device , function ", "", "", ""},
      {"PCI bus ", "", "", ""},                            // markers at the very end
      {"somewhere else", "", "", ""},
      {"", "", "", ""},
  };
  // All three cuts write into the same buffer, each replacing the last field before it is checked.
  for (const Case& c : cases) {
    char field[32];
    CutBusNumber(c.location, field, sizeof field);
    EXPECT_STREQ(field, c.bus) << c.location;
    CutDeviceNumber(c.location, field, sizeof field);
    EXPECT_STREQ(field, c.device) << c.location;
    CutFunctionNumber(c.location, field, sizeof field);
    EXPECT_STREQ(field, c.function) << c.location;
  }
  // Three bytes hold two digits and the terminator, so bus 12345 is stored as 12.
  char small[3];
  CutBusNumber("PCI bus 12345, device 0, function 0", small, sizeof small);
  EXPECT_STREQ(small, "12");
  char none[1] = {'x'};
  CutFunctionNumber("PCI bus 1, device 0, function 1", none, 0);  // a buffer of size 0 is not touched
  EXPECT_EQ(none[0], 'x');
}
