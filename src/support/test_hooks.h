// Places where the tests' build of the library lets a test step in, for faults that no
// real input can bring about at that moment (a loader notification in the middle of a
// run), and what it adds so that tests see faults that would otherwise pass unseen (a
// guard page after a buffer, counts of objects made and destroyed). The shipped library
// is built without them: there the hooks are empty.
#pragma once

enum TestHookPoint {
  HOOK_SYSTEM_COLLECTOR,    // a system category's collectors are about to run
  HOOK_SETTINGS_IMPORT,     // the settings file is open, its key not yet created
  HOOK_DRIVER_COPY_WRITTEN, // the driver copy is written and closed, not yet checked
  HOOK_DRIVER_COPY_HELD,    // the driver copy is checked and held, its service not yet made
};

#ifdef GFXINV_TEST_HOOKS
#include <windows.h>
#include <wincrypt.h>

#include <cstddef>

extern void (*testHook)(TestHookPoint point);
// Zeroed room for `size` bytes that end right before a no-access page, for a process-wide
// buffer that registry data is read into: a write one byte past it faults at once instead
// of passing unseen. Lives as long as the process.
char* BufferBeforeNoAccessPage(size_t size);

// The CryptoAPI objects the library made and destroyed (support/counted_crypt.h routes its
// calls here), so a test sees a provider, hash or key that is never let go.
struct CryptObjectCounts {
  long providersAcquired = 0, providersReleased = 0;
  long hashesCreated = 0, hashesDestroyed = 0;
  long keysDerived = 0, keysDestroyed = 0;
};
extern CryptObjectCounts cryptObjectCounts;
BOOL CountedCryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName, DWORD type,
                                        DWORD flags);
BOOL CountedCryptReleaseContext(HCRYPTPROV provider, DWORD flags);
BOOL CountedCryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CountedCryptDestroyHash(HCRYPTHASH hash);
BOOL CountedCryptDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key);
BOOL CountedCryptDestroyKey(HCRYPTKEY key);

#define TEST_HOOK(point)            \
  do {                              \
    if (testHook) testHook(point);  \
  } while (0)
#else
#define TEST_HOOK(point) \
  do {                   \
  } while (0)
#endif
