/*
 * Walks a registry tree under HKEY_LOCAL_MACHINE into a flat list of values, each with the
 * caller's value path that ValuePathForKey finds for it. It also calls ReadInfoValue and
 * DescribeInfoValue for one value and collects the broken promises as text. GuardedBuffer
 * surrounds the caller's bytes with 32 guard bytes on each side, all of them 0xA5, so any write
 * shows. CheckBuffer turns three things into problem lines: a result outside the documented set, a
 * changed guard, and a changed buffer without a zero. ReadAndDescribe runs the read, then the
 * describe into a fresh buffer, compares their results and prefixes any problems with the
 * arguments.
 */
#include "value_checks.h"

#include <windows.h>

#include <cstring>

#include "frame/frame.h"
#include "frame/value_query.h"

namespace testing_support {

namespace {
// Each key lists its own values before recursing into each subkey, which gives depth-first order.
void ListKey(HKEY key, const std::string& relative, std::vector<TreeValue>& values) {
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name;
    DWORD type = 0;
    DWORD length = 0;
    // The data buffer is null here, so only the name, type and size come back, and data of any
    // length is then read into a buffer of that size.
    if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, nullptr, &length) != ERROR_SUCCESS) break;
    TreeValue value;
    value.key = relative;
    value.leaf = name;
    value.type = type;
    // The extra byte keeps the data pointer valid when the length is 0.
    std::vector<BYTE> data(length + 1);
    DWORD read = length;
    if (RegQueryValueExA(key, name, nullptr, nullptr, data.data(), &read) == ERROR_SUCCESS) {
      // Only the bytes actually read are kept, and a failed query leaves data empty.
      value.data.assign(reinterpret_cast<const char*>(data.data()), read);
    }
    char path[512];
    value.named = ValuePathForKey(relative.c_str(), name, value.instance, path, sizeof path);
    if (value.named) value.path = path;
    values.push_back(value);
  }
  std::vector<std::string> subkeys;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) subkeys.emplace_back(name);
  for (const std::string& subkey : subkeys) {
    HKEY child;
    // A link below the tree is listed as the key it is, never followed.
    if (RegOpenKeyExA(key, subkey.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, &child) != ERROR_SUCCESS) continue;
    // The relative path grows as "" then "A" then "A\B", with no leading backslash.
    ListKey(child, relative.empty() ? subkey : relative + "\\" + subkey, values);
    RegCloseKey(child);
  }
}

constexpr size_t GUARD = 32;
constexpr char FILL = static_cast<char>(0xA5);

// A buffer of size bytes between two guards, all of it filled with one byte.
struct GuardedBuffer {
  // With size 0, data() is null and the two guards lie side by side, 64 bytes in all.
  explicit GuardedBuffer(unsigned size) : size(size), bytes(size + 2 * GUARD, FILL) {}
  char* data() { return size ? bytes.data() + GUARD : nullptr; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < GUARD; ++i) {
      if (bytes[i] != FILL || bytes[GUARD + size + i] != FILL) return false;
    }
    return true;
  }
  bool Changed() const {
    for (size_t i = 0; i < size; ++i) {
      if (bytes[GUARD + i] != FILL) return true;
    }
    return false;
  }
  // Only the caller's bytes are searched. A buffer of size 0 is never terminated, but Changed is
  // false for it too, so nothing is reported.
  bool Terminated() const { return std::memchr(bytes.data() + GUARD, '\0', size) != nullptr; }
  // The zero that Terminated finds lies inside the caller's bytes, so the string stops within
  // them. An untouched buffer holds only 0xA5 and gives an empty string.
  std::string Text() const { return Terminated() ? std::string(bytes.data() + GUARD) : std::string(); }

  unsigned size;
  std::vector<char> bytes;
};

void CheckBuffer(const char* call, int result, std::initializer_list<int> documented, const GuardedBuffer& buffer,
                 std::string& problems) {
  bool known = false;
  for (int r : documented) known = known || r == result;
  if (!known) problems += std::string(call) + " answered " + std::to_string(result) + ", which it does not document\n";
  if (!buffer.GuardsIntact()) {
    problems += std::string(call) + " wrote outside its buffer of " + std::to_string(buffer.size) + " bytes\n";
  }
  // An unchanged buffer needs no terminator, because a call may leave its buffer alone.
  if (buffer.Changed() && !buffer.Terminated()) {
    problems += std::string(call) + " left its buffer of " + std::to_string(buffer.size) + " bytes unterminated\n";
  }
}
}  // namespace

std::vector<TreeValue> ListTreeValues(const std::string& treePath) {
  std::vector<TreeValue> values;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, treePath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  ListKey(key, "", values);
  RegCloseKey(key);
  return values;
}

// For example, "Rev (1234)" with size 3 gives "12". With no closing parenthesis, find answers npos
// and the rest of the data is kept.
std::string NumberTextOf(const std::string& data, unsigned size) {
  size_t open = data.rfind('(');
  if (open == std::string::npos || size == 0) return "";
  std::string number = data.substr(open + 1);
  number = number.substr(0, number.find(')'));
  // size - 1 leaves room for the terminator in a buffer of size bytes.
  return number.substr(0, size - 1);
}

ValueAnswers ReadAndDescribe(unsigned instance, const char* path, unsigned size, const char* language) {
  ValueAnswers answers;
  GuardedBuffer read(size);
  answers.read = ReadInfoValue(instance, path, read.data(), size);
  CheckBuffer("ReadInfoValue", answers.read, {0, 1}, read, answers.problems);
  answers.readWrote = read.Changed();
  answers.readText = read.Text();
  if (answers.read == 1 && answers.readWrote) answers.problems += "ReadInfoValue changed its buffer for a missing value\n";

  GuardedBuffer described(size);
  answers.describe = DescribeInfoValue(instance, path, described.data(), size, language);
  // Unlike the read, the describe also documents 255.
  CheckBuffer("DescribeInfoValue", answers.describe, {0, 1, 255}, described, answers.problems);
  answers.describeWrote = described.Changed();
  answers.describeText = described.Text();
  // Once the read has succeeded with 0, nothing is required of the describe's result here. A read
  // that answered anything else must be matched by the describe.
  if (answers.read != 0 && answers.describe != answers.read) {
    answers.problems += "DescribeInfoValue answered " + std::to_string(answers.describe) + " for a value that reads " +
                        std::to_string(answers.read) + "\n";
  }
  if (!answers.problems.empty()) {
    // A null path or language is printed as "(null)", so the message never dereferences it.
    answers.problems = "instance " + std::to_string(instance) + " path \"" + (path ? path : "(null)") + "\" size " +
                       std::to_string(size) + " language " + (language ? language : "(null)") + ":\n" +
                       answers.problems;
  }
  return answers;
}

}  // namespace testing_support
