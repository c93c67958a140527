// The board's TV tuner from the tuner field of the multimedia table: type, standards,
// flag, input and code, and the presence of the tuner option. Pure computation first;
// the translator of TV standard sets is shared with the companion-chip values.
#pragma once
#include <cstddef>
#include <cstdint>

// What the tuner field gives (every number -1 when absent).
struct TunerFacts {
  int32_t type = -1;
  int32_t standards = -1;
  int32_t flag = -1;
  int32_t input = -1;
  int32_t code = -1;
  uint8_t group = 0;    // standard group, 0 for none
  bool written = false;  // the tuner values are written (bit 3 of the features)
};

// The tuner facts of a multimedia table of the given version (1: the eight-byte layout,
// any other nonzero version: the twelve-byte layout) held in table[0, length). Bytes the
// table does not hold count as absent.
TunerFacts ComputeTunerFacts(uint8_t version, const uint8_t* table, size_t length);
// The tuner option field (nonzero: the option is fitted), -1 for version 0, any version
// but 1 and 2, or a table too short to hold it.
int32_t TunerOptionField(uint8_t version, const uint8_t* table, size_t length);

#ifndef GFXINV_PURE_ONLY
// StandardNames: the texts of the bits of a TV standard set, joined.
void TranslateStandards(int32_t number, char* text, unsigned size);
#endif
