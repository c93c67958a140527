#include "decoders/decoders.h"

// The decoders of the video tables and outputs and the multimedia summary find no
// table data on the current board and write no values.
void DecodeVideoOut() {}
void DecodeVideoIn() {}
void DecodeVideoExtra() {}
void DecodeMultimediaSummary() {}
