// Value texts and value paths: the stored texts any program can leave in the registry
// (read back for their number) and the paths callers pass in.
#include <cstring>

#include "fuzz_target.h"
#include "registry/value_path.h"

GFXINV_FUZZ_TARGET(value_path, data, size) {
  FuzzInput input(data, size);
  size_t outSize = input.Byte();
  int32_t number = static_cast<int32_t>(input.Dword());
  std::string text = input.RestText();

  // The registry's bytes, unterminated, and an output of exactly outSize bytes.
  std::vector<char> stored = ExactCopy(input.rest(), input.restSize());
  std::vector<char> out(outSize > 0 ? outSize : 1, 'Z');
  ExtractValueNumber(stored.data(), stored.size(), outSize > 0 ? out.data() : nullptr, outSize);
  if (outSize > 0) FUZZ_CHECK(std::memchr(out.data(), '\0', outSize) != nullptr);
  ParseNumber(text.c_str());

  MarkedText<SUBKEY_PART_SIZE> markedSubkey;
  MarkedText<LEAF_SIZE> markedLeaf;
  bool fits = SplitValuePath(text.c_str(), markedSubkey.text, markedLeaf.text);
  FUZZ_CHECK(markedSubkey.Terminated() && markedLeaf.Terminated());
  const char* subkey = markedSubkey.text;
  const char* leaf = markedLeaf.text;
  FUZZ_CHECK(std::strchr(leaf, '\\') == nullptr);
  if (fits) {
    // A split that fits gives the path back whole.
    std::string joined = std::strchr(text.c_str(), '\\') ? std::string(subkey) + "\\" + leaf : std::string(leaf);
    FUZZ_CHECK(joined == text);
    FUZZ_CHECK(LeafNameEquals(text.c_str(), leaf) == 1);
  }

  // Whatever the display text, the stored text carries the number whole and reads back.
  char valueText[VALUE_TEXT_SIZE];
  FormatValueText(valueText, text.c_str(), number);
  size_t length = std::strlen(valueText);
  FUZZ_CHECK(length < VALUE_TEXT_SIZE);
  char numberText[16];
  ExtractValueNumber(valueText, length, numberText, sizeof numberText);
  FUZZ_CHECK(ParseNumber(numberText) == static_cast<uint32_t>(number));
}
