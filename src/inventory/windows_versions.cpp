#include "inventory/windows_versions.h"

#include <cstring>

#include "inventory/version_numbers.h"

namespace {
// The version block of one file, on the process heap; freed with the holder.
struct VersionBlock {
  void* data = nullptr;
  ~VersionBlock() {
    if (data) HeapFree(GetProcessHeap(), 0, data);
  }
};

HRESULT QueryFixedRecord(const char* path, VS_FIXEDFILEINFO* info) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return E_FAIL;
  VersionBlock block;
  block.data = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  if (!block.data) return E_OUTOFMEMORY;
  if (!GetFileVersionInfoA(path, 0, size, block.data)) return E_FAIL;
  void* record = nullptr;
  UINT length = 0;
  // The root block can answer with length 0 (a resource without a fixed record): only a
  // whole record is taken.
  if (!VerQueryValueA(block.data, "\\", &record, &length) || !record || length < sizeof(VS_FIXEDFILEINFO)) {
    return E_FAIL;
  }
  std::memcpy(info, record, sizeof(VS_FIXEDFILEINFO));
  return S_OK;
}

// Reads a folder with getter, then turns it into its short form in place; when that
// fails, the folder is read again in its plain form.
bool GetShortFolder(UINT (WINAPI* getter)(LPSTR, UINT), char* directory, UINT size) {
  if (size == 0) return false;
  directory[0] = '\0';
  UINT length = getter(directory, size);
  if (length == 0 || length >= size) {
    directory[0] = '\0';
    return false;
  }
  DWORD shortLength = GetShortPathNameA(directory, directory, size);
  if (shortLength == 0 || shortLength >= size) {
    length = getter(directory, size);
    if (length == 0 || length >= size) {
      directory[0] = '\0';
      return false;
    }
  }
  return true;
}
}  // namespace

int GetOsCode() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return OS_CODE_UNKNOWN;
  return ClassifyOsVersion(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion);
}

void ReadFixedFileInfo(VS_FIXEDFILEINFO* info, const char* path) {
  if (!info || !path) return;
  QueryFixedRecord(path, info);
}

HRESULT ReadFileVersion(const char* path, uint64_t* version) {
  if (!path || !version) return E_INVALIDARG;
  VS_FIXEDFILEINFO info;
  HRESULT result = QueryFixedRecord(path, &info);
  if (SUCCEEDED(result)) *version = VersionFromWords(info.dwFileVersionMS, info.dwFileVersionLS);
  return result;
}

bool GetShortSystemDirectory(char* directory, UINT size) { return GetShortFolder(GetSystemDirectoryA, directory, size); }
bool GetShortWindowsDirectory(char* directory, UINT size) { return GetShortFolder(GetWindowsDirectoryA, directory, size); }

static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record the classification fills");
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "the fixed version record copied whole");
