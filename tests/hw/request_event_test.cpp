/*
 * Checks that every request the library sends to the driver carries an event handle owned by the
 * calling thread. The journal records each request's event. One handle is reused for immediate,
 * pending and rejected completions. `CloseDriver` closes it, a later request opens a new one, and
 * a thread-detach notification closes that thread's handle while other threads keep theirs.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "frame/frame.h"
#include "hw/driver_service.h"
#include "hw/transport.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// `GetHandleInformation` fails on a closed handle, so success means the handle is still open.
bool IsOpenHandle(HANDLE handle) {
  DWORD flags;
  return GetHandleInformation(handle, &flags) != 0;
}

class RequestEventTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Revision 0x11 at offset 8 is the byte every read below checks.
    machine.AddFunction(0, 3, 0, 0x1E3C, 0x5A10, 0x030000).SetRevision(0x11);
    machine.TakeSnapshot();
  }
  // Collects the distinct events from journal entries at index `from` onward, so the entries after
  // a mark can be checked separately.
  std::set<HANDLE> EventsSeen(size_t from = 0) const {
    std::set<HANDLE> events;
    for (size_t i = from; i < machine.journal.size(); ++i) events.insert(machine.journal[i].event);
    return events;
  }
};
}  // namespace

TEST_F(RequestEventTest, ThreadKeepsOneEventUntilTheDriverCloses) {
  // Reads the 8-bit value at offset 8 of device 3 function 0; the mask keeps the low byte of the
  // result.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ReadPciConfig(0, 3 << 3, 8, 8) & 0xFF, 0x11u);
  std::set<HANDLE> events = EventsSeen();
  ASSERT_EQ(events.size(), 1u);
  HANDLE event = *events.begin();
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(IsOpenHandle(event));

  // Requests that complete later reuse it too: each one finds it reset when it starts.
  machine.completion = SimCompletion::Pending;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadPciConfig(0, 3 << 3, 8, 8) & 0xFF, 0x11u);
  machine.completion = SimCompletion::Rejected;
  // A rejected request yields 0, and the same event is still used by the next request.
  EXPECT_EQ(ReadPciConfig(0, 3 << 3, 8, 8), 0u);
  machine.completion = SimCompletion::Pending;
  EXPECT_EQ(ReadPciConfig(0, 3 << 3, 8, 8) & 0xFF, 0x11u);
  EXPECT_EQ(EventsSeen().size(), 1u);

  CloseDriver();
  EXPECT_FALSE(IsOpenHandle(event));
  machine.completion = SimCompletion::Immediate;
  size_t mark = machine.journal.size();
  EXPECT_EQ(ReadPciConfig(0, 3 << 3, 8, 8) & 0xFF, 0x11u);  // a new run makes a new one
  ASSERT_EQ(EventsSeen(mark).size(), 1u);
  // The new event must be open, unlike the one closed above.
  EXPECT_TRUE(IsOpenHandle(*EventsSeen(mark).begin()));
}

// A thread that ends gets the loader's thread-detach notification: the library closes
// that thread's event there (the test program, linking the library, sends it itself).
TEST_F(RequestEventTest, EachThreadHasItsOwnEventClosedWhenTheThreadEnds) {
  EXPECT_EQ(ReadPciConfig(0, 3 << 3, 8, 8) & 0xFF, 0x11u);
  HANDLE mine = machine.journal.back().event;
  HANDLE theirs = nullptr;
  bool openWhileRunning = false;
  std::thread other([&] {
    ReadPciConfig(0, 3 << 3, 8, 8);
    ReadPciConfig(0, 3 << 3, 0, 16);
    theirs = machine.journal.back().event;
    // Checked before the detach call, to show the event was open while the thread still used it.
    openWhileRunning = IsOpenHandle(theirs);
    LibraryEntry(GetModuleHandleA(nullptr), DLL_THREAD_DETACH, nullptr);
  });
  other.join();
  // One entry from this thread and two from the other, the first of them at index 1.
  ASSERT_EQ(machine.journal.size(), 3u);
  EXPECT_EQ(machine.journal[1].event, theirs);
  EXPECT_NE(theirs, mine);
  EXPECT_TRUE(openWhileRunning);
  EXPECT_FALSE(IsOpenHandle(theirs));
  EXPECT_TRUE(IsOpenHandle(mine));
}
