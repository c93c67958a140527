// Reads the 256 bytes of a companion chip's EEPROM on a simulated machine, as a board
// collection does, and reports what it cost: requests sent to the device, time per
// request, and the share of that time spent inside the device. Not a test: the
// figures depend on the machine it runs on.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "hw/driver_service.h"
#include "hw/i2c_eeprom.h"
#include "sim_machine.h"

namespace {
constexpr int WARM_UP_ROUNDS = 1;
constexpr int ROUNDS = 10;
constexpr uint8_t CHIP_BUS = 1;
constexpr uint8_t CHIP_DEVICE = 4;

// One EEPROM read as the companion chip scan does it; false when the bytes differ.
bool ReadEeprom(const std::vector<uint8_t>& expected) {
  uint8_t devFn = CHIP_DEVICE << 3;
  uint8_t image[256];
  std::memset(image, 0xFF, sizeof image);
  int answer = -1;
  if (OpenCompanionWindow(CHIP_BUS, devFn)) {
    TimeCriticalPriority priority;
    I2cInit();
    answer = EepromRead(0, 0, image, sizeof image);
  }
  CloseCompanionWindow(CHIP_BUS, devFn);
  return answer == EEPROM_READ_OK && std::memcmp(image, expected.data(), sizeof image) == 0;
}
}  // namespace

int main() {
  SimMachine machine;
  machine.AddFunction(0, 0, 0, 0x1F50, 0x0C00, 0x060000);
  machine.AddBridge(0, 1, 0, 0x1F50, 0x0C01, 1, 1);
  SimCompanionChip chip = machine.AddCompanionChip(CHIP_BUS, CHIP_DEVICE, 0, 0x109E, 0x0A10, 0x040000, 0xFD000000);
  std::vector<uint8_t> contents = PatternEepromImage();
  chip.bus->AddEeprom(0, contents);
  InstallSimulatedMachine(&machine);

  for (int i = 0; i < WARM_UP_ROUNDS; ++i) {
    if (!ReadEeprom(contents)) {
      std::fputs("eeprom_bench: the EEPROM read failed\n", stderr);
      return 1;
    }
  }
  machine.journal.clear();
  double deviceBefore = machine.DeviceSeconds();
  size_t requests = 0;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < ROUNDS; ++i) {
    if (!ReadEeprom(contents)) {
      std::fputs("eeprom_bench: the EEPROM read failed\n", stderr);
      return 1;
    }
    requests += machine.journal.size();
    machine.journal.clear();
  }
  QueryPerformanceCounter(&end);
  double total = Seconds(start, end);
  double device = machine.DeviceSeconds() - deviceBefore;
  CloseDriver();

  std::string problems = machine.CheckInvariant();
  InstallSimulatedMachine(nullptr);
  if (!problems.empty()) {
    std::fprintf(stderr, "eeprom_bench: the simulated machine was left changed:\n%s", problems.c_str());
    return 4;
  }
  size_t perRead = requests / ROUNDS;
  std::printf("rounds %d, 256 bytes each\n", ROUNDS);
  std::printf("time per read %.1f ms\n", total * 1000.0 / ROUNDS);
  std::printf("requests %zu us-per-request %.2f device-share %.3f\n", perRead, total * 1e6 / static_cast<double>(requests),
              total > 0 ? device / total : 0.0);
  return 0;
}
