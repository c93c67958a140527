// The soak: many board collections of one machine in one process, alternating with
// reads and descriptions of every value and with system collections, and the process's
// resources measured around them. The soak test and soak_bench.exe share it.
#pragma once
#include <cstddef>
#include <string>

#include "sim_machine.h"

namespace testing_support {

// What the process holds, and what the machine's device saw.
struct ResourceFigures {
  size_t handles = 0;
  size_t pagefileBytes = 0;
  size_t openViews = 0;
  unsigned deviceOpens = 0;
  unsigned deviceCloses = 0;
};
ResourceFigures MeasureResources(const SimMachine& machine);

// Memory growth of a soak in two shares: the board collections with the reads and
// descriptions, and the system collections, whose display adapters leave Wine's
// DirectDraw memory behind (DISPLAY_ADAPTERS_RUN_MEMORY per run).
struct SoakMemory {
  long long boardRounds = 0;
  long long systemCollections = 0;
  unsigned systemRuns = 0;
};

// One round: a new board collection of the machine (installed) under root (the language
// alternates with the round, so the reuse gate never answers for it); with
// systemCollection, both modes of the system collection; then every value of the tree
// read and described into a guarded buffer. Adds the round's growth to memory. What went
// wrong, or empty.
std::string SoakRound(SimMachine& machine, const char* root, int round, bool systemCollection, SoakMemory& memory);

// The bounds a soak must keep from start to end: no handle more, the board rounds' memory
// grown by less than 1 MB and the system collections' by less than 1 MB beside Wine's
// share, no view left mapped, every device open closed. What was broken, or empty.
constexpr long long SOAK_MEMORY_GROWTH_LIMIT = 1024 * 1024;
std::string CheckSoakBounds(const ResourceFigures& start, const ResourceFigures& end, const SoakMemory& memory);

}  // namespace testing_support
