// gfxseal: the maintainers' command for the sealed column of the product table.
//   gfxseal TEXT          prints the hexadecimal form of TEXT, ready for a new row
//   gfxseal --open HEX    prints the text a sealed form holds, to check a row
// Both use the library's own pass phrase, provider and calls.
#include <cstdio>
#include <cstring>

#include "productdb/product_record.h"
#include "productdb/protected_field.h"

// The sealed column holds at most 254 digits: two per character.
constexpr size_t MAX_PLAIN_LENGTH = (PRODUCT_LONG_TEXT_SIZE - 1) / 2;

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--open") != 0) {
    char hex[FIELD_MAX_HEX_LENGTH + 1];
    if (std::strlen(argv[1]) > MAX_PLAIN_LENGTH ||
        !SealProductField(argv[1], FIELD_PASS_PHRASE, hex, sizeof hex)) {
      std::fprintf(stderr, "gfxseal: the text could not be sealed (at most %u characters)\n",
                   static_cast<unsigned>(MAX_PLAIN_LENGTH));
      return 1;
    }
    std::printf("%s\n", hex);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
    char text[FIELD_WORK_BUFFER_SIZE];
    text[0] = '\0';
    if (!DecryptProductField(argv[2], FIELD_PASS_PHRASE, text, sizeof text)) {
      std::fprintf(stderr, "gfxseal: the form could not be opened\n");
      return 1;
    }
    std::printf("%s\n", text);
    return 0;
  }
  std::fprintf(stderr, "usage: gfxseal TEXT | gfxseal --open HEX\n");
  return 2;
}
