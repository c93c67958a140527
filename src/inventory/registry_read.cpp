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

bool ReadRegistryTextCut(HKEY key, const char* name, char* text, DWORD size) {
  if (size == 0) return false;
  text[0] = '\0';
  if (!key) return false;
  char local[MAX_REGISTRY_TEXT_SIZE + 1];
  DWORD type = REG_NONE;
  DWORD length = MAX_REGISTRY_TEXT_SIZE;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(local), &length);
  if (status == ERROR_SUCCESS) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    local[length < MAX_REGISTRY_TEXT_SIZE ? length : MAX_REGISTRY_TEXT_SIZE] = '\0';
    CopyText(text, size, local);
    return true;
  }
  if (status != ERROR_MORE_DATA || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // Longer than the local buffer: read whole from the heap, then cut.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD needed = length;
    char* data = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(needed) + 1));
    if (!data) return false;
    length = needed;
    status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &length);
    bool done = status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
    if (done) {
      data[length <= needed ? length : needed] = '\0';
      CopyText(text, size, data);
    }
    HeapFree(GetProcessHeap(), 0, data);
    if (done) return true;
    // The value may have grown between the two reads: once more with its new size.
    if (status != ERROR_MORE_DATA) return false;
  }
  return false;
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
