// Board enumeration and the board context: the host vendor's boards, one current at a time.
#pragma once
#include <cstdint>

constexpr uint16_t HOST_VENDOR_ID = 0x1E3C;

struct BoardContext {
  int isSecondaryFunction;  // the board is the second function of a two-function board
};
extern BoardContext boardContext;

// Makes board n (0 for the first) current; false when there is no such board.
bool SelectBoard(unsigned boardNumber);
// Restores what SelectBoard changed on the board and unmaps its views.
void ReleaseBoard();
