#include "text/language_module.h"

#include <cstring>

#include "frame/frame.h"
#include "support/text_util.h"

char languageCode[LANGUAGE_CODE_SIZE];
HMODULE languageModule = nullptr;

// The first three characters of a code (or DEFAULT_LANGUAGE_CODE for none).
static void RequestedCode(const char* code, char (&out)[LANGUAGE_CODE_SIZE]) {
  CopyText(out, sizeof out, code ? code : DEFAULT_LANGUAGE_CODE);
}

static bool IsSkippedModule(const char* candidate, const char* fileName) {
  return candidate[0] != '\0' && _strnicmp(candidate, SKIPPED_MODULE_PREFIX, 2) == 0 &&
         _strnicmp(fileName, SKIPPED_MODULE_NAME, std::strlen(SKIPPED_MODULE_NAME)) == 0;
}

namespace {
// Offers each file that matches the candidate in one directory to `accept`, until it
// takes one. A directory is always a full one: the current directory is never searched.
template <class Accept>
bool SearchDirectory(const char* directory, const char* candidate, bool mayBeSkipped, Accept& accept) {
  if (directory[0] == '\0') return false;
  char fileName[32];
  FormatText(fileName, sizeof fileName, LANGUAGE_FILE_PATTERN, candidate);
  char pattern[LANGUAGE_PATH_SIZE];
  if (!FormatText(pattern, sizeof pattern, "%s\\%s", directory, fileName)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool accepted = false;
  do {
    if (mayBeSkipped && IsSkippedModule(candidate, found.cFileName)) continue;
    char path[LANGUAGE_PATH_SIZE];
    if (FormatText(path, sizeof path, "%s\\%s", directory, found.cFileName) && accept(path)) accepted = true;
  } while (!accepted && FindNextFileA(search, &found));
  FindClose(search);
  return accepted;
}

// Offers every module file for a code, in search order, to `accept` until it takes one.
template <class Accept>
bool SearchLanguageModules(const char* code, Accept accept) {
  char three[LANGUAGE_CODE_SIZE] = "";
  if (code) CopyText(three, sizeof three, code);
  // "DEF" is what the library keeps for "no code" (the system collection passes it on):
  // it stands for the default locale, not for a language of its own.
  if (!code || TextEqualsNoCase(three, DEFAULT_LANGUAGE_CODE)) {
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, three, sizeof three) == 0) three[0] = '\0';
    three[sizeof three - 1] = '\0';
  }
  // Only letters go into a file search pattern: no path separators or wildcards
  // from the caller.
  for (char& c : three) {
    if (c == '\0') break;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) three[0] = '\0';
  }
  char two[3] = "";
  CopyText(two, sizeof two, three);
  char twoAny[4] = "";
  if (two[0] != '\0') FormatText(twoAny, sizeof twoAny, "%s?", two);
  const char* candidates[] = {three, two, twoAny, FALLBACK_LANGUAGE_A, FALLBACK_LANGUAGE_B};

  char systemDirectory[LANGUAGE_PATH_SIZE] = "";
  UINT length = GetSystemDirectoryA(systemDirectory, sizeof systemDirectory);
  if (length == 0 || length >= sizeof systemDirectory) systemDirectory[0] = '\0';

  for (size_t i = 0; i < sizeof candidates / sizeof candidates[0]; ++i) {
    const char* candidate = candidates[i];
    if (i < 3 && candidate[0] == '\0') continue;
    bool mayBeSkipped = i < 3;
    if (SearchDirectory(moduleDirectory, candidate, mayBeSkipped, accept)) return true;
    if (SearchDirectory(systemDirectory, candidate, mayBeSkipped, accept)) return true;
  }
  return false;
}
}  // namespace

bool FindLanguageModule(const char* code, char (&path)[LANGUAGE_PATH_SIZE]) {
  return SearchLanguageModules(code, [&path](const char* found) { return CopyText(path, sizeof path, found); });
}

int LoadLanguageModule(const char* code) {
  char requested[LANGUAGE_CODE_SIZE];
  RequestedCode(code, requested);
  if (languageModule && _stricmp(requested, languageCode) == 0) return 1;
  CopyText(languageCode, sizeof languageCode, requested);

  UnloadLanguageModule();
  // A file that is there but does not load (truncated, not a module) is passed over
  // like a missing one: the next candidate may well load.
  SearchLanguageModules(code, [](const char* found) {
    languageModule = LoadLibraryA(found);
    return languageModule != nullptr;
  });
  return languageModule ? 1 : 0;
}

void UnloadLanguageModule() {
  if (languageModule) FreeLibrary(languageModule);
  languageModule = nullptr;
}
