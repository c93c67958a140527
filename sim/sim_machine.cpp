/*
 * Simulates the board access driver and the PC behind it for tests. InstallSimulatedMachine points
 * the board access device at three functions that open a fixed handle, answer control requests and
 * close the handle, and all of them route to the one installed SimMachine. Answer copies each
 * request into one buffer, as a buffered driver sees it. Handle then dispatches it to PCI header
 * reads, configuration access, mapped register access, or the mapping and unmapping of physical
 * memory, and may journal it. Physical memory is a list of ranges: fixed memory, ROM, and register
 * blocks that are found through a function's base address register while memory space is enabled.
 * Mapped views are real page allocations, refreshed after every write, and the snapshot taken at
 * install time is what CheckInvariant compares against.
 */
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
// A view's allocation is tried at each 1 MB step from the start of the area, and the whole
// allocation must fit below the end.
constexpr uintptr_t VIEW_AREA_STEP = 0x00100000;
// This is a fixed value, not an opened object: SimOpen returns it, and SimControl and SimClose
// reject any other handle.
HANDLE const SIM_DEVICE_HANDLE = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x51D0));
// Stored in OVERLAPPED::Internal while a request is outstanding, as the kernel's pending status
// would be.
constexpr ULONG_PTR STATUS_PENDING_VALUE = 0x103;
// Bit 1 of the command register. While it is clear, Locate ignores every register block of that
// function.
constexpr uint8_t COMMAND_MEMORY_SPACE = 0x02;

// Key for the function map: the bus goes in bits 8 to 15 and devFn in the low byte. For example,
// bus 2, device 3, function 1 gives devFn 0x19 and key 0x219.
uint32_t Key(uint8_t bus, uint8_t devFn) { return static_cast<uint32_t>(bus) << 8 | devFn; }
// Mask of the low width bytes, so width 2 gives 0xFFFF. A width of 4 or more gives all ones
// without shifting by 32.
uint32_t WidthMask(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// The machine that the device functions answer for. While it is null, SimOpen and SimControl fail.
SimMachine* installed = nullptr;

// Succeeds only for the driver's device path while a machine is installed and marked present. Each
// success is counted so tests can compare opens with closes.
HANDLE SimOpen(const char* devicePath) {
  if (!installed || !installed->present || std::strcmp(devicePath, DRIVER_DEVICE_PATH) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  ++installed->deviceOpens;
  return SIM_DEVICE_HANDLE;
}

// Counts the time spent on the device's side of a request.
struct DeviceClock {
  LARGE_INTEGER start;
  DeviceClock() { QueryPerformanceCounter(&start); }
  ~DeviceClock() {
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    // Adds the elapsed counter ticks to the installed machine when the scope ends, so early
    // returns are charged too.
    if (installed) installed->AddDeviceTicks(end.QuadPart - start.QuadPart);
  }
};

// Answers one request into the caller's output buffer, the way the I/O manager copies
// the system buffer back; returns the bytes written.
DWORD Answer(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize, HANDLE event) {
  // METHOD_BUFFERED: the driver works on one system buffer holding the input.
  std::vector<uint8_t> buffer(inputSize > outputSize ? inputSize : outputSize);
  if (inputSize) std::memcpy(buffer.data(), input, inputSize);
  // Output bytes past the input are copied in as well. The handler therefore sees the caller's
  // existing output bytes where a shared system buffer would hold them.
  if (outputSize > inputSize && output) std::memcpy(buffer.data() + inputSize, static_cast<uint8_t*>(output) + inputSize, outputSize - inputSize);
  // Remembers the journal length so that any entry Handle appends can be tagged with the request's
  // event. With the journal off, nothing is appended and the event goes unrecorded.
  size_t before = installed->journal.size();
  DWORD written = installed->Handle(code, buffer.data(), inputSize, buffer.data(), outputSize);
  if (installed->journal.size() > before) installed->journal.back().event = event;
  // Only the reply's bytes are copied back; the rest of the caller's output keeps its contents.
  if (written && output) std::memcpy(output, buffer.data(), written);
  return written;
}

// A request that completes after DeviceIoControl has returned: the reply reaches the
// caller's buffer only later, from another thread, as a driver's completion would.
struct PendingRequest {
  DWORD code;
  // A copy of the input, because the worker answers after DeviceIoControl has already returned to
  // the caller.
  std::vector<uint8_t> input;
  // The caller's output buffer, written later from the worker thread. The caller must keep it
  // alive until the event is signalled.
  void* output;
  DWORD outputSize;
  // The worker stores the completion status in Internal and the byte count in InternalHigh.
  OVERLAPPED* overlapped;
};

// Thread body for a pending request. It answers after a delay, stores the count and status in the
// OVERLAPPED, frees the request, and only then sets the event.
DWORD WINAPI CompletePendingRequest(void* context) {
  PendingRequest* request = static_cast<PendingRequest*>(context);
  Sleep(5);  // long enough that a caller which does not wait reads the reply unfilled
  // The event is read before the request is freed, because the request is not touched after
  // delete.
  HANDLE event = request->overlapped->hEvent;
  DWORD written;
  {
    // The clock is scoped to the answer alone, so the sleep is not counted as device time.
    DeviceClock clock;
    written = Answer(request->code, request->input.data(), static_cast<DWORD>(request->input.size()),
                     request->output, request->outputSize, event);
  }
  // Count and status are stored before the event is set, so a waiter that wakes sees both filled
  // in.
  request->overlapped->InternalHigh = written;
  request->overlapped->Internal = 0;
  delete request;
  if (event) SetEvent(event);  // the caller's records may be gone once it is signalled
  return 0;
}

// Stands in for DeviceIoControl with an OVERLAPPED record, which every path dereferences. A bad
// handle fails. Rejected fails and leaves the request pending. Pending hands the request to a
// worker and reports ERROR_IO_PENDING. Immediate, or a Pending request whose thread cannot start,
// answers at once and returns TRUE.
BOOL SimControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                DWORD* bytesReturned, OVERLAPPED* overlapped) {
  // Constructed before any check, so even the failing paths count as device time.
  DeviceClock clock;
  if (device != SIM_DEVICE_HANDLE || !installed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // As the I/O manager does: the request's event is reset when the request starts and
  // signalled when it completes, whether at once or later.
  bool signal = installed->signalImmediateEvents || installed->completion != SimCompletion::Immediate;
  // With signalImmediateEvents off, an Immediate request neither resets nor sets its event.
  // Pending and Rejected requests always reset it.
  if (overlapped->hEvent && signal) ResetEvent(overlapped->hEvent);
  if (installed->completion == SimCompletion::Rejected) {
    // A request that never completes: a caller that waited for it would wait forever.
    if (installed->keepJournal) installed->journal.push_back({code, {}, {}, overlapped->hEvent});
    // Internal keeps the pending status and the event stays reset, so anything inspecting the
    // record sees the request as still outstanding.
    overlapped->Internal = STATUS_PENDING_VALUE;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // A pending request needs an event to signal. Without one, the request falls through and
  // completes at once.
  if (installed->completion == SimCompletion::Pending && overlapped->hEvent) {
    const uint8_t* bytes = static_cast<const uint8_t*>(input);
    overlapped->Internal = STATUS_PENDING_VALUE;
    PendingRequest* request = new PendingRequest{code, std::vector<uint8_t>(bytes, bytes + inputSize), output,
                                                 outputSize, overlapped};
    // The thread handle is closed straight away; the thread runs on and owns the request from
    // here.
    HANDLE worker = CreateThread(nullptr, 0, CompletePendingRequest, request, 0, nullptr);
    if (worker) {
      CloseHandle(worker);
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    delete request;  // no thread: the request completes at once below
  }
  // bytesReturned is written unconditionally here. The same count also goes to InternalHigh, as a
  // completed overlapped request reports it.
  DWORD written = Answer(code, input, inputSize, output, outputSize, overlapped->hEvent);
  *bytesReturned = written;
  overlapped->Internal = 0;
  overlapped->InternalHigh = written;
  if (overlapped->hEvent && signal) SetEvent(overlapped->hEvent);
  return TRUE;
}

// Only closes of the simulated handle are counted; any other handle fails without counting.
BOOL SimClose(HANDLE device) {
  if (device != SIM_DEVICE_HANDLE) return FALSE;
  if (installed) ++installed->deviceCloses;
  return TRUE;
}

// The open, control and close functions, in the order of the BoardAccessDevice aggregate.
const BoardAccessDevice SIM_BOARD_ACCESS_DEVICE = {SimOpen, SimControl, SimClose};
}  // namespace

// Installing takes the snapshot that CheckInvariant compares against. Anything arranged after
// installing therefore counts as a change the library made.
void InstallSimulatedMachine(SimMachine* machine) {
  installed = machine;
  if (machine) machine->TakeSnapshot();
  SetBoardAccessDevice(machine ? &SIM_BOARD_ACCESS_DEVICE : nullptr);
}

// ---- configuration space of one function ----

uint32_t SimFunction::Get(uint8_t offset, unsigned width) const {
  uint32_t value = 0;
  // Little-endian read of up to width bytes that skips bytes past offset 255, so Get(0xFE, 4)
  // assembles only two bytes.
  for (unsigned i = 0; i < width && offset + i < 256u; ++i) value |= static_cast<uint32_t>(config[offset + i]) << (8 * i);
  return value;
}

SimFunction& SimFunction::Set(uint8_t offset, uint32_t value, unsigned width) {
  // Little-endian store of the low width bytes that stops at the end of the 256-byte space.
  for (unsigned i = 0; i < width && offset + i < 256u; ++i) config[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return *this;
}

// A base address register: the address bits its size decodes are writable, the bits
// below them read as zero, and typeBits say memory or I/O.
SimFunction& SimFunction::SetBar(int index, uint32_t address, uint32_t mask, uint32_t typeBits) {
  // Base address registers sit at 0x10, 0x14 and so on, so index 2 is at 0x18.
  uint8_t offset = static_cast<uint8_t>(0x10 + 4 * index);
  // Only the decoded address bits and the type bits are stored. For example, address 0xFEBF1234
  // with a 4 KB mask is stored as 0xFEBF1000 plus the type bits.
  Set(offset, (address & mask) | typeBits, 4);
  // The write mask leaves out the low bits, so writing all ones reads back the mask plus the type
  // bits. That readback reveals the size.
  for (int i = 0; i < 4; ++i) writeMask[offset + i] = static_cast<uint8_t>(mask >> (8 * i));
  return *this;
}

SimFunction& SimFunction::SetMemoryBar(int index, uint32_t address, uint32_t size, bool prefetchable) {
  // A bad index, or a size that is not a power of two of at least 16, leaves the function
  // unchanged. For example, size 0x3000 fails because 0x3000 & 0x2FFF is nonzero.
  if (index < 0 || index > 5 || size < 16 || (size & (size - 1)) != 0) return *this;
  return SetBar(index, address, ~(size - 1), prefetchable ? 0x8u : 0u);
}

SimFunction& SimFunction::SetIoBar(int index, uint32_t address, uint32_t size) {
  if (index < 0 || index > 5 || size < 4 || (size & (size - 1)) != 0) return *this;
  // Only the low 16 address bits are writable. For example, size 0x20 gives mask 0xFFE0 with type
  // bit 0 set.
  return SetBar(index, address, ~(size - 1) & 0xFFFFu, 1u);
}

SimFunction& SimFunction::SetMultiFunction(bool multi) {
  // Only bit 7 of the header type byte changes; the layout bits below it are kept.
  config[0x0E] = static_cast<uint8_t>(multi ? (config[0x0E] | 0x80) : (config[0x0E] & 0x7F));
  return *this;
}

// ---- blocks of physical memory ----

SimBlock& SimBlock::AddRegister(uint32_t offset, unsigned width, std::shared_ptr<SimRegister> behaviour,
                                uint32_t initial) {
  // Ignores a bad width, a register that would run past the block, or an offset where offset +
  // width wraps. Overlapping registers are not rejected, and RegisterAt returns whichever was
  // added first.
  if ((width != 1 && width != 2 && width != 4) || offset + width > bytes.size() || offset + width < offset) return *this;
  registers.push_back({offset, width, std::move(behaviour)});
  // The initial value goes straight into the block's bytes without passing through the behaviour's
  // Write.
  SetHeld(registers.back(), initial);
  return *this;
}

SimBlock& SimBlock::Put(uint32_t offset, const std::vector<uint8_t>& values) {
  // Bytes that would fall past the block's end are dropped.
  for (size_t i = 0; i < values.size() && offset + i < bytes.size(); ++i) bytes[offset + i] = values[i];
  return *this;
}

SimBlock& SimBlock::Put32(uint32_t offset, uint32_t value) {
  return Put(offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                      static_cast<uint8_t>(value >> 24)});
}

// Assembles the register's bytes little-endian; the bounds check in AddRegister keeps them inside
// the block.
uint32_t SimBlock::Held(const Register& r) const {
  uint32_t value = 0;
  for (unsigned i = 0; i < r.width; ++i) value |= static_cast<uint32_t>(bytes[r.offset + i]) << (8 * i);
  return value;
}

void SimBlock::SetHeld(const Register& r, uint32_t value) {
  for (unsigned i = 0; i < r.width; ++i) bytes[r.offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Searches in insertion order, and offset may fall anywhere inside a register. For example, offset
// 0x111 finds a 2-byte register placed at 0x110.
const SimBlock::Register* SimBlock::RegisterAt(uint32_t offset) const {
  for (const Register& r : registers) {
    if (offset >= r.offset && offset - r.offset < r.width) return &r;
  }
  return nullptr;
}

void PutBoardRegister(SimBlock& registers, bool newLayout, uint16_t offset, uint32_t value) {
  // In the older layout, board offset 0x10 lands at block offset 0x410.
  registers.Put32(newLayout ? offset : 0x400u + offset, value);
}

// Bits 1 to 7 come from the held value and bit 0 is replaced by the sampled data line. Anything
// above the low byte is dropped.
uint32_t SimI2cControlRegister::Read(uint32_t held) {
  // The data bit reads the line: low when either side pulls it low.
  return (held & ~1u & 0xFFu) | (bus_->SdaLine() ? 1u : 0u);
}

uint32_t SimI2cControlRegister::Write(uint32_t, uint32_t value) {
  // Both lines are driven before the value is stored. The whole low byte is held, so bit 1 reads
  // back as written even though bit 0 reads the line.
  bus_->Drive((value & 1) != 0, (value & 2) != 0);
  return value & 0xFF;
}

// ---- building the machine ----

SimMachine::~SimMachine() {
  // Frees every view's allocation, then uninstalls itself if installed, so the device functions no
  // longer reach this machine.
  for (View& view : views_) VirtualFree(view.allocation, 0, MEM_RELEASE);
  if (installed == this) InstallSimulatedMachine(nullptr);
}

void SimMachine::AddBus(uint8_t bus, uint32_t emptySlotCount) {
  // Any count other than 1 or 2 becomes 2, so an added bus is never stored as 0, the value that
  // means absent.
  busEmptyCount_[bus] = (emptySlotCount == 1 || emptySlotCount == 2) ? emptySlotCount : 2;
}

SimFunction& SimMachine::AddFunction(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId,
                                     uint16_t deviceId, uint32_t classCode) {
  // Adds the bus with the default answer only if it is unknown, which keeps a count set earlier.
  if (!busEmptyCount_[bus]) AddBus(bus);
  // The device takes bits 3 to 7 and the function bits 0 to 2; device 0x1F, function 7 gives 0xFF.
  uint8_t devFn = static_cast<uint8_t>((device & 0x1F) << 3 | (function & 7));
  SimFunction& f = functions_[Key(bus, devFn)];
  // Adding the same bus, device and function again resets that map entry to a fresh function in
  // place.
  f = SimFunction{};
  f.bus = bus;
  f.device = device & 0x1F;
  f.function = function & 7;
  f.Set(0x00, vendorId, 2).Set(0x02, deviceId, 2);
  // The three class bytes land at 0x09 to 0x0B: programming interface, subclass, base class.
  f.Set(0x09, classCode, 3);
  f.writeMask[4] = 0x07;  // command: I/O, memory, bus master
  return f;
}

SimFunction& SimMachine::AddBridge(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId,
                                   uint16_t deviceId, uint8_t secondaryBus, uint8_t subordinateBus) {
  SimFunction& bridge = AddFunction(bus, device, function, vendorId, deviceId, 0x060400);
  // Keeps the multi-function bit and sets layout type 1, which also limits MapsUnknownMemory to
  // two base address registers.
  bridge.config[0x0E] = static_cast<uint8_t>((bridge.config[0x0E] & 0x80) | 0x01);  // header type 1
  // Stores the primary, secondary and subordinate bus numbers at 0x18, 0x19 and 0x1A.
  bridge.Set(0x18, bus, 1).Set(0x19, secondaryBus, 1).Set(0x1A, subordinateBus, 1);
  bridge.SetCommand(0x0007);
  // b is unsigned, so the loop still ends when subordinateBus is 255. A subordinate bus below the
  // secondary adds no buses.
  for (unsigned b = secondaryBus; b <= subordinateBus; ++b) {
    if (!busEmptyCount_[b]) AddBus(static_cast<uint8_t>(b));
  }
  return bridge;
}

SimFunction* SimMachine::FindFunction(uint8_t bus, uint8_t devFn) {
  auto it = functions_.find(Key(bus, devFn));
  return it == functions_.end() ? nullptr : &it->second;
}

// Ranges are held through unique_ptr, so SimBlock references already handed out stay valid as more
// ranges are added.
SimMachine::Range& SimMachine::AddRange(std::unique_ptr<Range> range) {
  ranges_.push_back(std::move(range));
  return *ranges_.back();
}

SimBlock& SimMachine::AddMemory(uint32_t physicalAddress, const std::vector<uint8_t>& bytes) {
  auto range = std::make_unique<Range>();
  range->base = physicalAddress;
  range->block.bytes = bytes;
  return AddRange(std::move(range)).block;
}

SimBlock& SimMachine::AddRom(uint32_t physicalAddress, const std::vector<uint8_t>& image) {
  SimBlock& block = AddMemory(physicalAddress, image);
  // WritePhysical drops writes to this block, but Put still changes its bytes.
  block.readOnly = true;
  return block;
}

// The block has no address of its own. Locate finds it wherever the function's register currently
// points, so moving the register moves the block.
SimBlock& SimMachine::AddRegisterBlock(SimFunction& function, int bar, uint32_t offset, uint32_t length) {
  auto range = std::make_unique<Range>();
  range->functionKey = Key(function.bus, function.devFn());
  range->bar = bar;
  range->offsetInBar = offset;
  range->block.bytes.assign(length, 0);
  return AddRange(std::move(range)).block;
}

SimI2cBus& SimMachine::AddI2cBus(bool sda, bool scl) {
  // Held through unique_ptr, so the pointer given to a register stays valid as more buses are
  // added.
  i2cBuses_.push_back(std::make_unique<SimI2cBus>(sda, scl));
  return *i2cBuses_.back();
}

// A register block whose function is no longer in the map reports a null function even though its
// bar is set.
std::vector<SimMachine::BlockPlacement> SimMachine::Blocks() const {
  std::vector<BlockPlacement> blocks;
  for (const auto& range : ranges_) {
    const SimFunction* function = nullptr;
    if (range->bar >= 0) {
      auto it = functions_.find(range->functionKey);
      if (it != functions_.end()) function = &it->second;
    }
    blocks.push_back({range->base, function, range->bar, range->offsetInBar, &range->block});
  }
  return blocks;
}

SimCompanionChip SimMachine::AddCompanionChip(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId,
                                              uint16_t deviceId, uint32_t classCode, uint32_t windowAddress,
                                              uint8_t i2cControl) {
  SimFunction& chip = AddFunction(bus, device, function, vendorId, deviceId, classCode);
  chip.SetMemoryBar(0, windowAddress, COMPANION_WINDOW_SIZE, true);
  // Memory space and bus master are enabled only when a window address is given.
  chip.SetCommand(windowAddress ? 0x0006 : 0x0000);
  // The bus lines start as the control byte leaves them; the default 0x03 releases both.
  SimI2cBus* i2c = &AddI2cBus((i2cControl & 1) != 0, (i2cControl & 2) != 0);
  SimBlock& window = AddRegisterBlock(chip, 0, 0, COMPANION_WINDOW_SIZE);
  window.AddRegister(COMPANION_I2C_CONTROL_OFFSET, 1, std::make_shared<SimI2cControlRegister>(i2c), i2cControl);
  return {&chip, &window, i2c};
}

// ---- physical memory ----

SimMachine::Range* SimMachine::Locate(uint32_t address, uint32_t* offset) {
  // Register blocks decode first, like devices that claim a cycle before memory does.
  for (auto& range : ranges_) {
    if (range->bar < 0) continue;
    auto it = functions_.find(range->functionKey);
    // A function whose memory space is disabled, or that is no longer in the map, decodes none of
    // its blocks.
    if (it == functions_.end() || !(it->second.config[4] & COMMAND_MEMORY_SPACE)) continue;
    uint32_t barValue = it->second.Get(static_cast<uint8_t>(0x10 + 4 * range->bar), 4);
    if (barValue & 1) continue;  // an I/O register decodes no memory
    // The low four bits are type bits; 0xFEBF0008 gives base 0xFEBF0000.
    uint32_t base = barValue & ~0xFu;
    if (base == 0) continue;  // not assigned
    // Computed in 64 bits so the base plus the offset cannot wrap. The subtraction below runs only
    // after address >= start.
    uint64_t start = static_cast<uint64_t>(base) + range->offsetInBar;
    if (address >= start && address - start < range->block.bytes.size()) {
      *offset = static_cast<uint32_t>(address - start);
      return range.get();
    }
  }
  // Fixed blocks are searched second, in insertion order, so the earlier of two overlapping blocks
  // wins.
  for (auto& range : ranges_) {
    if (range->bar >= 0) continue;
    if (address >= range->base && address - range->base < range->block.bytes.size()) {
      *offset = address - range->base;
      return range.get();
    }
  }
  return nullptr;
}

uint8_t SimMachine::PeekPhysicalByte(uint32_t address) {
  uint32_t offset;
  Range* r = Locate(address, &offset);
  return r ? r->block.bytes[offset] : 0xFF;  // nothing decodes: the bus floats high
}

// A byte of a wider register reads the whole register and picks out that byte. For example, offset
// 2 into a 4-byte register gives bits 16 to 23.
uint8_t SimMachine::ReadPhysicalByte(uint32_t address) {
  uint32_t offset;
  Range* r = Locate(address, &offset);
  if (!r) return 0xFF;
  if (const SimBlock::Register* reg = r->block.RegisterAt(offset)) {
    uint32_t value = reg->behaviour->Read(r->block.Held(*reg));
    return static_cast<uint8_t>(value >> (8 * (offset - reg->offset)));
  }
  return r->block.bytes[offset];
}

// A byte written into a register is merged into the held value and passed to Write at full width.
// Writing 0xAB to byte 1 of 0x11223344 passes 0x1122AB44.
void SimMachine::WritePhysicalByte(uint32_t address, uint8_t value) {
  uint32_t offset;
  Range* r = Locate(address, &offset);
  // Writes to ROM and to addresses nothing decodes are dropped without notice.
  if (!r || r->block.readOnly) return;
  if (const SimBlock::Register* reg = r->block.RegisterAt(offset)) {
    uint32_t held = r->block.Held(*reg);
    unsigned shift = 8 * (offset - reg->offset);
    uint32_t merged = (held & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    r->block.SetHeld(*reg, reg->behaviour->Write(held, merged));
    return;
  }
  r->block.bytes[offset] = value;
}

// Only an access that matches a register exactly in offset and width calls its Read once. Any
// other access is split into byte reads, so a partial access calls Read once per byte.
uint32_t SimMachine::ReadPhysical(uint32_t address, unsigned width) {
  uint32_t offset;
  Range* r = Locate(address, &offset);
  if (r) {
    const SimBlock::Register* reg = r->block.RegisterAt(offset);
    if (reg && reg->offset == offset && reg->width == width) {
      return reg->behaviour->Read(r->block.Held(*reg)) & WidthMask(width);
    }
  }
  uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) value |= static_cast<uint32_t>(ReadPhysicalByte(address + i)) << (8 * i);
  return value;
}

void SimMachine::WritePhysical(uint32_t address, uint32_t value, unsigned width) {
  uint32_t offset;
  Range* r = Locate(address, &offset);
  if (r && !r->block.readOnly) {
    const SimBlock::Register* reg = r->block.RegisterAt(offset);
    if (reg && reg->offset == offset && reg->width == width) {
      r->block.SetHeld(*reg, reg->behaviour->Write(r->block.Held(*reg), value & WidthMask(width)));
      // Views then show the stored bytes, not what the register's Read would answer.
      RefreshViews(address, width);
      return;
    }
  }
  for (unsigned i = 0; i < width; ++i) WritePhysicalByte(address + i, static_cast<uint8_t>(value >> (8 * i)));
  RefreshViews(address, width);
}

// A view is the process's window on physical memory: what was stored shows through it.
void SimMachine::RefreshViews(uint32_t address, unsigned width) {
  // Every view whose window covers a written address gets the stored byte copied in.
  for (View& v : views_) {
    for (unsigned i = 0; i < width; ++i) {
      uint32_t at = address + i;
      if (at >= v.windowBase && at - v.windowBase < v.windowLength) v.window[at - v.windowBase] = PeekPhysicalByte(at);
    }
  }
}

// ---- the driver's requests ----

DWORD SimMachine::Handle(DWORD code, const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize) {
  // The input is copied before any handler writes, because Answer passes the same buffer as input
  // and output. The journal records this copy.
  std::vector<uint8_t> scratch(input, input + inputSize);
  DWORD written = 0;
  switch (code) {
    case IOCTL_READ_PCI_HEADER:
      written = ReadPciHeader(scratch.data(), inputSize, output, outputSize);
      break;
    case IOCTL_ACCESS_PCI_CONFIG:
      // The request is copied into the output and its data field is filled there. Buffers that are
      // too short get a zero-byte reply.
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
      written = MapPhysical(scratch.data(), inputSize, output, outputSize);
      break;
    case IOCTL_UNMAP_PHYSICAL_MEMORY:
      written = UnmapPhysical(scratch.data(), inputSize);
      break;
    // An unknown code writes nothing but is still journalled.
    default:
      break;
  }
  if (keepJournal) {
    SimRequest entry{code, std::move(scratch), {}};
    // Only the bytes actually written are journalled as the reply.
    entry.output.assign(output, output + written);
    journal.push_back(std::move(entry));
  }
  return written;
}

DWORD SimMachine::ReadPciHeader(const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize) {
  // The input must hold the bus and the slot as two 32-bit values.
  if (inputSize < 8 || outputSize < PCI_HEADER_REPLY_SIZE) return 0;
  uint32_t bus = GetU32(input);
  uint32_t slot = GetU32(input + 4);
  // A bus that does not exist replies with a count of 0.
  if (bus > 255 || slot > 255 || !busEmptyCount_[bus]) {
    PutU32(output, 0);
    return 4;
  }
  const SimFunction* f = FindFunction(static_cast<uint8_t>(bus), DevFnFromSlot(slot));
  if (!f) {
    PutU32(output, busEmptyCount_[bus]);  // the bus answers, no device in this slot
    return 4;
  }
  // The count reports headerBytes even when it exceeds 256, but at most 256 bytes follow it. With
  // headerBytes 64, the reply is 68 bytes.
  uint32_t copied = f->headerBytes < 256 ? f->headerBytes : 256;
  PutU32(output, f->headerBytes);
  std::memcpy(output + 4, f->config, copied);
  return 4 + copied;
}

DWORD SimMachine::AccessPciConfig(uint8_t* buffer, DWORD) {
  // Direction byte at 0, bus at 1, slot at 5, offset at 9, data at 13, width at 17. Direction 0
  // reads; any other value writes.
  uint8_t direction = buffer[0];
  uint32_t bus = GetU32(buffer + 1);
  uint32_t slot = GetU32(buffer + 5);
  uint32_t offset = GetU32(buffer + 9);
  uint32_t width = GetU32(buffer + 17);
  if (width != 1 && width != 2 && width != 4) return 0;
  // A bus or slot above 255 is treated like an empty slot.
  SimFunction* f = (bus <= 255 && slot <= 255) ? FindFunction(static_cast<uint8_t>(bus), DevFnFromSlot(slot)) : nullptr;
  if (direction == 0) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
      uint32_t at = offset + i;
      uint8_t byte = (f && at < 256) ? f->config[at] : 0xFF;  // nobody answers: all ones
      value |= static_cast<uint32_t>(byte) << (8 * i);
    }
    PutU32(buffer + 13, value);
  } else if (f) {
    uint32_t value = GetU32(buffer + 13);
    // A write to a missing function is dropped. Each byte changes only under writeMask, so writing
    // 0xFFFF to a plain function's command register sets bits 0 to 2 and leaves byte 5 alone.
    for (uint32_t i = 0; i < width && offset + i < 256; ++i) {
      uint8_t mask = f->writeMask[offset + i];
      uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
      f->config[offset + i] = static_cast<uint8_t>((f->config[offset + i] & ~mask) | (byte & mask));
    }
  }
  // The whole request comes back for reads and writes alike.
  return PCI_CONFIG_REQUEST_SIZE;
}

SimMachine::View* SimMachine::FindView(uint32_t address, uint32_t width) {
  for (View& v : views_) {
    // The whole access must fit inside length, counted from the address the library was given; a
    // 4-byte access at a view's last 2 bytes fails.
    if (address >= v.virtualAddress && address - v.virtualAddress + width <= v.length) return &v;
  }
  return nullptr;
}

DWORD SimMachine::AccessMappedRegister(uint8_t* buffer, DWORD) {
  uint8_t direction = buffer[0];
  // Direction byte at 0, address at 1, data at 5, width at 9.
  uint32_t address = GetU32(buffer + 1);
  uint32_t width = GetU32(buffer + 9);
  if (width != 1 && width != 2 && width != 4) return 0;
  View* view = FindView(address, width);
  if (!view) return MAPPED_REGISTER_REQUEST_SIZE;  // outside every view: the data field is left alone
  uint32_t physical = view->physicalAddress + (address - view->virtualAddress);
  if (direction == 0) {
    PutU32(buffer + 5, ReadPhysical(physical, width));
  } else {
    WritePhysical(physical, GetU32(buffer + 5), width);
  }
  return MAPPED_REGISTER_REQUEST_SIZE;
}

DWORD SimMachine::MapPhysical(const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize) {
  if (inputSize < MAP_REQUEST_SIZE || outputSize < 4) return 0;
  // Physical address low half at 8, high half at 12 (it must be zero), length at 20. Lengths above
  // 0x04000000 are refused.
  uint32_t physical = GetU32(input + 8);
  uint32_t length = GetU32(input + 20);
  if (GetU32(input + 12) != 0 || length == 0 || length > 0x04000000) return 0;
  if (static_cast<uint64_t>(physical) + length > 0x100000000ull) return 0;  // past the 4 GB this machine has
  // A refused address must match the start exactly; a map that merely covers it goes ahead.
  for (uint32_t refused : refusedMaps) {
    if (refused == physical) return 0;
  }
  if (MapsUnknownMemory(physical, length)) return 0;
  // Like the kernel's mapping of I/O space: whole pages, the address inside the first.
  // A view of whole pages (the 64 KB BIOS view) starts at a page, whatever its physical
  // offset, so that the no-access page follows its last byte. Guarded: a no-access page
  // on either side, the view's last byte right before the second one.
  uint32_t offset = physical & (PAGE - 1);
  // For example, unguarded physical 0xC0010 with length 0x20 gives offset 0x10 and a span of one
  // page. The window is that whole page, and the returned address is the page start plus 0x10.
  bool endsAtGuard = guardedViews || (length & (PAGE - 1)) == 0;
  uint32_t span = endsAtGuard ? (length + PAGE - 1) & ~(PAGE - 1) : (offset + length + PAGE - 1) & ~(PAGE - 1);
  uint32_t before = guardedViews ? PAGE : 0;
  // A trailing guard page is always added, and a leading one when guarded; a guarded 0x20-byte
  // view takes three pages.
  uint32_t total = before + span + PAGE;
  void* allocation = nullptr;
  // The first step where VirtualAlloc succeeds is used, which keeps the returned address within 32
  // bits.
  for (uintptr_t at = VIEW_AREA_START; at + total <= VIEW_AREA_END && !allocation; at += VIEW_AREA_STEP) {
    allocation = VirtualAlloc(reinterpret_cast<void*>(at), total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  if (!allocation) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(allocation);
  DWORD old;
  VirtualProtect(bytes + before + span, PAGE, PAGE_NOACCESS, &old);  // reads past the view fault
  if (guardedViews) VirtualProtect(bytes, PAGE, PAGE_NOACCESS, &old);  // and reads before it
  View view{};
  view.allocation = allocation;
  view.physicalAddress = physical;
  view.length = length;
  // Guarded views and whole-page views show exactly length bytes, ending at the guard page. Other
  // views show the whole pages around the range, so neighbouring bytes in those pages are readable
  // too.
  if (endsAtGuard) {
    view.window = bytes + before + (span - length);
    view.windowBase = physical;
    view.windowLength = length;
  } else {
    view.window = bytes;
    view.windowBase = physical - offset;
    view.windowLength = span;
  }
  // The window is filled with the stored bytes now. WritePhysical keeps it current later, but
  // changes made with Put do not reach it.
  for (uint32_t i = 0; i < view.windowLength; ++i) view.window[i] = PeekPhysicalByte(view.windowBase + i);
  // Truncating to 32 bits holds because the view area lies below 4 GB.
  uint32_t virtualAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(view.window)) +
                            (endsAtGuard ? 0 : offset);
  view.virtualAddress = virtualAddress;
  views_.push_back(view);
  PutU32(output, virtualAddress);
  return 4;
}

// True when the range touches a memory range of a function whose memory is not known and
// no register block holds the range whole: there is nothing true to show through a view.
bool SimMachine::MapsUnknownMemory(uint32_t physical, uint32_t length) const {
  // The end is computed in 64 bits so physical + length cannot wrap.
  uint64_t end = uint64_t{physical} + length;
  for (const auto& range : ranges_) {
    uint64_t start = range->base;
    if (range->bar >= 0) {
      auto it = functions_.find(range->functionKey);
      if (it == functions_.end()) continue;
      uint32_t barValue = it->second.Get(static_cast<uint8_t>(0x10 + 4 * range->bar), 4);
      if ((barValue & 1) || (barValue & ~0xFu) == 0) continue;
      start = uint64_t{barValue & ~0xFu} + range->offsetInBar;
    }
    // A range held whole by any block can be mapped. Unlike Locate, this check ignores the command
    // register's memory bit.
    if (physical >= start && end <= start + range->block.bytes.size()) return false;
  }
  // Otherwise, a map that overlaps an assigned 32-bit memory register of a function marked
  // memoryUnknown is refused.
  for (const auto& [key, f] : functions_) {
    if (!f.memoryUnknown) continue;
    uint8_t headerType = f.config[0x0E] & 0x7F;
    // Layout 0 has six base address registers and layout 1 has two; other layouts are not scanned.
    int bars = headerType == 0 ? 6 : headerType == 1 ? 2 : 0;
    for (int i = 0; i < bars; ++i) {
      uint8_t offset = static_cast<uint8_t>(0x10 + 4 * i);
      uint32_t value = f.Get(offset, 4);
      if (value & 1) continue;  // I/O
      // Type bits 10 mark a 64-bit register. The next register holds its high half and is skipped
      // as a register of its own.
      bool wide = (value & 6) == 4;
      uint32_t high = wide && i < 5 ? f.Get(static_cast<uint8_t>(offset + 4), 4) : 0;
      if (wide) ++i;
      uint32_t base = value & ~0xFu;
      if (base == 0 || high != 0) continue;  // unassigned, or above what a view can reach
      // The size the register decodes: its lowest writable address bit, else the
      // largest size its address is aligned to.
      uint32_t mask = static_cast<uint32_t>(f.writeMask[offset] | f.writeMask[offset + 1] << 8 |
                                            f.writeMask[offset + 2] << 16 | f.writeMask[offset + 3] << 24) & ~0xFu;
      // Mask 0xFFFFF000 gives size 0x1000. With no writable bits, base 0xFEB00000 gives 0x100000
      // from its lowest set bit.
      uint32_t bits = mask ? mask : base;
      uint64_t size = bits & (~bits + 1);
      // Tests whether [base, base + size) overlaps [physical, end).
      if (physical < uint64_t{base} + size && base < end) return true;
    }
  }
  return false;
}

// Only a view whose given address matches exactly is freed; any other address is ignored. The
// reply is empty in every case.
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

double SimMachine::DeviceSeconds() const {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // A zero frequency gives 0 rather than a division by zero.
  return frequency.QuadPart ? static_cast<double>(deviceTicks_) / static_cast<double>(frequency.QuadPart) : 0.0;
}

// ---- what the library must leave behind ----

void SimMachine::TakeSnapshot() {
  // Copies whole functions, then each range's bytes in range order. CheckInvariant pairs ranges
  // and EEPROMs with these copies by position.
  configSnapshot_ = functions_;
  memorySnapshot_.clear();
  for (const auto& range : ranges_) memorySnapshot_.push_back(range->block.bytes);
  eepromSnapshot_.clear();
  for (const auto& bus : i2cBuses_) {
    for (const auto& eeprom : bus->eeproms()) {
      eepromSnapshot_.emplace_back(eeprom->contents, eeprom->contents + sizeof eeprom->contents);
    }
  }
}

// Builds one line per difference: open views, changed configuration bytes, changed memory bytes
// outside volatile registers, and changed EEPROMs. Ranges and EEPROMs beyond the snapshot's count
// are not compared.
std::string SimMachine::CheckInvariant() const {
  std::string problems;
  char line[160];
  for (const View& v : views_) {
    std::snprintf(line, sizeof line, "view of physical 0x%08X (%u bytes) still mapped\n", v.physicalAddress, v.length);
    problems += line;
  }
  for (const auto& [key, f] : functions_) {
    auto it = configSnapshot_.find(key);
    // A function added after the snapshot has nothing to compare against.
    if (it == configSnapshot_.end()) continue;
    for (int i = 0; i < 256; ++i) {
      if (f.config[i] != it->second.config[i]) {
        std::snprintf(line, sizeof line, "config %02X:%02X.%u offset 0x%02X is 0x%02X, was 0x%02X\n", f.bus, f.device,
                      f.function, i, f.config[i], it->second.config[i]);
        problems += line;
      }
    }
  }
  for (size_t r = 0; r < ranges_.size() && r < memorySnapshot_.size(); ++r) {
    const SimBlock& block = ranges_[r]->block;
    for (size_t i = 0; i < block.bytes.size() && i < memorySnapshot_[r].size(); ++i) {
      if (block.bytes[i] == memorySnapshot_[r][i]) continue;
      const SimBlock::Register* reg = block.RegisterAt(static_cast<uint32_t>(i));
      // Bytes of a volatile register are skipped; other registers are checked through the bytes
      // they hold.
      if (reg && reg->behaviour->Volatile()) continue;
      if (ranges_[r]->bar < 0) {
        std::snprintf(line, sizeof line, "memory 0x%08zX is 0x%02X, was 0x%02X\n", ranges_[r]->base + i,
                      block.bytes[i], memorySnapshot_[r][i]);
      } else {
        uint32_t key = ranges_[r]->functionKey;
        // The key splits back into bus, device and function; key 0x219 prints as 02:03.1.
        std::snprintf(line, sizeof line, "register %02X:%02X.%u bar %d offset 0x%zX is 0x%02X, was 0x%02X\n",
                      key >> 8, (key >> 3) & 0x1F, key & 7, ranges_[r]->bar, ranges_[r]->offsetInBar + i,
                      block.bytes[i], memorySnapshot_[r][i]);
      }
      problems += line;
    }
  }
  // EEPROMs are matched to snapshots by position across all buses, in the order TakeSnapshot
  // walked them.
  size_t e = 0;
  for (const auto& bus : i2cBuses_) {
    for (const auto& eeprom : bus->eeproms()) {
      if (e < eepromSnapshot_.size() &&
          std::memcmp(eeprom->contents, eepromSnapshot_[e].data(), sizeof eeprom->contents) != 0) {
        problems += "an EEPROM was written\n";
      }
      ++e;
    }
  }
  return problems;
}

// ---- EEPROM contents ----

std::vector<uint8_t> EepromImage(uint8_t fill, const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& bytesAt) {
  std::vector<uint8_t> image(256, fill);
  for (const auto& [offset, bytes] : bytesAt) {
    // Bytes that would run past offset 255 are cut off.
    for (size_t i = 0; i < bytes.size() && offset + i < image.size(); ++i) image[offset + i] = bytes[i];
  }
  return image;
}

std::vector<uint8_t> PatternEepromImage() {
  std::vector<uint8_t> image(256);
  // Byte 37 is 262, truncated to 6. Consecutive bytes always differ by 7 modulo 256.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}
