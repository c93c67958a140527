/*
 * Reads the current board's PCI identity from its configuration space: ids, revision, subsystem,
 * location, whether decoding is on, and its bus kind with the AGP data rate. ComputePciIdentity
 * works only through the byte and doubleword readers it is given and walks the capability list for
 * AGP. DecodePciIdentity fills the inputs from the board context, writes each value under the
 * PciDevice key, and stores the revision and the BIOS device id back into the board context. Bus
 * values get fixed, untranslated texts.
 */
#include "decoders/pci_identity.h"

#include "decoders/decoder_framework.h"

// ---- pure ----

namespace {
constexpr uint8_t CONFIG_COMMAND = 0x04;
constexpr uint8_t CONFIG_STATUS = 0x06;
constexpr uint8_t CONFIG_REVISION = 0x08;
constexpr uint8_t CONFIG_SUBSYSTEM = 0x2C;
constexpr uint8_t CONFIG_CAPABILITIES = 0x34;
constexpr uint8_t STATUS_CAPABILITY_LIST = 0x10;
constexpr uint8_t CAPABILITY_AGP = 0x02;
constexpr unsigned CAPABILITY_WALK_LIMIT = 100;
constexpr uint32_t AGP_STATUS_3_MODE = 0x08;
constexpr uint32_t AGP_COMMAND_ENABLED = 0x100;
constexpr uint32_t AGP_COMMAND_FAST_WRITES = 0x10;
constexpr uint8_t COMMAND_IO_AND_MEMORY = 0x03;

#define PCIE_BUS_TEXT "PCI Express"
#define AGP_1X_TEXT "AGP 1x"
#define AGP_2X_TEXT "AGP 2x"
#define AGP_4X_TEXT "AGP 4x"
#define AGP_8X_TEXT "AGP 8x"
#define OTHER_BUS_TEXT "unknown"
// sizeof counts the terminator, so these check lengths of 11, 6 and 7 characters.
static_assert(sizeof PCIE_BUS_TEXT == 12 && sizeof AGP_1X_TEXT == 7 && sizeof OTHER_BUS_TEXT == 8, "text lengths");

// The capability list is there and starts somewhere.
uint8_t FirstCapability(ConfigReader8 readByte) {
  // Bit 4 of the status register tells whether a capability list exists. Without it the function
  // returns 0, the same value as an empty list pointer.
  if (!(readByte(CONFIG_STATUS) & STATUS_CAPABILITY_LIST)) return 0;
  return readByte(CONFIG_CAPABILITIES);
}

// Offsets wrap inside the 256 bytes of the configuration space.
uint8_t At(uint8_t entry, uint8_t offset) { return static_cast<uint8_t>(entry + offset); }
}  // namespace

int32_t AgpRateFromConfig(ConfigReader8 readByte, ConfigReader32 readDword) {
  uint8_t entry = FirstCapability(readByte);
  if (entry == 0) return -1;
  // The walk stops after 100 entries, so a list whose next pointers loop back still ends. Each
  // header holds the capability id in its low byte and the next entry's offset in the byte above
  // it; an offset of 0 ends the list.
  for (unsigned walked = 0; walked < CAPABILITY_WALK_LIMIT; ++walked) {
    uint32_t header = readDword(entry);
    if ((header & 0xFF) == CAPABILITY_AGP) {
      uint32_t status = readDword(At(entry, 4));
      uint32_t command = readDword(At(entry, 8));
      // When AGP is present but not enabled (command bit 8 clear), the rate is 0. Otherwise the
      // low three command bits give the rate, and in AGP 3 mode (status bit 3) codes 1 and 2 mean
      // 4 and 8. For example, command 0x102 gives 8 with that status bit and 2 without it.
      if (!(command & AGP_COMMAND_ENABLED)) return 0;
      int32_t rate = static_cast<int32_t>(command & 7);
      if (status & AGP_STATUS_3_MODE) {
        if (rate == 1) rate = 4;
        else if (rate == 2) rate = 8;
      }
      return rate;
    }
    entry = static_cast<uint8_t>(header >> 8);
    if (entry == 0) return -1;
  }
  return -1;
}

PciIdentity ComputePciIdentity(const PciIdentityInputs& in) {
  PciIdentity id;
  // Bus 0xFF means no board is current, so every field stays -1.
  if (in.bus == 0xFF) return id;
  id.deviceId = in.deviceIdFromBios ? in.deviceId : in.pciDeviceId;
  id.vendorId = in.vendorId;
  id.revision = in.readByte(CONFIG_REVISION);
  uint32_t subsystem = in.readDword(CONFIG_SUBSYSTEM);
  id.subsystem = static_cast<int32_t>(subsystem);
  // The subsystem doubleword holds the subsystem vendor id in its low half and the subsystem id in
  // its high half.
  id.subsystemId = static_cast<int32_t>(subsystem >> 16);
  id.subsystemVendorId = static_cast<int32_t>(subsystem & 0xFFFF);
  id.bus = in.bus;
  // For example, devFn 0x0A gives device 1, function 2.
  id.deviceNumber = in.devFn >> 3;
  id.function = in.devFn & 7;
  // Decoding counts as enabled only when both the I/O and memory bits of the saved command are set
  // and the board is not a secondary function.
  id.decodingEnabled =
      (in.savedCommand & COMMAND_IO_AND_MEMORY) == COMMAND_IO_AND_MEMORY && !in.isSecondaryFunction ? 1 : 0;

  // Fast writes are read from the first capability only.
  id.agpFastWrites = 0;
  // Fast writes are checked only when AGP is the first capability; an AGP entry further down the
  // list leaves this at 0.
  uint8_t first = FirstCapability(in.readByte);
  if (first != 0 && (in.readDword(first) & 0xFF) == CAPABILITY_AGP &&
      (in.readDword(At(first, 8)) & AGP_COMMAND_FAST_WRITES)) {
    id.agpFastWrites = 1;
  }

  // PCI Express boards get 16 in both bus fields and skip the AGP walk. Other boards leave
  // pciExpressBus at -1.
  if (in.isPciExpress) {
    id.pciExpressBus = id.busType = BUS_NUMBER_PCI_EXPRESS;
  } else {
    id.busType = AgpRateFromConfig(in.readByte, in.readDword);
  }
  return id;
}

const char* BusTypeText(int32_t number) {
  switch (number) {
    case 0: return "0";
    case 1: return AGP_1X_TEXT;
    case 2: return AGP_2X_TEXT;
    case 4: return AGP_4X_TEXT;
    case 8: return AGP_8X_TEXT;
    case BUS_NUMBER_PCI_EXPRESS: return PCIE_BUS_TEXT;
    default: return OTHER_BUS_TEXT;
  }
}

const char* PciExpressText(int32_t number) { return number == BUS_NUMBER_PCI_EXPRESS ? PCIE_BUS_TEXT : OTHER_BUS_TEXT; }

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "board/board.h"
#include "board/capability.h"
#include "decoders/decoders.h"
#include "support/text_util.h"

namespace {
#define PCI_KEY "PciDevice\\"

void AnswerBusType(int32_t number, char* text, unsigned size) { CopyText(text, size, BusTypeText(number)); }
void AnswerPciExpress(int32_t number, char* text, unsigned size) { CopyText(text, size, PciExpressText(number)); }

const LookupRow PCI_LOOKUP[] = {
    {PCI_KEY "PciDeviceId", nullptr, nullptr},
    {PCI_KEY "PciRevision", nullptr, nullptr},
    {PCI_KEY "PciVendorId", nullptr, nullptr},
    {PCI_KEY "PciBus", nullptr, nullptr},
    {PCI_KEY "PciDeviceNumber", nullptr, nullptr},
    {PCI_KEY "PciFunction", nullptr, nullptr},
    {PCI_KEY "PciSubsystem", nullptr, nullptr},
    {PCI_KEY "PciSubsystemVendorId", nullptr, nullptr},
    {PCI_KEY "DecodingEnabled", TranslateTwoEntry, nullptr},
    {PCI_KEY "BusType", nullptr, AnswerBusType},
    {PCI_KEY "PciExpressBus", nullptr, AnswerPciExpress},
    {PCI_KEY "AgpFastWrites", TranslateTwoEntry, nullptr},
};
}  // namespace

void DecodePciIdentity() {
  BoardContext& board = boardContext;
  PciIdentityInputs in{};
  in.bus = board.bus;
  in.devFn = board.devFn;
  in.pciDeviceId = board.pciDeviceId;
  in.deviceId = board.deviceId;
  in.deviceIdFromBios = board.deviceIdFromBios != 0;
  in.vendorId = board.vendorId;
  in.savedCommand = board.savedCommand;
  in.isSecondaryFunction = board.isSecondaryFunction != 0;
  in.isPciExpress = board.bus != 0xFF && IsPciExpressBoard();
  in.readByte = BoardConfigByte;
  in.readDword = BoardConfigDword;
  PciIdentity id = ComputePciIdentity(in);
  // This runs after ComputePciIdentity has used the configuration id, so from here on pciDeviceId
  // in the board context holds the BIOS device id.
  if (board.bus != 0xFF && board.deviceIdFromBios) board.pciDeviceId = board.deviceId;

  // The bus values carry fixed texts; -1 (no AGP capability) writes nothing.
  if (id.pciExpressBus != -1) WriteDecodedText(PCI_KEY "PciExpressBus", PciExpressText(id.pciExpressBus), id.pciExpressBus);
  if (id.busType != -1) WriteDecodedText(PCI_KEY "BusType", BusTypeText(id.busType), id.busType);
  WriteDecodedValue(PCI_KEY "PciDeviceId", id.deviceId, nullptr);
  WriteDecodedValue(PCI_KEY "PciRevision", id.revision, nullptr);
  WriteDecodedValue(PCI_KEY "PciVendorId", id.vendorId, nullptr);
  WriteDecodedValue(PCI_KEY "PciBus", id.bus, nullptr);
  WriteDecodedValue(PCI_KEY "PciDeviceNumber", id.deviceNumber, nullptr);
  WriteDecodedValue(PCI_KEY "PciFunction", id.function, nullptr);
  WriteDecodedValue(PCI_KEY "PciSubsystem", id.subsystem, nullptr);
  WriteDecodedValue(PCI_KEY "PciSubsystemId", id.subsystemId, nullptr);
  WriteDecodedValue(PCI_KEY "PciSubsystemVendorId", id.subsystemVendorId, nullptr);
  WriteDecodedValue(PCI_KEY "DecodingEnabled", id.decodingEnabled, TranslateTwoEntry);
  WriteDecodedValue(PCI_KEY "AgpFastWrites", id.agpFastWrites, TranslateTwoEntry);
  board.revisionId = static_cast<uint32_t>(id.revision);
}

int DescribePciValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  return LookupByName(PCI_LOOKUP, valuePath, number, text, size);
}
#endif
