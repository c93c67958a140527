// Bytes for a pure parser, placed against a no-access page: a read one byte past their
// end (or, placed at the start, one byte before them) faults.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

class GuardedBytes {
 public:
  enum class Guard { AFTER, BEFORE };
  static constexpr size_t PAGE = 0x1000;

  explicit GuardedBytes(const std::vector<uint8_t>& bytes, Guard guard = Guard::AFTER) { Place(bytes.data(), bytes.size(), guard); }
  explicit GuardedBytes(const std::string& bytes, Guard guard = Guard::AFTER) {
    Place(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), guard);
  }
  ~GuardedBytes() { VirtualFree(pages_, 0, MEM_RELEASE); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  // Three pages: no access, the bytes' page, no access.
  void Place(const uint8_t* bytes, size_t size, Guard guard) {
    pages_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old;
    VirtualProtect(pages_ + PAGE, PAGE, PAGE_READWRITE, &old);
    if (size > PAGE) size = PAGE;
    data_ = guard == Guard::AFTER ? pages_ + 2 * PAGE - size : pages_ + PAGE;
    if (size) std::memcpy(data_, bytes, size);
    size_ = size;
  }
  uint8_t* pages_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace testing_support
