// Board enumeration and the board context: the host vendor's boards, one current at a time.
#pragma once
#include <cstdint>

constexpr uint16_t HOST_VENDOR_ID = 0x1E3C;
constexpr uint8_t NO_BOARD_BUS = 0xFF;
// The family with its own register layout, register view and BIOS table layouts.
constexpr uint16_t FAMILY_NEW_LAYOUT = 6;

struct BoardContext {
  uint16_t boardType;       // family code from the product record; 0 without one
  uint16_t deviceId;        // after the remaps and the BIOS correction
  uint8_t revisionLow;      // bits 0-2 of the revision id
  uint16_t ioBase;
  uint8_t ioBaseFromBar;
  uint32_t memoryBase;
  uint32_t registerBase;
  uint32_t registerView;    // process address of the register block (driver address form)
  const uint8_t* biosImage; // 64 KB view of the video BIOS, or null
  uint8_t bus;              // NO_BOARD_BUS when no board is current
  uint8_t devFn;
  uint8_t savedCommand;
  uint16_t pciDeviceId;
  uint16_t deviceIdBeforeBios;
  uint8_t deviceIdFromBios;
  uint16_t vendorId;
  uint16_t subsystemId;
  uint8_t multimediaFeatures;
  uint8_t isSecondaryFunction;
  uint32_t revisionId;
};
extern BoardContext boardContext;
extern int registersMapped;

// The current board decoded I/O and memory before it was touched and is not a secondary
// function: the boot display, whose BIOS tables are read.
bool IsBootDisplay();

// Makes board n (0 for the first) current; false when there is no such board.
bool SelectBoard(unsigned boardNumber);
// Restores what SelectBoard changed on the board and unmaps its views.
void ReleaseBoard();

// The current board's configuration registers (as the configuration readers answer).
uint8_t BoardConfigByte(uint8_t offset);
uint32_t BoardConfigDword(uint8_t offset);

// Board registers through the mapped register block; offsets from 0xF000 up count back
// from registerView. Without a mapped block, or for a register that does not lie wholly
// inside it, reads answer 0 and writes do nothing: no request leaves the view.
uint32_t ReadBoardRegister32(uint16_t offset);
uint16_t ReadBoardRegister16(uint16_t offset);
uint8_t ReadBoardRegister8(uint16_t offset);
void WriteBoardRegister32(uint16_t offset, uint32_t value);
void WriteBoardRegister16(uint16_t offset, uint16_t value);
void WriteBoardRegister8(uint16_t offset, uint8_t value);
