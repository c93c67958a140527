#include "board/board_collectors.h"

// No companion multimedia chip is found: no key is written and companionChipProcessed
// stays clear.
void ScanCompanionChips() {}

// The capability record writes no values for a board.
void WriteBoardCapabilities() {}
