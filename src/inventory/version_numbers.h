// Version numbers with no Windows call inside: the operating-system code from the
// version record's fields, and file versions packed into 64 bits and printed.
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
constexpr uint64_t MakeVersion64(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return static_cast<uint64_t>(a) << 48 | static_cast<uint64_t>(b) << 32 | static_cast<uint64_t>(c) << 16 | d;
}
uint64_t VersionFromWords(uint32_t versionMS, uint32_t versionLS);
// 1 when a is greater, -1 when smaller, 0 when equal.
int CompareVersion64(uint64_t a, uint64_t b);
// Four decimal numbers joined by points; "0.0.0.0" for a record that was not read.
constexpr size_t VERSION_TEXT_SIZE = 24;  // "65535.65535.65535.65535" and its terminator
void FormatFileVersion(uint32_t versionMS, uint32_t versionLS, char* text, size_t size);
