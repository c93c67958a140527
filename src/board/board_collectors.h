// Collectors of the board subsystem that the board collection calls.
#pragma once

#include "board/capability.h"

// Scans for companion multimedia chips and writes one key per chip under boardRootKeyPath.
void ScanCompanionChips();
