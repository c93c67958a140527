// collect_bench.exe: board collections of the built-in simulated machine against a replay
// of exactly the registry work they leave behind (the old tree deleted, every key created
// and every value set again), taking turns. The last line is
// "collect-ms X replay-ms Y ratio Z": milliseconds per collection (the library's own time,
// without the simulated device's answering) and per replay.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <string>
#include <vector>

#include "default_machine.h"
#include "frame/frame.h"
#include "registry/registry_output.h"
#include "sim_machine.h"

namespace {
const char BENCH_ROOT[] = "SOFTWARE\\GfxInvBench\\Collect";
constexpr int ROUNDS = 60;

struct StoredKey {
  std::string path;  // under HKEY_LOCAL_MACHINE
  std::vector<std::pair<std::string, std::vector<BYTE>>> values;
};

void ListKeys(const std::string& path, std::vector<StoredKey>& keys) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  StoredKey key{path, {}};
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name;
    BYTE data[1024];
    DWORD length = sizeof data;
    if (RegEnumValueA(handle, i, name, &nameLength, nullptr, nullptr, data, &length) != ERROR_SUCCESS) break;
    key.values.emplace_back(name, std::vector<BYTE>(data, data + length));
  }
  keys.push_back(key);
  std::vector<std::string> subkeys;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(handle, i, name, sizeof name) == ERROR_SUCCESS; ++i) subkeys.emplace_back(name);
  RegCloseKey(handle);
  for (const std::string& subkey : subkeys) ListKeys(path + "\\" + subkey, keys);
}

// The registry work a collection leaves: its old tree deleted, its keys and values made.
void Replay(const char* tree, const std::vector<StoredKey>& keys) {
  DeleteKeyTree(HKEY_LOCAL_MACHINE, tree);
  for (const StoredKey& key : keys) {
    HKEY handle;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
      continue;
    }
    for (const auto& value : key.values) {
      RegSetValueExA(handle, value.first.c_str(), 0, REG_SZ, value.second.data(),
                     static_cast<DWORD>(value.second.size()));
    }
    RegCloseKey(handle);
  }
}
}  // namespace

int main() {
  SimMachine machine;
  BuildDefaultMachine(machine);
  machine.keepJournal = false;
  InstallSimulatedMachine(&machine);
  if (!LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr)) return 1;
  char tree[KEY_PATH_SIZE];
  MakeTreePath(tree, BENCH_ROOT);
  if (CollectBoardInfoEx(BENCH_ROOT, "ENU", COLLECT_ALL) != 0) return 1;
  std::vector<StoredKey> keys;
  ListKeys(tree, keys);
  size_t valueCount = 0;
  for (const StoredKey& key : keys) valueCount += key.values.size();

  // Collections and replays take turns, so a slower or faster stretch weighs on both.
  double collectTime = 0, replayTime = 0;
  double deviceBefore = machine.DeviceSeconds();
  for (int round = 0; round < ROUNDS; ++round) {
    LARGE_INTEGER start, middle, end;
    // A thread notification forgets the tree: the gate cannot reuse it.
    LibraryEntry(GetModuleHandleA(nullptr), DLL_THREAD_DETACH, nullptr);
    QueryPerformanceCounter(&start);
    if (CollectBoardInfoEx(BENCH_ROOT, "ENU", COLLECT_ALL) != 0) return 1;
    QueryPerformanceCounter(&middle);
    Replay(tree, keys);
    QueryPerformanceCounter(&end);
    collectTime += Seconds(start, middle);
    replayTime += Seconds(middle, end);
  }
  double deviceTime = machine.DeviceSeconds() - deviceBefore;
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  InstallSimulatedMachine(nullptr);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\GfxInvBench");

  // The simulated device stands in for a kernel driver, whose answers cost microseconds;
  // its own answering (server calls for each request's event) is not the library's cost.
  double deviceMs = deviceTime * 1000 / ROUNDS;
  double collectMs = collectTime * 1000 / ROUNDS, replayMs = replayTime * 1000 / ROUNDS;
  std::printf("keys %zu, values %zu, rounds %d\n", keys.size(), valueCount, ROUNDS);
  std::printf("collection with the simulated device's answers %.2f ms, of which the device %.2f ms\n", collectMs,
              deviceMs);
  std::printf("collect-ms %.2f replay-ms %.2f ratio %.2f\n", collectMs - deviceMs, replayMs,
              (collectMs - deviceMs) / replayMs);
  return 0;
}
