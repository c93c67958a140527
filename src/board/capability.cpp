/*
 * Builds and describes the capability record of the current board. WriteBoardCapabilities gathers
 * facts from boardContext, from the board's configuration space (the capability-list walks in
 * IsPciExpressBoard and ReadAgpRates) and from the loaded product record. It then writes values 1
 * to 22 of VALUES in number order, some only when their facts exist: texts 1 to 4 directly, the
 * rest through WriteFormatted. VALUES is the one table that writing and describing share.
 * DescribeCapabilityValue handles the texts by name and hands the rest, as DescribeCapabilityFlag
 * does, to DescribeTranslated. ReadAgpRates also sets agp3Mode as a side effect.
 */
#include "board/capability.h"

#include <cstring>

#include "board/board.h"
#include "frame/value_query.h"
#include "hw/pci_config.h"
#include "productdb/product_record.h"
#include "productdb/protected_field.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "text/value_text.h"

namespace {
// Capability IDs of the PCI capability list: 0x10 marks PCI Express and 0x02 marks AGP.
constexpr uint8_t CAPABILITY_PCI_EXPRESS = 0x10;
constexpr uint8_t CAPABILITY_AGP = 0x02;
// The status register's capability-list bit, as the command/status doubleword holds it.
constexpr uint32_t STATUS_CAPABILITY_LIST = static_cast<uint32_t>(PCI_STATUS_CAPABILITY_LIST) << 16;
// Bound on the AGP list walk, so a list whose pointers loop still ends.
constexpr unsigned AGP_LIST_LIMIT = 100;
// 48 entries of 4 bytes fill the space after the header: a longer walk has looped.
constexpr unsigned PCI_EXPRESS_LIST_LIMIT = 48;
// Bit 3 of the AGP status: the rate field then holds AGP 3 rates, which ReadAgpRates shifts into
// the 4x and 8x flags.
constexpr uint32_t AGP_STATUS_3_MODE = 0x08;
constexpr size_t VALUE_TEXT_BUFFER_SIZE = 256;
constexpr size_t UNIT_TEXT_SIZE = 10;  // the unit text has at most 9 characters

// Values 1 to 16 sit below the attachment key and values 17 to 22 below the capabilities key.
#define CAPABILITY_KEY "Attachment\\"
#define FLAG_KEY "Capabilities\\"
#define APERTURE_TEXT_FORMAT "%lu %s"

// Bus numbers 1 to 4 have names only here; PCI, AGP and PCI Express use the header's constants 7,
// 8 and 16.
const ValueNameRow BUS_TYPE_TABLE[] = {
    {1, TEXT_BUS_ISA},           {2, TEXT_BUS_EISA},  {3, TEXT_BUS_VESA_LOCAL}, {4, TEXT_BUS_MICRO_CHANNEL},
    {BUS_TYPE_PCI, TEXT_BUS_PCI}, {BUS_TYPE_AGP, TEXT_BUS_AGP}, {BUS_TYPE_PCI_EXPRESS, TEXT_BUS_PCI_EXPRESS},
};
const ValueNameRow IO_BASE_FROM_BAR_TABLE[] = {{0, TEXT_IO_BASE_FIXED}, {1, TEXT_IO_BASE_FROM_BAR}};
const ValueNameRow OPTION_FLAG_TABLE[] = {{0, TEXT_OPTION_STANDARD}, {1, TEXT_OPTION_SPECIAL}};
const ValueNameRow DISPLAY_ROLE_TABLE[] = {
    {0, TEXT_ROLE_BOOT_DISPLAY},  {1, TEXT_ROLE_PRIMARY},   {2, TEXT_ROLE_SECONDARY},
    {4, TEXT_ROLE_CLONE},         {8, TEXT_ROLE_EXTENDED},  {16, TEXT_ROLE_ADDITIONAL},
};
const ValueNameRow SUBSYSTEM_KIND_TABLE[] = {
    {0, TEXT_SUBSYSTEM_KIND_OTHER}, {1, TEXT_SUBSYSTEM_KIND_REFERENCE}, {2, TEXT_SUBSYSTEM_KIND_REFERENCE_DUAL}};
// A rate mask, named flag by flag through TranslateFlags: 3 holds 1x and 2x, and 12 holds 4x and
// 8x.
const ValueNameRow AGP_RATE_TABLE[] = {
    {1, TEXT_AGP_1X}, {2, TEXT_AGP_2X}, {4, TEXT_AGP_4X}, {8, TEXT_AGP_8X}};

struct SubsystemVendorRow {
  uint16_t vendorId;
  uint32_t textId;
};
// Matched against the low 16 bits of the subsystem doubleword, the subsystem vendor ID; the first
// row is the host vendor's own ID.
const SubsystemVendorRow SUBSYSTEM_VENDORS[] = {
    {0x1E3C, TEXT_SUBSYSTEM_VENDOR_HOST}, {0x270F, TEXT_SUBSYSTEM_VENDOR_A}, {0x148C, TEXT_SUBSYSTEM_VENDOR_B},
    {0x15BD, TEXT_SUBSYSTEM_VENDOR_C},    {0x15D2, TEXT_SUBSYSTEM_VENDOR_D}, {0x1458, TEXT_SUBSYSTEM_VENDOR_E},
    {0x4843, TEXT_SUBSYSTEM_VENDOR_F},    {0x17AF, TEXT_SUBSYSTEM_VENDOR_G}, {0x1569, TEXT_SUBSYSTEM_VENDOR_H},
    {0x174B, TEXT_SUBSYSTEM_VENDOR_I},
};

void TranslateBusType(int32_t n, char* t, unsigned s) { TranslateByTable(BUS_TYPE_TABLE, n, t, s); }
void TranslateIoBaseFromBar(int32_t n, char* t, unsigned s) { TranslateByTable(IO_BASE_FROM_BAR_TABLE, n, t, s); }
void TranslateOptionFlag(int32_t n, char* t, unsigned s) { TranslateByTable(OPTION_FLAG_TABLE, n, t, s); }
void TranslateDisplayRole(int32_t n, char* t, unsigned s) { TranslateByTable(DISPLAY_ROLE_TABLE, n, t, s); }
void TranslateSubsystemKind(int32_t n, char* t, unsigned s) { TranslateByTable(SUBSYSTEM_KIND_TABLE, n, t, s); }
void TranslateAgpRates(int32_t n, char* t, unsigned s) { TranslateFlags(AGP_RATE_TABLE, n, t, s); }

// The aperture number followed by its unit.
void TranslateApertureSize(int32_t n, char* t, unsigned s) {
  char unit[UNIT_TEXT_SIZE] = "";
  LoadText(TEXT_UNIT_MEGABYTES, unit, sizeof unit);
  // Example: 64 gives "64", a space and the megabytes unit text.
  FormatText(t, s, APERTURE_TEXT_FORMAT, static_cast<unsigned long>(static_cast<uint32_t>(n)), unit);
}

// The subsystem vendor's name, chosen by the low 16 bits of the subsystem doubleword.
void SubsystemVendorText(int32_t subsystem, char* text, unsigned size) {
  uint32_t textId = TEXT_SUBSYSTEM_VENDOR_OTHER;
  // Every row is checked; with distinct vendor IDs at most one matches, and no match keeps the
  // "other" text.
  for (const SubsystemVendorRow& row : SUBSYSTEM_VENDORS) {
    if (row.vendorId == (static_cast<uint32_t>(subsystem) & 0xFFFF)) textId = row.textId;
  }
  TranslateFixed(textId, text, size, subsystem);
}

// Which by-name describer answers for a value.
enum class DescribedBy { NONE, VALUE, FLAG };

// The values of the record, by their number: name, translator (null: the number as text,
// or, for values 1 to 4, a text of their own) and describer. Writing and describing
// both take the translator from here.
struct CapabilityValue {
  const char* name;
  Translator translator;
  DescribedBy describedBy;
};
// Indexed by value number; row 0 is empty so that rows 1 to 22 line up with the numbers
// WriteBoardCapabilities uses. A row with DescribedBy::NONE is written, but no describer answers
// for its name.
const CapabilityValue VALUES[] = {
    {nullptr, nullptr, DescribedBy::NONE},
    {CAPABILITY_KEY "ProductSecureText", nullptr, DescribedBy::VALUE},
    {CAPABILITY_KEY "ProductSecureText2", nullptr, DescribedBy::NONE},
    {CAPABILITY_KEY "SubsystemVendor", nullptr, DescribedBy::VALUE},
    {CAPABILITY_KEY "ProductDescription", nullptr, DescribedBy::VALUE},
    {CAPABILITY_KEY "BoardBusType", TranslateBusType, DescribedBy::VALUE},
    {CAPABILITY_KEY "IoBaseFromBar", TranslateIoBaseFromBar, DescribedBy::VALUE},
    {CAPABILITY_KEY "IoBase", nullptr, DescribedBy::VALUE},
    {CAPABILITY_KEY "ApertureSize", TranslateApertureSize, DescribedBy::VALUE},
    {CAPABILITY_KEY "OptionFlag", TranslateOptionFlag, DescribedBy::VALUE},
    {CAPABILITY_KEY "MemoryBase", nullptr, DescribedBy::VALUE},
    {CAPABILITY_KEY "RegisterBase", nullptr, DescribedBy::VALUE},
    {CAPABILITY_KEY "NotBootDisplay", TranslateTwoEntry, DescribedBy::VALUE},
    {CAPABILITY_KEY "DisplayRole", TranslateDisplayRole, DescribedBy::VALUE},
    {CAPABILITY_KEY "SubsystemKind", TranslateSubsystemKind, DescribedBy::NONE},
    {CAPABILITY_KEY "AgpRates", TranslateAgpRates, DescribedBy::VALUE},
    {CAPABILITY_KEY "AgpSupportedRates", TranslateAgpRates, DescribedBy::VALUE},
    {FLAG_KEY "CapabilityYes1", TranslateTwoEntry, DescribedBy::FLAG},
    {FLAG_KEY "CapabilityYes2", TranslateTwoEntry, DescribedBy::FLAG},
    {FLAG_KEY "FamilyGroupFlag", TranslateTwoEntry, DescribedBy::FLAG},
    {FLAG_KEY "CapabilityNo", TranslateTwoEntry, DescribedBy::NONE},
    {FLAG_KEY "DeviceGroupFlag", TranslateTwoEntry, DescribedBy::NONE},
    {FLAG_KEY "DeviceGroupFlag2", TranslateTwoEntry, DescribedBy::NONE},
};
// Values 1 to 4 are texts that DescribeCapabilityValue handles one by one; the describer scan
// starts here.
constexpr int FIRST_TRANSLATED_VALUE = 5;

// One value: formatted with its translator (or none) and written.
void WriteFormatted(int value, int32_t number) {
  char text[VALUE_TEXT_BUFFER_SIZE];
  // Cleared so the buffer holds a terminated string before the formatter runs.
  text[0] = '\0';
  FormatInfoValue(VALUES[value].translator, number, text, sizeof text);
  WriteInfoValue(VALUES[value].name, text, number);
}

// The translated values (5 to 22) of one describer.
int DescribeTranslated(DescribedBy describer, const char* valuePath, int32_t number, char* text, unsigned size) {
  // Only rows from 5 up are searched, so values 1 to 4 never match here; the first row with this
  // describer and leaf name wins.
  for (int value = FIRST_TRANSLATED_VALUE; value < static_cast<int>(sizeof VALUES / sizeof VALUES[0]); ++value) {
    if (VALUES[value].describedBy == describer && LeafNameEquals(valuePath, VALUES[value].name)) {
      FormatInfoValue(VALUES[value].translator, number, text, size);
      return 0;
    }
  }
  // 255: no row of this describer has that name.
  return 255;
}

// Linear search of a short literal list of IDs.
bool IsOneOf(uint16_t id, std::initializer_list<uint16_t> ids) {
  for (uint16_t candidate : ids) {
    if (candidate == id) return true;
  }
  return false;
}

}  // namespace

// Each list entry holds its ID in the low byte and the next entry's offset in the next byte. The
// walk ends at pointer 0 or after PCI_EXPRESS_LIST_LIMIT entries and does not stop at a match, so
// the result tells whether any entry seen was PCI Express.
bool IsPciExpressBoard() {
  // The status half of this doubleword must carry the capability-list bit, or there is no list to
  // walk.
  if (!(BoardConfigDword(PCI_COMMAND) & STATUS_CAPABILITY_LIST)) return false;
  uint8_t pointer = BoardConfigByte(PCI_CAPABILITIES_POINTER);
  bool seen = false;
  for (unsigned entries = 0; pointer != 0 && entries < PCI_EXPRESS_LIST_LIMIT; ++entries) {
    uint32_t entry = BoardConfigDword(pointer);
    if ((entry & 0xFF) == CAPABILITY_PCI_EXPRESS) seen = true;
    pointer = static_cast<uint8_t>(entry >> 8);
  }
  return seen;
}

// Answers -1 without a capability list, for an empty list, at a next pointer of 0, or after
// AGP_LIST_LIMIT entries without AGP. Otherwise it answers the rate field of the AGP status
// doubleword that lies 4 bytes past the entry.
int32_t ReadAgpRates() {
  if (!(BoardConfigByte(PCI_STATUS) & PCI_STATUS_CAPABILITY_LIST)) return -1;
  uint8_t pointer = BoardConfigByte(PCI_CAPABILITIES_POINTER);
  if (pointer == 0) return -1;
  for (unsigned entries = 0; entries < AGP_LIST_LIMIT; ++entries) {
    uint32_t entry = BoardConfigDword(pointer);
    if ((entry & 0xFF) == CAPABILITY_AGP) {
      uint32_t status = BoardConfigDword(static_cast<uint8_t>(pointer + 4));
      if (status & AGP_STATUS_3_MODE) {
        agp3Mode = 1;
        // AGP 3 mode: bits 0-1 move up two places, so 0b01 becomes 4 (4x), 0b10 becomes 8 (8x) and
        // 0b11 becomes 12.
        return static_cast<int32_t>((status & 3) << 2);
      }
      // Otherwise bits 0-2 are the 1x, 2x and 4x flags as they stand, such as 7 for all three.
      return static_cast<int32_t>(status & 7);
    }
    pointer = static_cast<uint8_t>(entry >> 8);
    if (pointer == 0) return -1;
  }
  return -1;
}

void WriteBoardCapabilities() {
  const BoardContext& board = boardContext;
  // 64 for the new-layout family and 8 for every other family.
  int32_t apertureSize = board.boardType == FAMILY_NEW_LAYOUT ? 64 : 8;
  bool bootDisplay = IsBootDisplay();
  int32_t notBootDisplay = bootDisplay ? 0 : 1;
  // A boot display has role 0; any other board has role 16.
  int32_t displayRole = bootDisplay ? 0 : 16;

  // Called before the bus choice, so agp3Mode is set whatever bus type results, and value 15
  // carries this mask even for a PCI Express board.
  int32_t agpRates = ReadAgpRates();
  int32_t busType = BUS_TYPE_PCI;
  // PCI Express takes precedence over AGP. A board counts as AGP with an AGP capability or with
  // one of the four listed device IDs, and as PCI otherwise.
  if (IsPciExpressBoard()) busType = BUS_TYPE_PCI_EXPRESS;
  else if (agpRates != -1 || IsOneOf(board.deviceId, {0x5A0E, 0x5A0F, 0x5A10, 0x5A11})) busType = BUS_TYPE_AGP;

  int32_t supportedRates = -1;
  // Supported rates exist only for an AGP board; every other bus type writes -1.
  if (busType == BUS_TYPE_AGP) {
    uint32_t rates = 3;  // 1x and 2x when no product record is loaded
    GetProductAgpRates(&rates);
    supportedRates = static_cast<int32_t>(rates);
  }
  uint32_t subsystem = BoardConfigDword(PCI_SUBSYSTEM_VENDOR_ID);
  int32_t subsystemKind = -1;
  // Only the new-layout family gets a kind: subsystem 0x20001E3C gives 1, 0x20011E3C gives 2, and
  // any other gives 0. Other families keep -1.
  if (board.boardType == FAMILY_NEW_LAYOUT) subsystemKind = subsystem == 0x20001E3C ? 1 : subsystem == 0x20011E3C ? 2 : 0;
  // Families 4, 5, 7 and 8 set the family group flag; devices 0x5A12 and 0x5A13 set the device
  // group flag.
  int32_t familyGroup = IsOneOf(board.boardType, {4, 5, 7, 8}) ? 1 : 0;
  int32_t deviceGroup = IsOneOf(board.deviceId, {0x5A12, 0x5A13}) ? 1 : 0;

  char text[VALUE_TEXT_BUFFER_SIZE];
  int32_t productId = 0;
  // Without a product id, values 1, 2 and 4 are not written at all.
  bool haveId = GetProductId(&productId) != 0;
  // Values 1 and 2 both get the protected text, read afresh each time, with the product id as
  // their number; a field that cannot be read skips that value.
  for (int value : {1, 2}) {
    if (haveId && GetProtectedProductField(text, sizeof text)) WriteInfoValue(VALUES[value].name, text, productId);
  }
  SubsystemVendorText(static_cast<int32_t>(subsystem), text, sizeof text);
  // The number stored is the vendor half only; DescribeCapabilityValue passes it back to
  // SubsystemVendorText, which picks the same name from it.
  WriteInfoValue(VALUES[3].name, text, static_cast<int32_t>(subsystem & 0xFFFF));
  if (haveId && CopyProductDescription(text, sizeof text)) WriteInfoValue(VALUES[4].name, text, productId);
  WriteFormatted(5, busType);
  // A board without an I/O base (a second function, or the legacy choice of none) has
  // nothing to say about one: "fixed legacy base 0" would be no fact.
  if (board.ioBase != 0) {
    WriteFormatted(6, board.ioBaseFromBar);
    WriteFormatted(7, board.ioBase);
  }
  WriteFormatted(8, apertureSize);
  // The option flag is always written as 0, the standard option.
  WriteFormatted(9, 0);
  WriteFormatted(10, static_cast<int32_t>(board.memoryBase));
  WriteFormatted(11, static_cast<int32_t>(board.registerBase));
  WriteFormatted(12, notBootDisplay);
  WriteFormatted(13, displayRole);
  WriteFormatted(14, subsystemKind);
  WriteFormatted(15, agpRates);
  WriteFormatted(16, supportedRates);
  // Values 17 and 18 are always 1 and value 20 is always 0; values 21 and 22 both carry the device
  // group flag.
  WriteFormatted(17, 1);
  WriteFormatted(18, 1);
  WriteFormatted(19, familyGroup);
  WriteFormatted(20, 0);
  WriteFormatted(21, deviceGroup);
  WriteFormatted(22, deviceGroup);
}

// Fills text and answers 0 for the names of values 1, 3 and 4 and for any VALUE-described row from
// 5 up; any other name answers 255.
int DescribeCapabilityValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  // The protected text is deciphered again from the row of the stored product id; a row
  // that cannot be read leaves the number text (the name is still this describer's).
  if (LeafNameEquals(valuePath, VALUES[1].name)) {
    // The number is the product id written with value 1, so its row is selected in the product
    // records before the protected field is read.
    if (!SelectProductById(static_cast<uint16_t>(number)) || !GetProtectedProductField(text, size)) {
      FormatText(text, size, NUMBER_TEXT_FORMAT, static_cast<unsigned long>(static_cast<uint32_t>(number)));
    }
    return 0;
  }
  // The description is the stored text itself: the record loaded last may be another
  // board's row, and the stored text is this board's.
  if (LeafNameEquals(valuePath, VALUES[4].name)) {
    CopyStoredText(text, size);
    return 0;
  }
  if (LeafNameEquals(valuePath, VALUES[3].name)) {
    SubsystemVendorText(number, text, size);
    return 0;
  }
  return DescribeTranslated(DescribedBy::VALUE, valuePath, number, text, size);
}

// Only rows 17 to 19 carry the FLAG describer; rows 20 to 22 and every other name answer 255.
int DescribeCapabilityFlag(const char* valuePath, int32_t number, char* text, unsigned size) {
  return DescribeTranslated(DescribedBy::FLAG, valuePath, number, text, size);
}
