/*
 * Tests how the DirectX release is found: first from the system information provider over COM,
 * then, when that fails, from the versions of known files in the system folder or a given folder.
 * It also checks how the answer is packed, written as text and described. Folder cases run in a
 * separate probe program so that the folder's files are read. A fake container lets the property
 * reader be checked type by type, and two function-pointer methods sharing global state let the
 * choice between methods be checked without COM or files.
 */
#include <gtest/gtest.h>
#include <objbase.h>
#include <dxdiag.h>

#include <functional>
#include <string>
#include <vector>

#include "inventory/directx_release.h"
#include "inventory/directx_rules.h"
#include "inventory_fixture.h"

using namespace inventory_testing;

namespace {
// The release files are named like Wine's own modules: a program of its own reads them,
// told to take the folder's files and not Wine's modules of the same names.
std::string FolderRelease(Seeds& seeds, const std::string& folder) {
  ProbeRun run = RunProbeAs(seeds, "", "directx \"" + folder + "\"",
                            {"ddraw", "d3drg8x", "dplayx", "dinput", "d3d8", "mpg2splt.ax", "dpnet", "d3d9"});
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  return run.output;
}
}  // namespace

// The provider of this prefix reports 9.0c (VT_UI4, VT_UI4, VT_BSTR).
TEST(DirectXDiagnostics, ReportsTheProvidersRelease) {
  uint32_t major = 0, minor = 99;
  char letter = '?';
  ASSERT_EQ(QueryDirectXReleaseFromDiagnostics(&major, &minor, &letter), S_OK);
  EXPECT_EQ(major, 9u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(letter, 'c');
  // Outputs are optional.
  EXPECT_EQ(QueryDirectXReleaseFromDiagnostics(nullptr, nullptr, nullptr), S_OK);

  // Sentinels show both outputs are written: the packed form holds the major from bit 16, the
  // minor from bit 8 and the letter's place in the alphabet, c giving 3, while the returned number
  // carries the major in its top byte.
  uint32_t packed = 0xDEAD;
  char text[DIRECTX_TEXT_SIZE];
  EXPECT_EQ(GetDirectXRelease(&packed, text, sizeof text), 0x09000000u);
  EXPECT_EQ(packed, 0x00090003u);
  EXPECT_STREQ(text, "9.0c");
  // A three-byte buffer keeps two characters and the terminator.
  char three[3];
  GetDirectXRelease(nullptr, three, sizeof three);
  EXPECT_STREQ(three, "9.");
  char described[DIRECTX_TEXT_SIZE];
  EXPECT_EQ(DescribeDirectXRelease(described), 0x09000000u);
  EXPECT_STREQ(described, "9.0c");
}

// Each COM query is balanced: COM is left as the caller had it.
TEST(DirectXDiagnostics, LeavesComAsItFoundIt) {
  ASSERT_EQ(QueryDirectXReleaseFromDiagnostics(nullptr, nullptr, nullptr), S_OK);
  // S_OK rather than S_FALSE means the query above undid its own initialisation on this thread.
  HRESULT first = CoInitialize(nullptr);
  EXPECT_EQ(first, S_OK);  // not initialised any more on this thread
  EXPECT_EQ(QueryDirectXReleaseFromDiagnostics(nullptr, nullptr, nullptr), S_OK);
  CoUninitialize();
}

// The prefix's own d3d9.dll makes the file method answer 9.0.
TEST(DirectXFiles, SystemFolderAnswersNine) {
  uint32_t major = 0, minor = 99;
  char letter = '?';
  EXPECT_EQ(QueryDirectXReleaseFromFiles(&major, &minor, &letter), S_OK);
  EXPECT_EQ(major, 9u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(letter, NO_RELEASE_LETTER);
}

TEST(DirectXFiles, FromTheVersionsOfAFoldersFiles) {
  struct File {
    const char* name;
    uint16_t a, b, c, d;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    const char* release;
  } cases[] = {
      {"6.1a", {{"ddraw.dll", 4, 6, 0, 318}, {"dplayx.dll", 4, 6, 3, 518}}, "6.1a"},
      {"6.0 with an older play file", {{"ddraw.dll", 4, 6, 0, 318}, {"dplayx.dll", 4, 6, 3, 517}}, "6.0"},
      {"8.0", {{"ddraw.dll", 5, 1, 2258, 400}}, "8.0"},
      {"7.0a just below", {{"ddraw.dll", 5, 1, 2258, 399}, {"dinput.dll", 4, 7, 0, 716}}, "7.0a"},
      {"9.0", {{"ddraw.dll", 4, 2, 0, 95}, {"d3d9.dll", 0, 0, 0, 1}}, "9.0"},
      {"empty folder", {}, "0.0"},
  };
  for (const Case& c : cases) {
    // A new Seeds and folder per case keep the files of one case out of the next.
    Seeds seeds;
    std::string folder = ScratchFolder(seeds);
    for (const File& f : c.files) WriteVersionedFile(seeds, folder + "\\" + f.name, f.a, f.b, f.c, f.d);
    EXPECT_EQ(FolderRelease(seeds, folder), std::string(c.release) + "\n") << c.name;
  }
}

TEST(DirectXFiles, FilesWithoutVersionsMatchNoRow) {
  Seeds seeds;
  std::string folder = ScratchFolder(seeds);
  // Only ddraw counts here: the file without a version and the one without a fixed record match no
  // row, so the answer stays 6.0.
  WriteVersionedFile(seeds, folder + "\\ddraw.dll", 4, 6, 0, 318);
  WriteFileWithoutVersion(seeds, folder + "\\dplayx.dll");
  WriteFileWithoutFixedRecord(seeds, folder + "\\d3d9.dll");
  EXPECT_EQ(FolderRelease(seeds, folder), "6.0\n");
  uint32_t major = 99, minor = 99;
  char letter = '?';
  // An empty folder name still succeeds, giving 0.0 and no letter.
  EXPECT_EQ(QueryDirectXReleaseFromFolder("", &major, &minor, &letter), S_OK);
  EXPECT_EQ(major * 100 + minor, 0u);
  EXPECT_EQ(letter, NO_RELEASE_LETTER);
}

namespace {
// A system information container answering each property with a variant of the test's.
class FakeSystemInfo : public IDxDiagContainer {
 public:
  VARIANT major, minor, letter;
  FakeSystemInfo() {
    VariantInit(&major);
    VariantInit(&minor);
    VariantInit(&letter);
    major.vt = VT_UI4;
    major.ulVal = 9;
    minor.vt = VT_UI4;
    minor.ulVal = 0;
    SetLetter(L"C");
  }
  ~FakeSystemInfo() {
    VariantClear(&major);
    VariantClear(&minor);
    VariantClear(&letter);
  }
  void SetLetter(const wchar_t* text) {
    VariantClear(&letter);
    letter.vt = VT_BSTR;
    // A null text leaves a VT_BSTR with no string, which the reader must refuse.
    letter.bstrVal = text ? SysAllocString(text) : nullptr;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetNumberOfChildContainers(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumChildContainerNames(DWORD, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChildContainer(LPCWSTR, IDxDiagContainer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNumberOfProps(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumPropNames(DWORD, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProp(LPCWSTR name, VARIANT* value) override {
    VARIANT* source = nullptr;
    if (std::wstring(name) == L"dwDirectXVersionMajor") source = &major;
    if (std::wstring(name) == L"dwDirectXVersionMinor") source = &minor;
    if (std::wstring(name) == L"szDirectXVersionLetter") source = &letter;
    // Any name other than the three release properties is refused.
    if (!source) return E_INVALIDARG;
    // A copy would turn a null text into an empty one.
    if (source->vt == VT_BSTR && !source->bstrVal) {
      *value = *source;
      return S_OK;
    }
    return VariantCopy(value, source);
  }
};

// The two methods of a test: what each reports, and whether each was asked.
struct Method {
  HRESULT result;
  DirectXRelease release;
  bool asked;
};
// Globals, because the methods are passed as plain function pointers that capture nothing.
Method diagnosticsMethod, filesMethod;
// Every output is written even on failure, so the tests can show that a failed query's leftovers
// are not used.
HRESULT Answer(Method& method, uint32_t* major, uint32_t* minor, char* letter) {
  method.asked = true;
  *major = method.release.major;
  *minor = method.release.minor;
  *letter = method.release.letter;
  return method.result;
}
HRESULT Diagnostics(uint32_t* major, uint32_t* minor, char* letter) {
  return Answer(diagnosticsMethod, major, minor, letter);
}
HRESULT Files(uint32_t* major, uint32_t* minor, char* letter) { return Answer(filesMethod, major, minor, letter); }
}  // namespace

// Outputs start at 99, 99 and '?', so an expected 99 or '?' means that output was left alone: a
// signed major, a textual minor, and a numeric or null letter each fail and leave only their own
// output unchanged.
TEST(DirectXDiagnostics, PropertiesOfTheirTypesOnly) {
  struct Case {
    const char* name;
    std::function<void(FakeSystemInfo&)> change;
    HRESULT result;
    uint32_t major, minor;
    char letter;
  } cases[] = {
      {"9.0c as the provider of this platform gives it", [](FakeSystemInfo&) {}, S_OK, 9, 0, 'C'},
      {"an empty letter", [](FakeSystemInfo& s) { s.SetLetter(L""); }, S_OK, 9, 0, '\0'},
      {"a letter that is no text", [](FakeSystemInfo& s) { s.SetLetter(nullptr); }, E_FAIL, 9, 0, '?'},
      {"a signed major", [](FakeSystemInfo& s) { s.major.vt = VT_I4; }, E_FAIL, 99, 0, 'C'},
      {"a minor as text",
       [](FakeSystemInfo& s) {
         s.minor.vt = VT_BSTR;
         s.minor.bstrVal = SysAllocString(L"0");
       },
       E_FAIL, 9, 99, 'C'},
      {"a letter as a number",
       [](FakeSystemInfo& s) {
         VariantClear(&s.letter);
         s.letter.vt = VT_UI4;
         s.letter.ulVal = 'c';
       },
       E_FAIL, 9, 0, '?'},
  };
  for (const Case& c : cases) {
    FakeSystemInfo system;
    c.change(system);
    uint32_t major = 99, minor = 99;
    char letter = '?';
    EXPECT_EQ(ReadDirectXReleaseProperties(&system, &major, &minor, &letter), c.result) << c.name;
    // Each property that was accepted is given out, even when another was not.
    EXPECT_EQ(major, c.major) << c.name;
    EXPECT_EQ(minor, c.minor) << c.name;
    EXPECT_EQ(letter, c.letter) << c.name;
  }
}

TEST(DirectXRelease, FilesWhenTheProviderFailsAndNotInstalledWhenNeitherFinds) {
  struct Case {
    const char* name;
    Method diagnostics, files;
    const char* text;
    uint32_t number, packed;
    const char* described;
    bool filesAsked;
  } cases[] = {
      {"the provider's answer, its letter in lower case", {S_OK, {9, 0, 'C'}}, {S_OK, {6, 1, 'a'}}, "9.0c",
       0x09000000, 0x00090003, "9.0c", false},
      {"the provider's empty letter", {S_OK, {9, 0, '\0'}}, {S_OK, {6, 1, 'a'}}, "9.0", 0x09000000, 0x00090000, "9.0",
       false},
      // What the failed query left in the fields does not mix with the files' answer.
      {"a failed provider: the files", {E_FAIL, {11, 7, 'x'}}, {S_OK, {6, 1, 'a'}}, "6.1a", 0x06000001, 0x00060101,
       "6.1a", true},
      {"neither finds a release", {E_FAIL, {11, 7, 'x'}}, {S_OK, {0, 0, ' '}}, "0.0", 0, 0, NOT_INSTALLED_TEXT, true},
  };
  // A provider that succeeds means the files are never asked, and its upper-case letter comes out
  // in lower case. On failure, its leftover 11.7x is ignored and the files' 6.1a gives 0x06000001
  // and packed 0x00060101. A 0.0 gives number 0 and text 0.0, but the describer gives
  // NOT_INSTALLED_TEXT.
  for (const Case& c : cases) {
    // Copying the whole case resets the asked flags to false each time.
    diagnosticsMethod = c.diagnostics;
    filesMethod = c.files;
    uint32_t packed = 0xDEAD;
    char text[DIRECTX_TEXT_SIZE];
    EXPECT_EQ(GetDirectXReleaseBy(Diagnostics, Files, &packed, text, sizeof text), c.number) << c.name;
    EXPECT_EQ(packed, c.packed) << c.name;
    EXPECT_STREQ(text, c.text) << c.name;
    EXPECT_EQ(filesMethod.asked, c.filesAsked) << c.name;
    char described[DIRECTX_TEXT_SIZE];
    // The describer makes the same choice again, so both methods answer a second time with the
    // same values.
    EXPECT_EQ(DescribeDirectXReleaseBy(Diagnostics, Files, described), c.number) << c.name;
    EXPECT_STREQ(described, c.described) << c.name;
  }
}
