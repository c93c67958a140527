// The video BIOS image of the current board and its information tables: bounded
// accessors into the 64 KB view, the table search, and the table copies the decoders read.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t BIOS_VIEW_SIZE = 0x10000;
constexpr uint16_t BIOS_INFO_TABLE_WORD = 0x48;  // image offset of the information table's offset
constexpr size_t MULTIMEDIA_TABLE1_SIZE = 8;
constexpr size_t MULTIMEDIA_TABLE2_SIZE = 12;
constexpr size_t TV_TABLE_SIZE = 12;

// A BIOS image: its bytes and how many of them may be read. Every read below stays inside.
struct BiosImage {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// What the table search found in one image.
struct BiosTables {
  int newBiosFormat = 0;
  int deviceIdFromBios = 0;
  uint16_t biosDeviceId = 0;  // the device id the BIOS gives, when deviceIdFromBios is set
  uint8_t multimediaTableVersion = 0;
  uint8_t multimediaTable1[MULTIMEDIA_TABLE1_SIZE] = {};
  uint8_t multimediaTable2[MULTIMEDIA_TABLE2_SIZE] = {};
  uint8_t tvTablePresent = 0;
  uint8_t tvTable[TV_TABLE_SIZE] = {};
};

// Pure reads of an image (no Win32, no process state): each answers 0 or false for
// anything that is not wholly inside the image.
bool ImageWord(const BiosImage& image, uint32_t offset, uint16_t& word);
bool ImageHas(const BiosImage& image, uint32_t offset, uint32_t length);
// True when the image begins with the ROM signature 0x55 0xAA: without it the view holds
// no video BIOS (floating bus, a cut or foreign image) and nothing in it may be decoded.
bool ImageHasRomSignature(const BiosImage& image);
// True when the characters of text (without its terminator) stand at offset.
bool ImageTextAt(const BiosImage& image, uint32_t offset, const char* text);
// Image offset of the information table (the word at 0x48); false outside the image.
bool InfoTableOffset(const BiosImage& image, uint32_t& offset);
// The information-table word at offset; false outside the image.
bool InfoWord(const BiosImage& image, uint16_t offset, uint16_t& word);
// The image offset a sub-table word of the information table names; false when the
// word is 0 or outside the image.
bool InfoSubTable(const BiosImage& image, uint16_t wordOffset, uint32_t& tableOffset);

// The table search of one board's image. family: the board's family code;
// bootDisplay: the board decoded I/O and memory before it was touched and is primary.
BiosTables SearchBiosTables(const BiosImage& image, uint16_t family, bool bootDisplay);

// Per-board copies (kept until the next board is selected) and the process-wide flag.
extern int newBiosFormat;
extern uint8_t multimediaTableVersion;
extern uint8_t multimediaTable1[MULTIMEDIA_TABLE1_SIZE];
extern uint8_t multimediaTable2[MULTIMEDIA_TABLE2_SIZE];
extern uint8_t tvTablePresent;
extern uint8_t tvTable[TV_TABLE_SIZE];
extern int newBiosFormatSeen;

// Accessors into the current board's image (BoardContext::biosImage): null or 0 when
// there is no image or the place is outside the view.
const uint8_t* BiosInfoPointer(uint16_t offset);
uint16_t BiosInfoWord(uint16_t offset);
const uint8_t* BiosInfoTable(uint16_t offset);
// Bytes that may be read from p on (0 when p is not inside the current image).
size_t BiosBytesFrom(const uint8_t* p);
// Runs the search for the current board and keeps its results.
void ReadBiosTables();
// Clears the per-board results (a board whose search does not run keeps none).
void ClearBiosTables();
