// The operating-system code and the fixed version records of files: the Windows edge of
// the version rules.
#pragma once
#include <windows.h>

#include <cstdint>

// The operating-system code of the running process (OS_CODE_..., directx_rules.h).
int GetOsCode();

// Copies the file's fixed version record into info; leaves it untouched when the file
// has no version information (or a version resource without a fixed record).
void ReadFixedFileInfo(VS_FIXEDFILEINFO* info, const char* path);

// The file's version packed into 64 bits (VersionFromWords). S_OK; E_INVALIDARG for a
// null path or output; E_OUTOFMEMORY when there is no memory for the version block;
// E_FAIL when the file has no version block or the block no fixed record.
HRESULT ReadFileVersion(const char* path, uint64_t* version);

// The system folder, in its short form where the file system has one (the plain folder
// otherwise). False when there is none.
bool GetShortSystemDirectory(char* directory, UINT size);
// The Windows folder, the same way.
bool GetShortWindowsDirectory(char* directory, UINT size);
