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

// One round: a new board collection of the machine (installed) under root (the language
// alternates with the round, so the reuse gate never answers for it); with
// systemCollection, both modes of the system collection; then every value of the tree
// read and described into a guarded buffer. What went wrong, or empty.
std::string SoakRound(SimMachine& machine, const char* root, int round, bool systemCollection);

// The bounds a soak must keep from start to end: no handle more, memory grown by less
// than 1 MB, no view left mapped, every device open closed. What was broken, or empty.
constexpr size_t SOAK_MEMORY_GROWTH_LIMIT = 1024 * 1024;
std::string CheckSoakBounds(const ResourceFigures& start, const ResourceFigures& end);

}  // namespace testing_support
