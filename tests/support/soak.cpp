/*
 * Runs the soak rounds and checks the process's resources around them. MeasureResources is taken
 * before and after a series of SoakRound calls. Each SoakRound collects the board, optionally runs
 * the system collection, and then reads and describes every named value. The rounds share a
 * SoakMemory that accumulates pagefile growth in separate board and system shares. CheckSoakBounds
 * compares both snapshots and that tally against the limits.
 */
#include "soak.h"

#include <windows.h>

#include "frame/frame.h"
#include "frame/value_query.h"
#include "test_support.h"
#include "value_checks.h"

namespace testing_support {

namespace {
constexpr unsigned DESCRIPTION_SIZE = 128;
}

ResourceFigures MeasureResources(const SimMachine& machine) {
  ResourceFigures figures;
  // Counts handles by probing handle values, so handles opened by the measuring itself would count
  // too.
  figures.handles = CountOpenHandles();
  figures.pagefileBytes = PagefileUsage();
  figures.openViews = machine.openViewCount();
  figures.deviceOpens = machine.deviceOpens;
  figures.deviceCloses = machine.deviceCloses;
  return figures;
}

std::string SoakRound(SimMachine& machine, const char* root, int round, bool systemCollection, SoakMemory& memory) {
  // The I2C buses' traces are the simulation's record, not the library's memory.
  for (const auto& bus : machine.I2cBuses()) bus->ClearTrace();
  // Odd rounds use DEU and even rounds ENU, so consecutive collections never share a language.
  const char* language = round % 2 ? "DEU" : "ENU";
  long long before = static_cast<long long>(PagefileUsage());
  int result = CollectBoardInfoEx(root, language, COLLECT_ALL);
  // A failed collection ends the round before any reads or memory accounting.
  if (result != 0) return "round " + std::to_string(round) + ": the board collection answered " + std::to_string(result);
  char number[32];
  long long systemGrowth = 0;
  if (systemCollection) {
    long long beforeSystem = static_cast<long long>(PagefileUsage());
    // The two modes: a system value, then one of the full collection's prefixes.
    ReadInfoValue(0, "System\\Anything", number, sizeof number);
    ReadInfoValue(0, FULL_COLLECTION_PREFIX_A, number, sizeof number);
    // The system share is measured on its own and subtracted from the board share at the end of
    // the round.
    systemGrowth = static_cast<long long>(PagefileUsage()) - beforeSystem;
    memory.systemCollections += systemGrowth;
    // The two reads count as two runs, each allowed Wine's memory share.
    memory.systemRuns += 2;
  }
  char tree[KEY_PATH_SIZE];
  MakeTreePath(tree, root);
  std::string problems;
  for (const TreeValue& value : ListTreeValues(tree)) {
    // Unnamed values are skipped; only named ones are read and described.
    if (!value.named) continue;
    ValueAnswers answers = ReadAndDescribe(value.instance, value.path.c_str(), DESCRIPTION_SIZE, language);
    problems += answers.problems;
    // A nonzero read result is reported as the value not being found.
    if (answers.read != 0) problems += value.path + " of instance " + std::to_string(value.instance) + " not found\n";
  }
  memory.boardRounds += static_cast<long long>(PagefileUsage()) - before - systemGrowth;
  // Returns empty when there are no problems; otherwise the problems are prefixed with the round
  // number.
  return problems.empty() ? problems : "round " + std::to_string(round) + ":\n" + problems;
}

std::string CheckSoakBounds(const ResourceFigures& start, const ResourceFigures& end, const SoakMemory& memory) {
  std::string broken;
  // Only growth is flagged; fewer handles at the end pass.
  if (end.handles > start.handles) {
    broken += "handles grew from " + std::to_string(start.handles) + " to " + std::to_string(end.handles) + "\n";
  }
  if (memory.boardRounds >= SOAK_MEMORY_GROWTH_LIMIT) {
    broken += "the board rounds' memory grew by " + std::to_string(memory.boardRounds) + " bytes\n";
  }
  // Wine's allowance scales with the runs: for example, 10 runs raise the limit by ten times
  // DISPLAY_ADAPTERS_RUN_MEMORY.
  long long wineShare = static_cast<long long>(memory.systemRuns) * static_cast<long long>(DISPLAY_ADAPTERS_RUN_MEMORY);
  if (memory.systemCollections >= SOAK_MEMORY_GROWTH_LIMIT + wineShare) {
    broken += "the system collections' memory grew by " + std::to_string(memory.systemCollections) + " bytes in " +
              std::to_string(memory.systemRuns) + " runs\n";
  }
  if (end.openViews != 0) broken += std::to_string(end.openViews) + " views left mapped\n";
  // Every open the simulated device saw must be matched by a close.
  if (end.deviceOpens != end.deviceCloses) {
    broken += "device opened " + std::to_string(end.deviceOpens) + " times, closed " +
              std::to_string(end.deviceCloses) + " times\n";
  }
  return broken;
}

}  // namespace testing_support
