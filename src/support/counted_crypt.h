// Included last by the files that make CryptoAPI objects: in the tests' build their calls
// go through the counting versions of support/test_hooks.h, so tests can tell that every
// provider, hash and key made is destroyed again. The shipped library calls the system.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include "support/test_hooks.h"

#ifdef GFXINV_TEST_HOOKS
#define CryptAcquireContextA CountedCryptAcquireContextA
#define CryptReleaseContext CountedCryptReleaseContext
#define CryptCreateHash CountedCryptCreateHash
#define CryptDestroyHash CountedCryptDestroyHash
#define CryptDeriveKey CountedCryptDeriveKey
#define CryptDestroyKey CountedCryptDestroyKey
#endif
