// A board's PCI configuration space as the identity decoder reads it: any 256 bytes
// (a capability list of any shape, cycles included) and the board facts beside them.
//
// Input: a 4-byte header, then the configuration space (missing bytes read as 0xFF, as
// from an absent function).
//   0  flags: bit 0 PCI Express, bit 1 device id from the BIOS, bit 2 secondary function
//   1  bus
//   2  device and function
//   3  command register as saved before the board was touched
#include <cstring>

#include "decoders/pci_identity.h"
#include "fuzz_target.h"

namespace {
constexpr size_t HEADER_SIZE = 4;
uint8_t config[256];

uint8_t ReadByte(uint8_t offset) { return config[offset]; }

// A doubleword at the end of the space wraps to its start, as the offsets do.
uint32_t ReadDword(uint8_t offset) {
  uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= static_cast<uint32_t>(config[static_cast<uint8_t>(offset + i)]) << (8 * i);
  return value;
}
}  // namespace

GFXINV_FUZZ_TARGET(pci_config, data, size) {
  FuzzInput input(data, size);
  uint8_t flags = input.Byte();
  PciIdentityInputs in{};
  in.bus = input.Byte();
  in.devFn = input.Byte();
  in.savedCommand = input.Byte();
  std::memset(config, 0xFF, sizeof config);
  if (size > HEADER_SIZE) std::memcpy(config, data + HEADER_SIZE, size - HEADER_SIZE < 256 ? size - HEADER_SIZE : 256);
  in.isPciExpress = (flags & 1) != 0;
  in.deviceIdFromBios = (flags & 2) != 0;
  in.isSecondaryFunction = (flags & 4) != 0;
  in.pciDeviceId = static_cast<uint16_t>(ReadDword(0) >> 16);
  in.deviceId = 0x5A0E;
  in.vendorId = static_cast<uint16_t>(ReadDword(0));
  in.readByte = ReadByte;
  in.readDword = ReadDword;

  PciIdentity id = ComputePciIdentity(in);
  if (in.bus == 0xFF) {
    FUZZ_CHECK(id.busType == -1 && id.deviceId == -1);
    return;
  }
  FUZZ_CHECK(id.agpFastWrites == 0 || id.agpFastWrites == 1);
  FUZZ_CHECK(id.decodingEnabled == 0 || id.decodingEnabled == 1);
  // A bus type is PCI Express, no AGP (-1), AGP off (0) or a rate of the command's 3 bits.
  FUZZ_CHECK(id.busType == BUS_NUMBER_PCI_EXPRESS || (id.busType >= -1 && id.busType <= 8));
  FUZZ_CHECK(BusTypeText(id.busType) != nullptr && PciExpressText(id.pciExpressBus) != nullptr);
  int32_t rate = AgpRateFromConfig(ReadByte, ReadDword);
  FUZZ_CHECK(in.isPciExpress || rate == id.busType);
}
