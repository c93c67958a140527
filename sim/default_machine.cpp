#include "default_machine.h"

// A small desktop. Bus 0: the host bridge, a graphics port bridge to bus 1 (empty here:
// the slot where graphics boards go), chipset functions, and a bridge to bus 2 with a
// network controller and a sound card. Vendor ids are those of no real maker.
void BuildDefaultMachine(SimMachine& machine) {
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
}
