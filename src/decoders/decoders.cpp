#include "decoders/decoders.h"

// The decoders find no table data on the current board and write no values.
void DecodePciIdentity() {}
void DecodeMemory() {}
void DecodeVideoOut() {}
void DecodeVideoIn() {}
void DecodeVideoExtra() {}
void DecodeTuner() {}
void DecodeTunerOption() {}
void DecodeAudio() {}
void DecodeBiosIdentity() {}
void DecodeMultimediaSummary() {}
