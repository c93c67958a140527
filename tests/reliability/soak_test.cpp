// The soak in short: 100 board collections of the built-in machine in one process,
// alternating with reads and descriptions of every value and with system collections,
// keep the process's resources within bounds. (soak_bench.exe runs 1,000 and prints the
// figures.)
#include <gtest/gtest.h>

#include "soak.h"
#include "test_support.h"

using namespace testing_support;

namespace {
constexpr int ROUNDS = 100;
constexpr int SYSTEM_EVERY = 10;

class SoakTest : public DefaultMachineTest {
 protected:
  void SetUp() override {
    DefaultMachineTest::SetUp();
    machine.keepJournal = false;  // a journal would grow with every request
    // The device's own cost per request, most of a collection's time, is left out.
    machine.signalImmediateEvents = false;
  }
};
}  // namespace

TEST_F(SoakTest, HundredCollectionsKeepHandlesMemoryViewsAndDeviceOpensInBounds) {
  // The first round loads what stays loaded (language modules, say).
  SoakMemory warmUp;
  ASSERT_EQ(SoakRound(machine, root.c_str(), 0, true, warmUp), "");
  ResourceFigures start = MeasureResources(machine);
  SoakMemory memory;
  for (int round = 1; round <= ROUNDS; ++round) {
    ASSERT_EQ(SoakRound(machine, root.c_str(), round, round % SYSTEM_EVERY == 0, memory), "");
  }
  ResourceFigures end = MeasureResources(machine);
  // Handles +0, memory growth under 1 MB beside Wine's DirectDraw share, no view mapped,
  // opens = closes.
  EXPECT_EQ(CheckSoakBounds(start, end, memory), "");
  // Every round collected anew (the gate never reused a tree): one device open at least.
  EXPECT_GE(end.deviceOpens - start.deviceOpens, static_cast<unsigned>(ROUNDS));
  EXPECT_EQ(machine.CheckInvariant(), "");
}
