// The device list's texts: a PCI device's hardware identifier ("PCI\VEN_1E3C&DEV_5A0E&
// SUBSYS_...&REV_01") and its location text ("PCI bus 2, device 0, function 1"), as any
// driver or registry may give them, cut into fields of any output size.
//
// Input: the output size (one byte), then the text.
#include <cstring>
#include <string>

#include "fuzz_target.h"
#include "inventory/device_fields.h"

namespace {
// A field cut from text: terminated inside its output, and a piece of the text.
bool IsPieceOf(const std::vector<char>& field, const std::string& text) {
  const void* end = std::memchr(field.data(), '\0', field.size());
  return end && text.find(field.data()) != std::string::npos;
}
}  // namespace

GFXINV_FUZZ_TARGET(device_fields, data, size) {
  FuzzInput input(data, size);
  size_t outSize = input.Byte();
  std::string text = input.RestText();
  // An output of exactly outSize bytes (one, never written, for size 0).
  std::vector<char> field(outSize > 0 ? outSize : 1, 'Z');
  char* out = field.data();

  struct Marked {
    const char* marker;
    size_t length;
  } identifierFields[] = {
      {HARDWARE_ID_VENDOR_MARKER, VENDOR_FIELD_LENGTH},
      {HARDWARE_ID_DEVICE_MARKER, DEVICE_FIELD_LENGTH},
      {HARDWARE_ID_SUBSYSTEM_MARKER, SUBSYSTEM_FIELD_LENGTH},
      {HARDWARE_ID_REVISION_MARKER, REVISION_FIELD_LENGTH},
  };
  for (const Marked& marked : identifierFields) {
    CutMarkedField(text.c_str(), marked.marker, marked.length, out, outSize);
    if (outSize == 0) continue;
    FUZZ_CHECK(IsPieceOf(field, text) && std::strlen(out) <= marked.length);
    // The field is what follows the marker's first occurrence, cut to its length and size.
    size_t at = text.find(marked.marker);
    std::string expected = at == std::string::npos ? "" : text.substr(at + std::strlen(marked.marker), marked.length);
    FUZZ_CHECK(expected.substr(0, outSize - 1) == out);
  }

  using Cut = void (*)(const char*, char*, size_t);
  for (Cut cut : {static_cast<Cut>(CutBusNumber), static_cast<Cut>(CutDeviceNumber)}) {
    cut(text.c_str(), out, outSize);
    if (outSize > 0) FUZZ_CHECK(IsPieceOf(field, text) && std::strchr(out, ',') == nullptr);
  }
  CutFunctionNumber(text.c_str(), out, outSize);
  if (outSize > 0) FUZZ_CHECK(IsPieceOf(field, text));
  // A null text is no text.
  CutMarkedField(nullptr, HARDWARE_ID_VENDOR_MARKER, VENDOR_FIELD_LENGTH, out, outSize);
  if (outSize > 0) FUZZ_CHECK(out[0] == '\0');
}
