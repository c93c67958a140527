#include "machine_options.h"

#include "default_machine.h"
#include "text_output.h"

bool TakeMachineOption(const std::string& option, const char* value, MachineSources& sources, bool& bad) {
  std::string text = value;
  if (option == "--machine" || option == "--pci-dump") {
    std::string& target = option == "--machine" ? sources.machineFile : sources.pciDump;
    bad = text.empty() || !target.empty();  // one of each
    target = text;
    return true;
  }
  if (option != "--rom" && option != "--eeprom") return false;
  size_t equals = text.find('=');
  bad = equals == std::string::npos || equals == 0 || equals + 1 == text.size();
  if (!bad) (option == "--rom" ? sources.roms : sources.eeproms).emplace_back(text.substr(0, equals), text.substr(equals + 1));
  return true;
}

bool BuildMachine(const MachineSources& sources, SimMachine& machine) {
  if (!sources.Any()) {
    BuildDefaultMachine(machine);
    return true;
  }
  std::string error;
  std::vector<std::string> warnings;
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
