// The installed DirectX release: asked of the DirectX diagnostics provider, or worked
// out from the file versions of the DirectX system files.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Stands for a component that is not installed (13 characters).
#define NOT_INSTALLED_TEXT "not installed"
constexpr unsigned DIRECTX_TEXT_SIZE = 128;
// NOT_INSTALLED_TEXT in the language of the loaded module.
void LoadNotInstalledText(char* text, unsigned size);

// Clears both outputs (packed number 0, empty text when size > 0), then fills them.
// Returns the release number, major << 24 | minor (8.1b: 0x08000001).
uint32_t GetDirectXRelease(uint32_t* packed, char* text, unsigned size);
// The release text into a DIRECTX_TEXT_SIZE buffer, the not-installed text when no
// DirectX was found. Returns what GetDirectXRelease returned.
uint32_t DescribeDirectXRelease(char (&text)[DIRECTX_TEXT_SIZE]);

// S_OK only when the provider gave all three properties (each output that was given is
// written even when another failed); E_FAIL otherwise. Outputs may be null.
HRESULT QueryDirectXReleaseFromDiagnostics(uint32_t* major, uint32_t* minor, char* letter);
// From the DirectX files of the system folder; always S_OK (0.0 when none was found).
HRESULT QueryDirectXReleaseFromFiles(uint32_t* major, uint32_t* minor, char* letter);
// The same from the files of another folder.
HRESULT QueryDirectXReleaseFromFolder(const char* folder, uint32_t* major, uint32_t* minor, char* letter);

// One method of finding the release, with the outputs of the two above.
using DirectXReleaseQuery = HRESULT (*)(uint32_t* major, uint32_t* minor, char* letter);
// GetDirectXRelease and DescribeDirectXRelease with the methods given: the diagnostics
// method, and the file method when that fails.
uint32_t GetDirectXReleaseBy(DirectXReleaseQuery diagnostics, DirectXReleaseQuery files, uint32_t* packed, char* text,
                             unsigned size);
uint32_t DescribeDirectXReleaseBy(DirectXReleaseQuery diagnostics, DirectXReleaseQuery files,
                                  char (&text)[DIRECTX_TEXT_SIZE]);
// The three release properties of the provider's system information container: S_OK
// only when each has its type (two unsigned numbers, a text).
struct IDxDiagContainer;
HRESULT ReadDirectXReleaseProperties(IDxDiagContainer* system, uint32_t* major, uint32_t* minor, char* letter);
