// Version numbers and the rules that read them, with no Windows call inside: the
// operating-system code from the version record's fields, file versions packed into
// 64 bits, the DirectX release worked out from the versions of its system files, and
// the release's number, packed number and text.
#pragma once
#include <cstddef>
#include <cstdint>

// Operating-system codes (GetOsCode). Collectors treat OS_CODE_NT5 as NT 5 and later.
constexpr int OS_CODE_UNKNOWN = 0;
constexpr int OS_CODE_CONSUMER_4_0 = 1;     // consumer platform, 4.0 and older
constexpr int OS_CODE_CONSUMER_4_10 = 2;    // consumer platform, 4.1 to 4.10
constexpr int OS_CODE_CONSUMER_LATER = 4;   // consumer platform, 4.11 and later
constexpr int OS_CODE_NT4 = 8;              // NT below 5
constexpr int OS_CODE_NT5 = 16;             // NT 5 and later

constexpr uint32_t PLATFORM_CONSUMER = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr uint32_t PLATFORM_NT = 2;        // VER_PLATFORM_WIN32_NT

int ClassifyOsVersion(uint32_t platformId, uint32_t major, uint32_t minor);

// a.b.c.d as one number, a in the top 16 bits; and the same from the fixed version
// record's two words (most significant first).
uint64_t MakeVersion64(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
uint64_t VersionFromWords(uint32_t versionMS, uint32_t versionLS);
// 1 when a is greater, -1 when smaller, 0 when equal.
int CompareVersion64(uint64_t a, uint64_t b);
// Four decimal numbers joined by points; "0.0.0.0" for a record that was not read.
constexpr size_t VERSION_TEXT_SIZE = 24;  // "65535.65535.65535.65535" and its terminator
void FormatFileVersion(uint32_t versionMS, uint32_t versionLS, char* text, size_t size);

// A DirectX release: 8.1b is major 8, minor 1, letter 'b'; a release without a letter
// has a blank.
constexpr char NO_RELEASE_LETTER = ' ';
struct DirectXRelease {
  uint32_t major = 0;
  uint32_t minor = 0;
  char letter = NO_RELEASE_LETTER;
};

// Reads the version of one file of the system folder; false when it has none.
using FileVersionReader = bool (*)(const char* fileName, uint64_t* version, void* context);
// The release from the file versions, release by release (later rows overwrite earlier
// ones); the DirectX 9 runtime's own file makes it 9.0. Each file is read once for each
// run of rows that name it.
DirectXRelease DirectXReleaseFromFiles(FileVersionReader readVersion, void* context);

// The letter in lower case; a letter that is empty (0) becomes the blank.
char NormalizeReleaseLetter(char letter);
// 1 for a to 26 for z, 0 for a blank or any other character.
uint32_t ReleaseLetterIndex(char letter);
// major << 16 | minor << 8 | letter index: 8.1b packs as 0x00080102.
uint32_t PackDirectXRelease(const DirectXRelease& release);
// major << 24 | minor: 8.1b is 0x08000001.
uint32_t DirectXReleaseNumber(const DirectXRelease& release);
// "8.1b", "9.0": cut to the buffer, which always ends in a terminator.
void FormatDirectXRelease(const DirectXRelease& release, char* text, size_t size);
