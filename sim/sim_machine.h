// The simulated machine: a PC as the board access driver sees it. It answers the
// driver's requests byte for byte, keeps a journal of them, and can check that the
// library left the hardware as it found it.
//
// Physical memory is made of blocks: plain memory and ROM images at fixed addresses,
// and register blocks that a function decodes through one of its base address
// registers (only while its command register enables memory space, and wherever the
// register currently points). A block's bytes are plain storage unless a register of
// its own behaviour is placed over them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim_i2c.h"

struct SimFunction {
  uint8_t bus = 0, device = 0, function = 0;
  uint8_t config[256] = {};
  uint8_t writeMask[256] = {};  // bits the library may change; ids and class are read-only
  // How many configuration bytes the driver's header request answers for this function
  // (the count of its reply, at most 256 bytes copied): a driver may answer a short header.
  uint32_t headerBytes = 256;
  // What the function's memory ranges hold is not known (a function read from a
  // configuration dump, which carries no register contents): the driver refuses to map
  // them, except where a register block is placed.
  bool memoryUnknown = false;

  uint8_t devFn() const { return static_cast<uint8_t>(device << 3 | function); }
  uint32_t Get(uint8_t offset, unsigned width) const;
  // Sets configuration bytes, whatever the write mask says (the machine's own doing).
  SimFunction& Set(uint8_t offset, uint32_t value, unsigned width);
  // A memory base address register (index 0 to 5) decoding size bytes (a power of two,
  // 16 or more) at address: the bits below the size read as zero whatever is written.
  SimFunction& SetMemoryBar(int index, uint32_t address, uint32_t size, bool prefetchable = false);
  SimFunction& SetIoBar(int index, uint32_t address, uint32_t size);
  SimFunction& SetBar(int index, uint32_t address, uint32_t mask, uint32_t typeBits);
  SimFunction& SetCommand(uint16_t command) { return Set(0x04, command, 2); }
  SimFunction& SetRevision(uint8_t revision) { return Set(0x08, revision, 1); }
  SimFunction& SetSubsystem(uint16_t vendorId, uint16_t subsystemId) {
    return Set(0x2C, static_cast<uint32_t>(subsystemId) << 16 | vendorId, 4);
  }
  // Bit 7 of the header type: the device has functions above 0.
  SimFunction& SetMultiFunction(bool multi = true);
};

struct SimRequest {
  DWORD code;
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;  // the reply as returned (empty for none)
  HANDLE event = nullptr;       // the event of the request's OVERLAPPED record
};

// How the device answers requests, for testing the transport's handling of each.
enum class SimCompletion {
  Immediate,  // the request completes inside DeviceIoControl
  Pending,    // DeviceIoControl reports ERROR_IO_PENDING; the reply is filled in and the event
              // signalled a few milliseconds later, from another thread
  Rejected,   // DeviceIoControl fails at once; no completion will ever come
};

// A register with a behaviour of its own. It holds a value (kept in its block's bytes,
// so the invariant check sees it); reads and writes go through these two functions.
class SimRegister {
 public:
  virtual ~SimRegister() = default;
  // What a read answers when the register holds held.
  virtual uint32_t Read(uint32_t held) { return held; }
  // What the register holds after value is written while it held held.
  virtual uint32_t Write(uint32_t held, uint32_t value) {
    (void)held;
    return value;
  }
  // A register that changes by itself is left out of the invariant check.
  virtual bool Volatile() const { return false; }
};

struct SimBlock {
  std::vector<uint8_t> bytes;
  bool readOnly = false;  // a ROM: writes are ignored
  struct Register {
    uint32_t offset;
    unsigned width;
    std::shared_ptr<SimRegister> behaviour;
  };
  std::vector<Register> registers;

  // Places a register of width 1, 2 or 4 bytes at offset, holding initial.
  SimBlock& AddRegister(uint32_t offset, unsigned width, std::shared_ptr<SimRegister> behaviour, uint32_t initial);
  SimBlock& Put(uint32_t offset, const std::vector<uint8_t>& values);
  SimBlock& Put32(uint32_t offset, uint32_t value);
  uint32_t Held(const Register& r) const;
  void SetHeld(const Register& r, uint32_t value);
  const Register* RegisterAt(uint32_t offset) const;  // the register covering offset, if any
};

// A board register as the library addresses it (the offset from the register view):
// the older families' view starts 0x400 into their register block.
void PutBoardRegister(SimBlock& registers, bool newLayout, uint16_t offset, uint32_t value);

// The companion chip's I2C control register: bit 0 the data line, bit 1 the clock line
// (1 releases a line, 0 pulls it low); reads sample the data line; bits 2 to 7 are
// plain storage.
class SimI2cControlRegister : public SimRegister {
 public:
  explicit SimI2cControlRegister(SimI2cBus* bus) : bus_(bus) {}
  uint32_t Read(uint32_t held) override;
  uint32_t Write(uint32_t held, uint32_t value) override;
  SimI2cBus* bus() const { return bus_; }

 private:
  SimI2cBus* bus_;
};

constexpr uint32_t COMPANION_WINDOW_SIZE = 0x1000;
constexpr uint32_t COMPANION_I2C_CONTROL_OFFSET = 0x110;

// What AddCompanionChip built, for the test to arrange and inspect.
struct SimCompanionChip {
  SimFunction* function;
  SimBlock* window;  // the 4 KB register window behind base address register 0
  SimI2cBus* bus;
};

class SimMachine {
 public:
  SimMachine() = default;
  ~SimMachine();
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  // A bus that exists; slots with nothing in them answer emptySlotCount (1 or 2).
  void AddBus(uint8_t bus, uint32_t emptySlotCount = 2);
  // Adds a function (and its bus). classCode is base class << 16 | subclass << 8 | progIf.
  SimFunction& AddFunction(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId, uint16_t deviceId,
                           uint32_t classCode);
  // A PCI-to-PCI bridge (header type 1) and the buses behind it.
  SimFunction& AddBridge(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId, uint16_t deviceId,
                         uint8_t secondaryBus, uint8_t subordinateBus);
  SimFunction* FindFunction(uint8_t bus, uint8_t devFn);

  // Plain physical memory at a fixed address.
  SimBlock& AddMemory(uint32_t physicalAddress, const std::vector<uint8_t>& bytes);
  // A ROM image (a video BIOS in the legacy area, say): reads only.
  SimBlock& AddRom(uint32_t physicalAddress, const std::vector<uint8_t>& image);
  // A register block of length bytes that the function decodes at offset within the
  // range of its memory base address register bar.
  SimBlock& AddRegisterBlock(SimFunction& function, int bar, uint32_t offset, uint32_t length);
  // A multimedia companion chip: a function whose base address register 0 decodes a
  // 4 KB window with the I2C control register (holding i2cControl) wired to a bus.
  SimCompanionChip AddCompanionChip(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId,
                                    uint16_t deviceId, uint32_t classCode, uint32_t windowAddress,
                                    uint8_t i2cControl = 0x03);

  // A bit-level I2C bus for a register to drive (its lines as the master leaves them).
  SimI2cBus& AddI2cBus(bool sda = true, bool scl = true);

  // What the machine is made of, for writing it out.
  struct BlockPlacement {
    uint32_t physicalAddress;  // fixed blocks
    const SimFunction* function;  // register blocks: the decoding function (null: a fixed block)
    int bar;
    uint32_t offsetInBar;
    const SimBlock* block;
  };
  const std::map<uint32_t, SimFunction>& Functions() const { return functions_; }  // key: bus << 8 | devFn
  uint32_t EmptySlotCount(uint8_t bus) const { return busEmptyCount_[bus]; }  // 0: no such bus
  std::vector<BlockPlacement> Blocks() const;  // in the order they were added
  const std::vector<std::unique_ptr<SimI2cBus>>& I2cBuses() const { return i2cBuses_; }

  // Answers one request as the driver would. Returns the bytes written to the output.
  DWORD Handle(DWORD code, const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize);

  // Physical memory as the machine's devices answer it (register behaviour included).
  uint32_t ReadPhysical(uint32_t address, unsigned width);
  void WritePhysical(uint32_t address, uint32_t value, unsigned width);

  // Remembers the current hardware state as the one the library must leave behind.
  void TakeSnapshot();
  // Empty when every view is unmapped and every configuration byte, memory byte,
  // register and EEPROM byte is back to its snapshot; otherwise what is left changed.
  std::string CheckInvariant() const;

  bool present = true;  // the device path opens
  // Physical addresses whose mapping the driver refuses (as when the kernel cannot map
  // the range).
  std::vector<uint32_t> refusedMaps;
  // Placement of the views the library maps. Off (the default): like the kernel's
  // mapping, whole pages with the address at the physical address's offset in its page
  // and a no-access page after the last page; a view of whole pages (the BIOS view)
  // starts at a page instead, so that the no-access page follows it at any offset. On: every view ends right before a
  // no-access page and starts right after another (its in-page offset then differs
  // from the physical one), so a read one byte before or past any view faults.
  bool guardedViews = false;
  // Opens of the device path that succeeded, and closes of the device handle.
  unsigned deviceOpens = 0;
  unsigned deviceCloses = 0;
  SimCompletion completion = SimCompletion::Immediate;
  // Off: a request that completes at once leaves its event alone instead of resetting
  // and signalling it as the I/O manager does. Nobody waits on the event of such a
  // request, and the two calls are most of a simulated request's cost: long random runs
  // turn them off.
  bool signalImmediateEvents = true;
  std::vector<SimRequest> journal;
  bool keepJournal = true;
  size_t openViewCount() const { return views_.size(); }
  // Time spent answering requests, in seconds.
  double DeviceSeconds() const;
  void AddDeviceTicks(int64_t ticks) { deviceTicks_ += ticks; }

 private:
  struct View {
    uint32_t virtualAddress;  // what the library was given
    void* allocation;         // page-aligned allocation, guard pages included
    uint32_t physicalAddress;
    uint32_t length;
    uint8_t* window;          // where the physical byte windowBase shows
    uint32_t windowBase;
    uint32_t windowLength;    // readable bytes from window on
  };
  struct Range {
    uint32_t base = 0;          // fixed blocks: the physical address
    uint32_t functionKey = 0;   // register blocks: the decoding function
    int bar = -1;               // -1: a fixed block
    uint32_t offsetInBar = 0;
    SimBlock block;
  };
  DWORD ReadPciHeader(const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize);
  DWORD AccessPciConfig(uint8_t* buffer, DWORD size);
  DWORD AccessMappedRegister(uint8_t* buffer, DWORD size);
  DWORD MapPhysical(const uint8_t* input, DWORD inputSize, uint8_t* output, DWORD outputSize);
  DWORD UnmapPhysical(const uint8_t* input, DWORD inputSize);
  Range* Locate(uint32_t address, uint32_t* offset);
  bool MapsUnknownMemory(uint32_t physical, uint32_t length) const;
  uint8_t PeekPhysicalByte(uint32_t address);  // the stored byte, no register behaviour
  uint8_t ReadPhysicalByte(uint32_t address);
  void WritePhysicalByte(uint32_t address, uint8_t value);
  void RefreshViews(uint32_t address, unsigned width);
  View* FindView(uint32_t address, uint32_t width);
  Range& AddRange(std::unique_ptr<Range> range);

  std::vector<uint32_t> busEmptyCount_ = std::vector<uint32_t>(256, 0);  // 0: no such bus
  std::map<uint32_t, SimFunction> functions_;  // key: bus << 8 | devFn
  std::vector<std::unique_ptr<Range>> ranges_;
  std::vector<std::unique_ptr<SimI2cBus>> i2cBuses_;
  std::vector<View> views_;
  std::map<uint32_t, SimFunction> configSnapshot_;
  std::vector<std::vector<uint8_t>> memorySnapshot_;  // per range
  std::vector<std::vector<uint8_t>> eepromSnapshot_;  // per EEPROM, in bus order
  int64_t deviceTicks_ = 0;
};

// Installs the machine as the board access device (null: the Win32 device again).
void InstallSimulatedMachine(SimMachine* machine);

// A 256-byte EEPROM image: fill, then bytes placed at offsets.
std::vector<uint8_t> EepromImage(uint8_t fill = 0xFF,
                                 const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& bytesAt = {});
// A 256-byte image whose every byte differs from its neighbours: byte i is i * 7 + 3.
std::vector<uint8_t> PatternEepromImage();
