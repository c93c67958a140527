#include "board/board.h"

#include "board/bios_tables.h"
#include "hw/pci_config.h"
#include "hw/transport.h"
#include "productdb/product_record.h"

BoardContext boardContext;
int registersMapped = 0;

namespace {
constexpr unsigned MAX_DISPLAY_FUNCTIONS = 20;
constexpr uint8_t DISPLAY_CLASS = 0x03;
constexpr uint8_t VGA_SUBCLASS = 0x00;
constexpr uint8_t OTHER_DISPLAY_SUBCLASS = 0x80;
constexpr uint32_t NEW_LAYOUT_REGISTER_SPAN = 0x2000;
constexpr uint32_t REGISTER_SPAN = 0x800;
constexpr uint32_t REGISTER_VIEW_OFFSET = 0x400;  // older families: registerView is this far into the block
constexpr uint16_t REGISTER_BACK_FROM = 0xF000;   // offsets from here count back from registerView
constexpr uint16_t ROM_SEGMENT_REGISTER_NEW = 0x14;
constexpr uint16_t ROM_SEGMENT_REGISTER = 0x84;

// Device ids the board rules name.
struct DeviceRemap {
  uint16_t from, to;
};
constexpr DeviceRemap DEVICE_REMAPS[] = {{0x5A01, 0x5A05}, {0x5A02, 0x5A06}, {0x5A03, 0x5A04}};
constexpr uint16_t PARTNER_BY_8_ONLY[] = {0x5A07, 0x5A08, 0x5A09, 0x5A0A, 0x5A0B, 0x5A0C};
constexpr uint16_t PARTNER_XORS[] = {0x20, 0xF00, 0x10, 2};

// The mapped register block: family 6 maps it from registerView on; the others map it
// from REGISTER_VIEW_OFFSET before registerView.
uint32_t RegisterBlockLength() {
  return boardContext.boardType == FAMILY_NEW_LAYOUT ? NEW_LAYOUT_REGISTER_SPAN : REGISTER_SPAN;
}
uint32_t RegisterBlockStart() {
  return boardContext.boardType == FAMILY_NEW_LAYOUT ? boardContext.registerView
                                                     : boardContext.registerView - REGISTER_VIEW_OFFSET;
}

bool DecodedIoAndMemory(uint8_t command) {
  return (command & (PCI_COMMAND_IO | PCI_COMMAND_MEMORY)) == (PCI_COMMAND_IO | PCI_COMMAND_MEMORY);
}

bool IsMultiFunction(uint8_t bus, uint8_t devFn) {
  uint8_t header = 0;
  ReadConfigByte(bus, devFn, PCI_HEADER_TYPE, &header);
  return (header & PCI_HEADER_MULTI_FUNCTION) != 0;
}

// The partner of a function that is not function 0: the device id changed by one of
// the exclusive-or patterns, first found wins.
bool FindPartner(uint16_t vendorId, uint16_t deviceId, uint8_t& bus, uint8_t& devFn) {
  bool byEightOnly = false;
  for (uint16_t id : PARTNER_BY_8_ONLY) byEightOnly = byEightOnly || id == deviceId;
  if (byEightOnly) return FindPciDevice(static_cast<uint16_t>(deviceId ^ 8), vendorId, 0, &bus, &devFn) == PCI_SUCCESSFUL;
  for (uint16_t pattern : PARTNER_XORS) {
    if (FindPciDevice(static_cast<uint16_t>(deviceId ^ pattern), vendorId, 0, &bus, &devFn) == PCI_SUCCESSFUL) return true;
  }
  return false;
}

void FillBoardContext(uint8_t bus, uint8_t devFn) {
  BoardContext& board = boardContext;
  board.bus = bus;
  board.devFn = devFn;
  uint16_t commandWord = 0;
  ReadConfigWord(bus, devFn, PCI_COMMAND, &commandWord);
  ReadConfigByte(bus, devFn, PCI_COMMAND, &board.savedCommand);

  uint16_t deviceIdAsRead = 0;
  ReadConfigWord(bus, devFn, PCI_DEVICE_ID, &deviceIdAsRead);
  board.deviceId = board.pciDeviceId = deviceIdAsRead;
  uint8_t revision = 0;
  ReadConfigByte(bus, devFn, PCI_REVISION_ID, &revision);
  board.revisionLow = revision & 0x07;
  if (SelectProductByDevice(deviceIdAsRead)) GetProductFamily(&board.boardType);
  for (const DeviceRemap& remap : DEVICE_REMAPS) {
    if (deviceIdAsRead == remap.from) board.deviceId = remap.to;
  }
  ReadConfigWord(bus, devFn, PCI_SUBSYSTEM_ID, &board.subsystemId);

  // A second function of a two-function board: the first function of this id sits at a
  // function other than 0 of a multi-function device, or this function's partner does.
  uint8_t otherBus = 0, otherDevFn = 0;
  if (FindPciDevice(deviceIdAsRead, board.vendorId, 0, &otherBus, &otherDevFn) == PCI_SUCCESSFUL &&
      (otherDevFn & 7) != 0 && IsMultiFunction(otherBus, static_cast<uint8_t>(otherDevFn & ~7))) {
    board.isSecondaryFunction = 1;
  }
  if ((devFn & 7) != 0 && FindPartner(board.vendorId, deviceIdAsRead, otherBus, otherDevFn) &&
      IsMultiFunction(otherBus, otherDevFn)) {
    board.isSecondaryFunction = 1;
  }

  ReadConfigDword(bus, devFn, PCI_BASE_ADDRESS_0, &board.memoryBase);
  if (board.isSecondaryFunction) {
    ReadConfigDword(bus, devFn, PCI_BASE_ADDRESS_1, &board.registerBase);
  } else {
    ReadConfigDword(bus, devFn, PCI_BASE_ADDRESS_2, &board.registerBase);
    uint16_t ioBar = 0;
    ReadConfigWord(bus, devFn, PCI_BASE_ADDRESS_1, &ioBar);
    if (ioBar & 1) {
      board.ioBase = static_cast<uint16_t>(ioBar & ~1u);
      board.ioBaseFromBar = 1;
    } else {
      uint8_t legacy = 0;
      ReadConfigByte(bus, devFn, 0x40, &legacy);
      static constexpr uint16_t LEGACY_IO_BASES[] = {0x2EC, 0x1CC, 0x1C8, 0};
      board.ioBase = LEGACY_IO_BASES[legacy & 3];
    }
  }
  board.memoryBase &= ~0x00FFFFFFu;
  board.registerBase &= ~0x00000FFFu;

  // Memory decoding is switched on while the board is current; ReleaseBoard puts the
  // byte back.
  if (!DecodedIoAndMemory(board.savedCommand) && commandWord != 0 && commandWord != 0xFFFF && board.memoryBase != 0) {
    WriteConfigByte(bus, devFn, PCI_COMMAND, static_cast<uint8_t>(board.savedCommand | PCI_COMMAND_MEMORY));
  }
}

// Walks the display functions, VGA-compatible ones first, counting the host vendor's.
bool FindBoard(unsigned boardNumber) {
  bool vgaPhase = true;
  unsigned phaseBase = 0;
  unsigned hostBoards = 0;
  for (unsigned i = 0; i < MAX_DISPLAY_FUNCTIONS; ++i) {
    uint8_t bus = 0, devFn = 0;
    if (vgaPhase && FindPciClass(static_cast<uint16_t>(i), DISPLAY_CLASS, VGA_SUBCLASS, 0, &bus, &devFn) != PCI_SUCCESSFUL) {
      vgaPhase = false;
      phaseBase = i;
    }
    if (!vgaPhase &&
        FindPciClass(static_cast<uint16_t>(i - phaseBase), DISPLAY_CLASS, OTHER_DISPLAY_SUBCLASS, 0, &bus, &devFn) !=
            PCI_SUCCESSFUL) {
      return false;
    }
    ReadConfigWord(bus, devFn, PCI_VENDOR_ID, &boardContext.vendorId);
    if (boardContext.vendorId != HOST_VENDOR_ID) continue;
    if (hostBoards != boardNumber) {
      ++hostBoards;
      continue;
    }
    FillBoardContext(bus, devFn);
    return true;
  }
  return false;
}

void MapBoardResources() {
  BoardContext& board = boardContext;
  bool newLayout = board.boardType == FAMILY_NEW_LAYOUT;
  if (board.registerBase == 0 && board.memoryBase != 0 && board.boardType != 0) {
    // The register block lies at the top of the aperture.
    bool largeAperture = board.boardType == 2 || board.boardType == 3 || board.boardType == 4 ||
                         board.boardType == 5 || board.boardType == 7 || board.boardType == 8;
    board.registerBase = board.memoryBase + (largeAperture ? 0xFFF800u : 0x7FF800u);
  }
  if (board.registerBase != 0 && board.boardType != 0) {
    uint32_t view = 0;
    MapPhysicalMemory(board.registerBase, RegisterBlockLength(), &view);
    if (view != 0) {
      board.registerView = newLayout ? view : view + REGISTER_VIEW_OFFSET;
      registersMapped = 1;
    }
  }
  if (DecodedIoAndMemory(board.savedCommand) && registersMapped) {
    uint32_t segment = newLayout ? ReadBoardRegister16(ROM_SEGMENT_REGISTER_NEW)
                                 : ((ReadBoardRegister8(ROM_SEGMENT_REGISTER) & 0x7Fu) + 0x180u) << 7;
    if (segment != 0) {
      uint32_t view = 0;
      MapPhysicalMemory(segment * 16, BIOS_VIEW_SIZE, &view);
      BiosImage image;
      image.bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(view));
      image.size = view ? BIOS_VIEW_SIZE : 0;
      // A view without the ROM signature holds no BIOS: what it reads (all ones where
      // nothing decodes, another image, random bytes) is never decoded.
      if (ImageHasRomSignature(image)) {
        board.biosImage = image.bytes;
      } else if (view != 0) {
        UnmapPhysicalMemory(&view);
      }
    }
  }
}

// The process address of a register of the given width, when it lies wholly inside the
// mapped register block.
bool RegisterAddress(uint16_t offset, unsigned width, uint32_t& address) {
  if (!registersMapped) return false;
  address = boardContext.registerView + offset;
  if (offset >= REGISTER_BACK_FROM) address -= 0x10000u;
  uint32_t start = RegisterBlockStart();
  return address - start <= RegisterBlockLength() - width;  // below the start wraps to a large difference
}

uint32_t ReadRegister(uint16_t offset, unsigned width) {
  uint32_t address;
  return RegisterAddress(offset, width, address) ? ReadMappedRegister(address, width) : 0;
}

void WriteRegister(uint16_t offset, uint32_t value, unsigned width) {
  uint32_t address;
  if (RegisterAddress(offset, width, address)) WriteMappedRegister(address, value, width);
}
}  // namespace

bool IsBootDisplay() { return DecodedIoAndMemory(boardContext.savedCommand) && !boardContext.isSecondaryFunction; }

bool SelectBoard(unsigned boardNumber) {
  BoardContext& board = boardContext;
  uint16_t vendorId = board.vendorId;
  uint32_t revisionId = board.revisionId;
  board = BoardContext{};
  board.vendorId = vendorId;
  board.revisionId = revisionId;
  board.bus = board.devFn = board.savedCommand = NO_BOARD_BUS;
  registersMapped = 0;
  // An AGP 3.0 board before this one says nothing about this one's rates.
  agp3Mode = 0;
  // What the BIOS search found for the previous board must not be reported for this
  // one, also when the search does not run (a secondary function).
  ClearBiosTables();
  if (!FindBoard(boardNumber)) return false;
  MapBoardResources();
  if (!board.isSecondaryFunction) ReadBiosTables();
  return true;
}

void ReleaseBoard() {
  BoardContext& board = boardContext;
  if (board.bus != NO_BOARD_BUS) WriteConfigByte(board.bus, board.devFn, PCI_COMMAND, board.savedCommand);
  if (registersMapped) {
    uint32_t view = RegisterBlockStart();
    UnmapPhysicalMemory(&view);
    registersMapped = 0;
  }
  if (board.biosImage) {
    uint32_t view = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(board.biosImage));
    UnmapPhysicalMemory(&view);
    board.biosImage = nullptr;
  }
}

uint32_t ReadBoardRegister32(uint16_t offset) { return ReadRegister(offset, 4); }
uint16_t ReadBoardRegister16(uint16_t offset) { return static_cast<uint16_t>(ReadRegister(offset, 2)); }
uint8_t ReadBoardRegister8(uint16_t offset) { return static_cast<uint8_t>(ReadRegister(offset, 1)); }
void WriteBoardRegister32(uint16_t offset, uint32_t value) { WriteRegister(offset, value, 4); }
void WriteBoardRegister16(uint16_t offset, uint16_t value) { WriteRegister(offset, value, 2); }
void WriteBoardRegister8(uint16_t offset, uint8_t value) { WriteRegister(offset, value, 1); }

uint8_t BoardConfigByte(uint8_t offset) {
  uint8_t value = 0;
  ReadConfigByte(boardContext.bus, boardContext.devFn, offset, &value);
  return value;
}

uint32_t BoardConfigDword(uint8_t offset) {
  uint32_t value = 0;
  ReadConfigDword(boardContext.bus, boardContext.devFn, offset, &value);
  return value;
}
