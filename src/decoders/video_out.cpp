/*
 * Derives the board's video output values from the BIOS image, the TV table, the version-1
 * multimedia table and a board register, and writes them under VideoOut\. FindOutputInfoTable
 * locates the "$XEL" output information table by one of three routes, chosen by family and BIOS
 * format. ComputeVideoOutFacts reads type and mode from that table, takes a standards code from
 * the information table or the TV table, and then sets present and sense by family and type.
 * VideoOutStandardBit turns the standards code into a bit for TranslateVideoOutStandards.
 * DecodeVideoOut fills VideoOutInputs from globals, and the pure part reads nothing else.
 */
#include "decoders/video_out.h"


#include "board/board.h"

// ---- pure ----

namespace {
constexpr uint16_t INFO_DATA_LIST = 0x20;         // newer format: image offset of the data table list
constexpr uint16_t LIST_OUTPUT_TABLE = 0x06;      // its word naming the output information table
constexpr uint32_t OUTPUT_TABLE_SIGNATURE_AT = 4;  // the listed table's signature follows 4 header bytes
// Information sub-table words naming the output table: 0x36 for FAMILY_NEW_LAYOUT in the older
// format, 0x48 for the other families.
constexpr uint16_t INFO_OUTPUT_TABLE_NEW_LAYOUT = 0x36;
constexpr uint16_t INFO_OUTPUT_TABLE = 0x48;
// Older-format tables of revision 2 and up use the newer format's type-and-mode byte, but at byte
// 7.
constexpr uint32_t OLDER_REVISION_BYTE = 4;
constexpr uint32_t OLDER_OUTPUT_BYTE = 7;
constexpr uint32_t NEWER_OUTPUT_BYTE = 8;
constexpr uint16_t INFO_STANDARDS_WORD = 0x30;
constexpr uint16_t NO_STANDARDS_WORD = 0xFFFF;
constexpr size_t TV_STANDARDS_BYTE = 7;
constexpr size_t MULTIMEDIA_CONNECTOR_BYTE = 1;
// Type 4 is the only type that gets VIDEO_OUT_CODE and reads the sense register.
constexpr int32_t TYPE_WITH_CODE = 4;
constexpr int32_t VIDEO_OUT_CODE = 0x54;
constexpr uint32_t SENSE_BIT = 12;

// Mode from bits 4-6 of the output byte: 1 -> 1, 2 -> 0, 3 -> 3, 4 -> 2, others none.
constexpr int32_t MODES[8] = {-1, 1, 0, 3, 2, -1, -1, -1};

// Standard bit of each standards code, family 6 and the other families.
constexpr int32_t STANDARD_BITS_NEW_LAYOUT[16] = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x01,
                                                  0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
// Code 9 gives 0x22, which the combined row of VIDEO_OUT_STANDARD_NAMES names as one dual-standard
// output.
constexpr int32_t STANDARD_BITS[16] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x01, 0x01, 0x01,
                                       0x01, 0x22, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};

}  // namespace

bool FindOutputInfoTable(const BiosImage& image, uint16_t family, bool newFormat, uint32_t& table) {
  uint32_t p = 0;
  // Newer format on FAMILY_NEW_LAYOUT: the information table gives the data list at word 0x20, the
  // list's word 6 gives the output table, and that table's signature starts 4 bytes in.
  if (family == FAMILY_NEW_LAYOUT && newFormat) {
    uint32_t info = 0;
    uint16_t list = 0, word = 0;
    // Words of 0 name no table: taken as offsets they would point at the ROM header.
    if (!InfoTableOffset(image, info) || !ImageWord(image, info + INFO_DATA_LIST, list) || list == 0) return false;
    if (!ImageWord(image, uint32_t{list} + LIST_OUTPUT_TABLE, word) || word == 0) return false;
    p = uint32_t{word} + OUTPUT_TABLE_SIGNATURE_AT;
  } else if (!InfoSubTable(image, family == FAMILY_NEW_LAYOUT ? INFO_OUTPUT_TABLE_NEW_LAYOUT : INFO_OUTPUT_TABLE,
                           p)) {
    return false;
  }
  // The image must hold last + 1 bytes from p, up to and including the output byte (8 or 7), so
  // the reads of ComputeVideoOutFacts at these offsets stay inside it.
  uint32_t last = newFormat ? NEWER_OUTPUT_BYTE : OLDER_OUTPUT_BYTE;
  if (!ImageTextAt(image, p, "$XEL") || !ImageHas(image, p, last + 1)) return false;
  table = p;
  return true;
}

int32_t VideoOutStandardBit(int32_t standardsCode, uint16_t family) {
  // Codes outside 0 to 15, -1 included, give -1.
  if (standardsCode < 0 || standardsCode > 15) return -1;
  return family == FAMILY_NEW_LAYOUT ? STANDARD_BITS_NEW_LAYOUT[standardsCode] : STANDARD_BITS[standardsCode];
}

VideoOutFacts ComputeVideoOutFacts(const VideoOutInputs& in) {
  VideoOutFacts f;
  // Families without a video output, and boards that are no family at all.
  if (in.family == 0 || in.family == 1 || in.family >= 8) return f;
  int32_t standardsCode = -1;
  // The newer format applies only to FAMILY_NEW_LAYOUT; other families ignore in.newFormat.
  bool newFormat = in.family == FAMILY_NEW_LAYOUT && in.newFormat;

  if (in.image.bytes) {
    uint32_t t = 0;
    if (FindOutputInfoTable(in.image, in.family, newFormat, t)) {
      const uint8_t* table = in.image.bytes + t;
      // Older tables of revision 0 or 1 encode the type as flag bits, and their mode and standards
      // come from the information word instead.
      if (newFormat || table[OLDER_REVISION_BYTE] >= 2) {
        uint8_t output = table[newFormat ? NEWER_OUTPUT_BYTE : OLDER_OUTPUT_BYTE];
        int32_t type = output & 0x0F;
        // Example: output byte 0x34 gives type 4, code 0x54 and MODES[3] = 3. Type nibbles of 0 or
        // 5 to 15 leave the type at -1 but still set the mode.
        if (type >= 1 && type <= 4) f.type = type;
        if (type == TYPE_WITH_CODE) f.code = VIDEO_OUT_CODE;
        f.mode = MODES[(output >> 4) & 7];
      } else {
        uint8_t output = table[OLDER_OUTPUT_BYTE];
        // The highest set bit wins: 0x06 gives type 3.
        if (output & 0x04) f.type = 3;
        else if (output & 0x02) f.type = 2;
        else if (output & 0x01) f.type = 1;
        uint16_t word = NO_STANDARDS_WORD;
        // A word outside the image counts as no word.
        InfoWord(in.image, INFO_STANDARDS_WORD, word);
        if (word != NO_STANDARDS_WORD) {
          // Example: word 0x0049 gives standards code 9 and mode 1.
          standardsCode = word & 0x0F;
          f.mode = (word >> 6) & 3;
        }
      }
    }
    // The TV table replaces any standards code from the information word. It is read whenever an
    // image is present, even if no output table was found.
    if (in.tvTablePresent && in.tvTable) standardsCode = in.tvTable[TV_STANDARDS_BYTE] & 0x0F;
  }

  // Family 4 forces type 2 whatever the tables said, so it is always written.
  if (in.family == 4) {
    f.type = 2;
    f.present = 1;
    f.sense = 0;
  } else if (f.type == 1) {
    f.present = 0;
    f.sense = 0;
  } else if (f.type == 2 || f.type == 3) {
    f.sense = 0;
  } else if (f.type == TYPE_WITH_CODE) {
    f.present = 1;
    // Families other than FAMILY_NEW_LAYOUT, and a null reader, give sense 0. Example: a register
    // value of 0x1000 gives sense 1.
    uint32_t reg = in.family == FAMILY_NEW_LAYOUT && in.readRegister ? in.readRegister(VIDEO_OUT_SENSE_REGISTER) : 0;
    f.sense = static_cast<int32_t>((reg >> SENSE_BIT) & 1);
  }

  // Bits 2-3 of byte 1 of the version-1 table; the rest of that byte feeds the video input values.
  if (in.multimediaTableVersion == 1 && in.multimediaTable1)
    f.connector = (in.multimediaTable1[MULTIMEDIA_CONNECTOR_BYTE] >> 2) & 3;
  f.standards = VideoOutStandardBit(standardsCode, in.family);
  // Only the type decides whether anything is written; standards, mode or connector alone do not.
  f.written = f.type != -1;
  return f;
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "decoders/decoders.h"

namespace {
#define VIDEO_OUT_KEY "VideoOut\\"
// Bit 5 of multimediaFeatures, set only when video output values are written.
constexpr uint8_t VIDEO_OUT_FEATURE = 0x20;

const ValueNameRow VIDEO_OUT_TYPE_NAMES[] = {
    {1, TEXT_VIDEO_OUT_TYPE_1}, {2, TEXT_VIDEO_OUT_TYPE_2}, {3, TEXT_VIDEO_OUT_TYPE_3}, {4, TEXT_VIDEO_OUT_TYPE_4}};
// The combination row names a dual-standard output; it is taken only when both of its
// bits are set (a several-bit row matches only a number that holds all its bits).
const ValueNameRow VIDEO_OUT_STANDARD_NAMES[] = {
    {0x01, TEXT_VIDEO_OUT_STANDARD_01}, {0x02, TEXT_VIDEO_OUT_STANDARD_02}, {0x04, TEXT_VIDEO_OUT_STANDARD_04},
    {0x08, TEXT_VIDEO_OUT_STANDARD_08}, {0x10, TEXT_VIDEO_OUT_STANDARD_10}, {0x20, TEXT_VIDEO_OUT_STANDARD_20},
    {0x22, TEXT_VIDEO_OUT_STANDARD_22}, {0x40, TEXT_VIDEO_OUT_STANDARD_40},
};
static_assert(sizeof VIDEO_OUT_STANDARD_NAMES / sizeof VIDEO_OUT_STANDARD_NAMES[0] == 8, "eight standard rows");
const ValueNameRow VIDEO_OUT_MODE_NAMES[] = {
    {0, TEXT_VIDEO_OUT_MODE_0}, {1, TEXT_VIDEO_OUT_MODE_1}, {2, TEXT_VIDEO_OUT_MODE_2}, {3, TEXT_VIDEO_OUT_MODE_3}};
const ValueNameRow VIDEO_OUT_SENSE_NAMES[] = {{0, TEXT_VIDEO_OUT_SENSE_0}, {1, TEXT_VIDEO_OUT_SENSE_1}};
const ValueNameRow VIDEO_OUT_CONNECTOR_NAMES[] = {{0, TEXT_VIDEO_OUT_CONNECTOR_0},
                                                  {1, TEXT_VIDEO_OUT_CONNECTOR_1},
                                                  {2, TEXT_VIDEO_OUT_CONNECTOR_2},
                                                  {3, TEXT_VIDEO_OUT_CONNECTOR_3}};

void TranslateVideoOutType(int32_t n, char* t, unsigned s) { TranslateByTable(VIDEO_OUT_TYPE_NAMES, n, t, s); }
void TranslateVideoOutMode(int32_t n, char* t, unsigned s) { TranslateByTable(VIDEO_OUT_MODE_NAMES, n, t, s); }
void TranslateVideoOutSense(int32_t n, char* t, unsigned s) { TranslateByTable(VIDEO_OUT_SENSE_NAMES, n, t, s); }
void TranslateVideoOutConnector(int32_t n, char* t, unsigned s) {
  TranslateByTable(VIDEO_OUT_CONNECTOR_NAMES, n, t, s);
}

const LookupRow VIDEO_OUT_LOOKUP[] = {
    {VIDEO_OUT_KEY "VideoOutType", TranslateVideoOutType, nullptr},
    {VIDEO_OUT_KEY "VideoOutStandards", TranslateVideoOutStandards, nullptr},
    {VIDEO_OUT_KEY "VideoOutMode", TranslateVideoOutMode, nullptr},
    {VIDEO_OUT_KEY "VideoOutCode", nullptr, nullptr},
    {VIDEO_OUT_KEY "VideoOutSense", TranslateVideoOutSense, nullptr},
    {VIDEO_OUT_KEY "VideoOutConnector", TranslateVideoOutConnector, nullptr},
    {VIDEO_OUT_KEY "VideoOutPresent", TranslateTwoEntry, nullptr},
};
}  // namespace

void TranslateVideoOutStandards(int32_t number, char* text, unsigned size) {
  TranslateFlags(VIDEO_OUT_STANDARD_NAMES, number, text, size);
}

void DecodeVideoOut() {
  VideoOutInputs in;
  in.family = boardContext.boardType;
  in.newFormat = newBiosFormat != 0;
  in.image = CurrentBiosImage();
  in.tvTablePresent = tvTablePresent != 0;
  in.tvTable = tvTable;
  in.multimediaTableVersion = multimediaTableVersion;
  in.multimediaTable1 = multimediaTable1;
  in.readRegister = ReadBoardRegister32;
  VideoOutFacts f = ComputeVideoOutFacts(in);
  if (!f.written) return;
  boardContext.multimediaFeatures = static_cast<uint8_t>(boardContext.multimediaFeatures | VIDEO_OUT_FEATURE);
  WriteDecodedValue(VIDEO_OUT_KEY "VideoOutType", f.type, TranslateVideoOutType);
  WriteDecodedValue(VIDEO_OUT_KEY "VideoOutStandards", f.standards, TranslateVideoOutStandards);
  WriteDecodedValue(VIDEO_OUT_KEY "VideoOutMode", f.mode, TranslateVideoOutMode);
  // The code has no translator; it is 0x54 for type 4 and -1 otherwise.
  WriteDecodedValue(VIDEO_OUT_KEY "VideoOutCode", f.code, nullptr);
  WriteDecodedValue(VIDEO_OUT_KEY "VideoOutSense", f.sense, TranslateVideoOutSense);
  WriteDecodedValue(VIDEO_OUT_KEY "VideoOutConnector", f.connector, TranslateVideoOutConnector);
  WriteDecodedValue(VIDEO_OUT_KEY "VideoOutPresent", f.present, TranslateTwoEntry);
}

int DescribeVideoOutValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(VIDEO_OUT_LOOKUP, valuePath, number, text, size);
}
#endif
