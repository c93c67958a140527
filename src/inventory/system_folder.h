// The real system folder for a 32-bit library on 64-bit Windows. There the system folder
// that a 32-bit process names is redirected to the 32-bit one (SysWOW64), which holds the
// 32-bit copies of the DirectX files and no display driver at all: their versions are
// read with the redirection turned off, for the read only. Elsewhere nothing changes.
#pragma once
#include <windows.h>

#include <cstdint>

// Turns the calling thread's file-system redirection off for the guard's lifetime, where
// the process has any (a 32-bit process on 64-bit Windows). The functions are looked up
// at run time: systems before XP have none of them. Nothing that loads a library may run
// while the guard lives (it would find the 64-bit one).
class SystemFolderUnredirected {
 public:
  SystemFolderUnredirected();
  ~SystemFolderUnredirected();
  SystemFolderUnredirected(const SystemFolderUnredirected&) = delete;
  SystemFolderUnredirected& operator=(const SystemFolderUnredirected&) = delete;

 private:
  void* previous = nullptr;
  bool turnedOff = false;
};

// ReadFixedFileInfo and ReadFileVersion (windows_versions.h) of a file as it lies in the real
// system folder.
void ReadSystemFileFixedInfo(VS_FIXEDFILEINFO* info, const char* path);
HRESULT ReadSystemFileVersion(const char* path, uint64_t* version);
