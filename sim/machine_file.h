// Machines described by files, so that a board seen in the field can be replayed without
// the board: a JSON machine file, and real dumps (a PCI configuration dump in the PCI
// lister's text form, video BIOS images as read from a device's ROM, EEPROM images).
//
// The machine file (all members optional except "gfxinvMachine"; numbers are JSON
// integers or texts such as "0xC0000"; an image is a hex text, an array of hex texts, a
// binary file beside the machine file {"file": "board.rom"}, or {"size": N, "fill": "0xFF",
// "bytes": {"0x200": "55 aa ..."}}):
//
//   { "gfxinvMachine": 1,
//     "pciDump": "desktop.lspci",              functions from a dump beside the file
//     "buses": [{"bus": 3, "emptySlots": 1}],  buses nothing else implies, or whose empty
//                                              slots answer 1 instead of 2
//     "functions": [{ "at": "00:0a.0",
//         "config": [...],                     256 bytes; absent: the function of the dump
//         "memoryUnknown": true,               what its memory ranges hold is not known (so
//                                              for every function of a dump): the driver
//                                              maps them only where a register block lies
//         "writeMask": {"0x10": "00 00 00 ff"},   bytes that differ from the default mask
//         "registerBlocks": [{"bar": 0, "offset": "0xfff800", "image": {...},
//             "registers": [{"offset": "0x110", "width": 1, "value": "0x03",
//                            "behaviour": "i2c-control", "i2cBus": 0}]}]}],
//     "i2cBuses": [{"sda": true, "scl": true, "eeproms": [{"chipSelect": 0, "image": ...,
//                   "busyPolls": 0, "writeCyclePolls": 0, "acknowledgesLeft": -1}]}],
//     "memory": [{"address": "0xc0000", "readOnly": true, "image": ...}],
//     "roms": [{"segment": "0xc000", "image": {"file": "board.rom"}, "function": "01:00.0"}],
//     "eeproms": [{"function": "00:0d.0", "image": {"file": "tuner.eeprom"}}] }
//
// "memory" and "i2cBuses" say exactly what the machine holds (what "machine save" writes).
// "roms" and "eeproms" take images as they come from a real machine: a ROM is cut or padded
// with 0xFF to the 64 KB view and placed at its segment, and when it names the board it
// came from, the board reports that segment in its registers; an EEPROM (256 bytes) is
// wired to the named companion chip the way such chips carry it.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sim_machine.h"

constexpr uint32_t MACHINE_FILE_VERSION = 1;
constexpr uint32_t DUMP_ROM_SIZE = 0x10000;  // the BIOS view
constexpr uint16_t DEFAULT_ROM_SEGMENT = 0xC000;  // the boot display's

// Where a machine comes from: a machine file and/or dumps given directly.
struct MachineSources {
  std::string machineFile;
  std::string pciDump;
  // "BUS:DEV.FN" and the image file. ROMs given this way answer at DEFAULT_ROM_SEGMENT.
  std::vector<std::pair<std::string, std::string>> roms;
  std::vector<std::pair<std::string, std::string>> eeproms;

  bool Any() const { return !machineFile.empty() || !pciDump.empty() || !roms.empty() || !eeproms.empty(); }
};

// Builds the machine from its sources into an empty machine. On failure: false, and one
// line naming the file and the place (line and column in a machine file, line in a dump).
// What was left out on the way (the functions of a dump's other PCI domains) is told in
// warnings, one line each, when a place for them is given.
bool LoadMachine(const MachineSources& sources, SimMachine& machine, std::string& error,
                 std::vector<std::string>* warnings = nullptr);

// The machine as a machine file. False when a register has a behaviour no machine file
// can carry (error says which).
// "LINE:COLUMN" (both from 1) of a byte offset in a text, for messages about a file.
std::string LineAndColumn(const std::string& text, size_t offset);
bool MachineToText(const SimMachine& machine, std::string& text, std::string& error);
bool SaveMachineFile(const SimMachine& machine, const std::string& path, std::string& error);

// The configuration write mask a function gets when its file gives none: the command
// register's I/O, memory and bus master bits, and the address bits of each assigned base
// address register down to the size its address is aligned to.
void DefaultWriteMask(const uint8_t config[256], uint8_t mask[256]);
