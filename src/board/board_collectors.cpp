#include "board/board_collectors.h"

// No companion multimedia chip is found: no key is written and companionChipProcessed
// stays clear.
void ScanCompanionChips() {}
