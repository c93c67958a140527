// The board's video decoder and its inputs from the multimedia table (decoder, clocks,
// options, up to five input descriptors), and the one extra field of the eight-byte
// layout. Pure computation first.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr unsigned VIDEO_INPUT_SLOTS = 5;

struct VideoInputSlot {
  int32_t type = -1;  // 1 to 3; 0 or -1: no input
  int32_t flag = -1;
  int32_t index = -1;
};

// What the decoder fields give (every number -1 when absent).
struct VideoInputFacts {
  int32_t decoder = -1;
  int32_t clocks = -1;
  int32_t clockCode = -1;
  int32_t optionA = -1;
  int32_t optionB = -1;
  VideoInputSlot inputs[VIDEO_INPUT_SLOTS];
  bool written = false;  // the values are written (bit 4 of the features)
};

// The video input facts of a multimedia table of the given version (0: none; 1: the
// eight-byte layout; any other: the twelve-byte layout) held in table[0, length), with
// the TV table copy (tvTable[0, tvLength), null when there is none) for the clocks of
// clock codes 4 to 7. Bytes the tables do not hold count as absent.
VideoInputFacts ComputeVideoInputFacts(uint8_t version, const uint8_t* table, size_t length, const uint8_t* tvTable,
                                       size_t tvLength);
// The extra code of the eight-byte layout (1 to 3), -1 for none.
int32_t VideoExtraCode(uint8_t version, const uint8_t* table, size_t length);
