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
constexpr uint8_t CAPABILITY_PCI_EXPRESS = 0x10;
constexpr uint8_t CAPABILITY_AGP = 0x02;
constexpr uint32_t STATUS_CAPABILITY_LIST = 1u << 20;  // in the command/status doubleword
constexpr uint8_t STATUS_LOW_CAPABILITY_LIST = 0x10;
constexpr unsigned AGP_LIST_LIMIT = 100;
// 48 entries of 4 bytes fill the space after the header: a longer walk has looped.
constexpr unsigned PCI_EXPRESS_LIST_LIMIT = 48;
constexpr uint32_t AGP_STATUS_3_MODE = 0x08;
constexpr size_t VALUE_TEXT_BUFFER_SIZE = 256;
constexpr size_t UNIT_TEXT_SIZE = 10;  // the unit text has at most 9 characters

#define CAPABILITY_KEY "Attachment\\"
#define FLAG_KEY "Capabilities\\"
#define APERTURE_TEXT_FORMAT "%lu %s"

// The value names, by the number of the value in the record.
const char* const VALUE_NAMES[] = {
    nullptr,
    CAPABILITY_KEY "ProductSecureText",
    CAPABILITY_KEY "ProductSecureText2",
    CAPABILITY_KEY "SubsystemVendor",
    CAPABILITY_KEY "ProductDescription",
    CAPABILITY_KEY "BoardBusType",
    CAPABILITY_KEY "IoBaseFromBar",
    CAPABILITY_KEY "IoBase",
    CAPABILITY_KEY "ApertureSize",
    CAPABILITY_KEY "OptionFlag",
    CAPABILITY_KEY "MemoryBase",
    CAPABILITY_KEY "RegisterBase",
    CAPABILITY_KEY "NotBootDisplay",
    CAPABILITY_KEY "DisplayRole",
    CAPABILITY_KEY "SubsystemKind",
    CAPABILITY_KEY "AgpRates",
    CAPABILITY_KEY "AgpSupportedRates",
    FLAG_KEY "CapabilityYes1",
    FLAG_KEY "CapabilityYes2",
    FLAG_KEY "FamilyGroupFlag",
    FLAG_KEY "CapabilityNo",
    FLAG_KEY "DeviceGroupFlag",
    FLAG_KEY "DeviceGroupFlag2",
};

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
const ValueNameRow AGP_RATE_TABLE[] = {
    {1, TEXT_AGP_1X}, {2, TEXT_AGP_2X}, {4, TEXT_AGP_4X}, {8, TEXT_AGP_8X}};

struct SubsystemVendorRow {
  uint16_t vendorId;
  uint32_t textId;
};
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
  if (n == -1) return;
  char unit[UNIT_TEXT_SIZE] = "";
  LoadText(TEXT_UNIT_MEGABYTES, unit, sizeof unit);
  FormatText(t, s, APERTURE_TEXT_FORMAT, static_cast<unsigned long>(static_cast<uint32_t>(n)), unit);
}

// The subsystem vendor's name, chosen by the low 16 bits of the subsystem doubleword.
void SubsystemVendorText(int32_t subsystem, char* text, unsigned size) {
  uint32_t textId = TEXT_SUBSYSTEM_VENDOR_OTHER;
  for (const SubsystemVendorRow& row : SUBSYSTEM_VENDORS) {
    if (row.vendorId == (static_cast<uint32_t>(subsystem) & 0xFFFF)) textId = row.textId;
  }
  TranslateFixed(textId, text, size, subsystem);
}

// One value: formatted with its translator (or none) and written.
void WriteFormatted(int value, Translator translator, int32_t number) {
  char text[VALUE_TEXT_BUFFER_SIZE];
  text[0] = '\0';
  FormatInfoValue(translator, number, text, sizeof text);
  WriteInfoValue(VALUE_NAMES[value], text, number);
}

uint32_t ConfigDword(uint8_t offset) {
  uint32_t value = 0;
  ReadConfigDword(boardContext.bus, boardContext.devFn, offset, &value);
  return value;
}

uint8_t ConfigByte(uint8_t offset) {
  uint8_t value = 0;
  ReadConfigByte(boardContext.bus, boardContext.devFn, offset, &value);
  return value;
}

bool IsOneOf(uint16_t id, std::initializer_list<uint16_t> ids) {
  for (uint16_t candidate : ids) {
    if (candidate == id) return true;
  }
  return false;
}

// Describers: one translator per value number (null: the number as text); a value
// without an entry has no describer.
struct DescribedValue {
  int value;
  Translator translator;
};
}  // namespace

bool IsPciExpressBoard() {
  if (!(ConfigDword(0x04) & STATUS_CAPABILITY_LIST)) return false;
  uint8_t pointer = ConfigByte(0x34);
  bool seen = false;
  for (unsigned entries = 0; pointer != 0 && entries < PCI_EXPRESS_LIST_LIMIT; ++entries) {
    uint32_t entry = ConfigDword(pointer);
    if ((entry & 0xFF) == CAPABILITY_PCI_EXPRESS) seen = true;
    pointer = static_cast<uint8_t>(entry >> 8);
  }
  return seen;
}

int32_t ReadAgpRates() {
  if (!(ConfigByte(0x06) & STATUS_LOW_CAPABILITY_LIST)) return -1;
  uint8_t pointer = ConfigByte(0x34);
  if (pointer == 0) return -1;
  for (unsigned entries = 0; entries < AGP_LIST_LIMIT; ++entries) {
    uint32_t entry = ConfigDword(pointer);
    if ((entry & 0xFF) == CAPABILITY_AGP) {
      uint32_t status = ConfigDword(static_cast<uint8_t>(pointer + 4));
      if (status & AGP_STATUS_3_MODE) {
        agp3Mode = 1;
        return static_cast<int32_t>((status & 3) << 2);
      }
      return static_cast<int32_t>(status & 7);
    }
    pointer = static_cast<uint8_t>(entry >> 8);
    if (pointer == 0) return -1;
  }
  return -1;
}

void WriteBoardCapabilities() {
  const BoardContext& board = boardContext;
  int32_t apertureSize = board.boardType == 6 ? 64 : 8;
  bool bootDisplay = (board.savedCommand & 0x03) == 0x03 && !board.isSecondaryFunction;
  int32_t notBootDisplay = bootDisplay ? 0 : 1;
  int32_t displayRole = bootDisplay ? 0 : 16;

  int32_t agpRates = ReadAgpRates();
  int32_t busType = BUS_TYPE_PCI;
  if (IsPciExpressBoard()) busType = BUS_TYPE_PCI_EXPRESS;
  else if (agpRates != -1 || IsOneOf(board.deviceId, {0x5A0E, 0x5A0F, 0x5A10, 0x5A11})) busType = BUS_TYPE_AGP;

  int32_t supportedRates = -1;
  if (busType == BUS_TYPE_AGP) {
    uint32_t rates = 3;  // 1x and 2x when no product record is loaded
    GetProductAgpRates(&rates);
    supportedRates = static_cast<int32_t>(rates);
  }
  uint32_t subsystem = ConfigDword(0x2C);
  int32_t subsystemKind = -1;
  if (board.boardType == 6) subsystemKind = subsystem == 0x20001E3C ? 1 : subsystem == 0x20011E3C ? 2 : 0;
  int32_t familyGroup = IsOneOf(board.boardType, {4, 5, 7, 8}) ? 1 : 0;
  int32_t deviceGroup = IsOneOf(board.deviceId, {0x5A12, 0x5A13}) ? 1 : 0;

  char text[VALUE_TEXT_BUFFER_SIZE];
  int32_t productId = 0;
  bool haveId = GetProductId(&productId) != 0;
  for (int value : {1, 2}) {
    if (haveId && GetProtectedProductField(text, sizeof text)) WriteInfoValue(VALUE_NAMES[value], text, productId);
  }
  SubsystemVendorText(static_cast<int32_t>(subsystem), text, sizeof text);
  WriteInfoValue(VALUE_NAMES[3], text, static_cast<int32_t>(subsystem & 0xFFFF));
  if (haveId && CopyProductDescription(text, sizeof text)) WriteInfoValue(VALUE_NAMES[4], text, productId);
  WriteFormatted(5, TranslateBusType, busType);
  WriteFormatted(6, TranslateIoBaseFromBar, board.ioBaseFromBar);
  WriteFormatted(7, nullptr, board.ioBase);
  WriteFormatted(8, TranslateApertureSize, apertureSize);
  WriteFormatted(9, TranslateOptionFlag, 0);
  WriteFormatted(10, nullptr, static_cast<int32_t>(board.memoryBase));
  WriteFormatted(11, nullptr, static_cast<int32_t>(board.registerBase));
  WriteFormatted(12, TranslateTwoEntry, notBootDisplay);
  WriteFormatted(13, TranslateDisplayRole, displayRole);
  WriteFormatted(14, TranslateSubsystemKind, subsystemKind);
  WriteFormatted(15, TranslateAgpRates, agpRates);
  WriteFormatted(16, TranslateAgpRates, supportedRates);
  WriteFormatted(17, TranslateTwoEntry, 1);
  WriteFormatted(18, TranslateTwoEntry, 1);
  WriteFormatted(19, TranslateTwoEntry, familyGroup);
  WriteFormatted(20, TranslateTwoEntry, 0);
  WriteFormatted(21, TranslateTwoEntry, deviceGroup);
  WriteFormatted(22, TranslateTwoEntry, deviceGroup);
}

int DescribeCapabilityValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  // The protected text is deciphered again from the row of the stored product id; a row
  // that cannot be read leaves the number text (1).
  if (LeafNameEquals(valuePath, VALUE_NAMES[1])) {
    return SelectProductById(static_cast<uint16_t>(number)) && GetProtectedProductField(text, size) ? 0 : 1;
  }
  // The description is the stored text itself: the record loaded last may be another
  // board's row, and the stored text is this board's.
  if (LeafNameEquals(valuePath, VALUE_NAMES[4])) {
    CopyStoredText(text, size);
    return 0;
  }
  if (LeafNameEquals(valuePath, VALUE_NAMES[3])) {
    SubsystemVendorText(number, text, size);
    return 0;
  }
  static const DescribedValue DESCRIBED[] = {
      {5, TranslateBusType}, {6, TranslateIoBaseFromBar}, {7, nullptr},  {8, TranslateApertureSize},
      {9, TranslateOptionFlag}, {10, nullptr},              {11, nullptr}, {12, TranslateTwoEntry},
      {13, TranslateDisplayRole}, {15, TranslateAgpRates},  {16, TranslateAgpRates},
  };
  for (const DescribedValue& described : DESCRIBED) {
    if (LeafNameEquals(valuePath, VALUE_NAMES[described.value])) {
      FormatInfoValue(described.translator, number, text, size);
      return 0;
    }
  }
  return 255;
}

int DescribeCapabilityFlag(const char* valuePath, int32_t number, char* text, unsigned size) {
  for (int value : {17, 18, 19}) {
    if (LeafNameEquals(valuePath, VALUE_NAMES[value])) {
      FormatInfoValue(TranslateTwoEntry, number, text, size);
      return 0;
    }
  }
  return 255;
}
