// Machine files: a machine written out and read back is the same machine, real dumps
// replay as the boards they came from, and a bad file is refused with its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "board/bios_tables.h"
#include "board/board.h"
#include "default_machine.h"
#include "frame/frame.h"
#include "hw/i2c_eeprom.h"
#include "lspci_dump.h"
#include "machine_file.h"
#include "machine_fixture.h"
#include "test_support.h"

using namespace machine_testing;
using testing_support::ReadFileText;

namespace {
// The physical address given to AddCompanionChip for the rich machine's added chip. The plain
// bytes at 0x200 and the register at 0x300 are put at offsets in that chip's window.
constexpr uint32_t CHIP_WINDOW = 0xFE9FF000;

// The built-in machine with what it lacks for a full round trip: a companion chip whose
// EEPROM stays busy, a second EEPROM that falls silent, plain registers, plain memory, a
// bus whose empty slots answer 1 and a function with a write mask of its own.
void BuildRichMachine(SimMachine& machine) {
  // The additions are layered on the built-in machine, so the round trip covers its functions and
  // blocks as well as what follows.
  BuildDefaultMachine(machine);
  SimCompanionChip chip = machine.AddCompanionChip(2, 4, 0, 0x1E3C, 0x5B10, 0x040000, CHIP_WINDOW, 0x07);
  SimEeprom& eeprom = chip.bus->AddEeprom(0, PatternEepromImage());
  // These poll counts appear in Take's I2C text, so a file that dropped or swapped busyPolls and
  // writeCyclePolls would make the two pictures differ.
  eeprom.busyPolls = 3;
  eeprom.writeCyclePolls = 5;
  // A second EEPROM at chip select 2 with one byte set at 0x0E. Its acknowledgesLeft count is also
  // part of the compared text.
  chip.bus->AddEeprom(2, EepromImage(0xFF, {{0x0E, {0x20}}})).acknowledgesLeft = 40;
  chip.window->Put(0x200, {0x11, 0x22});
  // A 4-byte register at offset 0x300 with the plain SimRegister behaviour and a starting value,
  // so registers not tied to an I2C bus are covered too.
  chip.window->AddRegister(0x300, 4, std::make_shared<SimRegister>(), 0xA5A55A5A);
  // 0x100 bytes of 0x5F placed at a physical address. Take keys this block by that address because
  // it has no function.
  machine.AddMemory(0x000F0000, std::vector<uint8_t>(0x100, 0x5F));
  // Bus 7 gets 1 as its empty-slot count. Take reads EmptySlotCount for all 256 bus numbers, so
  // this value must survive the file.
  machine.AddBus(7, 1);
  // Device 0x1B function 0 on bus 0 (devFn 0x1B << 3 = 0xD8) gets its own write-mask byte at 0x3C,
  // which Picture compares along with the rest of the 256-byte mask.
  machine.FindFunction(0, 0x1B << 3)->writeMask[0x3C] = 0xFF;
}

// Everything a machine is made of, in a form that compares: functions, buses, blocks with
// their registers, I2C buses with their EEPROMs and which register drives which bus.
struct Picture {
  // One entry per function: its key, its 256 configuration bytes and its 256 write-mask bytes, in
  // the order Functions() yields them.
  std::vector<std::tuple<uint32_t, std::vector<uint8_t>, std::vector<uint8_t>>> functions;
  // The empty-slot count of each bus number from 0 to 255.
  std::vector<uint32_t> buses;
  // One entry per block: where it sits, its BAR, its offset in the BAR, its read-only flag, its
  // bytes and one text per register.
  std::vector<std::tuple<uint32_t, int, uint32_t, bool, std::vector<uint8_t>, std::vector<std::string>>> blocks;
  // One text per I2C bus, in bus order: its two line states, then for each EEPROM its chip select,
  // poll counts, acknowledge count and 256 raw content bytes.
  std::vector<std::string> i2c;
  bool operator==(const Picture& o) const {
    return functions == o.functions && buses == o.buses && blocks == o.blocks && i2c == o.i2c;
  }
};

// Builds the picture only from what the machine exposes, so an original machine and a loaded one
// can be compared. Shared objects such as I2C buses are turned into indexes, because their
// pointers differ between the two machines.
Picture Take(const SimMachine& machine) {
  Picture p;
  for (const auto& [key, f] : machine.Functions()) {
    p.functions.emplace_back(key, std::vector<uint8_t>(f.config, f.config + 256),
                             std::vector<uint8_t>(f.writeMask, f.writeMask + 256));
  }
  for (unsigned b = 0; b < 256; ++b) p.buses.push_back(machine.EmptySlotCount(static_cast<uint8_t>(b)));
  const auto& buses = machine.I2cBuses();
  for (const SimMachine::BlockPlacement& b : machine.Blocks()) {
    std::vector<std::string> registers;
    for (const SimBlock::Register& r : b.block->registers) {
      // typeid names are implementation-defined but stay fixed within one program run, and that is
      // all a comparison of two machines in the same test needs.
      std::string kind = typeid(*r.behaviour).name();
      // An I2C control register is described by the index of its bus in I2cBuses(). For example, a
      // register that drives the first bus gets " bus 0".
      if (auto* control = dynamic_cast<SimI2cControlRegister*>(r.behaviour.get())) {
        for (size_t i = 0; i < buses.size(); ++i) {
          if (buses[i].get() == control->bus()) kind += " bus " + std::to_string(i);
        }
      }
      // For example, a 4-byte register at offset 0x300 becomes "768/4 " followed by its kind.
      registers.push_back(std::to_string(r.offset) + "/" + std::to_string(r.width) + " " + kind);
    }
    // A function's block is keyed by bus << 8 | devFn, so bus 2 with devFn 0x20 gives 0x220. A
    // block without a function is keyed by its physical address.
    uint32_t where = b.function ? (static_cast<uint32_t>(b.function->bus) << 8 | b.function->devFn()) : b.physicalAddress;
    p.blocks.emplace_back(where, b.bar, b.offsetInBar, b.block->readOnly, b.block->bytes, registers);
  }
  // Sorting on the whole tuple makes the comparison independent of the order Blocks() lists the
  // blocks in.
  std::sort(p.blocks.begin(), p.blocks.end());
  for (const auto& bus : buses) {
    // The SDA and SCL line states are written side by side, so the lines' state is compared as
    // well.
    std::string text = std::to_string(bus->SdaLine()) + std::to_string(bus->SclLine());
    for (const auto& e : bus->eeproms()) {
      text += " cs" + std::to_string(e->chipSelect()) + " busy" + std::to_string(e->busyPolls) + " cycle" +
              std::to_string(e->writeCyclePolls) + " acks" + std::to_string(e->acknowledgesLeft) + " " +
              std::string(e->contents, e->contents + 256);
    }
    p.i2c.push_back(text);
  }
  return p;
}

// A machine with the library attached to it once it is built.
class ReplayTest : public testing_support::LibraryTest {
 protected:
  // Attaching is put off until Load, so the library attaches only after the machine it will see
  // has been built.
  void SetUp() override {
    attachInSetUp = false;
    LibraryTest::SetUp();
  }
  void TearDown() override {
    // A board still selected when the test ends is released before the base fixture tears down.
    if (selected) ReleaseBoard();
    LibraryTest::TearDown();
  }
  // Loads the sources into the fixture's machine and snapshots it. Only after that does it attach
  // the library, so the library meets the fully loaded machine.
  void Load(const MachineSources& sources) {
    std::string error;
    ASSERT_TRUE(LoadMachine(sources, machine, error)) << error;
    machine.TakeSnapshot();
    Attach();
  }
  // Any board selected before is released first, so at most one board is held at a time. n counts
  // boards in the order the library finds them.
  void Select(unsigned n) {
    if (selected) ReleaseBoard();
    selected = SelectBoard(n);
    ASSERT_TRUE(selected) << n;
  }
  // Tells TearDown and Select that ReleaseBoard is owed. A test that releases a board by hand must
  // clear it.
  bool selected = false;
  // Holds the images, dumps and machine files a test writes, for as long as the test runs.
  ScratchFolder scratch;
};

// Returns the 1-based line:column of the marker's first occurrence, counting each byte as one
// column, which is the form the loader's error places take. For example, in the text brace,
// newline, space, "bus", the marker "bus" starts at index 3, which gives 2:2. A byte order mark
// therefore adds three columns. The marker must be in the text.
std::string PlaceOf(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  int line = 1, column = 1;
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// A full 256-byte configuration space written as sixteen strings of sixteen bytes each. A function
// given it passes the size check, so the case fails only for the reason it tests.
const char CONFIG_256[] =
    "[\"3c1e0e5a 03000000 a1000003 00000000\", \"00000000000000000000000000000000\", \"00000000000000000000000000000000\","
    " \"00000000000000000000000000000000\", \"00000000000000000000000000000000\", \"00000000000000000000000000000000\","
    " \"00000000000000000000000000000000\", \"00000000000000000000000000000000\", \"00000000000000000000000000000000\","
    " \"00000000000000000000000000000000\", \"00000000000000000000000000000000\", \"00000000000000000000000000000000\","
    " \"00000000000000000000000000000000\", \"00000000000000000000000000000000\", \"00000000000000000000000000000000\","
    " \"00000000000000000000000000000000\"]";
}  // namespace

TEST(MachineFile, SavedMachineLoadsAsTheSameMachine) {
  ScratchFolder scratch;
  SimMachine original;
  BuildRichMachine(original);
  std::string text, error;
  // The text form and the saved file must agree byte for byte, so a saved file is exactly
  // MachineToText's output.
  ASSERT_TRUE(MachineToText(original, text, error)) << error;
  ASSERT_TRUE(SaveMachineFile(original, scratch.Path("rich.json"), error)) << error;
  EXPECT_EQ(testing_support::ReadFileText(scratch.Path("rich.json")), text);

  SimMachine loaded;
  MachineSources sources;
  sources.machineFile = scratch.Path("rich.json");
  ASSERT_TRUE(LoadMachine(sources, loaded, error)) << error;
  // The loaded machine must match the original in every part of its picture, not only in its text.
  EXPECT_TRUE(Take(loaded) == Take(original));
  std::string again;
  ASSERT_TRUE(MachineToText(loaded, again, error)) << error;
  // Saving the loaded machine gives the same text again, so save followed by load changes nothing.
  EXPECT_EQ(again, text);
}

TEST(MachineFile, RegisterBehaviourNoFileCanCarryIsRefusedOnSave) {
  // A register behaviour that the file format has no name for, so no file could rebuild its Read.
  struct CountsReads : SimRegister {
    uint32_t Read(uint32_t held) override { return held + 1; }
  };
  SimMachine machine;
  BuildDefaultMachine(machine);
  SimFunction& board = *machine.FindFunction(1, 0);
  // The block goes on function 01:00.0 of the built-in machine. The error names that address and
  // the register's offset.
  machine.AddRegisterBlock(board, 1, 0x100, 0x100).AddRegister(0x40, 4, std::make_shared<CountsReads>(), 0);
  std::string text, error;
  // Saving is refused instead of writing a file that would load as a different machine.
  EXPECT_FALSE(MachineToText(machine, text, error));
  EXPECT_EQ(error, "01:00.0: the register at offset 0x40 has a behaviour that a machine file cannot carry");
}

// Images of every form, the write mask of a function from a dump, and a register block
// added to it.
TEST(MachineFile, ImagesComeInlineSparseOrFromFilesBesideTheMachineFile) {
  ScratchFolder scratch;
  std::vector<uint8_t> eeprom = PatternEepromImage();
  // Written beside the machine file, so the relative name "chip.eeprom" in that file resolves to
  // it. The dump below is named the same way.
  scratch.Write("chip.eeprom", eeprom);
  std::string dump = ReadFileText(DesktopDumpPath());
  ASSERT_FALSE(dump.empty());
  scratch.Write("desktop.lspci", dump);
  // The write mask sets only byte 0x3C. The block's image joins "00 01" and "0203" into 00 01 02
  // 03, with spaces optional. 983040 is 0xF0000. The memory image is 16 bytes of 0xEE with 01 02
  // at offset 4 and 03 at decimal offset 15.
  std::string file = scratch.Write("m.json", R"({
    "gfxinvMachine": 1,
    "pciDump": "desktop.lspci",
    "functions": [{"at": "02:04.0", "writeMask": {"0x3c": "ff"},
                   "registerBlocks": [{"bar": 0, "offset": "0x800", "image": ["00 01", "0203"],
                                       "registers": [{"offset": 2, "width": 2}]}]}],
    "i2cBuses": [{"eeproms": [{"image": {"file": "chip.eeprom"}, "chipSelect": 5}]}],
    "memory": [{"address": 983040, "image": {"size": 16, "fill": "0xee", "bytes": {"0x4": "0102", "15": "03"}}}]
  })");
  SimMachine machine;
  MachineSources sources;
  sources.machineFile = file;
  std::string error;
  ASSERT_TRUE(LoadMachine(sources, machine, error)) << error;
  EXPECT_EQ(machine.Functions().size(), 17u);  // the built-in machine's 16 and the chip
  // 02:04.0 is the dump's chip as well as the function the file names, so the file's entry extends
  // that function instead of adding a new one.
  SimFunction* chip = machine.FindFunction(DUMP_CHIP_BUS, DUMP_CHIP_DEVFN);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->writeMask[0x3C], 0xFF);
  EXPECT_EQ(chip->writeMask[0x04], 0x07);  // the rest of the default mask stays
  // Offset 0x800 in the chip's BAR 0 lands at 0xFE9FF800, where the four image bytes read
  // little-endian as 0x03020100.
  EXPECT_EQ(machine.ReadPhysical(0xFE9FF800, 4), 0x03020100u);
  // Offsets 4 and 5 hold 1 and 2 from "0102", offset 15 holds 3, and the fill covers the rest.
  EXPECT_EQ(FixedBlockBytes(machine, 0xF0000),
            std::vector<uint8_t>({0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 3}));
  ASSERT_EQ(machine.I2cBuses().size(), 1u);
  const SimEeprom& loaded = *machine.I2cBuses()[0]->eeproms()[0];
  // The chip select comes from the file, and the image comes from the file beside it.
  EXPECT_EQ(loaded.chipSelect(), 5);
  EXPECT_EQ(std::vector<uint8_t>(loaded.contents, loaded.contents + 256), eeprom);
}

TEST(MachineFile, BadFilesAreRefusedWithFileAndPlace) {
  ScratchFolder scratch;
  // One byte short of a 256-byte EEPROM image, for the wrong-size case.
  scratch.Write("short.eeprom", std::vector<uint8_t>(255, 0xFF));
  std::string dump = ReadFileText(DesktopDumpPath());
  scratch.Write("desktop.lspci", dump);
  // Cuts the dump before its first line that starts "40:", so its first function keeps only 64
  // configuration bytes, as the check at the end expects.
  std::string unprivileged = dump.substr(0, dump.find("\n40:") + 1) + "\n";
  scratch.Write("user.lspci", unprivileged);
  std::string config = CONFIG_256;
  // Each case must fail at the place its marker finds. In the byte-order-mark case, the mark's
  // three bytes count as columns. "0000:01:00.0" clashes with 01:00.0 because domain 0000 names
  // the same address. A function in the file that the dump already holds is refused as a duplicate
  // too.
  struct Case {
    const char* name;
    std::string text;
    std::string marker;   // where the error is: its first occurrence in the text
    std::string message;  // what the error says after the place
  } cases[] = {
      {"a missing comma", "{\"gfxinvMachine\": 1,\n \"buses\": [{\"bus\": 1} {\"bus\": 2}]}", "{\"bus\": 2}",
       "invalid JSON: syntax error while parsing array - unexpected '{'; expected ']'"},
      {"not a machine file", "{\"functions\": []}", "{", "not a machine file: \"gfxinvMachine\" is missing"},
      {"a newer version", "{\"gfxinvMachine\": 2}", "2", "machine file version 2 is not 1"},
      {"a byte order mark before the text", "\xEF\xBB\xBF{\"gfxinvMachine\": 1, \"buses\": 5}", "5",
       "\"buses\" must be an array"},
      {"a number of the wrong type", "{\"gfxinvMachine\": 1, \"buses\": [{\"bus\": true}]}", "true",
       "\"bus\" must be a whole number"},
      {"a list of the wrong type", "{\"gfxinvMachine\": 1, \"functions\": {}}", "{}", "\"functions\" must be an array"},
      {"a misspelt member", "{\"gfxinvMachine\": 1, \"function\": []}", "[]", "unknown member \"function\""},
      {"a short configuration space",
       "{\"gfxinvMachine\": 1,\n \"functions\": [{\"at\": \"01:00.0\",\n   \"config\": \"3c 1e 0e 5a\"}]}",
       "\"3c 1e", "the configuration space is 4 bytes, not 256"},
      {"an odd hex digit", "{\"gfxinvMachine\": 1, \"functions\": [{\"at\": \"01:00.0\", \"config\": \"3c1\"}]}",
       "\"3c1", "\"config\" has a byte of one hex digit"},
      {"a control character, quoted on the message's one line",
       "{\"gfxinvMachine\": 1, \"memory\": [{\"address\": 0, \"image\": \"0\\u0001\"}]}", "\"0\\u0001",
       "\"image\" holds \"\\x01\", which is not a hex digit"},
      {"two functions at one address",
       "{\"gfxinvMachine\": 1, \"functions\": [{\"at\": \"01:00.0\", \"config\": " + config +
           "},\n {\"at\": \"0000:01:00.0\", \"config\": " + config + "}]}",
       "\"0000:01:00.0\"", "two functions at 01:00.0"},
      {"a function that is also in the dump",
       "{\"gfxinvMachine\": 1, \"pciDump\": \"desktop.lspci\", \"functions\": [{\"at\": \"01:00.0\", \"config\": " +
           config + "}]}",
       "\"01:00.0\"", "two functions at 01:00.0"},
      {"a bad PCI address", "{\"gfxinvMachine\": 1, \"eeproms\": [{\"function\": \"1:0.0\", \"image\": \"00\"}]}",
       "\"1:0.0\"", "\"function\" must be a PCI address such as \"01:00.0\", not \"1:0.0\""},
      {"an EEPROM image of the wrong size",
       "{\"gfxinvMachine\": 1, \"i2cBuses\": [{\"eeproms\": [{\"image\": {\"file\": \"short.eeprom\"}}]}]}",
       "{\"file\"", "an EEPROM image is 255 bytes, not 256"},
      {"a missing image file", "{\"gfxinvMachine\": 1, \"memory\": [{\"address\": \"0xc0000\", \"image\": {\"file\": \"gone.rom\"}}]}",
       "\"gone.rom\"", "cannot open \"" + scratch.Path("gone.rom") + "\""},
      {"a missing dump", "{\"gfxinvMachine\": 1, \"pciDump\": \"gone.lspci\"}", "\"gone.lspci\"",
       "cannot open \"" + scratch.Path("gone.lspci") + "\""},
      {"overlapping ROMs",
       "{\"gfxinvMachine\": 1, \"roms\": [{\"segment\": \"0xc000\", \"image\": \"55aa\"},\n {\"segment\": \"0xc800\", "
       "\"image\": \"55aa\"}]}",
       "\"0xc800\"", "overlaps the block at 0xc0000"},
      {"an unknown register behaviour",
       "{\"gfxinvMachine\": 1, \"pciDump\": \"desktop.lspci\", \"functions\": [{\"at\": \"01:00.0\", \"registerBlocks\": "
       "[{\"bar\": 2, \"image\": {\"size\": 16}, \"registers\": [{\"offset\": 0, \"width\": 4, \"behaviour\": \"clock\"}]}]}]}",
       "\"clock\"", "no register behaviour is called \"clock\""},
      {"an I2C register without its bus",
       "{\"gfxinvMachine\": 1, \"pciDump\": \"desktop.lspci\", \"functions\": [{\"at\": \"02:04.0\", \"registerBlocks\": "
       "[{\"bar\": 0, \"image\": {\"size\": 4096}, \"registers\": [{\"offset\": \"0x110\", \"width\": 1, \"behaviour\": "
       "\"i2c-control\", \"i2cBus\": 0}]}]}]}",
       "0}]}]}]}", "the machine has no I2C bus"},
      {"a register past its block",
       "{\"gfxinvMachine\": 1, \"pciDump\": \"desktop.lspci\", \"functions\": [{\"at\": \"01:00.0\", \"registerBlocks\": "
       "[{\"bar\": 2, \"image\": {\"size\": 16}, \"registers\": [{\"offset\": 14, \"width\": 4}]}]}]}",
       "14,", "the register lies outside its block"},
      {"a ROM for a board with nowhere to report it",
       "{\"gfxinvMachine\": 1, \"pciDump\": \"desktop.lspci\", \"roms\": [{\"function\": \"00:1f.1\", \"image\": \"55aa\"}]}",
       "{\"function\"", "00:1f.1 decodes no memory to report its ROM in"},
  };
  // Every case overwrites the same bad.json and loads into a fresh machine, so no case sees
  // another case's state.
  for (const Case& c : cases) {
    std::string file = scratch.Write("bad.json", c.text);
    // PlaceOf relies on the marker being in the text.
    ASSERT_NE(c.text.find(c.marker), std::string::npos) << c.name;
    SimMachine machine;
    MachineSources sources;
    sources.machineFile = file;
    std::string error;
    EXPECT_FALSE(LoadMachine(sources, machine, error)) << c.name;
    // Errors read file:line:column: message, with the place taken from the first occurrence of the
    // marker.
    EXPECT_EQ(error, file + ":" + PlaceOf(c.text, c.marker) + ": " + c.message) << c.name;
  }

  // A dump that cannot stand for a machine is named with its own line.
  std::string file = scratch.Write("bad.json", "{\"gfxinvMachine\": 1, \"pciDump\": \"user.lspci\"}");
  SimMachine machine;
  MachineSources sources;
  sources.machineFile = file;
  std::string error;
  EXPECT_FALSE(LoadMachine(sources, machine, error));
  EXPECT_EQ(error.rfind(scratch.Path("user.lspci") + ":1: 00:00.0 holds only 64 bytes", 0), 0u) << error;
}

// The dump of the built-in machine with the AGP board's BIOS as read from its ROM and the
// companion chip's EEPROM: the boards are found behind their bridges, the boot display's
// BIOS tables are read, and the EEPROM answers over the chip's I2C bus.
TEST_F(ReplayTest, DumpWithRomAndEepromGivenDirectly) {
  SimMachine builtIn;
  BuildDefaultMachine(builtIn);
  // The AGP board's ROM comes from the built-in machine's fixed block at 0xC0000, since the dump
  // carries no ROM bytes.
  std::vector<uint8_t> rom = FixedBlockBytes(builtIn, 0xC0000);
  rom.resize(0x9000);  // a ROM file shorter than the view: padded with 0xFF
  std::vector<uint8_t> eeprom = PatternEepromImage();
  MachineSources sources;
  sources.pciDump = DesktopDumpPath();
  // ROMs and EEPROMs are given per function address with no machine file, and each one pairs a
  // function with an image file.
  sources.roms = {{"01:00.0", scratch.Write("agp.rom", rom)}};
  sources.eeproms = {{"02:04.0", scratch.Write("chip.eeprom", eeprom)}};
  Load(sources);

  Select(2);  // VGA boards first: 00:0a.0, 00:0c.0, then the one behind the graphics port
  // Board 2 is 01:00.0 with device 0x5A0E.
  EXPECT_EQ(boardContext.bus, 1);
  EXPECT_EQ(boardContext.devFn, 0);
  EXPECT_EQ(boardContext.pciDeviceId, 0x5A0E);
  ASSERT_NE(boardContext.biosImage, nullptr);
  // 0x8FFF is the last byte of the 0x9000-byte file, and 0x9000 is the first padded byte.
  EXPECT_EQ(boardContext.biosImage[0x8FFF], 0x00);
  EXPECT_EQ(boardContext.biosImage[0x9000], 0xFF);
  // These BIOS table values come from the given ROM, since the dump holds none.
  EXPECT_EQ(newBiosFormat, 1);
  EXPECT_EQ(multimediaTableVersion, 2);
  EXPECT_EQ(tvTablePresent, 1);
  Select(3);  // the two-function board's second head, found after every VGA function
  EXPECT_EQ(boardContext.pciDeviceId, 0x5A08);
  EXPECT_EQ(boardContext.isSecondaryFunction, 1);
  // Released by hand, with the flag cleared so TearDown does not release the board a second time.
  ReleaseBoard();
  selected = false;
  // There is no board past index 3.
  EXPECT_FALSE(SelectBoard(4));

  // 1 means the chip's window opened, and the EEPROM read below needs it open.
  ASSERT_EQ(OpenCompanionWindow(DUMP_CHIP_BUS, DUMP_CHIP_DEVFN), 1);
  I2cInit();
  std::vector<uint8_t> read(256, 0);
  EXPECT_EQ(EepromRead(0, 0, read.data(), read.size()), 0);
  CloseCompanionWindow(DUMP_CHIP_BUS, DUMP_CHIP_DEVFN);
  // The 256 bytes read over the chip's I2C bus must be the image that was given directly.
  EXPECT_EQ(read, eeprom);
}

// A board without a BAR-2 register block reports its BIOS segment at the top of its
// aperture; a ROM image larger than the view is cut to it.
TEST_F(ReplayTest, RomNamedInTheMachineFileAtItsSegment) {
  SimMachine builtIn;
  BuildDefaultMachine(builtIn);
  // The built-in PCI board's ROM, taken from its fixed block at 0xD0000.
  std::vector<uint8_t> rom = FixedBlockBytes(builtIn, 0xD0000);
  // Bytes past the built-in block's own length become 0x77, growing the image to 0x18000 bytes,
  // more than the view takes.
  rom.resize(0x18000, 0x77);
  scratch.Write("board.rom", rom);
  // The dump is copied beside the machine file, which names it relatively.
  scratch.Write("desktop.lspci", ReadFileText(DesktopDumpPath()));
  MachineSources sources;
  sources.machineFile = scratch.Write("m.json", R"({"gfxinvMachine": 1, "pciDump": "desktop.lspci",
      "roms": [{"function": "00:0a.0", "segment": "0xd000", "image": {"file": "board.rom"}}]})");
  Load(sources);
  // Board 0 is 00:0a.0, the function the file's ROM is for.
  Select(0);
  EXPECT_EQ(boardContext.pciDeviceId, 0x5A03);
  ASSERT_NE(boardContext.biosImage, nullptr);
  // The image's first byte, now seen at the segment the file gave.
  EXPECT_EQ(boardContext.biosImage[0], 0x55);
  EXPECT_EQ(boardContext.biosImage[0xFFFF], 0x00);  // the image's own byte, not what lay past the view
  // Both values are read from the ROM's tables, which the dump alone could not provide.
  EXPECT_EQ(newBiosFormat, 0);
  EXPECT_EQ(multimediaTableVersion, 1);
  EXPECT_EQ(multimediaTable1[0], 0x05);  // the tuner code of the built-in PCI board
}

namespace {
// The values of one category of board n's key (n 0 is the tree's own key).
std::map<std::string, std::string> BoardValues(const std::string& root, unsigned n, const char* category) {
  // For example, n 2 with "Memory" reads root + ROOT_KEY_SUFFIX + \2\Memory, while n 0 leaves out
  // the number and reads root + ROOT_KEY_SUFFIX + \Memory.
  return testing_support::ReadValues(root + ROOT_KEY_SUFFIX + (n ? "\\" + std::to_string(n) : std::string()) + "\\" +
                                     category);
}
}  // namespace

// A dump holds configuration spaces and nothing of what lies behind them: the boards are
// described by their identity, bus and PCI values, and no value is made up from register
// or BIOS bytes that the dump does not carry.
TEST_F(ReplayTest, DumpCarriesNoRegisterOrBiosValues) {
  MachineSources sources;
  sources.pciDump = DesktopDumpPath();
  Load(sources);
  // 0 is the success the test expects.
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
  // Each of boards 0 to 3 gets its identity and bus values from the dump alone.
  for (unsigned n = 0; n < 4; ++n) {
    EXPECT_FALSE(BoardValues(root, n, "Attachment")["BoardBusType"].empty()) << n;
    EXPECT_FALSE(BoardValues(root, n, "PciDevice")["PciDeviceId"].empty()) << n;
    for (const char* category : {"Memory", "BIOS"}) {
      std::map<std::string, std::string> values = BoardValues(root, n, category);
      // gtest evaluates the streamed message only when the check fails, so begin() is dereferenced
      // only when values is not empty.
      EXPECT_TRUE(values.empty()) << n << " " << category << ": " << values.begin()->first << " = "
                                  << values.begin()->second;
    }
  }
  // Board 2, the one behind the graphics port, reports its bus type from the dump.
  EXPECT_EQ(BoardValues(root, 2, "Attachment")["BoardBusType"], "AGP (8)");
  // Every view the collection opened on the machine was closed again.
  EXPECT_EQ(machine.openViewCount(), 0u);
}

// A machine file gives one board of the dump its register block, which is then read; a
// saved machine keeps the other boards' registers unknown.
TEST_F(ReplayTest, RegisterBlocksGivenForADumpFunctionAreReadAndSavingKeepsTheRestUnknown) {
  scratch.Write("desktop.lspci", ReadFileText(DesktopDumpPath()));
  MachineSources given;
  // The block sits in 00:0a.0's BAR 0 at offset 0xfff800. It is 0x800 bytes with the little-endian
  // words 7 at 0x4b0 and 3 at 0x4e4.
  given.machineFile = scratch.Write("m.json", R"({"gfxinvMachine": 1, "pciDump": "desktop.lspci",
      "functions": [{"at": "00:0a.0", "registerBlocks": [{"bar": 0, "offset": "0xfff800",
          "image": {"size": "0x800", "bytes": {"0x4b0": "07 00 00 00", "0x4e4": "03 00 00 00"}}}]}]})");
  SimMachine fromFile;
  std::string error;
  ASSERT_TRUE(LoadMachine(given, fromFile, error)) << error;
  // The fixture loads the saved file, not the given one, so the test checks that saving keeps this
  // block and makes up none for the other boards.
  ASSERT_TRUE(SaveMachineFile(fromFile, scratch.Path("saved.json"), error)) << error;
  MachineSources saved;
  saved.machineFile = scratch.Path("saved.json");
  Load(saved);
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "ENU", COLLECT_ALL), 0);
  // Board 0 is 00:0a.0, whose memory size is read from the given block.
  EXPECT_EQ(BoardValues(root, 0, "Memory")["MemorySize"], "8 MB (8)");
  // Boards 1 to 3 still have no Memory values after the round trip.
  for (unsigned n = 1; n < 4; ++n) EXPECT_TRUE(BoardValues(root, n, "Memory").empty()) << n;
  EXPECT_EQ(machine.openViewCount(), 0u);
}

// The driver's requests carry no PCI domain: of a dump of several domains, domain 0000 is
// the machine and the others are named in one warning; a dump without it is refused.
TEST(MachineFile, DumpOfSeveralDomainsLoadsDomainZeroWithOneWarning) {
  ScratchFolder scratch;
  std::vector<uint8_t> config(256, 0);
  // One configuration space shared by every function. Only the revision byte at 0x08 changes, so
  // it shows which domain's function was kept.
  config[0x00] = 0x3C, config[0x01] = 0x1E, config[0x02] = 0x0E, config[0x03] = 0x5A, config[0x0B] = 0x03;
  auto function = [&](const char* domain, uint8_t bus, uint8_t device, uint8_t revision) {
    config[0x08] = revision;
    std::string text = FormatLspciFunction(bus, device, 0, config.data(), "VGA compatible controller", true);
    // Swaps the first four characters of the formatted text for the given domain.
    return text.replace(0, 4, domain);
  };
  // Domain 0001 has two functions (on bus 0 and bus 3), 0000 has one with revision 2, and 0010 has
  // one.
  std::string several = scratch.Write("several.lspci", function("0001", 0, 2, 1) + function("0000", 0, 2, 2) +
                                                            function("0001", 3, 0, 3) + function("0010", 0, 2, 4));
  std::string none = scratch.Write("none.lspci", function("0001", 0, 2, 1));
  SimMachine machine;
  MachineSources sources;
  sources.pciDump = several;
  std::string error;
  std::vector<std::string> warnings;
  // Leaving functions out is not an error. It is reported through the warnings list instead.
  ASSERT_TRUE(LoadMachine(sources, machine, error, &warnings)) << error;
  EXPECT_EQ(machine.Functions().size(), 1u);
  ASSERT_NE(machine.FindFunction(0, 2 << 3), nullptr);
  EXPECT_EQ(machine.FindFunction(0, 2 << 3)->config[0x08], 2);  // domain 0000's function
  // Bus 3 existed only in domain 0001.
  EXPECT_EQ(machine.FindFunction(3, 0), nullptr);
  // A single warning lists each left-out domain with its function count, written as singular or
  // plural.
  EXPECT_EQ(warnings, std::vector<std::string>{several + ": PCI domain 0001 (2 functions), 0010 (1 function) left out: "
                                               "the driver's requests carry no PCI domain, so the simulated machine "
                                               "has domain 0000 only"});

  SimMachine empty;
  sources.pciDump = none;
  // A dump with no function in domain 0000 is refused.
  EXPECT_FALSE(LoadMachine(sources, empty, error, &warnings));
  EXPECT_EQ(error, none + ": no function in PCI domain 0000 (the dump holds domain 0001 (1 function)): the driver's "
                          "requests carry no PCI domain, so the simulated machine has domain 0000 only");
  // When loading fails, the machine stays empty.
  EXPECT_TRUE(empty.Functions().empty());
}

TEST(MachineFile, ImagesGivenDirectlyAreCheckedToo) {
  ScratchFolder scratch;
  // 64 bytes is too short. The 256 bytes written next are the size an EEPROM image needs.
  scratch.Write("short.eeprom", std::vector<uint8_t>(64, 0));
  scratch.Write("ok.eeprom", std::vector<uint8_t>(256, 0));
  // Each case gives its sources with no machine file. Its error starts with the option form, --rom
  // or --eeprom with function=path, and then gives the reason.
  struct Case {
    const char* name;
    MachineSources sources;
    std::string error;
  } cases[] = {
      {"a missing dump", {"", scratch.Path("gone.lspci"), {}, {}}, scratch.Path("gone.lspci") + ": cannot be read"},
      {"a ROM for no function", {"", DesktopDumpPath(), {{"05:00.0", scratch.Path("x.rom")}}, {}},
       "--rom 05:00.0=" + scratch.Path("x.rom") + ": no function at 05:00.0"},
      {"a missing ROM", {"", DesktopDumpPath(), {{"01:00.0", scratch.Path("x.rom")}}, {}},
       "--rom 01:00.0=" + scratch.Path("x.rom") + ": cannot open \"" + scratch.Path("x.rom") + "\""},
      {"a short EEPROM", {"", DesktopDumpPath(), {}, {{"02:04.0", scratch.Path("short.eeprom")}}},
       "--eeprom 02:04.0=" + scratch.Path("short.eeprom") + ": an EEPROM image is 64 bytes, not 256"},
      {"an EEPROM on a chip whose window decodes I/O", {"", DesktopDumpPath(), {}, {{"02:02.0", scratch.Path("ok.eeprom")}}},
       "--eeprom 02:02.0=" + scratch.Path("ok.eeprom") +
           ": 02:02.0: base address register 0 decodes I/O, not the chip's register window"},
  };
  // Each case loads into a fresh machine, so one failure leaves nothing behind for the next.
  for (const Case& c : cases) {
    SimMachine machine;
    std::string error;
    EXPECT_FALSE(LoadMachine(c.sources, machine, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}
