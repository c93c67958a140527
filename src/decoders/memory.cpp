/*
 * Decodes the current board's graphics memory: type, flag and size from board registers, plus up
 * to four configuration entries parsed from the BIOS memory text. The pure part takes everything
 * through MemoryInputs, so registers are read only through the given reader and BIOS bytes only
 * through the given image. ComputeMemoryFacts reads the registers, halves the size for entry
 * matching, parses the entries, and then adds the type's category bits. The Win32 part fills those
 * inputs from the board globals, writes each value under the Memory key, and answers text requests
 * for them through two lookup tables.
 */
#include "decoders/memory.h"

#include <cstring>

#include "decoders/chip_groups.h"

// ---- pure ----

namespace {
constexpr uint16_t FAMILY_SIX = 6;
constexpr uint16_t REGISTER_TYPE_NEW = 0x140;
constexpr uint16_t REGISTER_FLAG_NEW = 0x148;
constexpr uint16_t REGISTER_SIZE_NEW = 0xF8;
constexpr uint16_t REGISTER_TYPE_BIT_NEW = 0x158;
constexpr uint16_t REGISTER_TYPE = 0xE4;
constexpr uint16_t REGISTER_SIZE = 0xB0;
constexpr uint16_t INFO_MEMORY_TEXT = 0x14;
constexpr uint32_t MEMORY_CODE_OFFSET = 8;
// An older family's 4-bit size code indexes this table: code 0 gives 1, code 8 gives 10, code 15
// gives 32. Every masked code has a row.
constexpr int32_t SIZES_BY_CODE[16] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32};

// A parsed entry tail equal to tail takes valueA and valueB from its row; any other tail leaves
// both at -1.
struct TailRow {
  uint32_t tail;
  int32_t valueA, valueB;
};
constexpr TailRow TAIL_TABLE[2] = {{0x45, 166, 333}, {0x50, 200, 400}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Without mapped registers nothing is read, and type, flag and size stay -1. Family six reads the
// size field differently per chip group: in group A a top byte of 3 gives 3*8+8 = 32, group B
// applies the same rule to bits 20 and up, and other chips use bits 19 and up as they are. A size
// of 0 on a fallback-group chip becomes 16. Older families read a 3-bit type, whose values 5 and 6
// set the flag, and a 4-bit size code.
void ReadTypeFlagAndSize(const MemoryInputs& in, MemoryFacts& f) {
  if (!in.registersMapped) return;
  if (in.family == FAMILY_SIX) {
    f.type = static_cast<int32_t>(in.readRegister(REGISTER_TYPE_NEW) & 0x3);
    f.flag = (in.readRegister(REGISTER_FLAG_NEW) & 0x300000) ? 1 : 0;
    uint32_t sizeRegister = in.readRegister(REGISTER_SIZE_NEW);
    if (ChipInGroup(in.deviceId, SIZE_GROUP_A)) {
      f.size = static_cast<int32_t>((sizeRegister >> 24) * 8 + 8);
    } else if (ChipInGroup(in.deviceId, SIZE_GROUP_B)) {
      f.size = static_cast<int32_t>((sizeRegister >> 20) * 8 + 8);
    } else {
      f.size = static_cast<int32_t>(sizeRegister >> 19);
    }
    if (f.size == 0 && in.deviceId != 0 && ChipInGroup(in.deviceId, SIZE_FALLBACK_GROUP)) f.size = 16;
  } else {
    f.type = static_cast<int32_t>(in.readRegister(REGISTER_TYPE) & 0x7);
    f.flag = (f.type == 5 || f.type == 6) ? 1 : 0;
    f.size = SIZES_BY_CODE[in.readRegister(REGISTER_SIZE) & 0xF];
  }
}

// The category bits of the type (only when a type was read).
void AddTypeCategory(const MemoryInputs& in, MemoryFacts& f) {
  // The category goes in bits 16 and up, and TranslateMemoryType uses it to pick one of the TYPES
  // tables. Device 0x5A05 keeps category 0, so its codes are read from TYPES_0.
  if (f.type == -1) return;
  uint16_t id = in.deviceId;
  if (id == 0x5A05) return;
  if (id == 0x5A06) {
    f.type |= 0x10000;
  } else if (in.family != FAMILY_SIX) {
    if (id == 0x5A12 || id == 0x5A13) f.type |= 0x40000;
    else if (in.family == 7 || in.family == 8) f.type |= 0x50000;
    else f.type |= 0x20000;
  } else if (ChipInGroup(id, TYPE_GROUP_E)) {
    // Group E replaces the register code: bit 30 of the type register alone picks key 0 or 1 of
    // TYPES_6.
    f.type = 0x60000 | static_cast<int32_t>((in.readRegister(REGISTER_TYPE_BIT_NEW) >> 30) & 1);
  } else if (ChipInGroup(id, TYPE_GROUP_G)) {
    // Group G also replaces the code, using the BIOS memory code: either GD3 code gives key 1, the
    // GDR4 code gives key 2, and any other code or no code gives key 0.
    char code[5] = {};
    CopyBiosMemoryCode(in.image, code);
    f.type = 0x60000;
    if (std::memcmp(code, MEMORY_CODE_2, 4) == 0 || std::memcmp(code, MEMORY_CODE_3, 4) == 0) f.type |= 1;
    if (std::memcmp(code, MEMORY_CODE_4, 4) == 0) f.type |= 2;
  } else if (ChipInGroup(id, TYPE_GROUP_F)) {
    f.type = 0x60001;
  } else {
    f.type |= 0x30000;
  }
}

// Where the next entry of a memory text starts: its A and B characters and the start of
// its text. False when there is none, or when the marker's A and B would lie past the
// text (a marker at the very end of the copy).
bool FindEntry(const char* text, size_t length, size_t from, uint8_t& a, uint8_t& b, size_t& start) {
  // A "C=" marker is tried before "C:". FindMarker's offset is relative to text + from, so from is
  // added back. For "xC=24..." the marker is at 1, A is '2', B is '4', and the entry text starts
  // at 5.
  int m = FindMarker(text + from, length - from, ENTRY_MARKER);
  if (m >= 0) {
    size_t at = from + static_cast<size_t>(m);
    if (at + 3 >= length) return false;
    a = static_cast<uint8_t>(text[at + 2]);
    b = static_cast<uint8_t>(text[at + 3]);
    start = at + 4;
    return true;
  }
  // The fixed form has no A and B characters, so '2' and '4' stand in: the step becomes 2, and the
  // entry matches only when halfSize is 4.
  m = FindMarker(text + from, length - from, FIXED_ENTRY_MARKER);
  if (m < 0) return false;
  a = '2';
  b = '4';
  start = from + static_cast<size_t>(m) + 2;
  return true;
}
}  // namespace

// Count is reset to 0 first, so a text without the MEM marker reports 0 entries. Each slot
// searches for the next entry from the previous entry's end, and parsing stops at the first slot
// that finds none, so count is at most four.
void ParseMemoryEntries(const char* text, size_t length, uint8_t halfSize, MemoryFacts& f) {
  f.count = 0;
  if (FindMarker(text, length, MEM_TEXT_MARKER) < 0) return;
  size_t position = 0;
  for (unsigned slot = 0; slot < MEMORY_ENTRY_SLOTS; ++slot) {
    uint8_t a = 0, b = 0;
    size_t start = 0;
    if (!FindEntry(text, length, position, a, b, start)) return;
    MemoryConfigEntry& entry = f.entries[slot];
    ++f.count;
    // The entry runs to its end marker, or to the end of the text without one; a longer
    // entry than its field holds keeps its first 19 characters.
    int end = FindMarker(text + start, length - start, ENTRY_END_MARKER);
    if (end < 0) end = FindMarker(text + start, length - start, ENTRY_END_MARKER_2);
    size_t entryEnd = end < 0 ? length : start + static_cast<size_t>(end);
    size_t entryLength = entryEnd - start;
    if (entryLength > MEMORY_FIELD_SIZE - 1) entryLength = MEMORY_FIELD_SIZE - 1;
    std::memcpy(entry.text, text + start, entryLength);
    entry.text[entryLength] = '\0';
    position = entryEnd;

    // The step is B minus A in its low four bits: A '1' and B '3' give 2, while A '3' and B '1'
    // give -2 & 0xF = 14. Match compares B's low nibble with halfSize, so B '8' matches a board of
    // size 16.
    entry.step = (b - a) & 0xF;
    entry.match = (b & 0xF) == halfSize ? 1 : 0;
    // Head takes up to three leading digits of the entry text. Tail takes everything after them,
    // so an entry with no leading digit hands its whole text to the tail.
    size_t digits = 0;
    while (digits < 3 && digits < entryLength && IsDigit(entry.text[digits])) ++digits;
    entry.head = static_cast<int32_t>(DigitNibbles(entry.text, digits));
    entry.tail = static_cast<int32_t>(DigitNibbles(entry.text + digits, entryLength - digits));
    for (const TailRow& row : TAIL_TABLE) {
      if (row.tail == static_cast<uint32_t>(entry.tail)) {
        entry.valueA = row.valueA;
        entry.valueB = row.valueB;
        break;
      }
    }
  }
}

// The code comes from a copy of at most twelve characters of the text. For example, a text 10
// characters long yields the two-character code at offsets 8 and 9.
size_t CopyBiosMemoryCode(const BiosImage& image, char (&code)[5]) {
  code[0] = '\0';
  uint32_t text;
  if (!InfoSubTable(image, INFO_MEMORY_TEXT, text)) return 0;
  // A text that ends before offset 8 has no code: what follows its end is not its own.
  char start[MEMORY_CODE_OFFSET + 5];
  size_t length = CopyImageString(image, text, MEMORY_CODE_OFFSET + 4, start, sizeof start);
  if (length <= MEMORY_CODE_OFFSET) return 0;
  size_t codeLength = length - MEMORY_CODE_OFFSET;
  std::memcpy(code, start + MEMORY_CODE_OFFSET, codeLength);
  code[codeLength] = '\0';
  return codeLength;
}

// Zero bytes are counted, not copied. Characters before the second zero are skipped and those
// after it are kept. The scan stops at the third zero, a line break, a blank or the image's end.
// Bytes "AB\0C\0XY\0" at 0x94 give "XY".
void ReadMemoryTypeText(const BiosImage& image, char (&text)[MEMORY_FIELD_SIZE]) {
  size_t length = 0;
  unsigned zeros = 0;
  for (uint32_t at = MEMORY_TYPE_PIECES_OFFSET; ImageHas(image, at, 1) && zeros < 3; ++at) {
    uint8_t c = image.bytes[at];
    if (c == '\n' || c == '\r' || c == ' ') break;
    if (c == 0) {
      ++zeros;
    } else if (zeros == 2 && length < MEMORY_FIELD_SIZE - 1) {
      text[length++] = static_cast<char>(c);
    }
  }
  text[length] = '\0';
}

// For example, a size of 16 gives halfSize 8. Older families halve the size only when one was
// read; otherwise halfSize stays 0. Without the memory text sub-table, count stays -1.
// AddTypeCategory must follow the register read, since it returns early on an unread type.
MemoryFacts ComputeMemoryFacts(const MemoryInputs& in) {
  MemoryFacts f;
  ReadTypeFlagAndSize(in, f);
  if (in.family == FAMILY_SIX) {
    f.halfSize = static_cast<uint8_t>(static_cast<uint32_t>(f.size) >> 1);
  } else if (f.size != -1) {
    f.halfSize = static_cast<uint8_t>(static_cast<uint32_t>(f.size) >> 1);
  }
  uint32_t text;
  if (InfoSubTable(in.image, INFO_MEMORY_TEXT, text)) {
    char copy[MEMORY_TEXT_COPY + 1];
    size_t length = CopyImageString(in.image, text, MEMORY_TEXT_COPY, copy, sizeof copy);
    ParseMemoryEntries(copy, length, f.halfSize, f);
  }
  AddTypeCategory(in, f);
  return f;
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "board/board.h"
#include "decoders/decoders.h"
#include "support/text_util.h"

char memoryTypeText[MEMORY_FIELD_SIZE] = "";

namespace {
#define MEMORY_KEY "Memory\\"
#define MEM_CONFIG_KEY_FORMAT MEMORY_KEY "MemConfig%u\\%s"
#define SCALED_SIZE_FORMAT "%.0f %s"
#define UNIT_A_FORMAT "%lu %s"
#define UNIT_B_FORMAT "%lu %s"
constexpr double SIZE_SCALE = 1.0;
constexpr size_t SIZE_UNIT_SIZE = 10;  // at most 9 characters of the unit
constexpr size_t UNIT_SIZE = 50;       // at most 49 characters of the unit
// The unit texts sit at fixed string ids.
static_assert(TEXT_UNIT_MEGAHERTZ == 880 && TEXT_UNIT_MEGABYTES == 881, "fixed unit ids");

// MemoryTypeNames: one keyed table per category.
const ValueNameRow TYPES_0[] = {{0, TEXT_MEMORY_FPM_DRAM},  {1, TEXT_MEMORY_EDO_DRAM},  {2, TEXT_MEMORY_SDRAM},
                                {3, TEXT_MEMORY_SGRAM},     {4, TEXT_MEMORY_DDR_SDRAM}, {5, TEXT_MEMORY_DDR_SGRAM}};
const ValueNameRow TYPES_1[] = {{0, TEXT_MEMORY_SDRAM}, {1, TEXT_MEMORY_SGRAM}, {2, TEXT_MEMORY_DDR_SGRAM}};
const ValueNameRow TYPES_2[] = {{0, TEXT_MEMORY_SDRAM},     {1, TEXT_MEMORY_SGRAM},    {2, TEXT_MEMORY_DDR_SDRAM},
                                {3, TEXT_MEMORY_DDR_SGRAM}, {5, TEXT_MEMORY_SDRAM_64}, {6, TEXT_MEMORY_DDR_64}};
const ValueNameRow TYPES_3[] = {
    {0, TEXT_MEMORY_SDRAM}, {1, TEXT_MEMORY_DDR_SDRAM}, {2, TEXT_MEMORY_DDR2}, {3, TEXT_MEMORY_GDDR2}};
const ValueNameRow TYPES_4[] = {{0, TEXT_MEMORY_SDRAM},     {1, TEXT_MEMORY_SGRAM}, {2, TEXT_MEMORY_DDR_SDRAM},
                                {3, TEXT_MEMORY_DDR_SGRAM}, {4, TEXT_MEMORY_DDR2},  {5, TEXT_MEMORY_SDRAM_64},
                                {6, TEXT_MEMORY_DDR_64}};
const ValueNameRow TYPES_5[] = {{0, TEXT_MEMORY_SDRAM},     {1, TEXT_MEMORY_SGRAM},  {2, TEXT_MEMORY_DDR_SDRAM},
                                {3, TEXT_MEMORY_DDR_SGRAM}, {4, TEXT_MEMORY_GDDR2},  {5, TEXT_MEMORY_SDRAM_64},
                                {6, TEXT_MEMORY_DDR_64}};
const ValueNameRow TYPES_6[] = {{0, TEXT_MEMORY_DDR2}, {1, TEXT_MEMORY_GDDR3}, {2, TEXT_MEMORY_GDDR4}};
struct TypeTable {
  const ValueNameRow* rows;
  unsigned count;
};
// Table pairs each TYPES array with a row count taken from the array's type, so adding a row needs
// no count kept by hand.
template <unsigned N>
constexpr TypeTable Table(const ValueNameRow (&rows)[N]) {
  return {rows, N};
}
const TypeTable TYPE_TABLES[] = {Table(TYPES_0), Table(TYPES_1), Table(TYPES_2), Table(TYPES_3),
                                 Table(TYPES_4), Table(TYPES_5), Table(TYPES_6)};

// For example, 0x20003 reads key 3 of TYPES_2. Categories 7 and up leave the caller's text
// unchanged.
void TranslateMemoryType(int32_t number, char* text, unsigned size) {
  uint32_t category = static_cast<uint32_t>(number) >> 16;
  if (category >= sizeof TYPE_TABLES / sizeof TYPE_TABLES[0]) return;  // the full number text stays
  const TypeTable& table = TYPE_TABLES[category];
  TranslateByTable(table.rows, table.count, number & 0xFFFF, text, size);
}

// SIZE_SCALE is 1, so the size prints unchanged and without decimals, followed by the megabytes
// unit text.
void FormatScaledSize(int32_t number, char* text, unsigned size) {
  char unit[SIZE_UNIT_SIZE] = "";
  LoadText(TEXT_UNIT_MEGABYTES, unit, sizeof unit);
  FormatText(text, size, SCALED_SIZE_FORMAT, static_cast<double>(static_cast<uint32_t>(number)) * SIZE_SCALE, unit);
}

// Loads the unit text by id and prints the number as unsigned long before it. ValueA is printed
// with the megahertz unit and Step with the megabytes unit.
void FormatUnit(uint32_t unitId, const char* format, int32_t number, char* text, unsigned size) {
  char unit[UNIT_SIZE] = "";
  LoadText(unitId, unit, sizeof unit);
  FormatText(text, size, format, static_cast<unsigned long>(static_cast<uint32_t>(number)), unit);
}
void FormatUnitA(int32_t number, char* text, unsigned size) {
  FormatUnit(TEXT_UNIT_MEGAHERTZ, UNIT_A_FORMAT, number, text, size);
}
void FormatUnitB(int32_t number, char* text, unsigned size) {
  FormatUnit(TEXT_UNIT_MEGABYTES, UNIT_B_FORMAT, number, text, size);
}

// A stored type of 0 was written with the BIOS's own type text (or is key 0 of the
// first table): the stored text of this very value answers, never another board's.
void AnswerMemoryType(int32_t number, char* text, unsigned size) {
  if (number == 0) {
    CopyStoredTextCut(text, size, StoredTextCut::LAST_PARENTHESIS);
  } else {
    FormatInfoValue(TranslateMemoryType, number, text, size);
  }
}

const LookupRow MEMORY_LOOKUP[] = {
    {MEMORY_KEY "MemoryType", nullptr, AnswerMemoryType},
    {MEMORY_KEY "MemoryFlag", TranslateTwoEntry, nullptr},
    {MEMORY_KEY "MemorySize", FormatScaledSize, nullptr},
};
const LookupRow MEM_CONFIG_LOOKUP[] = {
    {MEMORY_KEY "MemConfigCount", nullptr, nullptr},
    {"Head", nullptr, nullptr},
    {"Tail", nullptr, nullptr},
    {"ValueB", nullptr, nullptr},
    {"ValueA", FormatUnitA, nullptr},
    {"Step", FormatUnitB, nullptr},
    {"Match", TranslateTwoEntry, nullptr},
};
}  // namespace

// A newer-format BIOS has its type written as text with number 0 in place of the register code,
// which is why AnswerMemoryType treats 0 as stored text. Entries are written under paths numbered
// from 1, such as Memory\MemConfig1\Head, for at most four slots.
void DecodeMemory() {
  const BoardContext& board = boardContext;
  MemoryInputs in{};
  in.family = board.boardType;
  in.deviceId = board.deviceId;
  in.registersMapped = registersMapped != 0;
  in.readRegister = ReadBoardRegister32;
  in.image = CurrentBiosImage();
  MemoryFacts f = ComputeMemoryFacts(in);

  if (newBiosFormat) {
    ReadMemoryTypeText(in.image, memoryTypeText);
    WriteDecodedText(MEMORY_KEY "MemoryType", memoryTypeText, 0);
  } else {
    WriteDecodedValue(MEMORY_KEY "MemoryType", f.type, TranslateMemoryType);
  }
  WriteDecodedValue(MEMORY_KEY "MemoryFlag", f.flag, TranslateTwoEntry);
  WriteDecodedValue(MEMORY_KEY "MemorySize", f.size, FormatScaledSize);
  WriteDecodedValue(MEMORY_KEY "MemConfigCount", f.count, nullptr);
  for (unsigned n = 1; n <= MEMORY_ENTRY_SLOTS && n <= static_cast<uint32_t>(f.count); ++n) {
    const MemoryConfigEntry& e = f.entries[n - 1];
    WriteIndexedValue(MEM_CONFIG_KEY_FORMAT, n, "Head", e.head, nullptr);
    WriteIndexedValue(MEM_CONFIG_KEY_FORMAT, n, "Tail", e.tail, nullptr);
    WriteIndexedValue(MEM_CONFIG_KEY_FORMAT, n, "ValueA", e.valueA, FormatUnitA);
    WriteIndexedValue(MEM_CONFIG_KEY_FORMAT, n, "ValueB", e.valueB, nullptr);
    WriteIndexedValue(MEM_CONFIG_KEY_FORMAT, n, "Step", e.step, FormatUnitB);
    WriteIndexedValue(MEM_CONFIG_KEY_FORMAT, n, "Match", e.match, TranslateTwoEntry);
  }
}

// Every path containing MemConfig, MemConfigCount included, is answered from the entry table; all
// other paths use the memory table.
int DescribeMemoryValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  if (std::strstr(valuePath, "MemConfig")) return LookupByName(MEM_CONFIG_LOOKUP, valuePath, number, text, size);
  return LookupByName(MEMORY_LOOKUP, valuePath, number, text, size);
}
#endif
