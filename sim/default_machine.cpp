#include "default_machine.h"

// A small desktop: a host bridge and a PCI-to-PCI bridge to bus 1, a few functions of
// other vendors on bus 0, and bus 1 with room for graphics boards.
void BuildDefaultMachine(SimMachine& machine) {
  machine.AddFunction(0, 0, 0, 0x1F50, 0x0C00, 0x060000);  // host bridge
  SimFunction& bridge = machine.AddFunction(0, 1, 0, 0x1F50, 0x0C01, 0x060400);  // PCI-to-PCI bridge
  bridge.config[0x0E] = 0x01;  // header type 1
  bridge.config[0x18] = 0;     // primary bus
  bridge.config[0x19] = 1;     // secondary bus
  bridge.config[0x1A] = 1;     // subordinate bus
  machine.AddFunction(0, 7, 0, 0x1F50, 0x0C10, 0x060100);  // ISA bridge
  machine.AddFunction(0, 7, 1, 0x1F50, 0x0C11, 0x01018A);  // IDE controller
  machine.AddFunction(0, 9, 0, 0x1F61, 0x2200, 0x020000);  // network controller
  machine.AddBus(1);
}
