// The per-board table decoders (called in this order by the board collection) and the
// chipset companion detection of the system collection.
#pragma once

void DecodePciIdentity();
void DecodeMemory();
void DecodeVideoOut();
void DecodeVideoIn();
void DecodeVideoExtra();
void DecodeTuner();
void DecodeTunerOption();
void DecodeAudio();
void DecodeBiosIdentity();
void DecodeMultimediaSummary();
void DetectChipsetCompanions();
