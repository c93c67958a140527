#include "board/board.h"

BoardContext boardContext;
int registersMapped = 0;

// Board enumeration finds no board of the host vendor: every board number answers
// "no such board", and nothing is selected, changed or mapped.
bool SelectBoard(unsigned boardNumber) {
  (void)boardNumber;
  boardContext = BoardContext{};
  boardContext.bus = NO_BOARD_BUS;
  return false;
}

void ReleaseBoard() {}
