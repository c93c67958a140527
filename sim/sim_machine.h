// The simulated machine: a PC as the board access driver sees it. It answers the
// driver's requests byte for byte, keeps a journal of them, and can check that the
// library left the hardware as it found it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SimFunction {
  uint8_t bus = 0, device = 0, function = 0;
  uint8_t config[256] = {};
  uint8_t writeMask[256] = {};  // bits the library may change; ids and class are read-only
};

struct SimRequest {
  DWORD code;
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;  // the reply as returned (empty for none)
};

// How the device answers requests, for testing the transport's handling of each.
enum class SimCompletion {
  Immediate,  // the request completes inside DeviceIoControl
  Pending,    // DeviceIoControl reports ERROR_IO_PENDING, the event is signalled at once
  Rejected,   // DeviceIoControl fails at once; no completion will ever come
};

class SimMachine {
 public:
  SimMachine() = default;
  ~SimMachine();
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  void AddBus(uint8_t bus);
  // Adds a function (and its bus). classCode is base class << 16 | subclass << 8 | progIf.
  SimFunction& AddFunction(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId, uint16_t deviceId,
                           uint32_t classCode);
  SimFunction* FindFunction(uint8_t bus, uint8_t devFn);
  // Plain physical memory (register blocks, ROM images).
  void AddMemory(uint32_t physicalAddress, const std::vector<uint8_t>& bytes);

  // Answers one request as the driver would. Returns the bytes written to the output.
  DWORD Handle(DWORD code, const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize);

  // Remembers the current hardware state as the one the library must leave behind.
  void TakeSnapshot();
  // Empty when every view is unmapped and every configuration byte and memory byte is
  // back to its snapshot; otherwise a description of what is left changed.
  std::string CheckInvariant() const;

  bool present = true;  // the device path opens
  SimCompletion completion = SimCompletion::Immediate;
  std::vector<SimRequest> journal;
  size_t openViewCount() const { return views_.size(); }

 private:
  struct View {
    uint32_t virtualAddress;  // what the library was given
    void* allocation;         // page-aligned allocation (plus a no-access guard page)
    uint32_t physicalAddress;
    uint32_t length;
  };
  DWORD ReadPciHeader(const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize);
  DWORD AccessPciConfig(uint8_t* buffer, DWORD size);
  DWORD AccessMappedRegister(uint8_t* buffer, DWORD size);
  DWORD MapPhysical(const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize);
  DWORD UnmapPhysical(const uint8_t* input, DWORD inputSize);
  uint8_t ReadPhysicalByte(uint32_t address) const;
  void WritePhysicalByte(uint32_t address, uint8_t value);
  View* FindView(uint32_t address, uint32_t width);

  std::vector<bool> busPresent_ = std::vector<bool>(256, false);
  std::map<uint32_t, SimFunction> functions_;  // key: bus << 8 | devFn
  struct Region {
    uint32_t base;
    std::vector<uint8_t> bytes;
  };
  Region* FindRegion(uint32_t address);
  const Region* FindRegion(uint32_t address) const;
  std::vector<Region> memory_;  // physical memory; anything else reads as all ones
  std::vector<View> views_;
  std::map<uint32_t, SimFunction> configSnapshot_;
  std::vector<Region> memorySnapshot_;
};

// Installs the machine as the board access device (null: the Win32 device again).
void InstallSimulatedMachine(SimMachine* machine);
