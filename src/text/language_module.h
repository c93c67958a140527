// The language resource module: the string tables of one language, chosen by code.
#pragma once
#include <windows.h>

#include <cstddef>

constexpr size_t LANGUAGE_CODE_SIZE = 4;
constexpr size_t LANGUAGE_PATH_SIZE = 260;

// One module per language, named by its three-letter code: gfxtxENU.dll, gfxtxDEU.dll.
#define LANGUAGE_FILE_PATTERN "gfxtx%s.dll"
#define DEFAULT_LANGUAGE_CODE "DEF"
#define FALLBACK_LANGUAGE_A "ENU"
#define FALLBACK_LANGUAGE_B "DEU"
// The pseudo-localised English module (every text marked, for translators to find
// texts the code shows untranslated) answers the any-third-letter search of every
// English variant first; an English user is given a real English module instead.
#define SKIPPED_MODULE_PREFIX "EN"
#define SKIPPED_MODULE_NAME "gfxtxENX.dll"

extern char languageCode[LANGUAGE_CODE_SIZE];
extern HMODULE languageModule;

int LoadLanguageModule(const char* code);
void UnloadLanguageModule();
// Finds the module file for a code (null: the user's default locale) as LoadLanguageModule
// would; false when no candidate matched. Exposed for the tests of the search order.
bool FindLanguageModule(const char* code, char (&path)[LANGUAGE_PATH_SIZE]);
