#include "default_machine.h"

#include <memory>

#include "bios_builder.h"

namespace {
constexpr uint16_t HOST_VENDOR = 0x1E3C;
constexpr size_t ROM_VIEW_SIZE = 0x10000;

// The image given for a function in place of its own; a ROM is cut or padded with 0xFF to
// the 64 KB the BIOS view covers.
std::vector<uint8_t> ImageFor(const std::map<uint32_t, std::vector<uint8_t>>& given, uint32_t address,
                              std::vector<uint8_t> own, bool rom) {
  auto found = given.find(address);
  if (found == given.end()) return own;
  std::vector<uint8_t> image = found->second;
  if (rom) image.resize(ROM_VIEW_SIZE, 0xFF);
  return image;
}
constexpr uint16_t OTHER_GRAPHICS_VENDOR = 0x1F83;
constexpr uint32_t VGA_CLASS = 0x030000;
constexpr uint32_t OTHER_DISPLAY_CLASS = 0x038000;

// A PCI board of the host vendor's family 2 (device 0x5A03, renumbered 0x5A04 by the
// library), decoding I/O and memory, with an older-format BIOS at 0xD0000 that carries
// multimedia and output tables, a version and build text and a memory text with two entries. Its
// register block sits 0x800 below the top of its 16 MB aperture: DDR memory, 32 MB, as its
// product says. Its TV add-on (the capture chip below) carries a PAL (B/G, I) tuner: the
// multimedia table names the same tuner, a multistandard decoder with a 27 MHz clock and
// teletext.
void AddFamilyTwoBoard(SimMachine& machine, const BuiltInImages& images) {
  SimFunction& board = machine.AddFunction(0, 0x0A, 0, HOST_VENDOR, 0x5A03, VGA_CLASS)
                           .SetCommand(0x0003)
                           .SetRevision(0x11)
                           .SetSubsystem(0x270F, 0x0301)
                           .SetMemoryBar(0, 0xC8000000, 0x01000000, true)
                           .SetIoBar(1, 0xC000, 0x100);
  SimBlock& registers = machine.AddRegisterBlock(board, 0, 0xFFF800, 0x800);
  registers.Put(0x400 + 0x84, {0x20});  // ROM segment 0xD000
  PutBoardRegister(registers, false, 0xE4, 0x00000003);  // memory type 3
  PutBoardRegister(registers, false, 0xB0, 0x0000000F);  // size code 15: 32 MB
  PutBoardRegister(registers, false, 0x28, 0x00002000);  // board flag bit
  BiosImageBuilder bios(BiosFormat::Older, 0x180, 3);
  bios.AddMultimediaTableRev0({0x05, 0x45, 0x0B, 0x00, 0x44, 0x21, 0x03, 0x10}, 0x46);
  // TV output: composite and S-Video (revision 1 output byte), PAL/SECAM in overscan
  // (information word 0x30), monitor and TV output kind.
  bios.AddOutputTable({0x01, 0x00, 0x02, 0x03});
  bios.SetInfoWord(0x30, 0x0049);
  bios.AddInfoText(0x12, "A2 PCI BIOS 2.104 BLD0412 (C)\r\n");
  bios.AddInfoText(0x14, "MEM 032 DD32 C=34123-45;C:200|");
  bios.SetText(0x50, "A2-PCI-0412");
  machine.AddRom(0xD0000, ImageFor(images.roms, BuiltInAddress(0, 0x0A, 0), bios.bytes(), true));
}

// A dual-head PCI board (family 3): its first head 0x5A07 at function 0 and its second
// head 0x5A08 at function 1, one product. Neither decodes memory when found; the second
// function is the secondary one. DDR memory on a 64-bit bus, 16 MB; revision 3, the
// revision without a TV output.
void AddTwoFunctionBoard(SimMachine& machine) {
  SimFunction& first = machine.AddFunction(0, 0x0C, 0, HOST_VENDOR, 0x5A07, VGA_CLASS)
                           .SetCommand(0x0004)
                           .SetRevision(0x03)
                           .SetSubsystem(0x15BD, 0x0410)
                           .SetMemoryBar(0, 0xC0000000, 0x01000000, true)
                           .SetMultiFunction();
  first.Set(0x40, 0x01, 1);  // fixed I/O base 0x1CC
  SimBlock& registers = machine.AddRegisterBlock(first, 0, 0xFFF800, 0x800);
  PutBoardRegister(registers, false, 0xE4, 0x00000006);  // memory type 6: on a 64-bit bus
  PutBoardRegister(registers, false, 0xB0, 0x0000000B);  // size code 11: 16 MB
  SimFunction& second = machine.AddFunction(0, 0x0C, 1, HOST_VENDOR, 0x5A08, OTHER_DISPLAY_CLASS)
                            .SetCommand(0x0004)
                            .SetRevision(0x03)
                            .SetSubsystem(0x15BD, 0x0411)
                            .SetMemoryBar(0, 0xB0000000, 0x01000000, true)
                            .SetMemoryBar(1, 0xBFFF0000, 0x10000);
  machine.AddRegisterBlock(second, 1, 0, 0x800);
}

// The boot display: an AGP board of family 6 (device 0x5A0E) behind the graphics port,
// in AGP 3.0 mode at 8x with fast writes, 128 MB of memory as its product says, and a newer-format BIOS at
// 0xC0000 holding multimedia, TV and output tables, its version record, name, hex code, build
// and image texts, the memory type text and a memory text with two entries.
void AddAgpBootBoard(SimMachine& machine, const BuiltInImages& images) {
  SimFunction& board = machine.AddFunction(1, 0x00, 0, HOST_VENDOR, 0x5A0E, VGA_CLASS)
                           .SetCommand(0x0007)
                           .SetRevision(0xA1)
                           .SetSubsystem(HOST_VENDOR, 0x2000)
                           .SetMemoryBar(0, 0xD8000000, 0x08000000, true)
                           .SetIoBar(1, 0xB000, 0x100)
                           .SetMemoryBar(2, 0xF4000000, 0x4000);
  board.Set(0x06, 0x0210, 2);        // status: capability list
  board.Set(0x34, 0x58, 1);          // capabilities pointer
  board.Set(0x58, 0x00300002, 4);    // AGP capability, version 3.0, last in the list
  board.Set(0x5C, 0x1F00020A, 4);    // AGP status: 3.0 mode, 8x
  board.Set(0x60, 0x00000312, 4);    // AGP command: enabled, fast writes, rate 2 (8x in 3.0 mode)
  SimBlock& registers = machine.AddRegisterBlock(board, 2, 0, 0x2000);
  registers.Put(0x14, {0x00, 0xC0});  // ROM segment 0xC000
  PutBoardRegister(registers, true, 0x140, 0x00000001);  // memory type 1
  PutBoardRegister(registers, true, 0x148, 0x00100000);  // memory flag
  PutBoardRegister(registers, true, 0xF8, 0x0F000000);   // size: 15 * 8 + 8 = 128 MB
  PutBoardRegister(registers, true, 0xE4, 0x00001000);   // a TV sensed on the encoder output
  BiosImageBuilder bios(BiosFormat::Newer, 0x200, 1);
  bios.SetNewerVersion(0x02011A05);
  bios.AddNameText("C1-AGP-128", "  HC=1A2F");
  bios.SetText(0x80, "BLD0733");
  bios.SetText(0x50, "C1-AGP-0733");
  bios.SetMemoryTypePieces({"C1", "128", "GDDR3"});
  bios.AddInfoText(0x14, "MEM 128 GD3A C=45100-50;C=46101-45;");
  // An NTSC (Japan) tuner on cable, a multistandard decoder, and three video inputs:
  // composite, S-Video and the tuner.
  bios.AddMultimediaTableNew({0x22, 0x07, 0x35, 0x01, 0x48, 0x23, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00});
  bios.AddTvTable(2, {0x01, 0x10, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00});
  bios.AddOutputTable({0x00, 0x00, 0x00, 0x00, 0x04});  // integrated TV encoder, output kind 4
  machine.AddRom(0xC0000, ImageFor(images.roms, BuiltInAddress(1, 0x00, 0), bios.bytes(), true));
}

// The capture chip of the PCI board's TV add-on, behind the bridge to bus 2: a host-vendor
// video function with its tuner EEPROM (a record of tuner code 5, the PAL (B/G, I) tuner the
// board's multimedia table names, at offset 0x40) and its
// audio function, whose window drives the same I2C bus.
void AddTvCaptureChip(SimMachine& machine, const BuiltInImages& images) {
  SimCompanionChip video = machine.AddCompanionChip(2, 0x06, 0, HOST_VENDOR, 0x5C40, 0x040000, 0xFE9F0000);
  video.function->SetRevision(0x03).SetSubsystem(HOST_VENDOR, 0x0301).SetMultiFunction();
  video.bus->AddEeprom(0, ImageFor(images.eeproms, BuiltInAddress(2, 0x06, 0),
                                   EepromImage(0xFF, {{0x00, {0x3C, 0x1E, 0x40, 0x5C, 0x01, 0x03}},
                                                      {0x0E, {0x40}},
                                                      {0x3E, {0x01, 0x02, 0x05, 0x34, 0x56, 0x21, 0x43, 0x65, 0x00,
                                                              0x10, 0x20, 0x7F, 0x80, 0x90}}}),
                                   false));
  SimFunction& audio = machine.AddFunction(2, 0x06, 1, HOST_VENDOR, 0x5C41, 0x048000)
                           .SetCommand(0x0006)
                           .SetRevision(0x03)
                           .SetSubsystem(HOST_VENDOR, 0x0301)
                           .SetMemoryBar(0, 0xFE9F1000, COMPANION_WINDOW_SIZE, true);
  machine.AddRegisterBlock(audio, 0, 0, COMPANION_WINDOW_SIZE)
      .AddRegister(COMPANION_I2C_CONTROL_OFFSET, 1, std::make_shared<SimI2cControlRegister>(video.bus), 0x03);
}
}  // namespace

// A small desktop. Bus 0: the host bridge, a graphics port bridge to bus 1 (the AGP
// boot display), a VGA board of another maker, a PCI board and a dual-head PCI board of
// the host vendor, chipset functions, and a bridge to bus 2 with a network controller,
// a sound card and the capture chip of a TV add-on. Vendor ids other than the host
// vendor's are those of no real maker.
void BuildDefaultMachine(SimMachine& machine, const BuiltInImages& images) {
  constexpr uint16_t CHIPSET_VENDOR = 0x1F50;
  machine.AddFunction(0, 0x00, 0, CHIPSET_VENDOR, 0x0C00, 0x060000)  // host bridge
      .SetCommand(0x0006)
      .SetRevision(0x02)
      .SetSubsystem(CHIPSET_VENDOR, 0x0C00)
      .SetMemoryBar(0, 0xE0000000, 0x10000000, true);  // graphics aperture
  machine.AddBridge(0, 0x01, 0, CHIPSET_VENDOR, 0x0C01, 1, 1);  // graphics port
  machine.AddFunction(0, 0x1B, 0, CHIPSET_VENDOR, 0x0C20, 0x040300)  // audio controller
      .SetCommand(0x0006)
      .SetMemoryBar(0, 0xFEB00000, 0x4000);
  machine.AddFunction(0, 0x1D, 0, CHIPSET_VENDOR, 0x0C30, 0x0C0300)  // USB controller
      .SetCommand(0x0005)
      .SetIoBar(4, 0xE000, 0x20)
      .SetMultiFunction();
  machine.AddFunction(0, 0x1D, 1, CHIPSET_VENDOR, 0x0C31, 0x0C0300)  // second USB controller
      .SetCommand(0x0005)
      .SetIoBar(4, 0xE020, 0x20);
  machine.AddBridge(0, 0x1E, 0, CHIPSET_VENDOR, 0x0C40, 2, 2).Set(0x09, 0x01, 1);  // subtractive decode
  machine.AddFunction(0, 0x1F, 0, CHIPSET_VENDOR, 0x0C10, 0x060100)  // ISA bridge
      .SetCommand(0x0007)
      .SetMultiFunction();
  machine.AddFunction(0, 0x1F, 1, CHIPSET_VENDOR, 0x0C11, 0x01018A)  // IDE controller
      .SetCommand(0x0005)
      .SetIoBar(4, 0xFFA0, 0x10);
  machine.AddFunction(0, 0x1F, 3, CHIPSET_VENDOR, 0x0C13, 0x0C0500)  // SMBus controller
      .SetCommand(0x0001)
      .SetIoBar(4, 0x0400, 0x20);
  machine.AddFunction(2, 0x00, 0, 0x1F61, 0x2200, 0x020000)  // network controller
      .SetCommand(0x0007)
      .SetSubsystem(0x1F61, 0x0001)
      .SetMemoryBar(0, 0xFEA00000, 0x20000)
      .SetIoBar(2, 0xD000, 0x20);
  machine.AddFunction(2, 0x02, 0, 0x1F72, 0x0410, 0x040100)  // sound card
      .SetCommand(0x0005)
      .SetIoBar(0, 0xD400, 0x40);
  AddTvCaptureChip(machine, images);

  // Graphics: another maker's VGA board first, then the host vendor's boards.
  machine.AddFunction(0, 0x02, 0, OTHER_GRAPHICS_VENDOR, 0x0700, VGA_CLASS)
      .SetCommand(0x0003)
      .SetMemoryBar(0, 0xD0000000, 0x01000000, true);
  AddFamilyTwoBoard(machine, images);
  AddTwoFunctionBoard(machine);
  AddAgpBootBoard(machine, images);
}
