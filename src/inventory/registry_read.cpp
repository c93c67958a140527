#include "inventory/registry_read.h"

#include "support/text_util.h"

RegistryKey::RegistryKey(HKEY parent, const char* path) {
  if (RegOpenKeyExA(parent, path, 0, KEY_READ, &handle) != ERROR_SUCCESS) handle = nullptr;
}

RegistryKey::~RegistryKey() {
  if (handle) RegCloseKey(handle);
}

namespace {
LONG Query(HKEY key, const char* subkey, const char* name, DWORD* type, BYTE* data, DWORD* length) {
  if (!subkey) return RegQueryValueExA(key, name, nullptr, type, data, length);
  RegistryKey child(key, subkey);
  if (!child) return ERROR_FILE_NOT_FOUND;
  return RegQueryValueExA(child.handle, name, nullptr, type, data, length);
}
}  // namespace

bool ReadRegistryText(HKEY key, const char* subkey, const char* name, char* text, DWORD size) {
  if (size == 0) return false;
  text[0] = '\0';
  if (!key || size > MAX_REGISTRY_TEXT_SIZE) return false;
  // A text that fills the buffer with its terminator is read whole; stored data need not
  // carry a terminator, so the local copy has room for one more byte, and a text that
  // came without one is cut to the caller's buffer.
  char local[MAX_REGISTRY_TEXT_SIZE + 1];
  DWORD type = REG_NONE;
  DWORD length = size;
  if (Query(key, subkey, name, &type, reinterpret_cast<BYTE*>(local), &length) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) || length > size) {
    return false;
  }
  local[length] = '\0';
  CopyText(text, size, local);
  return true;
}

bool ReadRegistryDword(HKEY key, const char* subkey, const char* name, DWORD* value) {
  if (!key) return false;
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD length = sizeof data;
  if (Query(key, subkey, name, &type, reinterpret_cast<BYTE*>(&data), &length) != ERROR_SUCCESS ||
      type != REG_DWORD || length != sizeof data) {
    return false;
  }
  *value = data;
  return true;
}
