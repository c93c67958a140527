#include "decoders/decoders.h"

// The decoders of the multimedia tables and outputs find no table data on the current
// board and write no values.
void DecodeVideoOut() {}
void DecodeVideoIn() {}
void DecodeVideoExtra() {}
void DecodeTuner() {}
void DecodeTunerOption() {}
void DecodeAudio() {}
void DecodeMultimediaSummary() {}
