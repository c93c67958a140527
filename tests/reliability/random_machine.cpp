#include "random_machine.h"

#include <cstdio>
#include <set>
#include <stdexcept>

#include "bios_builder.h"

namespace {
constexpr uint16_t HOST_VENDOR = 0x1E3C;
// Device ids of the product table, one the table lacks, and ids near them.
constexpr uint16_t BOARD_IDS[] = {0x5A01, 0x5A02, 0x5A03, 0x5A04, 0x5A05, 0x5A06, 0x5A07, 0x5A08, 0x5A09, 0x5A0A,
                                  0x5A0B, 0x5A0C, 0x5A0E, 0x5A0F, 0x5A10, 0x5A11, 0x5A12, 0x5A13, 0x5A0D, 0x5A2E};
constexpr uint32_t DISPLAY_CLASSES[] = {0x030000, 0x030000, 0x030000, 0x038000, 0x038000, 0x030100, 0x030001};
// The companion chips' makers, and one that no scan accepts.
constexpr uint16_t COMPANION_VENDORS[] = {HOST_VENDOR, 0x109E, 0x14F1, 0x4444, 0x1028, 0x10EE, 0x1F99};
constexpr uint32_t COMPANION_CLASSES[] = {0x040000, 0x048000, 0x040000, 0x048000, 0x040100};
// Subsystems that the companion scan treats apart for one chip.
constexpr uint32_t COMPANION_SUBSYSTEMS[] = {0x00F81E3C, 0x09661E3C, 0xA1011E3C};
struct ChipsetId {
  uint16_t vendor, device;
};
constexpr ChipsetId CHIPSET_IDS[] = {{HOST_VENDOR, 0x5B01}, {HOST_VENDOR, 0x5B02}, {HOST_VENDOR, 0x5B03},
                                     {HOST_VENDOR, 0x5B04}, {HOST_VENDOR, 0x5B05}, {HOST_VENDOR, 0x5B06},
                                     {HOST_VENDOR, 0x5B07}, {HOST_VENDOR, 0x5B08}, {HOST_VENDOR, 0x5B09},
                                     {0x10B7, 0x9201},      {0x10B7, 0x9202}};
constexpr uint32_t CHIPSET_CLASSES[] = {0x010100, 0x010400, 0x018000, 0x010185, 0x040000, 0x060000, 0x0C0500};
constexpr uint8_t CAPABILITY_IDS[] = {0x01, 0x02, 0x02, 0x05, 0x09, 0x10, 0x10, 0x11, 0x00, 0xFF};
// Apertures the boards decode (16 MB most often).
constexpr uint32_t APERTURE_SIZES[] = {0x01000000, 0x01000000, 0x01000000, 0x00800000, 0x02000000, 0x08000000, 0x10000};

// Texts of the shapes the BIOS decoders parse, to be changed at random.
const char* const TEXT_TEMPLATES[] = {
    "A2 PCI BIOS 2.104 BLD0412 (C)\r\n",
    "MEM 008 DD32 C=34123-45;C:200|",
    "MEM 064 GD3A C=45100-50;C=46101-45;",
    "A2-PCI-0412",
    "C1-AGP-64",
    "BLD0733",
    "GDDR3",
    "  HC=1A2F",
    "MEM 1024 XX99 C=99999-99;C=;C=-;;;;",
};
constexpr char TEXT_CHARACTERS[] = "0123456789ABCDEFXZabx =;:-|.()C\t\r\n";

std::string RandomText(Random& r) {
  std::string text;
  switch (r.Below(4)) {
    case 0: {  // printable characters of the parsed shapes
      size_t length = r.Below(r.Chance(10) ? 400 : 40);
      for (size_t i = 0; i < length; ++i) text += TEXT_CHARACTERS[r.Below(sizeof TEXT_CHARACTERS - 1)];
      break;
    }
    case 1: {  // any byte but the terminator
      size_t length = r.Below(r.Chance(10) ? 400 : 40);
      for (size_t i = 0; i < length; ++i) text += static_cast<char>(r.Between(1, 255));
      break;
    }
    default: {  // a template with a few characters changed, cut or repeated
      text = r.Pick(TEXT_TEMPLATES);
      for (unsigned changes = r.Below(5); changes > 0 && !text.empty(); --changes) {
        text[r.Below(static_cast<uint32_t>(text.size()))] = TEXT_CHARACTERS[r.Below(sizeof TEXT_CHARACTERS - 1)];
      }
      if (r.Chance(20)) text = text.substr(0, r.Below(static_cast<uint32_t>(text.size()) + 1));
      if (r.Chance(10)) {
        std::string piece = text;
        for (unsigned n = r.Below(12); n > 0; --n) text += piece;
      }
      break;
    }
  }
  return text;
}

// An image offset that is anywhere, or within a few bytes of the image's end.
uint16_t RandomOffset(Random& r) {
  if (r.Chance(30)) return static_cast<uint16_t>(0x10000 - 1 - r.Below(24));
  return r.Word();
}

std::vector<uint8_t> BuiltBiosImage(Random& r) {
  BiosFormat format = r.Chance(50) ? BiosFormat::Older : BiosFormat::Newer;
  uint16_t infoOffset = r.Chance(80) ? static_cast<uint16_t>(r.Between(0x10, 0x80) * 16) : RandomOffset(r);
  uint8_t revision = r.Chance(80) ? static_cast<uint8_t>(r.Below(8)) : r.Byte();
  BiosImageBuilder bios(format, infoOffset, revision);
  const uint16_t multimediaWord = r.Chance(50) ? 0x38 : 0x46;
  if (r.Chance(50)) bios.AddMultimediaTableRev0(r.Bytes(8), multimediaWord);
  if (r.Chance(30)) bios.AddMultimediaTableRev1(r.Bytes(12), multimediaWord, r.Chance(80) ? 12 : r.Byte());
  if (format == BiosFormat::Newer) {
    if (r.Chance(60)) bios.AddMultimediaTableNew(r.Bytes(12));
    if (r.Chance(60)) bios.SetNewerVersion(static_cast<uint32_t>(r.Next()));
  } else if (r.Chance(40)) {
    bios.SetDeviceIdFromBios(r.Chance(50) ? r.Pick(BOARD_IDS) : r.Word(), r.Chance(70));
  }
  if (r.Chance(60)) bios.AddTvTable(r.Chance(70) ? static_cast<uint8_t>(r.Below(3)) : r.Byte(), r.Bytes(8));
  if (r.Chance(70)) bios.AddInfoText(0x12, RandomText(r));
  if (r.Chance(70)) bios.AddInfoText(0x14, RandomText(r));
  if (r.Chance(60)) bios.AddNameText(RandomText(r), RandomText(r));
  if (r.Chance(50)) bios.SetText(0x50, RandomText(r).substr(0, 0x2F));
  if (r.Chance(50)) bios.SetText(0x80, RandomText(r).substr(0, 0x13));
  if (r.Chance(50)) {
    std::vector<std::string> pieces;
    for (unsigned n = r.Below(5); n > 0; --n) pieces.push_back(RandomText(r).substr(0, 12));
    bios.SetMemoryTypePieces(pieces);
  }
  // Words of the tables that point anywhere, the image's last bytes included.
  for (unsigned n = r.Below(4); n > 0; --n) bios.SetInfoWord(static_cast<uint16_t>(r.Below(0x40) * 2), RandomOffset(r));
  if (format == BiosFormat::Newer) {
    for (unsigned n = r.Below(3); n > 0; --n) bios.SetListWord(static_cast<uint16_t>(r.Below(0x20) * 2), RandomOffset(r));
  }
  // A text without terminator at the image's end.
  if (r.Chance(20)) {
    uint32_t length = r.Between(1, 40);
    std::vector<uint8_t> tail = r.Bytes(length);
    for (uint8_t& byte : tail) byte = static_cast<uint8_t>(byte | 1);
    bios.SetBytes(0x10000 - length, tail);
  }
  std::vector<uint8_t> image = bios.bytes();
  for (unsigned n = r.Below(8); n > 0; --n) image[r.Below(static_cast<uint32_t>(image.size()))] = r.Byte();
  return image;
}

// The family the product table gives a device id (0: no row), and the families whose
// register block sits 0xFFF800 into the aperture rather than 0x7FF800.
int FamilyOf(uint16_t deviceId) {
  static constexpr int FAMILIES[] = {0, 1, 1, 2, 2, 1, 1, 3, 3, 4, 4, 5, 5, 0, 6, 6, 7, 7, 8, 8};
  unsigned index = static_cast<unsigned>(deviceId - 0x5A00);
  return index < sizeof FAMILIES / sizeof FAMILIES[0] ? FAMILIES[index] : 0;
}
constexpr bool LARGE_APERTURE_FAMILIES[] = {false, false, true, true, true, true, false, true, true};

class MachineBuilder {
 public:
  MachineBuilder(SimMachine& machine, Random& random) : m_(machine), r_(random) {}

  RandomMachineSummary Build() {
    m_.guardedViews = true;
    m_.keepJournal = false;
    m_.signalImmediateEvents = false;
    m_.AddBus(0, r_.Between(1, 2));
    buses_.push_back(0);
    for (unsigned n = r_.Below(3); n > 0; --n) AddBridge();
    for (unsigned n = r_.Below(4); n > 0; --n) AddOtherFunction();
    // Now and then more display functions than the board search looks at (20).
    for (unsigned n = r_.Chance(3) ? r_.Between(18, 26) : r_.Below(3); n > 0; --n) AddOtherDisplay();
    for (unsigned n = r_.Between(r_.Chance(90) ? 1 : 0, 3); n > 0; --n) AddBoard();
    // Each accepted chip's EEPROM read is some 9,300 requests: chips on some machines only.
    for (unsigned n = r_.Chance(40) ? r_.Between(1, 2) : 0; n > 0; --n) AddCompanion();
    for (unsigned n = r_.Below(3); n > 0; --n) AddChipsetFunction();
    if (r_.Chance(2)) {
      m_.present = false;
      Note("the device does not open");
    }
    return summary_;
  }

 private:
  void Note(const std::string& part) { summary_.parts.push_back(part); }

  static std::string Location(uint8_t bus, uint8_t device, uint8_t function) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%02X.%u", bus, device, function);
    return text;
  }

  // A free place on a bus that exists; function 0 most often, now and then the bus's
  // last place.
  bool Place(uint8_t& bus, uint8_t& device, uint8_t& function) {
    for (int attempt = 0; attempt < 32; ++attempt) {
      bus = buses_[r_.Below(static_cast<uint32_t>(buses_.size()))];
      bool last = r_.Chance(5);
      device = static_cast<uint8_t>(last ? 31 : r_.Below(32));
      function = static_cast<uint8_t>(last ? 7 : r_.Chance(70) ? 0 : r_.Below(8));
      if (!m_.FindFunction(bus, static_cast<uint8_t>(device << 3 | function))) return true;
    }
    return false;
  }

  // The bytes a function's maker chooses, within the PCI rules: the ids and class stay as
  // given, the rest of the header and the device-specific space are random, and the
  // capability list (when the status register announces one) holds random entries that
  // may point anywhere, into one another included.
  void FillConfig(SimFunction& f) {
    f.SetRevision(r_.Byte());
    f.Set(0x0C, r_.Byte(), 1).Set(0x0D, r_.Byte(), 1).Set(0x0F, r_.Chance(90) ? 0 : r_.Byte(), 1);
    f.SetSubsystem(r_.Chance(50) ? HOST_VENDOR : r_.Word(), r_.Word());
    if (r_.Chance(50)) {
      for (int i = 0x40; i < 0x100; ++i) f.config[i] = r_.Byte();
    }
    uint16_t status = static_cast<uint16_t>(r_.Chance(50) ? r_.Word() & ~0x10u : 0x0200);
    if (r_.Chance(60)) {
      status = static_cast<uint16_t>(status | 0x10);
      uint8_t pointer = static_cast<uint8_t>(r_.Chance(80) ? r_.Between(0x10, 0x3F) * 4 : r_.Byte());
      f.Set(0x34, pointer, 1);
      uint8_t at = pointer;
      for (unsigned entries = r_.Between(1, 5); entries > 0 && at >= 0x40; --entries) {
        uint8_t next = static_cast<uint8_t>(entries == 1 ? (r_.Chance(70) ? 0 : r_.Byte())
                                                         : (r_.Chance(85) ? r_.Between(0x10, 0x3F) * 4 : r_.Byte()));
        f.Set(at, r_.Pick(CAPABILITY_IDS), 1).Set(static_cast<uint8_t>(at + 1), next, 1);
        for (unsigned i = 2; i < 12 && at + i < 256u; ++i) f.config[at + i] = r_.Byte();
        at = next;
      }
    }
    f.Set(0x06, status, 2);
    if (r_.Chance(15)) f.SetMultiFunction();
    if (r_.Chance(4)) f.headerBytes = r_.Chance(50) ? 64 : r_.Below(300);
  }

  void AddBridge() {
    uint8_t bus, device, function;
    if (!Place(bus, device, function)) return;
    uint8_t secondary = static_cast<uint8_t>(r_.Between(1, 6));
    // Mostly one or two buses behind it; now and then a range that ends below its start,
    // or a wide one (every bus of it is scanned, so wide ones are rare).
    uint8_t subordinate = static_cast<uint8_t>(r_.Below(1000) < 5 ? r_.Byte()
                                               : r_.Chance(85)      ? secondary + r_.Below(2)
                                                                    : r_.Below(secondary + 8u));
    SimFunction& bridge = m_.AddBridge(bus, device, function, r_.Word(), r_.Word(), secondary, subordinate);
    for (unsigned b = secondary; b <= subordinate && b < 256; ++b) buses_.push_back(static_cast<uint8_t>(b));
    Note("bridge at " + Location(bus, device, function) + " to bus " + std::to_string(secondary));
    (void)bridge;
  }

  void AddMemoryBar(SimFunction& f, int index) {
    uint32_t size = 1u << r_.Between(4, 27);
    f.SetMemoryBar(index, r_.Chance(5) ? 0 : static_cast<uint32_t>(r_.Next()), size, r_.Chance(50));
  }

  void AddOtherFunction() {
    uint8_t bus, device, function;
    if (!Place(bus, device, function)) return;
    uint16_t vendor = static_cast<uint16_t>(r_.Below(0xFFFF));  // never 0xFFFF: no device answers so
    uint32_t classCode = r_.Chance(20) ? r_.Pick(DISPLAY_CLASSES) : static_cast<uint32_t>(r_.Next() & 0xFFFFFF);
    SimFunction& f = m_.AddFunction(bus, device, function, vendor, r_.Word(), classCode);
    FillConfig(f);
    f.SetCommand(r_.Word());
    for (int bar = 0; bar < 6; ++bar) {
      if (r_.Chance(30)) AddMemoryBar(f, bar);
      else if (r_.Chance(20)) f.SetIoBar(bar, r_.Word(), 1u << r_.Between(2, 8));
    }
    Note("function " + Location(bus, device, function));
  }

  void AddOtherDisplay() {
    uint8_t bus, device, function;
    if (!Place(bus, device, function)) return;
    SimFunction& f = m_.AddFunction(bus, device, function, static_cast<uint16_t>(r_.Below(0xFFFF)), r_.Word(),
                                    r_.Pick(DISPLAY_CLASSES));
    FillConfig(f);
    f.SetCommand(static_cast<uint16_t>(r_.Below(8)));
    AddMemoryBar(f, 0);
    Note("other display at " + Location(bus, device, function));
  }

  // Registers the decoders read: random bytes throughout, or zeros with a few random ones.
  void FillRegisters(SimBlock& block) {
    if (r_.Chance(60)) {
      for (uint8_t& byte : block.bytes) byte = r_.Byte();
    } else {
      for (unsigned n = r_.Below(12); n > 0; --n) {
        block.Put32(r_.Below(static_cast<uint32_t>(block.bytes.size())) & ~3u, static_cast<uint32_t>(r_.Next()));
      }
    }
  }

  // The ROM segment a block's registers name, in both register layouts, and an image there.
  void PlaceRom(SimBlock& block, bool withImage) {
    uint8_t code = r_.Byte();
    uint32_t olderSegment = ((code & 0x7Fu) + 0x180u) << 7;
    uint16_t newerSegment = static_cast<uint16_t>(r_.Chance(70) ? olderSegment : r_.Word());
    block.Put(0x14, {static_cast<uint8_t>(newerSegment), static_cast<uint8_t>(newerSegment >> 8)});
    if (block.bytes.size() > 0x484) block.Put(0x484, {code});
    if (!withImage) return;
    uint32_t segment = r_.Chance(50) ? olderSegment : newerSegment;
    std::vector<uint8_t> image = RandomBiosImage(r_);
    // Some ROMs are shorter than the view: the rest of it reads as a floating bus.
    if (r_.Chance(10)) image.resize(r_.Between(1, static_cast<uint32_t>(image.size())));
    m_.AddRom(segment * 16, image);
    Note("  ROM at segment " + std::to_string(segment) + ", " + std::to_string(image.size()) + " bytes");
  }

  // A host-vendor display function: a board of the product table most often, at a random
  // place, decoding its aperture and registers where the families look for them.
  void AddBoard() {
    uint8_t bus, device, function;
    if (!Place(bus, device, function)) return;
    uint16_t deviceId = r_.Chance(85) ? r_.Pick(BOARD_IDS) : r_.Word();
    uint32_t classCode = r_.Chance(90) ? (r_.Chance(70) ? 0x030000 : 0x038000) : r_.Pick(DISPLAY_CLASSES);
    SimFunction& f = m_.AddFunction(bus, device, function, HOST_VENDOR, deviceId, classCode);
    FillConfig(f);
    static constexpr uint16_t COMMANDS[] = {0x0003, 0x0007, 0x0003, 0x0007, 0x0003, 0x0002,
                                            0x0001, 0x0000, 0x0004, 0x0006};
    f.SetCommand(r_.Chance(90) ? r_.Pick(COMMANDS) : r_.Word());
    uint32_t aperture = r_.Pick(APERTURE_SIZES);
    uint32_t apertureBase = r_.Chance(5) ? 0 : static_cast<uint32_t>(r_.Next()) & 0xFF000000u;
    f.SetMemoryBar(0, apertureBase, aperture, r_.Chance(70));
    if (r_.Chance(50)) f.SetIoBar(1, r_.Word(), 0x100);
    else if (r_.Chance(50)) f.SetMemoryBar(1, static_cast<uint32_t>(r_.Next()), 0x10000);
    if (r_.Chance(40)) f.SetMemoryBar(2, static_cast<uint32_t>(r_.Next()), r_.Chance(50) ? 0x4000 : 0x1000);
    f.Set(0x40, r_.Byte(), 1);
    Note("board " + std::to_string(deviceId) + " at " + Location(bus, device, function) + ", command " +
         std::to_string(f.Get(0x04, 2)));

    // Register blocks where the families look: the top of the aperture, base address
    // register 2 (family 6's block, or the others'), base address register 1 (a second
    // function's).
    bool romPlaced = false;
    auto block = [&](int bar, uint32_t offset, uint32_t length) {
      SimBlock& registers = m_.AddRegisterBlock(f, bar, offset, length);
      FillRegisters(registers);
      PlaceRom(registers, !romPlaced && r_.Chance(85));
      romPlaced = true;
    };
    int family = FamilyOf(deviceId);
    bool bar2 = f.Get(0x18, 4) != 0;
    if (r_.Chance(75)) {
      // Where the board's family finds them.
      uint32_t length = family == 6 ? 0x2000 : 0x800;
      if (bar2) block(2, 0, length);
      else block(0, LARGE_APERTURE_FAMILIES[family] ? 0xFFF800 : 0x7FF800, length);
    } else {
      if (r_.Chance(50)) block(0, r_.Chance(60) ? 0xFFF800 : 0x7FF800, 0x800);
      if (r_.Chance(50)) block(2, 0, r_.Chance(60) ? 0x2000 : 0x800);
    }
    if (r_.Chance(20)) block(1, 0, 0x800);

    // The other function of a two-function board.
    if (function < 7 && r_.Chance(20) && !m_.FindFunction(bus, static_cast<uint8_t>(device << 3 | (function + 1)))) {
      static constexpr uint16_t PARTNER_XORS[] = {8, 0x20, 0xF00, 0x10, 2};
      uint16_t partnerId = static_cast<uint16_t>(deviceId ^ r_.Pick(PARTNER_XORS));
      SimFunction& partner = m_.AddFunction(bus, device, static_cast<uint8_t>(function + 1), HOST_VENDOR, partnerId,
                                            r_.Chance(70) ? 0x038000 : 0x030000);
      FillConfig(partner);
      partner.SetCommand(r_.Pick(COMMANDS));
      AddMemoryBar(partner, 0);
      if (r_.Chance(70)) partner.SetMemoryBar(1, static_cast<uint32_t>(r_.Next()), 0x10000);
      if (r_.Chance(60)) f.SetMultiFunction();
      if (r_.Chance(60)) FillRegisters(m_.AddRegisterBlock(partner, 1, 0, 0x800));
      Note("  partner " + std::to_string(partnerId) + " at function " + std::to_string(function + 1));
    }
    // A mapping the driver refuses.
    if (r_.Chance(10)) {
      uint32_t refused = r_.Chance(50) ? (apertureBase + 0xFFF800) : f.Get(0x18, 4) & ~0xFFFu;
      m_.refusedMaps.push_back(refused);
      Note("  mapping of " + std::to_string(refused) + " refused");
    }
  }

  // A multimedia companion chip with its I2C bus and an EEPROM that may be busy, fall
  // silent, sit at another chip select, or be absent.
  void AddCompanion() {
    uint8_t bus, device, function;
    if (!Place(bus, device, function)) return;
    uint16_t vendor = r_.Pick(COMPANION_VENDORS);
    uint16_t deviceId = vendor == 0x14F1 && r_.Chance(50) ? 0x8800 : r_.Word();
    uint32_t window = r_.Chance(10) ? 0 : static_cast<uint32_t>(r_.Next()) & ~0xFFFu;
    SimCompanionChip chip = m_.AddCompanionChip(bus, device, function, vendor, deviceId, r_.Pick(COMPANION_CLASSES),
                                                window, r_.Chance(70) ? 0x03 : r_.Byte());
    FillConfig(*chip.function);
    chip.function->Set(0x2C, r_.Chance(30) ? r_.Pick(COMPANION_SUBSYSTEMS) : static_cast<uint32_t>(r_.Next()), 4);
    if (r_.Chance(30)) chip.function->SetCommand(static_cast<uint16_t>(r_.Below(8)));
    for (unsigned i = 0; i < COMPANION_WINDOW_SIZE; i += 4) {
      if (i != COMPANION_I2C_CONTROL_OFFSET && r_.Chance(5)) chip.window->Put32(i, static_cast<uint32_t>(r_.Next()));
    }
    // An EEPROM that never answers costs its reader's whole wait (half a second): rare.
    std::string eeproms;
    for (unsigned n = r_.Chance(94) ? r_.Between(1, 2) : 0; n > 0; --n) {
      std::vector<uint8_t> contents = r_.Chance(40) ? r_.Bytes(256) : EepromImage(r_.Chance(50) ? 0xFF : r_.Byte());
      contents[0x0E] = r_.Chance(60) ? static_cast<uint8_t>(r_.Between(0x10, 0xF3)) : r_.Byte();
      SimEeprom& eeprom = chip.bus->AddEeprom(static_cast<uint8_t>(r_.Chance(94) ? 0 : r_.Below(8)), contents);
      if (r_.Chance(20)) eeprom.busyPolls = r_.Below(r_.Chance(50) ? 8 : 400);
      if (r_.Chance(20)) eeprom.writeCyclePolls = r_.Below(20);
      if (r_.Chance(15)) eeprom.acknowledgesLeft = static_cast<int>(r_.Below(300));
      eeproms += " eeprom(" + std::to_string(eeprom.chipSelect()) + ")";
    }
    Note("companion " + std::to_string(vendor) + ":" + std::to_string(deviceId) + " at " +
         Location(bus, device, function) + eeproms);
    // The next function of the same device: a partner of an accepted maker, or another.
    uint8_t next = static_cast<uint8_t>((device << 3 | function) + 1);
    if (r_.Chance(30) && !m_.FindFunction(bus, next)) {
      SimFunction& partner = m_.AddFunction(bus, static_cast<uint8_t>(next >> 3), static_cast<uint8_t>(next & 7),
                                            r_.Chance(60) ? vendor : r_.Word(), r_.Word(), r_.Pick(COMPANION_CLASSES));
      FillConfig(partner);
    }
  }

  void AddChipsetFunction() {
    uint8_t bus, device, function;
    if (!Place(bus, device, function)) return;
    const ChipsetId& id = r_.Pick(CHIPSET_IDS);
    SimFunction& f = m_.AddFunction(bus, device, function, id.vendor, id.device,
                                    r_.Chance(80) ? r_.Pick(CHIPSET_CLASSES) : static_cast<uint32_t>(r_.Next()));
    FillConfig(f);
    if (r_.Chance(50)) f.SetRevision(static_cast<uint8_t>(0x16 + r_.Below(5)));
    Note("chipset " + std::to_string(id.device) + " at " + Location(bus, device, function));
  }

  SimMachine& m_;
  Random& r_;
  std::vector<uint8_t> buses_;
  RandomMachineSummary summary_;
};
}  // namespace

uint64_t Random::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint32_t Random::Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }

std::vector<uint8_t> Random::Bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = Byte();
  return bytes;
}

std::string RandomMachineSummary::Text() const {
  std::string text;
  for (const std::string& part : parts) text += "  " + part + "\n";
  return text;
}

std::vector<uint8_t> RandomBiosImage(Random& random) {
  if (random.Chance(10)) {
    std::vector<uint8_t> image = random.Bytes(BiosImageBuilder::IMAGE_SIZE);
    if (random.Chance(50)) image[0x48] = 0xF0, image[0x49] = 0xFF;  // the table near the end
    image[0] = 0x55, image[1] = 0xAA;  // past the signature check, so the decoders see the bytes
    return image;
  }
  try {
    return BuiltBiosImage(random);
  } catch (const std::exception&) {
    // Tables that do not fit the image: raw bytes instead.
    std::vector<uint8_t> image = random.Bytes(BiosImageBuilder::IMAGE_SIZE);
    image[0] = 0x55, image[1] = 0xAA;
    return image;
  }
}

RandomMachineSummary BuildRandomMachine(SimMachine& machine, Random& random) {
  return MachineBuilder(machine, random).Build();
}
