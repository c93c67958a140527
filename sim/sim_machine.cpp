#include "sim_machine.h"

#include <cstdio>
#include <cstring>

#include "hw/board_access_device.h"
#include "hw/driver_service.h"
#include "hw/transport.h"

namespace {
constexpr DWORD PAGE = 0x1000;
constexpr uintptr_t VIEW_AREA_START = 0x20000000;  // views lie below 4 GB: the protocol carries 32-bit addresses
constexpr uintptr_t VIEW_AREA_END = 0x7FF00000;
constexpr uintptr_t VIEW_AREA_STEP = 0x00100000;
HANDLE const SIM_DEVICE_HANDLE = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x51D0));
constexpr ULONG_PTR STATUS_PENDING_VALUE = 0x103;

uint32_t Key(uint8_t bus, uint8_t devFn) { return static_cast<uint32_t>(bus) << 8 | devFn; }

SimMachine* installed = nullptr;

HANDLE SimOpen(const char* devicePath) {
  if (!installed || !installed->present || std::strcmp(devicePath, DRIVER_DEVICE_PATH) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return SIM_DEVICE_HANDLE;
}

BOOL SimControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                DWORD* bytesReturned, OVERLAPPED* overlapped) {
  if (device != SIM_DEVICE_HANDLE || !installed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (installed->completion == SimCompletion::Rejected) {
    // A request that never completes: a caller that waited for it would wait forever.
    installed->journal.push_back({code, {}, {}});
    overlapped->Internal = STATUS_PENDING_VALUE;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // METHOD_BUFFERED: the driver works on one system buffer holding the input.
  std::vector<uint8_t> buffer(inputSize > outputSize ? inputSize : outputSize);
  if (inputSize) std::memcpy(buffer.data(), input, inputSize);
  if (outputSize > inputSize && output) std::memcpy(buffer.data() + inputSize, static_cast<uint8_t*>(output) + inputSize, outputSize - inputSize);
  DWORD written = installed->Handle(code, buffer.data(), inputSize, buffer.data(), outputSize);
  if (written && output) std::memcpy(output, buffer.data(), written);
  *bytesReturned = written;
  if (installed->completion == SimCompletion::Pending) {
    overlapped->Internal = 0;
    overlapped->InternalHigh = written;
    SetEvent(overlapped->hEvent);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  return TRUE;
}

BOOL SimClose(HANDLE device) { return device == SIM_DEVICE_HANDLE; }

const BoardAccessDevice SIM_BOARD_ACCESS_DEVICE = {SimOpen, SimControl, SimClose};
}  // namespace

void InstallSimulatedMachine(SimMachine* machine) {
  installed = machine;
  if (machine) machine->TakeSnapshot();
  SetBoardAccessDevice(machine ? &SIM_BOARD_ACCESS_DEVICE : nullptr);
}

SimMachine::~SimMachine() {
  for (View& view : views_) VirtualFree(view.allocation, 0, MEM_RELEASE);
  if (installed == this) InstallSimulatedMachine(nullptr);
}

void SimMachine::AddBus(uint8_t bus) { busPresent_[bus] = true; }

SimFunction& SimMachine::AddFunction(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId,
                                     uint16_t deviceId, uint32_t classCode) {
  AddBus(bus);
  uint8_t devFn = static_cast<uint8_t>((device & 0x1F) << 3 | (function & 7));
  SimFunction& f = functions_[Key(bus, devFn)];
  f = SimFunction{};
  f.bus = bus;
  f.device = device;
  f.function = function;
  f.config[0] = static_cast<uint8_t>(vendorId);
  f.config[1] = static_cast<uint8_t>(vendorId >> 8);
  f.config[2] = static_cast<uint8_t>(deviceId);
  f.config[3] = static_cast<uint8_t>(deviceId >> 8);
  f.config[9] = static_cast<uint8_t>(classCode);
  f.config[10] = static_cast<uint8_t>(classCode >> 8);
  f.config[11] = static_cast<uint8_t>(classCode >> 16);
  f.writeMask[4] = 0x07;  // command: I/O, memory, bus master
  return f;
}

SimFunction* SimMachine::FindFunction(uint8_t bus, uint8_t devFn) {
  auto it = functions_.find(Key(bus, devFn));
  return it == functions_.end() ? nullptr : &it->second;
}

void SimMachine::AddMemory(uint32_t physicalAddress, const std::vector<uint8_t>& bytes) {
  memory_.push_back({physicalAddress, bytes});
}

SimMachine::Region* SimMachine::FindRegion(uint32_t address) {
  for (Region& r : memory_) {
    if (address >= r.base && address - r.base < r.bytes.size()) return &r;
  }
  return nullptr;
}

const SimMachine::Region* SimMachine::FindRegion(uint32_t address) const {
  return const_cast<SimMachine*>(this)->FindRegion(address);
}

uint8_t SimMachine::ReadPhysicalByte(uint32_t address) const {
  const Region* r = FindRegion(address);
  return r ? r->bytes[address - r->base] : 0xFF;
}

void SimMachine::WritePhysicalByte(uint32_t address, uint8_t value) {
  if (Region* r = FindRegion(address)) r->bytes[address - r->base] = value;
}

DWORD SimMachine::Handle(DWORD code, const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize) {
  SimRequest entry{code, std::vector<uint8_t>(input, input + inputSize), {}};
  std::vector<uint8_t> scratch(input, input + inputSize);
  DWORD written = 0;
  switch (code) {
    case IOCTL_READ_PCI_HEADER:
      written = ReadPciHeader(input, inputSize, output, outputSize);
      break;
    case IOCTL_ACCESS_PCI_CONFIG:
      if (outputSize >= PCI_CONFIG_REQUEST_SIZE && inputSize >= PCI_CONFIG_REQUEST_SIZE) {
        std::memcpy(output, scratch.data(), PCI_CONFIG_REQUEST_SIZE);
        written = AccessPciConfig(output, outputSize);
      }
      break;
    case IOCTL_ACCESS_MAPPED_REGISTER:
      if (outputSize >= MAPPED_REGISTER_REQUEST_SIZE && inputSize >= MAPPED_REGISTER_REQUEST_SIZE) {
        std::memcpy(output, scratch.data(), MAPPED_REGISTER_REQUEST_SIZE);
        written = AccessMappedRegister(output, outputSize);
      }
      break;
    case IOCTL_MAP_PHYSICAL_MEMORY:
      written = MapPhysical(input, inputSize, output, outputSize);
      break;
    case IOCTL_UNMAP_PHYSICAL_MEMORY:
      written = UnmapPhysical(input, inputSize);
      break;
    default:
      break;
  }
  entry.output.assign(output, output + written);
  journal.push_back(std::move(entry));
  return written;
}

DWORD SimMachine::ReadPciHeader(const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize) {
  if (inputSize < 8 || outputSize < PCI_HEADER_REPLY_SIZE) return 0;
  uint32_t bus = GetU32(input);
  uint32_t slot = GetU32(input + 4);
  if (bus > 255 || slot > 255 || !busPresent_[bus]) {
    PutU32(output, 0);
    return 4;
  }
  const SimFunction* f = FindFunction(static_cast<uint8_t>(bus), DevFnFromSlot(slot));
  if (!f) {
    PutU32(output, 2);  // the bus answers, no device in this slot
    return 4;
  }
  PutU32(output, 256);
  std::memcpy(output + 4, f->config, 256);
  return PCI_HEADER_REPLY_SIZE;
}

DWORD SimMachine::AccessPciConfig(uint8_t* buffer, DWORD) {
  uint8_t direction = buffer[0];
  uint32_t bus = GetU32(buffer + 1);
  uint32_t slot = GetU32(buffer + 5);
  uint32_t offset = GetU32(buffer + 9);
  uint32_t width = GetU32(buffer + 17);
  if (width != 1 && width != 2 && width != 4) return 0;
  SimFunction* f = (bus <= 255 && slot <= 255) ? FindFunction(static_cast<uint8_t>(bus), DevFnFromSlot(slot)) : nullptr;
  if (direction == 0) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
      uint32_t at = offset + i;
      uint8_t byte = (f && at < 256) ? f->config[at] : 0xFF;
      value |= static_cast<uint32_t>(byte) << (8 * i);
    }
    PutU32(buffer + 13, value);
  } else if (f) {
    uint32_t value = GetU32(buffer + 13);
    for (uint32_t i = 0; i < width && offset + i < 256; ++i) {
      uint8_t mask = f->writeMask[offset + i];
      uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
      f->config[offset + i] = static_cast<uint8_t>((f->config[offset + i] & ~mask) | (byte & mask));
    }
  }
  return PCI_CONFIG_REQUEST_SIZE;
}

SimMachine::View* SimMachine::FindView(uint32_t address, uint32_t width) {
  for (View& v : views_) {
    if (address >= v.virtualAddress && address - v.virtualAddress + width <= v.length) return &v;
  }
  return nullptr;
}

DWORD SimMachine::AccessMappedRegister(uint8_t* buffer, DWORD) {
  uint8_t direction = buffer[0];
  uint32_t address = GetU32(buffer + 1);
  uint32_t width = GetU32(buffer + 9);
  if (width != 1 && width != 2 && width != 4) return 0;
  View* view = FindView(address, width);
  if (!view) return MAPPED_REGISTER_REQUEST_SIZE;  // outside every view: the data field is left alone
  uint32_t physical = view->physicalAddress + (address - view->virtualAddress);
  uint8_t* mirror = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
  if (direction == 0) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(ReadPhysicalByte(physical + i)) << (8 * i);
    PutU32(buffer + 5, value);
  } else {
    uint32_t value = GetU32(buffer + 5);
    for (uint32_t i = 0; i < width; ++i) {
      WritePhysicalByte(physical + i, static_cast<uint8_t>(value >> (8 * i)));
      mirror[i] = ReadPhysicalByte(physical + i);
    }
  }
  return MAPPED_REGISTER_REQUEST_SIZE;
}

DWORD SimMachine::MapPhysical(const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize) {
  if (inputSize < MAP_REQUEST_SIZE || outputSize < 4) return 0;
  uint32_t physical = GetU32(input + 8);
  uint32_t length = GetU32(input + 20);
  if (GetU32(input + 12) != 0 || length == 0 || length > 0x04000000) return 0;
  // Like the kernel's mapping of I/O space: whole pages, the address inside the first.
  uint32_t offset = physical & (PAGE - 1);
  uint32_t span = (offset + length + PAGE - 1) & ~(PAGE - 1);
  void* allocation = nullptr;
  for (uintptr_t at = VIEW_AREA_START; at + span + PAGE <= VIEW_AREA_END && !allocation; at += VIEW_AREA_STEP) {
    allocation = VirtualAlloc(reinterpret_cast<void*>(at), span + PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  if (!allocation) return 0;
  DWORD old;
  VirtualProtect(static_cast<uint8_t*>(allocation) + span, PAGE, PAGE_NOACCESS, &old);  // reads past the view fault
  uint8_t* bytes = static_cast<uint8_t*>(allocation);
  uint32_t pageBase = physical - offset;
  for (uint32_t i = 0; i < span; ++i) bytes[i] = ReadPhysicalByte(pageBase + i);
  uint32_t virtualAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(allocation)) + offset;
  views_.push_back({virtualAddress, allocation, physical, length});
  PutU32(output, virtualAddress);
  return 4;
}

DWORD SimMachine::UnmapPhysical(const uint8_t* input, DWORD inputSize) {
  if (inputSize < 4) return 0;
  uint32_t address = GetU32(input);
  for (size_t i = 0; i < views_.size(); ++i) {
    if (views_[i].virtualAddress == address) {
      VirtualFree(views_[i].allocation, 0, MEM_RELEASE);
      views_.erase(views_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return 0;
}

void SimMachine::TakeSnapshot() {
  configSnapshot_ = functions_;
  memorySnapshot_ = memory_;
}

std::string SimMachine::CheckInvariant() const {
  std::string problems;
  char line[160];
  for (const View& v : views_) {
    std::snprintf(line, sizeof line, "view of physical 0x%08X (%u bytes) still mapped\n", v.physicalAddress, v.length);
    problems += line;
  }
  for (const auto& [key, f] : functions_) {
    auto it = configSnapshot_.find(key);
    if (it == configSnapshot_.end()) continue;
    for (int i = 0; i < 256; ++i) {
      if (f.config[i] != it->second.config[i]) {
        std::snprintf(line, sizeof line, "config %02X:%02X.%u offset 0x%02X is 0x%02X, was 0x%02X\n", f.bus, f.device,
                      f.function, i, f.config[i], it->second.config[i]);
        problems += line;
      }
    }
  }
  for (size_t r = 0; r < memory_.size() && r < memorySnapshot_.size(); ++r) {
    for (size_t i = 0; i < memory_[r].bytes.size(); ++i) {
      if (memory_[r].bytes[i] != memorySnapshot_[r].bytes[i]) {
        std::snprintf(line, sizeof line, "memory 0x%08zX is 0x%02X, was 0x%02X\n", memory_[r].base + i,
                      memory_[r].bytes[i], memorySnapshot_[r].bytes[i]);
        problems += line;
      }
    }
  }
  return problems;
}
