// The graphics memory of the current board: type, flag and size from its registers,
// and the memory configuration entries of the BIOS memory text. Pure computation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/bios_tables.h"
#include "decoders/decoder_framework.h"

constexpr size_t MEMORY_FIELD_SIZE = 20;  // entry texts and the memory type text: 19 characters
constexpr unsigned MEMORY_ENTRY_SLOTS = 4;
constexpr size_t MEMORY_TEXT_COPY = 256;   // characters of the BIOS memory text looked at
constexpr uint32_t MEMORY_TYPE_PIECES_OFFSET = 0x94;

// The BIOS memory text's markers and memory codes.
#define MEM_TEXT_MARKER "MEM"
#define ENTRY_MARKER "C="       // then the characters A and B, then the entry text
#define FIXED_ENTRY_MARKER "C:" // the entry text follows; A and B are '2' and '4'
#define ENTRY_END_MARKER ";"
#define ENTRY_END_MARKER_2 "|"
#define MEMORY_CODE_1 "DDR2"
#define MEMORY_CODE_2 "GD3A"
#define MEMORY_CODE_3 "GD3B"
#define MEMORY_CODE_4 "GDR4"

struct MemoryConfigEntry {
  char text[MEMORY_FIELD_SIZE] = "";
  int32_t head = -1, tail = -1, valueA = -1, valueB = -1, step = -1, match = -1;
};

struct MemoryFacts {
  int32_t type = -1;  // code in bits 0-15, category in bits 16-18
  int32_t flag = -1;
  int32_t size = -1;
  uint8_t halfSize = 0;
  int32_t count = -1;
  MemoryConfigEntry entries[MEMORY_ENTRY_SLOTS];
};

struct MemoryInputs {
  uint16_t family;
  uint16_t deviceId;
  bool registersMapped;
  RegisterReader32 readRegister;
  BiosImage image;  // empty: no BIOS image
};

MemoryFacts ComputeMemoryFacts(const MemoryInputs& inputs);
// The entries of a memory text (text[0, length)) into facts (count and entries).
void ParseMemoryEntries(const char* text, size_t length, uint8_t halfSize, MemoryFacts& facts);
// The four characters at offset 8 of the BIOS memory text (fewer at a zero byte); 0
// and nothing copied without the text, or when the text ends before offset 8.
size_t CopyBiosMemoryCode(const BiosImage& image, char (&code)[5]);
// The newer format's memory type text: the third zero-ended piece from image offset
// 0x94, up to the first line feed, carriage return or blank, at most 19 characters.
void ReadMemoryTypeText(const BiosImage& image, char (&text)[MEMORY_FIELD_SIZE]);
