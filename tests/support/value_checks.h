// Checks of the read path that the reliability tests share: every value of a collected
// tree as a caller names it, and ReadInfoValue and DescribeInfoValue into buffers with
// guard bytes on both sides.
#pragma once
#include <string>
#include <vector>

namespace testing_support {

// One value of a tree, as it is stored and as a caller asks for it.
struct TreeValue {
  std::string key;   // the key below the tree root ("" for the root itself)
  std::string leaf;  // the registry value name
  unsigned long type = 0;
  std::string data;  // the stored bytes, as the registry gives them
  bool named = false;  // a value path for it was found (the two below are set)
  unsigned instance = 0;
  std::string path;
};
// Every value below treePath (under HKEY_LOCAL_MACHINE), keys in depth-first order.
std::vector<TreeValue> ListTreeValues(const std::string& treePath);

// The number text ReadInfoValue gives for stored data: from the last opening
// parenthesis to the next closing one, at most size - 1 characters.
std::string NumberTextOf(const std::string& data, unsigned size);

// What ReadInfoValue and DescribeInfoValue answered for one value, with buffers of size
// bytes (a null buffer for size 0), and what broke the library's promises: a result it
// does not document, a byte written outside the buffer, an output without terminator.
struct ValueAnswers {
  int read = -1;
  int describe = -1;
  bool readWrote = false;      // the read's buffer changed
  bool describeWrote = false;
  std::string readText;        // the buffer's text when it changed
  std::string describeText;
  std::string problems;        // empty when every promise held
};
ValueAnswers ReadAndDescribe(unsigned instance, const char* path, unsigned size, const char* language);

}  // namespace testing_support
