#include "board/companion_chip.h"

// ---- pure ----

namespace {
constexpr uint8_t UNREAD_BYTE = 0xFF;
constexpr uint8_t TUNER_CODE_MASK = 0x1F;
constexpr unsigned RECORD_WORD_BYTES = 3;

constexpr uint16_t VIDEO_VENDORS[] = {0x1E3C, 0x109E, 0x14F1, 0x4444};
constexpr uint16_t OTHER_MULTIMEDIA_VENDORS[] = {0x1E3C, 0x1028, 0x10EE, 0x14F1, 0x4444};

// TV standard set by EEPROM tuner code (0 to 31).
constexpr int32_t CHIP_STANDARDS[32] = {
    -1,    0x001, 0x010, 0x080, 0x100, 0x0C0, 0x001, 0x040,  // 0-7
    0x001, 0x080, 0x100, 0x0C0, 0x001, 0x140, 0x0C0, 0x001,  // 8-15
    0x0C0, 0x001, 0x0C0, 0x200, -1,    -1,    -1,    -1,     // 16-23
    -1,    -1,    -1,    0x001, 0x042, 0x001, 0x0C0, -1,     // 24-31
};

struct SubsystemException {
  uint32_t subsystem;
  int32_t tunerCode;
  int32_t standards;
};
constexpr uint16_t EXCEPTION_VENDOR = 0x14F1;
constexpr uint16_t EXCEPTION_DEVICE = 0x8800;
constexpr SubsystemException SUBSYSTEM_EXCEPTIONS[] = {
    {0x00F81E3C, 12, 0x001},
    {0x09661E3C, 10, 0x0C0},
    {0xA1011E3C, 40, 0x201},
};

uint8_t ImageByte(const uint8_t* image, size_t size, size_t offset) {
  return image && offset < size ? image[offset] : UNREAD_BYTE;
}
}  // namespace

TunerRecord DecodeTunerRecord(const uint8_t* image, size_t size) {
  TunerRecord record;
  size_t r = ImageByte(image, size, TUNER_RECORD_OFFSET_BYTE);
  if (r > HIGHEST_TUNER_RECORD_OFFSET) r = FALLBACK_TUNER_RECORD_OFFSET;
  // Offsets 0 and 1 would put the prefix before the image: it is not reported.
  if (r >= 2) {
    record.prefix = static_cast<int32_t>(static_cast<uint32_t>(ImageByte(image, size, r - 1)) << 16 |
                                         ImageByte(image, size, r - 2));
  }
  for (unsigned w = 0; w < TUNER_RECORD_WORDS; ++w) {
    size_t at = r + w * RECORD_WORD_BYTES;
    record.words[w] = static_cast<int32_t>(static_cast<uint32_t>(ImageByte(image, size, at)) |
                                           static_cast<uint32_t>(ImageByte(image, size, at + 1)) << 8 |
                                           static_cast<uint32_t>(ImageByte(image, size, at + 2)) << 16);
  }
  record.tunerCode = ImageByte(image, size, r) & TUNER_CODE_MASK;
  record.standards = ChipStandardSet(record.tunerCode);
  return record;
}

int32_t ChipStandardSet(int32_t tunerCode) {
  if (tunerCode < 0 || tunerCode >= static_cast<int32_t>(sizeof CHIP_STANDARDS / sizeof CHIP_STANDARDS[0])) return -1;
  return CHIP_STANDARDS[tunerCode];
}

bool ApplySubsystemException(uint16_t vendorId, uint16_t deviceId, uint32_t subsystem, TunerRecord& record) {
  if (vendorId != EXCEPTION_VENDOR || deviceId != EXCEPTION_DEVICE) return false;
  for (const SubsystemException& e : SUBSYSTEM_EXCEPTIONS) {
    if (e.subsystem != subsystem) continue;
    record.tunerCode = e.tunerCode;
    record.standards = e.standards;
    return true;
  }
  return false;
}

bool CompanionVendorAccepted(CompanionScan scan, uint16_t vendorId) {
  if (scan == CompanionScan::VIDEO) {
    for (uint16_t v : VIDEO_VENDORS) {
      if (v == vendorId) return true;
    }
  } else {
    for (uint16_t v : OTHER_MULTIMEDIA_VENDORS) {
      if (v == vendorId) return true;
    }
  }
  return false;
}

uint32_t CompanionLocationCode(uint8_t bus, uint8_t devFn) {
  return static_cast<uint32_t>(bus) << 16 | static_cast<uint32_t>(devFn >> 3) << 8 | (devFn & 7u);
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include <windows.h>

#include <cstring>

#include "decoders/decoder_framework.h"
#include "decoders/tuner.h"
#include "frame/frame.h"
#include "frame/value_query.h"
#include "hw/i2c_eeprom.h"
#include "hw/pci_config.h"
#include "registry/registry_output.h"

uint16_t companionKeyCounter = 0;

namespace {
constexpr uint8_t EEPROM_CHIP_SELECT = 0;
constexpr uint8_t EEPROM_FIRST_WORD = 0;
constexpr uint8_t LAST_DEV_FN = 0xFF;  // device 31, function 7

const ValueNameRow CHIP_TUNER_NAMES[] = {
    {1, TEXT_CHIP_TUNER_1},   {2, TEXT_CHIP_TUNER_2},   {3, TEXT_CHIP_TUNER_3},   {4, TEXT_CHIP_TUNER_4},
    {5, TEXT_CHIP_TUNER_5},   {6, TEXT_CHIP_TUNER_6},   {7, TEXT_CHIP_TUNER_7},   {8, TEXT_CHIP_TUNER_8},
    {9, TEXT_CHIP_TUNER_9},   {10, TEXT_CHIP_TUNER_10}, {11, TEXT_CHIP_TUNER_11}, {12, TEXT_CHIP_TUNER_12},
    {13, TEXT_CHIP_TUNER_13}, {14, TEXT_CHIP_TUNER_14}, {15, TEXT_CHIP_TUNER_15}, {16, TEXT_CHIP_TUNER_16},
    {17, TEXT_CHIP_TUNER_17}, {18, TEXT_CHIP_TUNER_18}, {19, TEXT_CHIP_TUNER_19}, {27, TEXT_CHIP_TUNER_27},
    {28, TEXT_CHIP_TUNER_28}, {29, TEXT_CHIP_TUNER_29}, {30, TEXT_CHIP_TUNER_30}, {40, TEXT_CHIP_TUNER_40},
};
static_assert(sizeof CHIP_TUNER_NAMES / sizeof CHIP_TUNER_NAMES[0] == 24, "24 tuner codes");

void TranslateChipTuner(int32_t number, char* text, unsigned size) {
  TranslateByTable(CHIP_TUNER_NAMES, number, text, size);
}

// The values of one chip key, in the order they are written.
enum CompanionValue {
  CHIP_VENDOR, CHIP_DEVICE, CHIP_SUBSYSTEM, CHIP_LOCATION,
  PARTNER_VENDOR, PARTNER_DEVICE, PARTNER_SUBSYSTEM, PARTNER_LOCATION,
  RECORD_PREFIX, RECORD_WORD_0, RECORD_WORD_1, RECORD_WORD_2, RECORD_WORD_3,
  TUNER_CODE, TUNER_STANDARDS, COMPANION_VALUE_COUNT
};
const LookupRow COMPANION_VALUES[COMPANION_VALUE_COUNT] = {
    {"ChipVendorId", nullptr, nullptr},       {"ChipDeviceId", nullptr, nullptr},
    {"ChipSubsystem", nullptr, nullptr},      {"ChipLocation", nullptr, nullptr},
    {"PartnerVendorId", nullptr, nullptr},    {"PartnerDeviceId", nullptr, nullptr},
    {"PartnerSubsystem", nullptr, nullptr},   {"PartnerLocation", nullptr, nullptr},
    {"TunerRecordPrefix", nullptr, nullptr},  {"TunerRecord0", nullptr, nullptr},
    {"TunerRecord1", nullptr, nullptr},       {"TunerRecord2", nullptr, nullptr},
    {"TunerRecord3", nullptr, nullptr},       {"ChipTunerCode", TranslateChipTuner, nullptr},
    {"ChipTunerStandards", TranslateStandards, nullptr},
};

struct FunctionIdentity {
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint32_t subsystem = 0;
};

FunctionIdentity ReadIdentity(uint8_t bus, uint8_t devFn) {
  FunctionIdentity id;
  ReadConfigWord(bus, devFn, PCI_VENDOR_ID, &id.vendorId);
  ReadConfigWord(bus, devFn, PCI_DEVICE_ID, &id.deviceId);
  ReadConfigDword(bus, devFn, PCI_SUBSYSTEM_VENDOR_ID, &id.subsystem);
  return id;
}

// Reads the chip's EEPROM (the thread at time-critical priority for the read only) and
// decodes its record; a window that cannot be opened leaves every record value -1.
// The chip's registers are put back on every path.
TunerRecord ReadChipRecord(uint8_t bus, uint8_t devFn, const FunctionIdentity& chip, CompanionScan scan) {
  TunerRecord record;
  uint8_t image[EEPROM_IMAGE_SIZE];
  std::memset(image, 0xFF, sizeof image);
  if (OpenCompanionWindow(bus, devFn)) {
    {
      TimeCriticalPriority priority;
      I2cInit();
      // An EEPROM that does not answer leaves the image 0xFF, which decodes as such.
      EepromRead(EEPROM_CHIP_SELECT, EEPROM_FIRST_WORD, image, sizeof image);
    }
    record = DecodeTunerRecord(image, sizeof image);
    if (scan == CompanionScan::VIDEO) ApplySubsystemException(chip.vendorId, chip.deviceId, chip.subsystem, record);
  }
  CloseCompanionWindow(bus, devFn);
  return record;
}

// Makes the chip key numbered companionKeyCounter the current key. False when its path
// does not fit (a cut path would name another key) or the key cannot be created.
bool OpenChipKey() {
  char keyPath[KEY_PATH_SIZE];
  if (!FormatKeyPath(keyPath, sizeof keyPath, COMPANION_KEY_FORMAT, boardRootKeyPath, COMPANION_KEY_NAME,
                     static_cast<unsigned>(companionKeyCounter))) {
    return false;
  }
  return CreateOwnKey(HKEY_LOCAL_MACHINE, keyPath, &currentKey) == ERROR_SUCCESS;
}

// One accepted function: its key and values. False when the key could not be made.
bool CollectChip(uint8_t bus, uint8_t devFn, const FunctionIdentity& chip, CompanionScan scan) {
  if (!OpenChipKey()) return false;
  ++companionKeyCounter;
  companionChipProcessed = 1;
  int32_t values[COMPANION_VALUE_COUNT];
  values[CHIP_VENDOR] = chip.vendorId;
  values[CHIP_DEVICE] = chip.deviceId;
  values[CHIP_SUBSYSTEM] = static_cast<int32_t>(chip.subsystem);
  values[CHIP_LOCATION] = static_cast<int32_t>(CompanionLocationCode(bus, devFn));

  TunerRecord record = ReadChipRecord(bus, devFn, chip, scan);
  values[RECORD_PREFIX] = record.prefix;
  for (unsigned w = 0; w < TUNER_RECORD_WORDS; ++w) values[RECORD_WORD_0 + w] = record.words[w];
  values[TUNER_CODE] = record.tunerCode;
  values[TUNER_STANDARDS] = record.standards;

  // The next function number: function 7 leads to function 0 of the next device. The
  // last function of the bus has none; the 8-bit number would wrap to the bus's first.
  bool hasPartner = devFn != LAST_DEV_FN;
  uint8_t partnerDevFn = static_cast<uint8_t>(devFn + 1);
  FunctionIdentity partner;
  if (hasPartner) partner = ReadIdentity(bus, partnerDevFn);
  bool partnerAccepted = hasPartner && CompanionVendorAccepted(scan, partner.vendorId);
  values[PARTNER_VENDOR] = partnerAccepted ? partner.vendorId : -1;
  values[PARTNER_DEVICE] = partnerAccepted ? partner.deviceId : -1;
  values[PARTNER_SUBSYSTEM] = partnerAccepted ? static_cast<int32_t>(partner.subsystem) : -1;
  values[PARTNER_LOCATION] = partnerAccepted ? static_cast<int32_t>(CompanionLocationCode(bus, partnerDevFn)) : -1;

  for (unsigned v = 0; v < COMPANION_VALUE_COUNT; ++v) {
    WriteDecodedValue(COMPANION_VALUES[v].name, values[v], COMPANION_VALUES[v].translator);
  }
  RegCloseKey(currentKey);
  return true;
}

// One scan over the multimedia functions of its subclass. False when a key could not
// be made: the whole scan then ends.
bool RunScan(CompanionScan scan) {
  uint8_t subclass = scan == CompanionScan::VIDEO ? VIDEO_SUBCLASS : OTHER_MULTIMEDIA_SUBCLASS;
  for (unsigned index = 0;; ++index) {
    uint8_t bus = 0, devFn = 0;
    if (FindPciClass(index, MULTIMEDIA_BASE_CLASS, subclass, 0, &bus, &devFn) != PCI_SUCCESSFUL) return true;
    FunctionIdentity chip = ReadIdentity(bus, devFn);
    if (!CompanionVendorAccepted(scan, chip.vendorId)) continue;
    if (!CollectChip(bus, devFn, chip, scan)) return false;
  }
}
}  // namespace

void ScanCompanionChips() {
  companionKeyCounter = 0;
  if (!RunScan(CompanionScan::VIDEO)) return;
  RunScan(CompanionScan::OTHER_MULTIMEDIA);
}

int DescribeCompanionValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(COMPANION_VALUES, valuePath, number, text, size);
}
#endif
