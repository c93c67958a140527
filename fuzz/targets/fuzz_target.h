// What every fuzz target shares. A target is one file that names its input kind and
// holds one body taking arbitrary bytes:
//
//   GFXINV_FUZZ_TARGET(settings_line, data, size) { ... FUZZ_CHECK(property); ... }
//
// Natively (build/fuzz) the body is libFuzzer's entry point; in the Wine test program
// (tests/fuzzcases) it is registered under its name, and every seed and regression input
// of fuzz/corpus/<name> and fuzz/regressions/<name> is replayed through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using FuzzBody = void (*)(const uint8_t* data, size_t size);

// A property of the code under test that did not hold: natively a finding (the process
// aborts and libFuzzer keeps the input), under Wine a test failure.
#if defined(GFXINV_FUZZ_LIBFUZZER)
[[noreturn]] inline void FuzzCheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
  std::abort();
}
#else
void FuzzCheckFailed(const char* condition, const char* file, int line);
#endif
#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) FuzzCheckFailed(#condition, __FILE__, __LINE__); \
  } while (0)

#if defined(GFXINV_FUZZ_LIBFUZZER)
#define GFXINV_FUZZ_TARGET(name, data, size)                                   \
  static void FuzzBody_##name(const uint8_t* data, size_t size);              \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* fuzzData, size_t fuzzSize) { \
    FuzzBody_##name(fuzzData, fuzzSize);                                        \
    return 0;                                                                  \
  }                                                                            \
  static void FuzzBody_##name(const uint8_t* data, size_t size)
#else
struct FuzzTarget {
  std::string name;
  FuzzBody body;
};
bool RegisterFuzzTarget(const char* name, FuzzBody body);
const std::vector<FuzzTarget>& FuzzTargets();
#define GFXINV_FUZZ_TARGET(name, data, size)                                                   \
  static void FuzzBody_##name(const uint8_t* data, size_t size);                              \
  [[maybe_unused]] static const bool fuzzTargetRegistered_##name = RegisterFuzzTarget(#name, FuzzBody_##name); \
  static void FuzzBody_##name(const uint8_t* data, size_t size)
#endif

// Takes an input apart from its front: fixed-size fields first, the rest as bytes or text.
// A field beyond the input reads as zeros.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  uint32_t Dword() {
    uint32_t low = Word();
    return low | (static_cast<uint32_t>(Word()) << 16);
  }
  const uint8_t* rest() const { return data_ + pos_; }
  size_t restSize() const { return size_ - pos_; }
  // The rest as a terminated text (cut at its first zero byte, as a C text would be).
  std::string RestText() const { return std::string(reinterpret_cast<const char*>(rest()), restSize()).c_str(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A heap copy of exactly these bytes, so that a read past them is a read past an allocation.
inline std::vector<char> ExactCopy(const void* bytes, size_t size) {
  std::vector<char> copy(size);
  if (size) std::memcpy(copy.data(), bytes, size);
  return copy;
}

// An output buffer filled with a mark, so that a check can tell whether the code under
// test terminated its text inside the buffer.
template <size_t N>
struct MarkedText {
  MarkedText() { std::memset(text, 'Z', N); }
  bool Terminated() const { return std::memchr(text, '\0', N) != nullptr; }
  char text[N];
};
