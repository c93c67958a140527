// soak_bench.exe [ROUNDS [SYSTEM_EVERY]]: ROUNDS (1,000 by default) board collections of
// the built-in simulated machine in one process, each followed by reads and descriptions
// of every value, with both modes of the system collection every SYSTEM_EVERY rounds (10
// by default). Prints the process's handles, its committed memory (PagefileUsage), the
// views left mapped and the device's opens and closes at load, at the start (after a
// first round has loaded what stays loaded) and at the end, and whether the bounds held:
// handles +0, memory growth under 1 MB in the board rounds and under 1 MB beside Wine's
// DirectDraw share in the system collections, no view mapped, opens = closes. Exit code 1
// when a round went wrong or a bound was broken.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_clock.h"
#include "default_machine.h"
#include "frame/frame.h"
#include "registry/registry_output.h"
#include "sim_machine.h"
#include "soak.h"

using testing_support::ResourceFigures;

namespace {
const char SOAK_ROOT[] = "SOFTWARE\\GfxInvBench\\Soak";

void PrintFigures(const char* when, const ResourceFigures& f) {
  std::printf("%-8s %8zu %14zu %10zu %12u %13u\n", when, f.handles, f.pagefileBytes, f.openViews, f.deviceOpens,
              f.deviceCloses);
}
}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
  int systemEvery = argc > 2 ? std::atoi(argv[2]) : 10;
  if (rounds < 1 || systemEvery < 1) {
    std::fprintf(stderr, "usage: soak_bench.exe [ROUNDS [SYSTEM_EVERY]]\n");
    return 2;
  }
  SimMachine machine;
  BuildDefaultMachine(machine);
  machine.keepJournal = false;  // a journal would grow with every request
  // The device's own cost per request (two event calls, most of a collection's time) is
  // left out: the library's resources are measured, not the simulation's.
  machine.signalImmediateEvents = false;
  InstallSimulatedMachine(&machine);
  ResourceFigures atLoad = testing_support::MeasureResources(machine);
  if (!LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr)) return 1;

  testing_support::SoakMemory warmUp, memory;
  std::string problems = testing_support::SoakRound(machine, SOAK_ROOT, 0, true, warmUp);
  ResourceFigures start = testing_support::MeasureResources(machine);
  LARGE_INTEGER begin, finish;
  QueryPerformanceCounter(&begin);
  for (int round = 1; round < rounds && problems.empty(); ++round) {
    problems = testing_support::SoakRound(machine, SOAK_ROOT, round, round % systemEvery == 0, memory);
  }
  QueryPerformanceCounter(&finish);
  ResourceFigures end = testing_support::MeasureResources(machine);
  std::string invariant = machine.CheckInvariant();

  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  InstallSimulatedMachine(nullptr);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\GfxInvBench");

  std::printf("soak: %d board collections of the built-in machine, system collections every %d\n", rounds,
              systemEvery);
  std::printf("%-8s %8s %14s %10s %12s %13s\n", "", "handles", "pagefile-bytes", "open-views", "device-opens",
              "device-closes");
  PrintFigures("load", atLoad);
  PrintFigures("start", start);
  PrintFigures("end", end);
  std::printf("growth from start to end: handles %+lld, memory %+lld bytes; %.1f ms per round\n",
              static_cast<long long>(end.handles) - static_cast<long long>(start.handles),
              static_cast<long long>(end.pagefileBytes) - static_cast<long long>(start.pagefileBytes),
              Seconds(begin, finish) * 1000 / (rounds > 1 ? rounds - 1 : 1));
  std::printf("memory growth in the board rounds %+lld bytes, in %u system collections %+lld bytes (%lld per run)\n",
              memory.boardRounds, memory.systemRuns, memory.systemCollections,
              memory.systemRuns ? memory.systemCollections / memory.systemRuns : 0);
  std::string broken = testing_support::CheckSoakBounds(start, end, memory) + invariant;
  if (!problems.empty()) std::printf("a round went wrong:\n%s", problems.c_str());
  std::printf("bounds (handles +0, memory under 1 MB beside Wine's DirectDraw share, views 0, opens = closes, machine as found): %s\n%s",
              broken.empty() ? "held" : "BROKEN", broken.c_str());
  return problems.empty() && broken.empty() ? 0 : 1;
}
