/*
 * Finds the installed DirectX release in two ways: first from the three release properties of the
 * DirectX diagnostics provider's system information container, then, when that fails, from the
 * versions of the system folder's DirectX files through the release rules. GetDirectXReleaseBy
 * takes both ways as function pointers, so the public entry points pass the real queries and other
 * callers may pass their own. Whatever the source, the letter is normalized before the release is
 * packed, formatted and numbered. The diagnostics query initialises COM itself and undoes it only
 * when its own initialisation succeeded.
 */
#include "inventory/directx_release.h"

#include <initguid.h>
#include <dxdiag.h>

#include "inventory/com_util.h"
#include "inventory/directx_rules.h"
#include "inventory/system_folder.h"
#include "inventory/windows_versions.h"
#include "support/text_util.h"
#include "text/value_text.h"

namespace {
// At most 9 wide characters are converted, which leaves the last byte for the terminator.
constexpr int LETTER_BUFFER_SIZE = 10;

// Out is written only when the property exists with type VT_UI4, and may be null to test for the
// property alone.
bool ReadUnsignedProperty(IDxDiagContainer* container, const wchar_t* name, uint32_t* out) {
  Variant value;
  if (FAILED(container->GetProp(name, &value.v)) || value.v.vt != VT_UI4) return false;
  if (out) *out = value.v.ulVal;
  return true;
}

// A zero-length text still returns true with out set to '\0', which NormalizeReleaseLetter later
// turns into the blank.
bool ReadLetterProperty(IDxDiagContainer* container, const wchar_t* name, char* out) {
  Variant value;
  if (FAILED(container->GetProp(name, &value.v)) || value.v.vt != VT_BSTR || !value.v.bstrVal) return false;
  // Only the first character counts; a long text is not converted whole.
  char converted[LETTER_BUFFER_SIZE] = "";
  UINT length = SysStringLen(value.v.bstrVal);
  // A text of length 1 takes 1 character; one of length 20 takes 9.
  int take = length < LETTER_BUFFER_SIZE - 1 ? static_cast<int>(length) : LETTER_BUFFER_SIZE - 1;
  int written = take > 0 ? WideCharToMultiByte(CP_ACP, 0, value.v.bstrVal, take, converted, LETTER_BUFFER_SIZE - 1,
                                               nullptr, nullptr)
                         : 0;
  // A counted conversion writes no terminator and returns 0 on failure, so the buffer is ended
  // here in both cases.
  converted[written > 0 ? written : 0] = '\0';
  if (out) *out = converted[0];
  return true;
}

// The reader of the release rows: the file in the folder given as context.
bool ReadFolderFileVersion(const char* fileName, uint64_t* version, void* context) {
  char path[MAX_PATH];
  // The context is the folder text handed through DirectXReleaseFromFiles; a path longer than
  // MAX_PATH fails the read rather than naming a cut path.
  if (!FormatText(path, sizeof path, "%s\\%s", static_cast<const char*>(context), fileName)) return false;
  // The real system folder's files, not the 32-bit copies a 32-bit process would see.
  return ReadSystemFileVersion(path, version) == S_OK;
}

void SetOutputs(const DirectXRelease& release, uint32_t* major, uint32_t* minor, char* letter) {
  if (major) *major = release.major;
  if (minor) *minor = release.minor;
  if (letter) *letter = release.letter;
}
}  // namespace

void LoadNotInstalledText(char* text, unsigned size) { LoadFixedText(TEXT_NOT_INSTALLED, NOT_INSTALLED_TEXT, text, size); }

// The three reads are separate statements, not one && chain, so a failed read never skips the
// later ones.
HRESULT ReadDirectXReleaseProperties(IDxDiagContainer* system, uint32_t* major, uint32_t* minor, char* letter) {
  if (!system) return E_FAIL;
  bool gotMajor = ReadUnsignedProperty(system, L"dwDirectXVersionMajor", major);
  bool gotMinor = ReadUnsignedProperty(system, L"dwDirectXVersionMinor", minor);
  bool gotLetter = ReadLetterProperty(system, L"szDirectXVersionLetter", letter);
  return gotMajor && gotMinor && gotLetter ? S_OK : E_FAIL;
}

HRESULT QueryDirectXReleaseFromDiagnostics(uint32_t* major, uint32_t* minor, char* letter) {
  // S_FALSE (COM already set up on this thread) also counts as success, so each successful call
  // here is paired with its CoUninitialize; on a failure the provider is still tried.
  HRESULT initialised = CoInitialize(nullptr);
  bool accepted = false;
  {
    ComPointer<IDxDiagProvider> provider;
    ComPointer<IDxDiagContainer> root;
    ComPointer<IDxDiagContainer> system;
    if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                   reinterpret_cast<void**>(&provider.p)))) {
      DXDIAG_INIT_PARAMS params = {};
      params.dwSize = sizeof params;  // the record's own size in each build
      params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
      params.bAllowWHQLChecks = FALSE;
      params.pReserved = nullptr;
      if (SUCCEEDED(provider.p->Initialize(&params)) && SUCCEEDED(provider.p->GetRootContainer(&root.p)) &&
          SUCCEEDED(root.p->GetChildContainer(L"DxDiag_SystemInfo", &system.p))) {
        accepted = ReadDirectXReleaseProperties(system.p, major, minor, letter) == S_OK;
      }
    }
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return accepted ? S_OK : E_FAIL;
}

HRESULT QueryDirectXReleaseFromFolder(const char* folder, uint32_t* major, uint32_t* minor, char* letter) {
  DirectXRelease release;
  // A null or empty folder reads no file and leaves the default 0.0 with a blank letter; the
  // const_cast only fits the void* context, which the reader reads as const text.
  if (folder && folder[0]) release = DirectXReleaseFromFiles(ReadFolderFileVersion, const_cast<char*>(folder));
  SetOutputs(release, major, minor, letter);
  return S_OK;
}

HRESULT QueryDirectXReleaseFromFiles(uint32_t* major, uint32_t* minor, char* letter) {
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, sizeof system);
  // GetSystemDirectoryA returns 0 on failure and the needed size when the buffer is too small;
  // both give an empty folder and so release 0.0.
  if (length == 0 || length >= sizeof system) system[0] = '\0';
  return QueryDirectXReleaseFromFolder(system, major, minor, letter);
}

uint32_t GetDirectXReleaseBy(DirectXReleaseQuery diagnostics, DirectXReleaseQuery files, uint32_t* packed, char* text,
                             unsigned size) {
  if (packed) *packed = 0;
  if (text && size > 0) text[0] = '\0';
  DirectXRelease release;
  // The file method sets all three fields, whatever the failed query left in them.
  if (FAILED(diagnostics(&release.major, &release.minor, &release.letter))) {
    // The file query's result is not checked; QueryDirectXReleaseFromFiles always returns S_OK.
    files(&release.major, &release.minor, &release.letter);
  }
  // Diagnostics giving 9, 0 and '\0' becomes 9.0 with the blank: packed 0x00090000, text "9.0",
  // number 0x09000000.
  release.letter = NormalizeReleaseLetter(release.letter);
  if (packed) *packed = PackDirectXRelease(release);
  if (text && size > 0) FormatDirectXRelease(release, text, size);
  return DirectXReleaseNumber(release);
}

uint32_t DescribeDirectXReleaseBy(DirectXReleaseQuery diagnostics, DirectXReleaseQuery files,
                                  char (&text)[DIRECTX_TEXT_SIZE]) {
  uint32_t packed = 0;
  uint32_t number = GetDirectXReleaseBy(diagnostics, files, &packed, text, sizeof text);
  // Packed is 0 for the 0.0 release with a blank letter, which the file method gives when no row
  // held.
  if (packed == 0) LoadNotInstalledText(text, sizeof text);
  return number;
}

uint32_t GetDirectXRelease(uint32_t* packed, char* text, unsigned size) {
  return GetDirectXReleaseBy(QueryDirectXReleaseFromDiagnostics, QueryDirectXReleaseFromFiles, packed, text, size);
}

uint32_t DescribeDirectXRelease(char (&text)[DIRECTX_TEXT_SIZE]) {
  return DescribeDirectXReleaseBy(QueryDirectXReleaseFromDiagnostics, QueryDirectXReleaseFromFiles, text);
}
static_assert(sizeof(NOT_INSTALLED_TEXT) == 14, "13 characters");
