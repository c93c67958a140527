#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "frame/frame.h"
#include "support/text_util.h"
#include "test_support.h"
#include "text/language_module.h"
#include "text/value_text.h"

using namespace testing_support;

namespace {
std::string ModulePath(const std::string& code) { return ProgramDirectory() + "gfxtx" + code + ".dll"; }

std::string SystemDirectory() {
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, sizeof path);
  return std::string(path, length);
}

std::string LanguageName() {
  char text[64] = "";
  LoadText(TEXT_LANGUAGE_NAME, text, sizeof text);
  return text;
}

// The library attached, with its module directory pointed at a scratch directory that
// holds copies of the chosen language modules only.
class LanguageModuleTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    scratch = ScratchDirectory("lang");
  }
  void TearDown() override {
    LibraryTest::TearDown();  // unloads the module before its file goes
    RemoveDirectoryTree(scratch);
  }
  // Copies the module of `code` into the directory under the name of `as`.
  void Place(const std::string& directory, const std::string& code, const std::string& as) {
    std::string target = directory + "\\gfxtx" + as + ".dll";
    ASSERT_TRUE(CopyFileA(ModulePath(code).c_str(), target.c_str(), FALSE)) << target;
  }
  void UseScratch() { CopyText(moduleDirectory, sizeof moduleDirectory, scratch.c_str()); }
  std::string Found(const char* code) {
    char path[LANGUAGE_PATH_SIZE];
    return FindLanguageModule(code, path) ? path : "";
  }

  std::string scratch;
};
}  // namespace

TEST_F(LanguageModuleTest, CandidatesInOrderBesideTheLibrary) {
  struct Case {
    const char* code;
    const char* module;
  } cases[] = {
      {"DEU", "DEU"},      // the code itself
      {"deu", "DEU"},      // file names ignore letter case
      {"DEA", "DEU"},      // another variant: found through the two letters with any third
      {"DE", "DEU"},       // a two-letter code: the same two letters, then any third
      {"ENG", "ENU"},      // never the pseudo-localised module, whatever the directory order
      {"ENX", "ENU"},      // not even asked for by name
      {"JPN", "ENU"},      // no module of the language: the first fallback
      {"DEUTSCH", "DEU"},  // only the first three characters count
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.code), ModulePath(c.module)) << c.code;
}

TEST_F(LanguageModuleTest, NoCodeMeansTheUserLocale) {
  char locale[4] = "";
  ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, locale, sizeof locale), 0);
  std::string expected = Found(locale);
  ASSERT_NE(expected, "");
  EXPECT_EQ(Found(nullptr), expected);
  // "DEF" is the stored form of "no code" and means the same, not a German variant.
  EXPECT_EQ(Found("DEF"), expected);
  EXPECT_EQ(Found("def"), expected);
}

TEST_F(LanguageModuleTest, BadCodesFallBackWithoutWildcards) {
  // Non-letters never reach the file search: no wildcard or path from the caller.
  for (const char* code : {"", "E", "D*U", "D?U", "..\\", "1DE", "DE\\"}) {
    EXPECT_EQ(Found(code), ModulePath("ENU")) << code;
  }
}

TEST_F(LanguageModuleTest, SecondFallbackWhenOnlyGermanIsInstalled) {
  Place(scratch, "DEU", "DEU");
  UseScratch();
  EXPECT_EQ(Found("JPN"), scratch + "\\gfxtxDEU.dll");
  ASSERT_EQ(LoadLanguageModule("JPN"), 1);
  EXPECT_EQ(LanguageName(), "Deutsch");
}

TEST_F(LanguageModuleTest, PseudoLocalisedModuleIsPassedOver) {
  Place(scratch, "ENX", "ENX");
  UseScratch();
  EXPECT_EQ(Found("ENG"), "");  // the only English match is skipped, and no fallback lies here
  Place(scratch, "ENU", "ENU");
  EXPECT_EQ(Found("ENG"), scratch + "\\gfxtxENU.dll");
  EXPECT_EQ(Found("ENX"), scratch + "\\gfxtxENU.dll");
}

TEST_F(LanguageModuleTest, FileThatDoesNotLoadIsPassedOverForTheNextCandidate) {
  UseScratch();
  WriteFile(scratch + "\\gfxtxQQQ.dll", "MZ but not a module");  // the code's own file
  Place(scratch, "DEU", "QQ");                                      // its two-letter form
  ASSERT_EQ(LoadLanguageModule("QQQ"), 1);
  EXPECT_EQ(LanguageName(), "Deutsch");
}

TEST_F(LanguageModuleTest, ModuleFoundOnlyInTheSystemDirectory) {
  UseScratch();
  Place(SystemDirectory(), "DEU", "XSY");
  EXPECT_EQ(Found("XSY"), SystemDirectory() + "\\gfxtxXSY.dll");
  ASSERT_EQ(LoadLanguageModule("XSY"), 1);
  EXPECT_EQ(LanguageName(), "Deutsch");
  UnloadLanguageModule();
  // The library's own directory comes first.
  Place(scratch, "ENU", "XSY");
  EXPECT_EQ(Found("XSY"), scratch + "\\gfxtxXSY.dll");
}

TEST_F(LanguageModuleTest, SameCodeTwiceDoesNotReload) {
  ASSERT_EQ(LoadLanguageModule("DEU"), 1);
  HMODULE first = languageModule;
  EXPECT_STREQ(languageCode, "DEU");
  UseScratch();  // a new search would find nothing here
  EXPECT_EQ(LoadLanguageModule("deu"), 1);
  EXPECT_EQ(languageModule, first);
  EXPECT_EQ(LanguageName(), "Deutsch");
}

TEST_F(LanguageModuleTest, NoCodeAfterACodeLoadsTheDefault) {
  ASSERT_EQ(LoadLanguageModule("DEU"), 1);
  ASSERT_EQ(LoadLanguageModule(nullptr), 1);
  EXPECT_STREQ(languageCode, DEFAULT_LANGUAGE_CODE);
  char path[LANGUAGE_PATH_SIZE];
  ASSERT_TRUE(FindLanguageModule(nullptr, path));
  char loaded[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(languageModule, loaded, sizeof loaded), 0u);
  EXPECT_TRUE(TextEqualsNoCase(loaded, path)) << loaded << " " << path;
}

TEST_F(LanguageModuleTest, FailedLoadIsTriedAgainAndDetachUnloads) {
  UseScratch();
  EXPECT_EQ(LoadLanguageModule("DEU"), 0);
  EXPECT_EQ(languageModule, nullptr);
  CopyText(moduleDirectory, sizeof moduleDirectory, ProgramDirectory().substr(0, ProgramDirectory().size() - 1).c_str());
  EXPECT_EQ(LoadLanguageModule("DEU"), 1);  // the same code, searched again
  Detach();
  EXPECT_EQ(languageModule, nullptr);
}

namespace {
// One string table block: the ids of its strings go to the set given as param. (A
// callback of the system's calling convention, which a lambda does not have on i686.)
BOOL CALLBACK AddBlockIds(HMODULE m, LPCSTR, LPSTR name, LONG_PTR param) {
  auto* found = reinterpret_cast<std::set<unsigned>*>(param);
  if (!IS_INTRESOURCE(name)) return TRUE;
  unsigned first = (static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)) - 1) * 16;
  for (unsigned id = first; id < first + 16; ++id) {
    char text[8];
    if (LoadStringA(m, id, text, sizeof text) > 0) found->insert(id);
  }
  return TRUE;
}

// The ids of every string a module holds, from its string table blocks.
std::set<unsigned> StringIds(HMODULE module) {
  std::set<unsigned> ids;
  EnumResourceNamesA(module, RT_STRING, AddBlockIds, reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

// The DLLs a module imports and its entry point, read from its mapped image.
void ImportsAndEntry(const std::string& path, int& importedDlls, DWORD& entry) {
  HMODULE image = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(image, nullptr) << path;
  auto* base = reinterpret_cast<const BYTE*>(image);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  entry = nt->OptionalHeader.AddressOfEntryPoint;
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  importedDlls = 0;
  if (imports.VirtualAddress != 0) {
    auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) ++importedDlls;
  }
  FreeLibrary(image);
}
}  // namespace

TEST(LanguageModules, SameIdsInEveryModuleNoCodeNoImports) {
  std::set<unsigned> reference;
  for (const char* code : {"ENU", "DEU", "ENX"}) {
    HMODULE module = LoadLibraryExA(ModulePath(code).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << code;
    std::set<unsigned> ids = StringIds(module);
    FreeLibrary(module);
    EXPECT_TRUE(ids.count(TEXT_NOT_AVAILABLE)) << code;
    if (reference.empty()) reference = ids;
    EXPECT_EQ(ids, reference) << code;
    int importedDlls = -1;
    DWORD entry = 1;
    ImportsAndEntry(ModulePath(code), importedDlls, entry);
    EXPECT_EQ(importedDlls, 0) << code;
    EXPECT_EQ(entry, 0u) << code;
  }
}
