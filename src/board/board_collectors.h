// Collectors of the board subsystem that the board collection calls.
#pragma once

// Scans for companion multimedia chips and writes one key per chip under boardRootKeyPath.
void ScanCompanionChips();
// Writes the capability record of the current board.
void WriteBoardCapabilities();
