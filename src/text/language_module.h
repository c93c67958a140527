// The language resource module: the string tables of one language, chosen by code.
#pragma once
#include <windows.h>

#include <cstddef>

constexpr size_t LANGUAGE_CODE_SIZE = 4;
constexpr size_t LANGUAGE_PATH_SIZE = 260;

// One module per language, named by its three-letter code: gfxtxENU.dll, gfxtxDEU.dll.
// A code is tried whole, then by its first two letters, then as those two letters with
// any third (another variant of the same language), then the fallbacks.
#define LANGUAGE_FILE_PATTERN "gfxtx%s.dll"
#define DEFAULT_LANGUAGE_CODE "DEF"
// English is the complete reference table; an installation that ships German only
// still gets German rather than plain numbers.
#define FALLBACK_LANGUAGE_A "ENU"
#define FALLBACK_LANGUAGE_B "DEU"
// Beside the real modules lies gfxtxENX.dll, the pseudo-localised English table (every
// text marked and lengthened, for finding texts that bypass the tables or get cut). It
// matches the any-variant search of every English code (gfxtxEN?.dll), and where the
// directory lists it first (FAT volumes, Wine) an English user would be shown the marked
// texts. So for English codes it is passed over for the next match; asked for by name
// it finds nothing and the search goes on to the fallbacks.
#define SKIPPED_MODULE_PREFIX "EN"
#define SKIPPED_MODULE_NAME "gfxtxENX.dll"  // 12 characters

extern char languageCode[LANGUAGE_CODE_SIZE];
extern HMODULE languageModule;

int LoadLanguageModule(const char* code);
void UnloadLanguageModule();
// Finds the module file for a code (null: the user's default locale) as LoadLanguageModule
// would; false when no candidate matched. Exposed for the tests of the search order.
bool FindLanguageModule(const char* code, char (&path)[LANGUAGE_PATH_SIZE]);
