// Random machines: each one built from its seed, collected, its system collectors that
// read the machine run, and every value written read back and described. Nothing may
// crash or read outside a view (every view lies between two no-access pages), the
// machine must be as the library found it after every run, and every answer must be one
// the library documents, written inside the caller's buffer.
//
// GFXINV_SEED sets the first machine's seed (machine i has seed + i; a new one is drawn
// from the clock otherwise) and GFXINV_MACHINES the number of machines. A failure names
// its machine's seed: GFXINV_SEED=<seed> GFXINV_MACHINES=1 builds that machine again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "decoders/decoders.h"
#include "frame/frame.h"
#include "hw/driver_service.h"
#include "random_machine.h"
#include "registry/registry_output.h"
#include "test_support.h"
#include "value_checks.h"

using namespace testing_support;

namespace {
constexpr unsigned DEFAULT_MACHINES = 300;
const char* const LANGUAGES[] = {"ENU", "DEU", nullptr, "XYZ", "de", "ENGLISH"};
constexpr unsigned BUFFER_SIZES[] = {0, 1, 2, 3, 7, 16, 32, 64, 128, 200, 201, 256};

volatile uint64_t machineSeed = 0;

// An access violation ends the test program; the seed of the machine it happened on is
// what replays it.
LONG CALLBACK ReportFault(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    std::fprintf(stderr,
                 "access violation at %p reading %p on the random machine of seed %llu: replay with "
                 "GFXINV_SEED=%llu GFXINV_MACHINES=1\n",
                 exception->ExceptionRecord->ExceptionAddress,
                 reinterpret_cast<void*>(exception->ExceptionRecord->ExceptionInformation[1]),
                 static_cast<unsigned long long>(machineSeed), static_cast<unsigned long long>(machineSeed));
    std::fflush(stderr);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
  char text[32];
  DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
  if (length == 0 || length >= sizeof text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

class RandomMachineTest : public ::testing::Test {
 public:
  // The runs (listed in MACHINE_RUNS below).
  void CollectEverything();
  void CollectWithRandomFlags();
  void RunMachineSystemCollectors();
  void DescribeEveryValue();

 protected:
  void SetUp() override {
    root = TestRoot();
    tree = root + ROOT_KEY_SUFFIX;
    fault = AddVectoredExceptionHandler(1, ReportFault);
  }
  void TearDown() override {
    RemoveVectoredExceptionHandler(fault);
    DeleteTree(tree);
    DeleteTree(root);
  }

  // One machine: built, attached, every run in turn, detached.
  void RunMachine(uint64_t seed);
  // After each run: the machine is as the library found it, the device closed as often
  // as it was opened.
  void CheckMachineLeftAlone(const char* after) {
    EXPECT_EQ(machine->CheckInvariant(), "") << "after " << after;
    EXPECT_EQ(machine->openViewCount(), 0u) << "after " << after;
    EXPECT_EQ(machine->deviceOpens, machine->deviceCloses) << "after " << after;
  }
  int ExpectedCollection() const { return machine->present ? 0 : 3; }
  const char* RandomLanguage() { return random->Pick(LANGUAGES); }

  std::string root, tree;
  PVOID fault = nullptr;
  SimMachine* machine = nullptr;
  Random* random = nullptr;
};

void RandomMachineTest::CollectEverything() {
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), RandomLanguage(), COLLECT_ALL), ExpectedCollection());
}

// A new collection (a thread notification forgets the tree, so the gate cannot reuse
// it) with random collection flags.
void RandomMachineTest::CollectWithRandomFlags() {
  LibraryEntry(GetModuleHandleA(nullptr), DLL_THREAD_DETACH, nullptr);
  uint32_t flags = random->Chance(50) ? random->Below(16) : random->Word();
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), RandomLanguage(), flags), ExpectedCollection()) << "flags " << flags;
}

// The system collection's collectors that read the machine, into the system category's
// key as the system collection runs them. (The system collection itself also queries
// management instrumentation, DirectX and DirectDraw, which do not change with the
// machine.) The driver is closed after them, as the system collection does when it was
// not open before.
void RandomMachineTest::RunMachineSystemCollectors() {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (tree + "\\System").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  currentKey = key;
  writeIntoOpenKey = 1;
  DetectChipsetCompanions();
  writeIntoOpenKey = 0;
  RegCloseKey(key);
  CloseDriver();
}

// Every value of the tree, read and described in a random language into buffers of
// random sizes; a value the library wrote reads back as its stored number.
void RandomMachineTest::DescribeEveryValue() {
  // The system categories are not collected again by these reads (that collection's
  // other collectors do not read the machine).
  systemBasicDone = systemFullDone = 1;
  // One language for the pass: each change of language loads another module.
  const char* language = RandomLanguage();
  for (const TreeValue& value : ListTreeValues(tree)) {
    if (!value.named) continue;
    unsigned size = random->Pick(BUFFER_SIZES);
    ValueAnswers answers = ReadAndDescribe(value.instance, value.path.c_str(), size, language);
    EXPECT_EQ(answers.problems, "") << value.key << "\\" << value.leaf;
    EXPECT_EQ(answers.read, 0) << value.key << "\\" << value.leaf << " as " << value.path;
    if (answers.read == 0 && size > 0) {
      EXPECT_EQ(answers.readText, NumberTextOf(value.data, size)) << value.path;
    }
  }
  // A value name nobody wrote: not found, and the buffer is left alone.
  ValueAnswers missing = ReadAndDescribe(random->Below(12), "Attachment\\NoSuchValue", 64, language);
  EXPECT_EQ(missing.problems, "");
  EXPECT_EQ(missing.read, 1);
  EXPECT_FALSE(missing.readWrote || missing.describeWrote);
}

// What runs on every machine, in this order. A collector that reads the simulated
// machine is covered by adding it here (the board collection's own collectors, the
// companion chip scan among them, run within its runs).
struct MachineRun {
  const char* name;
  void (RandomMachineTest::*run)();
};
const MachineRun MACHINE_RUNS[] = {
    {"the board collection with every flag", &RandomMachineTest::CollectEverything},
    {"the system collectors that read the machine", &RandomMachineTest::RunMachineSystemCollectors},
    {"the reads and descriptions of every value", &RandomMachineTest::DescribeEveryValue},
    {"a board collection with random flags", &RandomMachineTest::CollectWithRandomFlags},
    {"the reads and descriptions of every value", &RandomMachineTest::DescribeEveryValue},
};

void RandomMachineTest::RunMachine(uint64_t seed) {
  machineSeed = seed;
  SimMachine simulated;
  Random generator(seed);
  machine = &simulated;
  random = &generator;
  RandomMachineSummary summary = BuildRandomMachine(simulated, generator);
  SCOPED_TRACE("random machine of seed " + std::to_string(seed) + " (replay with GFXINV_SEED=" +
               std::to_string(seed) + " GFXINV_MACHINES=1):\n" + summary.Text());

  ResetProcessState();
  DeleteTree(tree);
  InstallSimulatedMachine(&simulated);
  ASSERT_TRUE(LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
  for (const MachineRun& run : MACHINE_RUNS) {
    (this->*run.run)();
    CheckMachineLeftAlone(run.name);
    if (HasFailure()) break;
  }
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  CheckMachineLeftAlone("unload");
  InstallSimulatedMachine(nullptr);
  machine = nullptr;
  random = nullptr;
}
}  // namespace

TEST_F(RandomMachineTest, EveryMachineIsCollectedAndDescribedSoundly) {
  uint64_t first = EnvironmentNumber("GFXINV_SEED", static_cast<uint64_t>(GetTickCount64()) * 2654435761u);
  uint64_t count = EnvironmentNumber("GFXINV_MACHINES", DEFAULT_MACHINES);
  std::printf("random machines: seeds %llu to %llu\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + count - 1));
  for (uint64_t i = 0; i < count && !HasFailure(); ++i) RunMachine(first + i);
}
