// A host process that collects the built-in machine's boards into a tree at a signal:
//   collect_probe ROOT READY_SEMAPHORE START_EVENT [FLAGS]
// It attaches the library, releases the semaphore once, waits (at most a minute) for the
// event and collects (CollectBoardInfoEx with the flag word, everything by default). Exit code: the call's result, or 20 when the
// simulated machine was left with a view mapped or a register changed, 30 when the
// signals could not be opened.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "default_machine.h"
#include "frame/frame.h"
#include "sim_machine.h"

int main(int argc, char** argv) {
  if (argc < 4) return 30;
  HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[2]);
  HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
  if (!ready || !start) return 30;
  SimMachine machine;
  BuildDefaultMachine(machine);
  machine.keepJournal = false;
  machine.TakeSnapshot();
  InstallSimulatedMachine(&machine);
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr);
  ReleaseSemaphore(ready, 1, nullptr);
  WaitForSingleObject(start, 60000);
  uint32_t flags = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0)) : COLLECT_ALL;
  int result = CollectBoardInfoEx(argv[1], "ENU", flags);
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  std::string broken = machine.CheckInvariant();
  InstallSimulatedMachine(nullptr);
  if (!broken.empty()) {
    std::printf("%s\n", broken.c_str());
    return 20;
  }
  return result;
}
