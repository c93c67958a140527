// A bit-level I2C bus as a chip's two-line control register drives it, and the
// 24C02-style EEPROMs that sit on it. The bus decodes start and stop conditions, data
// bits and acknowledges from the line changes alone, so what it records is the
// waveform the library really produced.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A 256-byte serial EEPROM at device address 0x50 plus its chip select: random-address
// and sequential reads, byte and page writes, acknowledge polling.
class SimEeprom {
 public:
  SimEeprom(uint8_t chipSelect, const std::vector<uint8_t>& contents);

  uint8_t chipSelect() const { return chipSelect_; }
  bool Matches(uint8_t addressByte) const { return (addressByte >> 1) == (0x50 | chipSelect_); }
  // The bus asks after each byte whether the EEPROM acknowledges it.
  bool AcknowledgeAddress(uint8_t addressByte);
  bool AcknowledgeData(uint8_t byte);
  uint8_t NextReadByte();  // the byte at the address counter; the counter moves on
  void Start();
  void Stop();

  uint8_t contents[256] = {};
  // Address bytes it still leaves unacknowledged, as while an internal write cycle runs.
  unsigned busyPolls = 0;
  // Polls a completed write keeps it busy for.
  unsigned writeCyclePolls = 0;
  // Bytes it still acknowledges before it falls silent for good (-1: no limit).
  int acknowledgesLeft = -1;
  unsigned addressBytesSeen = 0;  // address bytes meant for it, acknowledged or not
  unsigned writesCommitted = 0;

 private:
  bool Acknowledge();
  uint8_t chipSelect_;
  uint8_t counter_ = 0;       // the word address counter
  bool expectWordAddress_ = false;
  std::vector<std::pair<uint8_t, uint8_t>> pending_;  // a page write waiting for its stop
};

// What the bus saw: a start, a stop, or a byte clocked with the acknowledge that followed.
struct SimI2cEvent {
  enum Kind { START, STOP, BYTE } kind;
  uint8_t value = 0;
  bool acknowledged = false;
  bool fromDevice = false;  // a device drove the data bits (a read)
};

class SimI2cBus {
 public:
  explicit SimI2cBus(bool sda = true, bool scl = true) : sdaMaster_(sda), scl_(scl) {}

  // The master's outputs as the control register now holds them (true: released high).
  void Drive(bool sda, bool scl);
  bool SdaLine() const { return sdaMaster_ && sdaDevice_; }
  bool SclLine() const { return scl_; }

  SimEeprom& AddEeprom(uint8_t chipSelect, const std::vector<uint8_t>& contents);
  std::vector<std::unique_ptr<SimEeprom>>& eeproms() { return eeproms_; }

  // The events as text: "S" start, "P" stop, "A0+" a byte the master sent and a device
  // acknowledged, "r5A-" a byte a device sent and the master did not acknowledge.
  std::string Trace() const;
  void ClearTrace() { events.clear(); simultaneousChanges = 0; }

  std::vector<SimI2cEvent> events;
  // Register writes that moved both lines at once: a race on a real bus.
  unsigned simultaneousChanges = 0;

 private:
  void SetScl(bool level);
  void SetSdaMaster(bool level);
  void ClockRise();
  void ClockFall();
  void BeginTransfer();

  bool sdaMaster_, scl_;
  bool sdaDevice_ = true;
  bool inTransfer_ = false;
  int clocks_ = 0;  // rising clock edges within the current byte (9 with the acknowledge)
  uint8_t shift_ = 0;
  bool addressPhase_ = false;
  bool deviceSends_ = false;
  bool lastAcknowledged_ = false;
  uint8_t sendByte_ = 0;
  SimEeprom* target_ = nullptr;
  std::vector<std::unique_ptr<SimEeprom>> eeproms_;
};
