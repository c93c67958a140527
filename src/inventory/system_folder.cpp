/*
 * Reads file versions from the real system folder by holding a scope guard around one call of
 * windows_versions.h. The guard turns the thread's WOW64 redirection off only in a 32-bit process
 * on 64-bit Windows, and on destruction restores it with the saved token. The kernel functions are
 * looked up by name, so without them the read is simply redirected.
 */
#include "inventory/system_folder.h"

#include "inventory/windows_versions.h"

namespace {
using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
using DisableRedirectionFunction = BOOL(WINAPI*)(PVOID*);
using RevertRedirectionFunction = BOOL(WINAPI*)(PVOID);

FARPROC KernelFunction(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel ? GetProcAddress(kernel, name) : nullptr;
}

// Whether this is a 32-bit process on 64-bit Windows (the only one with redirection).
bool IsRedirectedProcess() {
  auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(KernelFunction("IsWow64Process"));
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}
}  // namespace

SystemFolderUnredirected::SystemFolderUnredirected() {
  if (!IsRedirectedProcess()) return;
  auto disable = reinterpret_cast<DisableRedirectionFunction>(KernelFunction("Wow64DisableWow64FsRedirection"));
  // Stays false when the function is absent or fails, so the destructor then leaves the
  // redirection state alone.
  turnedOff = disable && disable(&previous);
}

SystemFolderUnredirected::~SystemFolderUnredirected() {
  if (!turnedOff) return;
  auto revert = reinterpret_cast<RevertRedirectionFunction>(KernelFunction("Wow64RevertWow64FsRedirection"));
  if (revert) revert(previous);
}

void ReadSystemFileFixedInfo(VS_FIXEDFILEINFO* info, const char* path) {
  SystemFolderUnredirected unredirected;
  ReadFixedFileInfo(info, path);
}

HRESULT ReadSystemFileVersion(const char* path, uint64_t* version) {
  SystemFolderUnredirected unredirected;
  return ReadFileVersion(path, version);
}
