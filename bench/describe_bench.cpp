// describe_bench.exe: collects the default simulated machine, then describes every value
// of the tree, and reads the same values with a bare RegOpenKeyExA + RegQueryValueExA.
// The last line is "ratio <describe time / bare time>".
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "default_machine.h"
#include "frame/frame.h"
#include "frame/value_query.h"
#include "registry/registry_output.h"
#include "sim_machine.h"

namespace {
const char BENCH_ROOT[] = "SOFTWARE\\GfxInvBench";
constexpr int ROUNDS = 400;

struct Value {
  std::string key;  // full key path under HKEY_LOCAL_MACHINE
  std::string leaf;
  unsigned instance;
  std::string path;  // the value path a caller asks for
};

void ListValues(const std::string& key, size_t treeLength, std::vector<Value>& values) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  std::string relative = key.size() > treeLength ? key.substr(treeLength + 1) : "";
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumValueA(handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    Value value{key, name, 0, ""};
    char path[256];
    if (ValuePathForKey(relative.c_str(), name, value.instance, path, sizeof path)) {
      value.path = path;
      values.push_back(value);
    }
  }
  std::vector<std::string> subkeys;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(handle, i, name, sizeof name) == ERROR_SUCCESS; ++i) subkeys.emplace_back(name);
  RegCloseKey(handle);
  for (const std::string& subkey : subkeys) ListValues(key + "\\" + subkey, treeLength, values);
}

}  // namespace

int main() {
  SimMachine machine;
  BuildDefaultMachine(machine);
  InstallSimulatedMachine(&machine);
  if (!LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr)) return 1;
  // The library's own settings file, as the CLI collects it.
  std::snprintf(settingsFilePath, sizeof settingsFilePath, "%s\\gfxinv.ini", moduleDirectory);
  if (CollectBoardInfoEx(BENCH_ROOT, "ENU", COLLECT_ALL) != 0) return 1;
  char text[256];
  ReadInfoValue(0, "System\\OsCode", text, sizeof text);  // collects the system categories

  char tree[KEY_PATH_SIZE];
  MakeTreePath(tree, BENCH_ROOT);
  std::vector<Value> values;
  ListValues(tree, std::string(tree).size(), values);
  int described = 0;
  for (const Value& value : values) {
    if (DescribeInfoValue(value.instance, value.path.c_str(), text, sizeof text, "ENU") == 0) ++described;
  }

  // Describe passes and bare passes take turns, so that a slower or faster stretch of
  // the machine weighs on both alike.
  double describeTime = 0, bareTime = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    LARGE_INTEGER start, middle, end;
    QueryPerformanceCounter(&start);
    for (const Value& value : values) DescribeInfoValue(value.instance, value.path.c_str(), text, sizeof text, "ENU");
    QueryPerformanceCounter(&middle);
    for (const Value& value : values) {
      HKEY key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, value.key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
      DWORD length = sizeof text;
      RegQueryValueExA(key, value.leaf.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &length);
      RegCloseKey(key);
    }
    QueryPerformanceCounter(&end);
    describeTime += Seconds(start, middle);
    bareTime += Seconds(middle, end);
  }

  std::printf("values %zu (described %d), rounds %d\n", values.size(), described, ROUNDS);
  std::printf("describe %.3f s, bare read %.3f s\n", describeTime, bareTime);
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  InstallSimulatedMachine(nullptr);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, BENCH_ROOT);
  if (values.empty() || bareTime <= 0) {
    std::puts("no values to time");
    return 1;
  }
  std::printf("ratio %.2f\n", describeTime / bareTime);
  return 0;
}
