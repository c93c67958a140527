/*
 * Reads the identifying parts of the video BIOS image into a BiosIdentity record: the version, the
 * family-6 name text and hex code, the marked text, the board flag, the image text and whether a
 * multimedia table is present. GetBiosIdentity runs the readers in a fixed order. ReadVersion
 * comes first because a family-6 older-format image with a bad revision stops the whole record.
 * The pure part sees the board only through BiosIdentityInputs, including its two register-reader
 * function pointers. The Win32 edge fills those inputs from the board context and writes each
 * field. DescribeBiosValue later turns a stored value back into text through BIOS_LOOKUP.
 */
#include "decoders/bios_identity.h"

#include <cstring>

#include "decoders/chip_groups.h"

// ---- pure ----

namespace {
constexpr uint16_t FAMILY_SIX = 6;
constexpr uint16_t INFO_DATA_LIST = 0x20;
constexpr uint32_t LIST_VERSION_RECORD = 0xC;
constexpr uint32_t LIST_MULTIMEDIA_TABLE = 0x8;
constexpr uint32_t VERSION_IN_RECORD = 4;
constexpr uint16_t INFO_VERSION_TEXT = 0x12;  // older format: also the marked text
constexpr uint16_t INFO_NAME_TEXT_NEW = 0xC;
constexpr uint16_t INFO_NAME_TEXT = 0x10;
constexpr uint16_t INFO_MULTIMEDIA_FAMILY_SIX = 0x38;
constexpr uint16_t INFO_MULTIMEDIA_OTHER = 0x46;
constexpr uint32_t MARKED_TEXT_NEW = 0x80;
constexpr uint32_t IMAGE_TEXT = 0x50;
constexpr size_t MARKED_SEARCH_CHARS = 85;
constexpr size_t NAME_LEADING_SKIP = 20;
constexpr uint32_t HEX_WINDOW = 10;
constexpr size_t HEX_DIGITS = 4;
constexpr size_t HEX_FROM_MARKER = 3;
constexpr size_t VERSION_SEARCH_PLACES = 128;
constexpr size_t VERSION_PLACE_LENGTH = 7;  // blank, digit, point, three digits, not a point
constexpr uint16_t REGISTER_PROBE_32 = 0xE4;
constexpr uint16_t REGISTER_PROBE_16 = 0x28;
constexpr uint32_t PROBE_REVISION = 0x80;
constexpr size_t TEXT_CHARS = BIOS_TEXT_FIELD_SIZE - 1;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Any character that is not a hex digit counts as 0, so a damaged code still yields a number
// instead of failing.
uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

// Little-endian: image bytes 78 56 34 12 give 0x12345678. Answers false, leaving value untouched,
// when the four bytes do not all lie in the image.
bool ImageDword(const BiosImage& image, uint32_t offset, uint32_t& value) {
  if (!ImageHas(image, offset, 4)) return false;
  const uint8_t* p = image.bytes + offset;
  value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
          static_cast<uint32_t>(p[3]) << 24;
  return true;
}

// The newer format's data table list (information word 0x20); false for a word of 0,
// which means no list.
bool DataList(const BiosImage& image, uint32_t& list) {
  uint32_t info;
  uint16_t word;
  if (!InfoTableOffset(image, info) || !ImageWord(image, info + INFO_DATA_LIST, word) || word == 0) return false;
  list = word;
  return true;
}

// Answers false when the version stays unknown, and when the caller must give up
// (family-6 older-format revision outside 1 to 15), sets giveUp.
int32_t ReadVersion(const BiosIdentityInputs& in, bool& giveUp) {
  const BiosImage& image = in.image;
  uint32_t info = 0;
  bool hasInfo = InfoTableOffset(image, info);
  // In the newer format the version is the dword 4 bytes into the record named by the word 0xC
  // bytes into the data list.
  if (in.newBiosFormat) {
    // Words of 0 name no record: read as offsets they would point at the ROM header.
    uint32_t list, version;
    uint16_t record;
    if (DataList(image, list) && ImageWord(image, list + LIST_VERSION_RECORD, record) && record != 0 &&
        ImageDword(image, uint32_t{record} + VERSION_IN_RECORD, version)) {
      return static_cast<int32_t>(version);
    }
    return -1;
  }
  if (in.family == FAMILY_SIX) {
    // The revision byte is read as signed, so bytes 0x80 to 0xFF come out negative and fail the
    // range test. An image without an information table gets revision 0 and also gives up.
    int8_t revision = hasInfo ? static_cast<int8_t>(image.bytes[info]) : 0;
    if (revision < 1 || revision > 15) {
      giveUp = true;
      return -1;
    }
    if (!ImageHas(image, info + 2, 4)) return -1;
    const uint8_t* h = image.bytes + info;
    // Big-endian this time: bytes 01 02 03 04 at info+2 give 0x01020304.
    return static_cast<int32_t>(static_cast<uint32_t>(h[2]) << 24 | static_cast<uint32_t>(h[3]) << 16 |
                                static_cast<uint32_t>(h[4]) << 8 | h[5]);
  }
  uint32_t text;
  uint32_t version = 0;
  // Other older-format families try the version text first. Only a result of 0 (no text or no
  // match) falls through to the header bytes below.
  if (InfoSubTable(image, INFO_VERSION_TEXT, text)) version = ParseVersionText(image.bytes + text, image.size - text);
  if (version != 0) return static_cast<int32_t>(version);
  if (!hasInfo || !ImageHas(image, info + 2, 2)) return -1;
  // The low nibble of info+2 goes into bits 12 to 15 and info+3 forms the low byte. For example,
  // bytes 0x25 0x10 give 0x5010.
  return static_cast<int32_t>((image.bytes[info + 2] & 0xFu) << 12 | image.bytes[info + 3]);
}

// Family 6: the name text at the table and the hex code in the 10 bytes before it.
void ReadNameAndHexCode(const BiosIdentityInputs& in, BiosIdentity& id) {
  const BiosImage& image = in.image;
  uint32_t p;
  if (!InfoSubTable(image, in.newBiosFormat ? INFO_NAME_TEXT_NEW : INFO_NAME_TEXT, p)) return;
  uint32_t start = p;
  // At most 20 leading line feeds, carriage returns or blanks are skipped before the 19-character
  // name is copied.
  for (size_t skipped = 0; skipped < NAME_LEADING_SKIP && ImageHas(image, start, 1); ++skipped, ++start) {
    uint8_t c = image.bytes[start];
    if (c != '\n' && c != '\r' && c != ' ') break;
  }
  CopyBiosText(image, start, TEXT_CHARS, id.nameText, sizeof id.nameText);

  // The window holds only what lies in the image before p, and a zero byte ends it.
  uint32_t windowStart = p >= HEX_WINDOW ? p - HEX_WINDOW : 0;
  char window[HEX_WINDOW + 1];
  size_t length = CopyImageString(image, windowStart, p - windowStart, window, sizeof window);
  int marker = FindMarker(window, length, HEX_CODE_MARKER);
  // Digits that would run past the window's text give no code.
  if (marker < 0 || static_cast<size_t>(marker) + HEX_FROM_MARKER + HEX_DIGITS > length) return;
  uint32_t code = 0;
  // The four digits follow the three-character marker. For example, window "xxHC=1A2F" has its
  // marker at 2, needs 2+3+4 = 9 characters (it has 9) and gives 0x1A2F.
  for (size_t i = 0; i < HEX_DIGITS; ++i) code = code << 4 | HexDigit(window[static_cast<size_t>(marker) + HEX_FROM_MARKER + i]);
  id.hexCode = static_cast<int32_t>(code);
}

void ReadMarkedText(const BiosIdentityInputs& in, BiosIdentity& id) {
  const BiosImage& image = in.image;
  if (in.newBiosFormat) {
    // The newer format keeps the marked text at the fixed image offset 0x80 and needs no marker.
    CopyBiosText(image, MARKED_TEXT_NEW, TEXT_CHARS, id.markedText, sizeof id.markedText);
    return;
  }
  uint32_t t;
  if (!InfoSubTable(image, INFO_VERSION_TEXT, t)) return;
  char head[MARKED_SEARCH_CHARS + 1];
  // Only the first 85 characters of the version text are searched. The copy then starts at the
  // marker itself, so the marked text begins with the marker.
  size_t length = CopyImageString(image, t, MARKED_SEARCH_CHARS, head, sizeof head);
  int marker = FindMarker(head, length, MARKED_TEXT_MARKER);
  if (marker >= 0) CopyBiosText(image, t + static_cast<uint32_t>(marker), TEXT_CHARS, id.markedText, sizeof id.markedText);
}

int32_t ProbeBoardFlag(const BiosIdentityInputs& in) {
  // A nonzero product short code is returned as the flag unchanged and overrides every chip check.
  if (in.productShortCode != 0) return in.productShortCode;
  uint16_t id = in.deviceId;
  // Groups 1 and 2 are decided before the format test, so they never reach register 0x28. For
  // group 2 the flag is bit 27 of register 0xE4, and only at revision 0x80.
  if (ChipInGroup(id, PROBE_GROUP_1)) return in.revisionId == PROBE_REVISION ? 1 : 0;
  if (ChipInGroup(id, PROBE_GROUP_2)) {
    return in.revisionId == PROBE_REVISION ? static_cast<int32_t>((in.readRegister32(REGISTER_PROBE_32) >> 27) & 1) : 0;
  }
  // In the newer format only group 3 and the probe families read register 0x28. In the older
  // format every remaining chip does, and the flag is bit 13.
  if (in.newBiosFormat && !ChipInGroup(id, PROBE_GROUP_3) && !ChipInGroup(id, PROBE_FAMILIES)) return 0;
  return (in.readRegister16(REGISTER_PROBE_16) >> 13) & 1;
}

int32_t HasMultimediaTable(const BiosIdentityInputs& in) {
  const BiosImage& image = in.image;
  if (in.newBiosFormat) {
    uint32_t list;
    uint16_t word = 0;
    // The answer is 1 or 0, matching the two-entry translator it is written with.
    return DataList(image, list) && ImageWord(image, list + LIST_MULTIMEDIA_TABLE, word) && word != 0 ? 1 : 0;
  }
  // Each family keeps its multimedia table at its own information word.
  uint32_t table;
  uint16_t wordOffset = in.family == FAMILY_SIX ? INFO_MULTIMEDIA_FAMILY_SIX : INFO_MULTIMEDIA_OTHER;
  return InfoSubTable(image, wordOffset, table) ? 1 : 0;
}
}  // namespace

uint32_t ParseVersionText(const uint8_t* text, size_t available) {
  if (!text) return 0;
  // The text's own length: a place is only looked at when all its characters lie before
  // the zero byte (the seventh may be the zero byte or the end of the bytes).
  size_t limit = VERSION_SEARCH_PLACES + VERSION_PLACE_LENGTH;
  size_t length = 0;
  while (length < available && length < limit && text[length] != 0) ++length;
  // The test i + 5 < length keeps all six characters of a place before the zero byte.
  for (size_t i = 0; i < VERSION_SEARCH_PLACES && i + 5 < length; ++i) {
    if (text[i] != ' ' || !IsDigit(text[i + 1]) || text[i + 2] != '.' || !IsDigit(text[i + 3]) ||
        !IsDigit(text[i + 4]) || !IsDigit(text[i + 5])) {
      continue;
    }
    // A point as the seventh character rejects the place, so " 1.234.5" is skipped.
    if (i + 6 < length && text[i + 6] == '.') continue;
    uint32_t major = text[i + 1] & 0xFu;
    // " 2.345" gives major 2 and minor 345, packed as 0x2000 | 0x159 = 0x2159.
    uint32_t minor = static_cast<uint32_t>((text[i + 3] - '0') * 100 + (text[i + 4] - '0') * 10 + (text[i + 5] - '0'));
    return major << 12 | (minor & 0xFFF);
  }
  return 0;
}

uint32_t MarkedTextDigits(const char* text) {
  size_t length = std::strlen(text);
  // The first three characters (the marker when one was found) are skipped before the digits are
  // taken.
  return length > 3 ? DigitNibbles(text + 3, length - 3) : 0;
}

int GetBiosIdentity(const BiosIdentityInputs& in, BiosIdentity& id) {
  // Without image bytes the record is left as it was and 0 is answered.
  if (!in.image.bytes || in.image.size == 0) return 0;
  bool giveUp = false;
  id.version = ReadVersion(in, giveUp);
  // The version may already be set here, but answering 0 tells the caller to write nothing.
  if (giveUp) return 0;
  // Only family 6 reads the name text and hex code. Other families keep "" and -1 for them.
  if (in.family == FAMILY_SIX) ReadNameAndHexCode(in, id);
  ReadMarkedText(in, id);
  id.boardFlag = ProbeBoardFlag(in);
  // Both formats read the image text at the fixed offset 0x50.
  CopyBiosText(in.image, IMAGE_TEXT, TEXT_CHARS, id.imageText, sizeof id.imageText);
  id.hasMultimediaTable = HasMultimediaTable(in);
  return 1;
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "board/board.h"
#include "decoders/decoders.h"
#include "productdb/product_record.h"
#include "support/text_util.h"

namespace {
#define BIOS_KEY "BIOS\\"
#define BIOS_VERSION4_FORMAT "%u.%u.%u.%u"
#define BIOS_VERSION2_FORMAT "%u.%u"
#define HEX_CODE_FORMAT "%04lX"
#define TRIPLE_FORMAT "%lu.%u.%u"

void FormatBiosVersion(int32_t number, char* text, unsigned size) {
  uint32_t v = static_cast<uint32_t>(number);
  if (v >= 0x10000) {
    FormatText(text, size, BIOS_VERSION4_FORMAT, v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  } else {
    FormatText(text, size, BIOS_VERSION2_FORMAT, (v >> 8) & 0xFF, v & 0xFF);
  }
}

void FormatHexCode(int32_t number, char* text, unsigned size) {
  FormatText(text, size, HEX_CODE_FORMAT, static_cast<unsigned long>(static_cast<uint32_t>(number)));
}

void FormatTriple(int32_t number, char* text, unsigned size) {
  uint32_t v = static_cast<uint32_t>(number);
  // The top 16 bits form the first part and each lower byte one more: 0x00010203 reads "1.2.3".
  FormatText(text, size, TRIPLE_FORMAT, static_cast<unsigned long>(v >> 16), (v >> 8) & 0xFF, v & 0xFF);
}

void AnswerMarkedText(int32_t, char* text, unsigned size) {
  CopyStoredTextCut(text, size, StoredTextCut::LAST_PARENTHESIS);
}
void AnswerImageText(int32_t number, char* text, unsigned size) {
  // Once a newer-format BIOS has been seen, the stored text is cut at its last blank instead of
  // being formatted from the number.
  if (newBiosFormatSeen) CopyStoredTextCut(text, size, StoredTextCut::LAST_BLANK);
  else FormatTriple(number, text, size);
}
void AnswerNameText(int32_t, char* text, unsigned size) {
  CopyStoredTextCut(text, size, StoredTextCut::FIRST_PARENTHESIS);
}

// Rows with an answer function reply from the stored text. The others format the number with their
// translator.
const LookupRow BIOS_LOOKUP[] = {
    {BIOS_KEY "BiosVersion", FormatBiosVersion, nullptr},
    {BIOS_KEY "BiosMarkedText", nullptr, AnswerMarkedText},
    {BIOS_KEY "BiosImageText", nullptr, AnswerImageText},
    {BIOS_KEY "BiosHexCode", FormatHexCode, nullptr},
    {BIOS_KEY "BiosNameText", nullptr, AnswerNameText},
    {BIOS_KEY "BoardFlag", TranslateTwoEntry, nullptr},
};
}  // namespace

void DecodeBiosIdentity() {
  const BoardContext& board = boardContext;
  BiosIdentityInputs in{};
  in.image = CurrentBiosImage();
  in.newBiosFormat = newBiosFormat != 0;
  in.family = board.boardType;
  in.deviceId = board.deviceId;
  in.revisionId = board.revisionId;
  // The code starts at 0 so that, unless GetProductShortCode stores one, ProbeBoardFlag falls
  // through to its chip checks.
  in.productShortCode = 0;
  GetProductShortCode(&in.productShortCode);
  in.readRegister32 = ReadBoardRegister32;
  in.readRegister16 = ReadBoardRegister16;
  BiosIdentity id;
  if (!GetBiosIdentity(in, id)) return;

  // WriteDecodedValue skips fields still at -1, so values a reader did not find are left out.
  WriteDecodedValue(BIOS_KEY "HasMultimediaTable", id.hasMultimediaTable, TranslateTwoEntry);
  WriteDecodedValue(BIOS_KEY "BoardFlag", id.boardFlag, TranslateTwoEntry);
  WriteDecodedValue(BIOS_KEY "BiosVersion", id.version, FormatBiosVersion);
  WriteDecodedValue(BIOS_KEY "BiosHexCode", id.hexCode, FormatHexCode);
  // Each text is written with its digits packed by DigitNibbles as its number.
  WriteDecodedText(BIOS_KEY "BiosMarkedText", id.markedText, static_cast<int32_t>(MarkedTextDigits(id.markedText)));
  WriteDecodedText(BIOS_KEY "BiosImageText", id.imageText,
                   static_cast<int32_t>(DigitNibbles(id.imageText, std::strlen(id.imageText))));
  // Only the name text is left out when it is empty.
  if (id.nameText[0] != '\0') WriteDecodedText(BIOS_KEY "BiosNameText", id.nameText, 0);
}

// Answers 0 with the text for a leaf in BIOS_LOOKUP, and 255 with the buffer untouched for any
// other.
int DescribeBiosValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(BIOS_LOOKUP, valuePath, number, text, size);
}
#endif
