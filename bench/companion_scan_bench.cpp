// companion_scan_bench.exe: one companion-chip scan of four chips on a simulated
// machine, as a board collection runs it, and what it cost: requests sent to the device,
// time per request, the share of the time spent inside the device, and how long the
// thread was held at time-critical priority for one EEPROM read at most. A fifth chip
// whose EEPROM never answers shows the bound of that hold (the acknowledge limit). Not a
// test: the figures depend on the machine it runs on.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "board/companion_chip.h"
#include "frame/frame.h"
#include "hw/driver_service.h"
#include "hw/pci_config.h"
#include "registry/registry_output.h"
#include "sim_machine.h"
#include "support/text_util.h"

namespace {
const char BENCH_ROOT[] = "SOFTWARE\\GfxInvBench\\Companion";

// A control register that notes when each write comes and at which priority, so the
// time between the first and the last write made at time-critical priority can be told.
class TimedRegister : public SimI2cControlRegister {
 public:
  using SimI2cControlRegister::SimI2cControlRegister;
  uint32_t Write(uint32_t held, uint32_t value) override {
    if (GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL) {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      if (!raised) first = now;
      last = now;
      raised = true;
    }
    return SimI2cControlRegister::Write(held, value);
  }
  double HeldSeconds() const { return raised ? Seconds(first, last) : 0.0; }
  bool raised = false;
  LARGE_INTEGER first{}, last{};
};

struct Scan {
  size_t requests;
  double seconds, deviceSeconds, longestHold;
};

// Builds the chips (withAbsent: one more, whose EEPROM never answers) and scans them once.
bool RunScan(bool withAbsent, Scan& result) {
  SimMachine machine;
  std::vector<std::shared_ptr<TimedRegister>> timed;
  struct Chip {
    uint8_t device;
    uint16_t vendor, deviceId;
    uint32_t classCode;
    bool eeprom;
  };
  std::vector<Chip> chips = {{4, 0x1E3C, 0x5C40, 0x040000, true},
                             {5, 0x109E, 0x0350, 0x040000, true},
                             {6, 0x14F1, 0x8800, 0x040000, true},
                             {7, 0x4444, 0x0803, 0x048000, true}};
  if (withAbsent) chips.push_back({8, 0x10EE, 0x0777, 0x048000, false});
  for (const Chip& c : chips) {
    SimCompanionChip chip =
        machine.AddCompanionChip(0, c.device, 0, c.vendor, c.deviceId, c.classCode, 0x60000000u + 0x10000u * c.device);
    if (c.eeprom) chip.bus->AddEeprom(0, PatternEepromImage());
    timed.push_back(std::make_shared<TimedRegister>(chip.bus));
    chip.window->registers[0].behaviour = timed.back();
  }
  machine.TakeSnapshot();
  InstallSimulatedMachine(&machine);

  MakeTreePath(boardRootKeyPath, BENCH_ROOT);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, boardRootKeyPath);
  OpenDriver();
  ScanPciBus();  // the device table is built once per run, before the scan
  machine.journal.clear();
  double deviceBefore = machine.DeviceSeconds();
  writeIntoOpenKey = 1;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  ScanCompanionChips();
  QueryPerformanceCounter(&end);
  writeIntoOpenKey = 0;
  result.requests = machine.journal.size();
  result.seconds = Seconds(start, end);
  result.deviceSeconds = machine.DeviceSeconds() - deviceBefore;
  result.longestHold = 0;
  for (const auto& r : timed) {
    if (r->HeldSeconds() > result.longestHold) result.longestHold = r->HeldSeconds();
  }
  CloseDriver();
  pciDeviceTable.clear();
  pciScanDone = 0;
  bool allKeys = companionKeyCounter == chips.size();
  std::string problems = machine.CheckInvariant();
  InstallSimulatedMachine(nullptr);
  if (!problems.empty()) std::fprintf(stderr, "companion_scan_bench: the machine was left changed:\n%s", problems.c_str());
  return allKeys && problems.empty();
}
}  // namespace

int main() {
  if (!LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr)) return 1;
  Scan four{}, withAbsent{};
  bool ok = RunScan(false, four) && RunScan(true, withAbsent);
  LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\GfxInvBench");
  if (!ok) {
    std::fputs("companion_scan_bench: a scan did not write every chip's key\n", stderr);
    return 1;
  }
  std::printf("four chips: %.1f ms, requests %zu, us-per-request %.2f, device-share %.3f\n", four.seconds * 1000,
              four.requests, four.seconds * 1e6 / static_cast<double>(four.requests),
              four.seconds > 0 ? four.deviceSeconds / four.seconds : 0.0);
  std::printf("longest time-critical hold per EEPROM read: %.1f ms\n", four.longestHold * 1000);
  std::printf("with a fifth chip whose EEPROM never answers: %.1f ms, longest hold %.1f ms\n",
              withAbsent.seconds * 1000, withAbsent.longestHold * 1000);
  return 0;
}
