// The host vendor's own chipset functions beside the graphics board (and one function of
// another vendor): which are present, the identity and revision class of one of them,
// and the operating mode of the storage function. Run by the system collection, into
// the key it has open.
#pragma once
#include <cstdint>

#define PRESENT_TEXT "Here"                     // 4 characters
#define STORAGE_IDE_TEXT "IDE mode"             // at most 15
#define STORAGE_RAID_TEXT "RAID mode"           // at most 16
#define STORAGE_OTHER_TEXT "Other storage mode" // at most 24
#define EARLY_REVISION_TEXT "Old"               // at most 3
#define LATE_REVISION_TEXT "New"                // at most 3

// Writes the companion function's ids and revision word, and whether the revision is an
// early one; 1 for an early revision, 0 otherwise (also when the function is absent).
int CheckCompanionRevision();
// CheckCompanionRevision, then the presence of each group and the storage mode.
void DetectChipsetCompanions();

// The describer of the companion values: their stored texts.
int DescribeChipsetCompanionValue(const char* valuePath, int32_t number, char* text, unsigned size);
