// The DirectX release rules, with no Windows call inside: the release worked out from
// the versions of its system files, and the release's number, packed number and text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "inventory/version_numbers.h"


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
