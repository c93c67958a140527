// The registry output layer: the stored value form (display text and raw number),
// value names with a subkey part, the current key, and reading numbers back.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "registry/value_path.h"

extern HKEY currentKey;
extern int writeIntoOpenKey;
#ifdef GFXINV_TEST_HOOKS
// The tests' build keeps it right before a no-access page (support/test_hooks.h).
extern char (&valueBuffer)[VALUE_BUFFER_SIZE];
#else
extern char valueBuffer[VALUE_BUFFER_SIZE];
#endif

// Writes one value into currentKey (or the subkey named by the value name's subkey
// part). Returns 1 when the value was written, 0 when nothing was: number -1, a name
// beyond the limits (refused, never cut: a cut name would land on another value), or
// a subkey that could not be created. A display text too long for the stored text is
// cut so that the number suffix always stays whole.
int WriteInfoValue(const char* name, const char* text, int32_t number);
// A number whose display text is the number itself in decimal (counts, plain numbers).
int WriteNumberValue(const char* name, uint32_t number);
// A value whose display text is one of the library's fixed words, in the loaded language
// (the built-in text when the language module lacks it).
int WriteFixedTextValue(const char* name, uint32_t textId, const char* builtIn, int32_t number);

// While one of these lives, the values written into one subkey of the same key share one
// open of that subkey (it is closed when the next value names another subkey, and when
// the last scope ends) instead of an open and a close per value. Only for a run of
// writes during which the key they go into stays open.
class ValueGroupScope {
 public:
  ValueGroupScope();
  ~ValueGroupScope();
  ValueGroupScope(const ValueGroupScope&) = delete;
  ValueGroupScope& operator=(const ValueGroupScope&) = delete;
};

// Writes a REG_SZ value named leaf into key, or into its subkey (created when missing)
// when subkey is not empty. False when nothing was written.
bool WriteTextValue(HKEY key, const char* subkey, const char* leaf, const char* text);

// Opens a key of the library's tree for writing (KEY_ALL_ACCESS), creating it when create
// is set, without ever following a registry link at its place: a link found there is
// deleted as a link (its target left as it is) and a real key made instead. Returns the
// registry status; *key is set only on success.
LONG OpenOwnKey(HKEY parent, const char* path, bool create, HKEY* key);
inline LONG CreateOwnKey(HKEY parent, const char* path, HKEY* key) { return OpenOwnKey(parent, path, true, key); }

// Deletes the key at path with everything below it, never following a registry link
// (a link in the tree is removed, its target left). True when the key is gone
// afterwards (or was never there).
bool DeleteKeyTree(HKEY parent, const char* path);
