// The built-in machine the CLI collects by default.
#pragma once
#include "sim_machine.h"

void BuildDefaultMachine(SimMachine& machine);
