// The per-board table decoders (called in this order by the board collection), the
// describers of their categories, and the chipset companion detection of the system
// collection.
#pragma once
#include <cstdint>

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

int DescribePciValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeMemoryValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeBiosValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeAudioValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeTunerValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeTvExtraValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeVideoOutValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeVideoInValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeVideoExtraValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeMultimediaValue(const char* valuePath, int32_t number, char* text, unsigned size);

// The memory type text of the last board with a newer-format BIOS (19 characters).
extern char memoryTypeText[20];
