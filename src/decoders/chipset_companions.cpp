/*
 * Looks for the host vendor's chipset functions, and one function of another vendor, on the PCI
 * bus, and writes what it finds. CheckCompanionRevision finds device 0x5B04 and writes its vendor,
 * device and revision words plus an early or late text. DetectChipsetCompanions runs that check
 * first, then writes a presence text for each group found. For the storage function it also writes
 * its mode, chosen by PCI subclass when the base class is mass storage. COMPANION_VALUES is shared
 * by the writers and the describer, which answers with the stored text.
 */
#include "decoders/chipset_companions.h"

#include "board/board.h"
#include "decoders/decoders.h"
#include "frame/value_query.h"
#include "hw/pci_config.h"
#include "registry/registry_output.h"
#include "text/value_text.h"

namespace {
constexpr uint16_t COMPANION_DEVICE_ID = 0x5B04;
constexpr uint16_t LAST_EARLY_REVISION_WORD = 0x18;  // revision id low, programming interface high
constexpr uint16_t OTHER_CHIPSET_VENDOR_ID = 0x10B7;
// Standard PCI configuration offsets: subclass at 0x0A, base class at 0x0B. Class 0x01 is mass
// storage.
constexpr uint8_t PCI_SUBCLASS = 0x0A;
constexpr uint8_t PCI_BASE_CLASS = 0x0B;
constexpr uint8_t MASS_STORAGE_CLASS = 0x01;

struct Group {
  uint16_t vendorId;
  // The array has room for three ids, and deviceCount says how many are used (two for the other
  // vendor's group).
  uint16_t deviceIds[3];
  unsigned deviceCount;
  const char* valueName;
};
// Within a group the ids are tried in this order; the first one found counts.
const Group PRESENCE_GROUPS[] = {
    {HOST_VENDOR_ID, {0x5B01, 0x5B02, 0x5B03}, 3, "ChipsetFunction1"},
    {HOST_VENDOR_ID, {0x5B04, 0x5B05, 0x5B06}, 3, "ChipsetFunction2"},
    {OTHER_CHIPSET_VENDOR_ID, {0x9202, 0x9201}, 2, "ChipsetFunction3"},
};
const Group STORAGE_GROUP = {HOST_VENDOR_ID, {0x5B07, 0x5B08, 0x5B09}, 3, "StorageFunction"};

struct StorageMode {
  uint8_t subclass;
  uint32_t textId;
  const char* text;
};
// The number written with a mode is its subclass. Any subclass not listed writes no mode value.
const StorageMode STORAGE_MODES[] = {
    {0x01, TEXT_STORAGE_IDE, STORAGE_IDE_TEXT},
    {0x04, TEXT_STORAGE_RAID, STORAGE_RAID_TEXT},
    {0x80, TEXT_STORAGE_OTHER, STORAGE_OTHER_TEXT},
};

// The writers pick names by index (0 to 3 and 8), so this order must not change. The entries at
// indices 4 to 7 equal the groups' valueName strings so that the describer covers them too.
const char* const COMPANION_VALUES[] = {
    "CompanionVendorId", "CompanionDeviceId", "CompanionRevision", "CompanionEarlyRevision", "ChipsetFunction1",
    "ChipsetFunction2",  "ChipsetFunction3",  "StorageFunction",   "StorageMode",
};

// On success bus and devFn hold the first id found. On failure they keep what the caller passed.
bool FindGroup(const Group& group, uint8_t& bus, uint8_t& devFn) {
  for (unsigned i = 0; i < group.deviceCount; ++i) {
    if (FindPciDevice(group.deviceIds[i], group.vendorId, 0, &bus, &devFn) == PCI_SUCCESSFUL) return true;
  }
  return false;
}
}  // namespace

int CheckCompanionRevision() {
  uint8_t bus = 0;
  uint8_t devFn = 0;
  // When the function is absent nothing is written and the revision counts as late.
  if (FindPciDevice(COMPANION_DEVICE_ID, HOST_VENDOR_ID, 0, &bus, &devFn) != PCI_SUCCESSFUL) return 0;
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint16_t revision = 0;
  ReadConfigWord(bus, devFn, PCI_VENDOR_ID, &vendorId);
  ReadConfigWord(bus, devFn, PCI_DEVICE_ID, &deviceId);
  ReadConfigWord(bus, devFn, PCI_REVISION_ID, &revision);
  WriteNumberValue(COMPANION_VALUES[0], vendorId);
  WriteNumberValue(COMPANION_VALUES[1], deviceId);
  WriteNumberValue(COMPANION_VALUES[2], revision);
  // The word read at the revision offset carries the programming interface in its high byte. Word
  // 0x0018 counts as early, but 0x0118 (interface 1) counts as late.
  int early = revision <= LAST_EARLY_REVISION_WORD ? 1 : 0;
  if (early) WriteFixedTextValue(COMPANION_VALUES[3], TEXT_EARLY_REVISION, EARLY_REVISION_TEXT, 1);
  else WriteFixedTextValue(COMPANION_VALUES[3], TEXT_LATE_REVISION, LATE_REVISION_TEXT, 0);
  return early;
}

void DetectChipsetCompanions() {
  // Only the writes matter here, so the result is dropped.
  CheckCompanionRevision();
  uint8_t bus = 0;
  uint8_t devFn = 0;
  for (const Group& group : PRESENCE_GROUPS) {
    if (FindGroup(group, bus, devFn)) WriteFixedTextValue(group.valueName, TEXT_COMPANION_PRESENT, PRESENT_TEXT, 1);
  }
  // bus and devFn are reused, and only the storage lookup's result is read afterwards.
  if (!FindGroup(STORAGE_GROUP, bus, devFn)) return;
  WriteFixedTextValue(STORAGE_GROUP.valueName, TEXT_COMPANION_PRESENT, PRESENT_TEXT, 1);
  uint8_t baseClass = 0;
  ReadConfigByte(bus, devFn, PCI_BASE_CLASS, &baseClass);
  // A storage function of another class still gets its presence text, but no mode.
  if (baseClass != MASS_STORAGE_CLASS) return;
  uint8_t subclass = 0;
  ReadConfigByte(bus, devFn, PCI_SUBCLASS, &subclass);
  for (const StorageMode& mode : STORAGE_MODES) {
    if (mode.subclass == subclass) WriteFixedTextValue(COMPANION_VALUES[8], mode.textId, mode.text, mode.subclass);
  }
}

int DescribeChipsetCompanionValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  (void)number;  // the stored text says it all
  for (const char* name : COMPANION_VALUES) {
    if (LeafNameEquals(valuePath, name)) {
      CopyStoredText(text, size);
      return 0;
    }
  }
  // 255 for any name outside COMPANION_VALUES.
  return 255;
}

// sizeof counts the terminating zero, so each bound is one more than the character count in the
// header.
static_assert(sizeof(PRESENT_TEXT) == 5, "4 characters");
static_assert(sizeof(STORAGE_IDE_TEXT) <= 16 && sizeof(STORAGE_RAID_TEXT) <= 17 && sizeof(STORAGE_OTHER_TEXT) <= 25,
              "storage mode texts within their lengths");
static_assert(sizeof(EARLY_REVISION_TEXT) <= 4 && sizeof(LATE_REVISION_TEXT) <= 4, "revision texts of 3 at most");
