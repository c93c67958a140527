// The protected field's hexadecimal text, as a product database row may hold it.
#include <cstring>

#include "fuzz_target.h"
#include "productdb/field_hex.h"

GFXINV_FUZZ_TARGET(field_hex, data, size) {
  FuzzInput input(data, size);
  size_t capacity = input.Byte();
  std::string text = input.RestText();

  // The field as the record holds it: decoded into the working buffer, or refused.
  uint8_t work[FIELD_WORK_BUFFER_SIZE];
  size_t count = 99999;
  bool decoded = DecodeFieldHex(text.c_str(), work, count);
  FUZZ_CHECK(decoded == (text.size() <= FIELD_MAX_HEX_LENGTH + 1));
  if (decoded) {
    FUZZ_CHECK(count == text.size() / 2 && count < sizeof work && work[count] == 0);
  } else {
    FUZZ_CHECK(count == 0);
  }

  // Any capacity, an output of exactly that many bytes.
  std::vector<uint8_t> bytes(capacity > 0 ? capacity : 1);
  count = 99999;
  HexDecode(text.c_str(), capacity > 0 ? bytes.data() : nullptr, capacity, text.size(), &count);
  FUZZ_CHECK(capacity == 0 ? count == 0 : count < capacity && bytes[count] == 0);

  // The sealed form of any bytes decodes back to them.
  size_t length = input.restSize() < FIELD_WORK_BUFFER_SIZE - 1 ? input.restSize() : FIELD_WORK_BUFFER_SIZE - 1;
  std::vector<char> hex(2 * length + 1);
  FUZZ_CHECK(HexEncode(input.rest(), length, hex.data(), hex.size()));
  FUZZ_CHECK(!HexEncode(input.rest(), length, hex.data(), hex.size() - 1));
  FUZZ_CHECK(DecodeFieldHex(hex.data(), work, count) && count == length);
  FUZZ_CHECK(length == 0 || std::memcmp(work, input.rest(), length) == 0);
}
