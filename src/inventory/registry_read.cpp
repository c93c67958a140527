#include "inventory/registry_read.h"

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
  if (!key) return false;
  DWORD type = REG_NONE;
  // One byte stays for the terminator: the stored data need not carry one.
  DWORD length = size - 1;
  if (Query(key, subkey, name, &type, reinterpret_cast<BYTE*>(text), &length) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) || length > size - 1) {
    text[0] = '\0';
    return false;
  }
  text[length] = '\0';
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
