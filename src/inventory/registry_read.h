// Reading single registry values of other keys (the Plug and Play registry, the driver
// keys) into fixed buffers. Registry data is untrusted: a value of the wrong type reads
// as missing, and a text always ends inside its buffer, terminated.
#pragma once
#include <windows.h>

constexpr DWORD MAX_REGISTRY_TEXT_SIZE = 1024;

// A text value (REG_SZ, REG_EXPAND_SZ, or the first string of a REG_MULTI_SZ) of key,
// or of its subkey when subkey is not null, into a buffer of size bytes (at most
// MAX_REGISTRY_TEXT_SIZE). Empty text and false when it cannot be read or is longer
// than the buffer.
bool ReadRegistryText(HKEY key, const char* subkey, const char* name, char* text, DWORD size);
// A 4-byte number (REG_DWORD). False, and value untouched, when it cannot be read.
bool ReadRegistryDword(HKEY key, const char* subkey, const char* name, DWORD* value);

// An open registry key, closed at the end of its scope.
struct RegistryKey {
  HKEY handle = nullptr;
  RegistryKey() = default;
  // Opens path below parent for reading (KEY_READ).
  RegistryKey(HKEY parent, const char* path);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  explicit operator bool() const { return handle != nullptr; }
};
