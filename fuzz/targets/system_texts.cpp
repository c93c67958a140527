// The texts the system facts are read from, as management instrumentation or any program
// that writes the registry may give them: a processor identifier (16 hexadecimal digits),
// a version text, a memory size in bytes, a framework version name.
//
// Input: two output sizes (one byte each), then the text.
#include <cstdlib>
#include <string>

#include "fuzz_target.h"
#include "inventory/system_texts.h"

namespace {
bool IsHexDigits(const std::string& text, size_t from, size_t count) {
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}
}  // namespace

GFXINV_FUZZ_TARGET(system_texts, data, size) {
  FuzzInput input(data, size);
  size_t firstSize = input.Byte() % 64 + 1;
  size_t secondSize = input.Byte() % 64 + 1;
  std::string text = input.RestText();
  std::vector<char> exact = ExactCopy(text.c_str(), text.size() + 1);  // a read past it is a read past a heap block
  const char* t = exact.data();

  // The processor words: read exactly when their eight digits are there, as unsigned.
  uint32_t features = 0xA5A5A5A5u, signature = 0xA5A5A5A5u;
  bool haveFeatures = ParseProcessorFeatures(t, &features);
  FUZZ_CHECK(haveFeatures == IsHexDigits(text, 0, 8));
  if (haveFeatures) FUZZ_CHECK(features == std::strtoul(text.substr(0, 8).c_str(), nullptr, 16));
  else FUZZ_CHECK(features == 0xA5A5A5A5u);
  bool haveSignature = ParseProcessorSignature(t, &signature);
  FUZZ_CHECK(haveSignature == IsHexDigits(text, 8, 8));
  if (haveSignature) FUZZ_CHECK(signature == std::strtoul(text.substr(8, 8).c_str(), nullptr, 16));

  // The version components: terminated inside their buffers, pieces of the text.
  std::vector<char> first(firstSize, 'Z'), second(secondSize, 'Z');
  SplitVersionText(t, first.data(), first.size(), second.data(), second.size());
  FUZZ_CHECK(std::memchr(first.data(), '\0', first.size()) && std::memchr(second.data(), '\0', second.size()));
  FUZZ_CHECK(text.find(first.data()) != std::string::npos && text.find(second.data()) != std::string::npos);

  // A memory size: only decimal digits, within a signed 64-bit number.
  uint64_t mib = 0;
  if (MemorySizeInMiB(t, &mib)) {
    FUZZ_CHECK(!text.empty() && text.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(mib == std::strtoull(text.c_str(), nullptr, 10) / 0x100000);
  }
  // A decimal number: what the text begins with, saturated.
  uint32_t number = DecimalTextValue(t);
  size_t digits = text.find_first_not_of("0123456789");
  if (digits == std::string::npos) digits = text.size();
  unsigned long long expected = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
  if (digits > 0 && digits <= 9) FUZZ_CHECK(number == expected);
  if (digits == 0) FUZZ_CHECK(number == 0);
  FUZZ_CHECK(number <= 0x7FFFFFFFu);
  IsFrameworkVersionName(t);
}
