// The CLI's machine options: which simulated machine a command runs on, and the
// "machine save" command that writes one out.
#pragma once
#include <string>

#include "machine_file.h"

// Takes option (with its value) when it is a machine option: --machine FILE, --pci-dump FILE,
// --rom BUS:DEV.FN=FILE, --eeprom BUS:DEV.FN=FILE. Answers false for other options and for a
// value of the wrong form (bad is then set).
bool TakeMachineOption(const std::string& option, const char* value, MachineSources& sources, bool& bad);

// Builds the machine the options name, or the built-in machine when they name none. On
// failure prints the one-line error and answers false.
bool BuildMachine(const MachineSources& sources, SimMachine& machine);

// machine save FILE: writes the machine; 0, or 2 with a one-line error.
int SaveMachine(const SimMachine& machine, const std::string& path);
