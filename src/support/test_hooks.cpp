/*
 * Exists only in the tests' build: the hook pointer, the guard-page buffer, and wrappers that call
 * the real CryptoAPI functions and count each success, so a test can compare objects made against
 * objects destroyed.
 */
#include "support/test_hooks.h"

#ifdef GFXINV_TEST_HOOKS
#include <windows.h>

#include <cstdlib>

void (*testHook)(TestHookPoint point) = nullptr;

char* BufferBeforeNoAccessPage(size_t size) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  size_t page = system.dwPageSize;
  // Rounding up to whole pages puts the buffer's end on a page boundary: size 201 with 4096-byte
  // pages gives room 4096, one extra page is reserved for the guard, and the buffer starts 201
  // bytes before it.
  size_t room = (size + page - 1) / page * page;
  char* base = static_cast<char*>(VirtualAlloc(nullptr, room + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old;
  // Without its guard the buffer is still a plain buffer: the library goes on, and the
  // test that looks for the guard after it reports that it is missing.
  if (!base) return static_cast<char*>(std::calloc(1, size));
  VirtualProtect(base + room, page, PAGE_NOACCESS, &old);
  return base + room - size;
}

CryptObjectCounts cryptObjectCounts;

BOOL CountedCryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName, DWORD type,
                                 DWORD flags) {
  BOOL done = CryptAcquireContextA(provider, container, providerName, type, flags);
  // Only a successful call is counted, so the made and destroyed counts pair up.
  if (done) ++cryptObjectCounts.providersAcquired;
  return done;
}

BOOL CountedCryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  BOOL done = CryptReleaseContext(provider, flags);
  if (done) ++cryptObjectCounts.providersReleased;
  return done;
}

BOOL CountedCryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
  BOOL done = CryptCreateHash(provider, algorithm, key, flags, hash);
  if (done) ++cryptObjectCounts.hashesCreated;
  return done;
}

BOOL CountedCryptDestroyHash(HCRYPTHASH hash) {
  BOOL done = CryptDestroyHash(hash);
  if (done) ++cryptObjectCounts.hashesDestroyed;
  return done;
}

BOOL CountedCryptDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key) {
  BOOL done = CryptDeriveKey(provider, algorithm, hash, flags, key);
  if (done) ++cryptObjectCounts.keysDerived;
  return done;
}

BOOL CountedCryptDestroyKey(HCRYPTKEY key) {
  BOOL done = CryptDestroyKey(key);
  if (done) ++cryptObjectCounts.keysDestroyed;
  return done;
}
#endif
