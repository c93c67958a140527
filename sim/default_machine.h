// The built-in machine the CLI collects by default.
#pragma once
#include "sim_machine.h"

#include <cstdint>
#include <map>
#include <vector>

// Images that stand in for the built-in machine's own, by the PCI address of their
// function (bus << 8 | device << 3 | function): a board's video BIOS, in place of the one
// at the segment its registers report, and a companion chip's EEPROM.
struct BuiltInImages {
  std::map<uint32_t, std::vector<uint8_t>> roms;
  std::map<uint32_t, std::vector<uint8_t>> eeproms;
};
constexpr uint32_t BuiltInAddress(uint8_t bus, uint8_t device, uint8_t function) {
  return static_cast<uint32_t>(bus) << 8 | static_cast<uint32_t>(device) << 3 | function;
}
// The functions whose images can stand in: the boards with a video BIOS, the chip with an
// EEPROM.
constexpr uint32_t BUILT_IN_ROM_FUNCTIONS[] = {BuiltInAddress(0, 0x0A, 0), BuiltInAddress(1, 0x00, 0)};
constexpr uint32_t BUILT_IN_EEPROM_FUNCTIONS[] = {BuiltInAddress(2, 0x06, 0)};

void BuildDefaultMachine(SimMachine& machine, const BuiltInImages& images = BuiltInImages());
