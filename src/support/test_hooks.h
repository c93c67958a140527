// Places where the tests' build of the library lets a test step in, for faults that no
// real input can bring about at that moment (a loader notification in the middle of a
// run). The shipped library is built without them: there the hooks are empty.
#pragma once

enum TestHookPoint {
  HOOK_SYSTEM_COLLECTOR,    // a system category's collectors are about to run
  HOOK_SETTINGS_IMPORT,     // the settings file is open, its key not yet created
  HOOK_DRIVER_COPY_WRITTEN, // the driver copy is written and closed, not yet checked
  HOOK_DRIVER_COPY_HELD,    // the driver copy is checked and held, its service not yet made
};

#ifdef GFXINV_TEST_HOOKS
extern void (*testHook)(TestHookPoint point);
#define TEST_HOOK(point)            \
  do {                              \
    if (testHook) testHook(point);  \
  } while (0)
#else
#define TEST_HOOK(point) \
  do {                   \
  } while (0)
#endif
