// The numeric texts of product database fields (family, feature, rank and code columns),
// read as base-16 numbers within a width.
#include <cstdlib>
#include <cstring>

#include "fuzz_target.h"
#include "productdb/field_hex.h"

GFXINV_FUZZ_TARGET(field_number, data, size) {
  FuzzInput input(data, size);
  size_t width = input.Byte();
  // The field's characters, unterminated: nothing at or past the width may be read.
  if (width > input.restSize()) width = input.restSize();
  std::vector<char> field = ExactCopy(input.rest(), width);
  int32_t number = ReadHexNumber(field.data(), width);

  // Within 16 characters (no more digits than 64 bits hold) it reads as the standard
  // conversion of the same characters, cut to 32 bits.
  if (width <= 16) {
    std::string text(field.data(), width);
    uint32_t expected = static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 16));
    FUZZ_CHECK(static_cast<uint32_t>(number) == expected);
  }
}
