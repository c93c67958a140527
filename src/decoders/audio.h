// The board's audio features from the audio fields of the multimedia table. Pure
// computation first.
#pragma once
#include <cstddef>
#include <cstdint>

// What the audio fields give (every number -1 when absent; the configuration and the
// extra field are absent when 0).
struct AudioFacts {
  int32_t type = -1;
  int32_t flagA = -1;
  int32_t flagB = -1;
  int32_t flagC = -1;
  int32_t config = -1;
  int32_t extra = -1;
};

// The audio facts of a multimedia table of the given version (1: the eight-byte layout,
// 2: the twelve-byte layout; any other: none) held in table[0, length). A field whose
// byte the table does not hold is absent.
AudioFacts ComputeAudioFacts(uint8_t version, const uint8_t* table, size_t length);
