/*
 * Turns the command line's machine options into a MachineSources record, then into a SimMachine.
 * TakeMachineOption is called once per option while parsing, and BuildMachine is called once
 * afterwards. With neither --machine nor --pci-dump, the built-in machine is built. Before that,
 * each --rom and --eeprom image is checked against the built-in functions' addresses and read from
 * its file. Otherwise LoadMachine builds the machine, and its warnings are printed before any
 * error. SaveMachine writes a built machine out.
 */
#include "machine_options.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "default_machine.h"
#include "lspci_dump.h"
#include "text_output.h"

bool TakeMachineOption(const std::string& option, const char* value, MachineSources& sources, bool& bad) {
  std::string text = value;
  if (option == "--machine" || option == "--pci-dump") {
    std::string& target = option == "--machine" ? sources.machineFile : sources.pciDump;
    // Setting the same option twice makes bad true, and so does an empty value; the later value
    // still replaces the earlier one.
    bad = text.empty() || !target.empty();  // one of each
    target = text;
    return true;
  }
  if (option != "--rom" && option != "--eeprom") return false;
  size_t equals = text.find('=');
  // Both sides of '=' must be non-empty. "01:00.0=a.bin" splits at 7 into "01:00.0" and "a.bin",
  // while "=a.bin" and "01:00.0=" are bad. True is returned even when bad, since the option was
  // recognised.
  bad = equals == std::string::npos || equals == 0 || equals + 1 == text.size();
  if (!bad) (option == "--rom" ? sources.roms : sources.eeproms).emplace_back(text.substr(0, equals), text.substr(equals + 1));
  return true;
}

namespace {
constexpr size_t EEPROM_IMAGE_SIZE = 256;

bool ReadImage(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  uint8_t buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool read = !std::ferror(file);
  std::fclose(file);
  return read;
}

std::string AddressList(const uint32_t* addresses, size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    uint32_t a = addresses[i];
    // Each packed address holds the bus in bits 8 and up, the device in bits 3-7 and the function
    // in bits 0-2. For example, 0x108 gives bus 1, device 1, function 0.
    list += (list.empty() ? "" : " and ") + FormatPciAddress(static_cast<uint8_t>(a >> 8),
                                                             static_cast<uint8_t>(a >> 3 & 0x1F), static_cast<uint8_t>(a & 7));
  }
  return list;
}

// --rom and --eeprom on the built-in machine: the images stand in for its own. False, with
// the one-line reason, for a function that has no such image or a file that cannot serve.
bool TakeBuiltInImages(const MachineSources& sources, BuiltInImages& images, std::string& error) {
  // One row per option. It binds the given address=path pairs to the built-in addresses they may
  // name and to the map that receives the images; the map is held by reference, so the loop fills
  // images directly.
  struct Kind {
    const char* option;
    const std::vector<std::pair<std::string, std::string>>& given;
    const uint32_t* functions;
    size_t count;
    const char* what;
    std::map<uint32_t, std::vector<uint8_t>>& into;
  } kinds[] = {
      {"--rom", sources.roms, BUILT_IN_ROM_FUNCTIONS, sizeof BUILT_IN_ROM_FUNCTIONS / sizeof *BUILT_IN_ROM_FUNCTIONS,
       "boards with a video BIOS", images.roms},
      {"--eeprom", sources.eeproms, BUILT_IN_EEPROM_FUNCTIONS,
       sizeof BUILT_IN_EEPROM_FUNCTIONS / sizeof *BUILT_IN_EEPROM_FUNCTIONS, "companion chip with an EEPROM",
       images.eeproms},
  };
  for (Kind& kind : kinds) {
    for (const auto& [address, path] : kind.given) {
      std::string given = std::string(kind.option) + " " + address + "=" + path;
      uint8_t bus = 0, device = 0, function = 0;
      if (!ParsePciAddress(address, bus, device, function)) {
        error = given + ": " + address + " is no PCI address such as 01:00.0";
        return false;
      }
      uint32_t at = BuiltInAddress(bus, device, function);
      // Only addresses in this option's own table are accepted. The error lists them all and picks
      // "are" or "is" by their count.
      if (std::find(kind.functions, kind.functions + kind.count, at) == kind.functions + kind.count) {
        error = given + ": the built-in machine's " + kind.what + (kind.count > 1 ? " are " : " is ") +
                AddressList(kind.functions, kind.count) + "; name one of those, or a machine with --machine or --pci-dump";
        return false;
      }
      std::vector<uint8_t> image;
      if (!ReadImage(path, image)) {
        error = given + ": " + path + " cannot be read";
        return false;
      }
      // The row is told apart by the address of its target map.
      bool eeprom = &kind.into == &images.eeproms;
      // An empty image is refused for both kinds, and an EEPROM image must be exactly 256 bytes.
      if (image.empty() || (eeprom && image.size() != EEPROM_IMAGE_SIZE)) {
        error = given + ": the image is " + std::to_string(image.size()) + " bytes" + (eeprom ? ", not 256" : "");
        return false;
      }
      // A second image for the same address replaces the first.
      kind.into[at] = image;
    }
  }
  return true;
}
}  // namespace

bool BuildMachine(const MachineSources& sources, SimMachine& machine) {
  if (sources.machineFile.empty() && sources.pciDump.empty()) {
    // The built-in machine, with any images given for its own functions.
    BuiltInImages images;
    std::string error;
    if (!TakeBuiltInImages(sources, images, error)) {
      Fail(error);
      return false;
    }
    BuildDefaultMachine(machine, images);
    return true;
  }
  std::string error;
  std::vector<std::string> warnings;
  // The warnings are printed whether the load succeeded or not.
  bool loaded = LoadMachine(sources, machine, error, &warnings);
  for (const std::string& warning : warnings) Warn(warning);
  if (loaded) return true;
  Fail(error);
  return false;
}

int SaveMachine(const SimMachine& machine, const std::string& path) {
  std::string error;
  if (SaveMachineFile(machine, path, error)) return 0;
  Fail(error);
  return 2;
}
