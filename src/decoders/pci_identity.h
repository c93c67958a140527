// PCI identity and bus of the current board: pure computation over the board's
// configuration registers, read through a reader the caller gives.
#pragma once
#include <cstdint>

// Reads the configuration byte or doubleword at offset of the board.
using ConfigReader8 = uint8_t (*)(uint8_t offset);
using ConfigReader32 = uint32_t (*)(uint8_t offset);

constexpr int32_t BUS_NUMBER_PCI_EXPRESS = 16;

struct PciIdentityInputs {
  uint8_t bus, devFn;  // bus 0xFF: no board is current
  uint16_t pciDeviceId, deviceId;
  bool deviceIdFromBios;
  uint16_t vendorId;
  uint8_t savedCommand;
  bool isSecondaryFunction;
  bool isPciExpress;
  ConfigReader8 readByte;
  ConfigReader32 readDword;
};

// The board's values in the order they are written; -1 where there is none.
struct PciIdentity {
  int32_t pciExpressBus = -1;
  int32_t busType = -1;
  int32_t deviceId = -1, revision = -1, vendorId = -1, bus = -1, deviceNumber = -1, function = -1;
  int32_t subsystem = -1, subsystemId = -1, subsystemVendorId = -1;
  int32_t decodingEnabled = -1, agpFastWrites = -1;
};

// -1 without an AGP capability, 0 when AGP is not enabled, else the data rate.
int32_t AgpRateFromConfig(ConfigReader8 readByte, ConfigReader32 readDword);
PciIdentity ComputePciIdentity(const PciIdentityInputs& inputs);
// The fixed bus texts by number (not translated).
const char* BusTypeText(int32_t number);
const char* PciExpressText(int32_t number);
