#include "hw/i2c_eeprom.h"

#include "hw/pci_config.h"
#include "hw/transport.h"

uint32_t companionWindow = 0;
int companionWindowMapped = 0;
uint8_t savedI2cControl = 0;
uint8_t savedCompanionCommand = 0;
uint32_t savedCompanionBar0 = 0;

namespace {
constexpr uint32_t FALLBACK_WINDOW_BASE = 0x10000000;
constexpr uint32_t FALLBACK_BAR0 = FALLBACK_WINDOW_BASE | 0x8;  // prefetchable memory
constexpr uint32_t WINDOW_BASE_MASK = ~0xFFFu;

uint8_t ReadControl() {
  return companionWindowMapped ? static_cast<uint8_t>(ReadMappedRegister(companionWindow + I2C_CONTROL_OFFSET, 1)) : 0;
}

void WriteControl(uint8_t value) {
  if (companionWindowMapped) WriteMappedRegister(companionWindow + I2C_CONTROL_OFFSET, value, 1);
}

// The base value of a bus operation: the register as read, both lines pulled low; the
// upper six bits are the chip's and stay as they are.
uint8_t BaseValue() { return static_cast<uint8_t>(ReadControl() & ~(I2C_SDA | I2C_SCL)); }

// The address byte of the EEPROM with this chip select, for a write or a read.
uint8_t EepromAddressByte(uint8_t chipSelect, bool read) {
  return static_cast<uint8_t>(EEPROM_ADDRESS_BYTE | (chipSelect & 7) << 1 | (read ? 1 : 0));
}

void WriteBit(uint8_t b, bool one) {
  uint8_t sda = one ? I2C_SDA : 0;
  WriteControl(static_cast<uint8_t>(b | sda));
  WriteControl(static_cast<uint8_t>(b | sda | I2C_SCL));
  WriteControl(static_cast<uint8_t>(b | sda));
}
}  // namespace

int OpenCompanionWindow(uint8_t bus, uint8_t devFn) {
  ReadConfigByte(bus, devFn, PCI_COMMAND, &savedCompanionCommand);
  WriteConfigByte(bus, devFn, PCI_COMMAND, static_cast<uint8_t>(savedCompanionCommand | PCI_COMMAND_MEMORY));
  ReadConfigDword(bus, devFn, PCI_BASE_ADDRESS_0, &savedCompanionBar0);
  uint32_t base = savedCompanionBar0 & WINDOW_BASE_MASK;
  if (base == 0) {
    // Not assigned: give the window an address of our own for the time of the read.
    WriteConfigDword(bus, devFn, PCI_BASE_ADDRESS_0, FALLBACK_BAR0);
    base = FALLBACK_WINDOW_BASE;
  }
  uint32_t view = 0;
  MapPhysicalMemory(base, COMPANION_WINDOW_LENGTH, &view);
  if (view == 0) {
    companionWindow = 0;
    companionWindowMapped = 0;
    return 0;
  }
  companionWindow = view;
  companionWindowMapped = 1;
  savedI2cControl = ReadControl();
  return 1;
}

void CloseCompanionWindow(uint8_t bus, uint8_t devFn) {
  if (companionWindowMapped) {
    WriteControl(savedI2cControl);
    companionWindowMapped = 0;
    UnmapPhysicalMemory(&companionWindow);
    companionWindow = 0;
  }
  WriteConfigDword(bus, devFn, PCI_BASE_ADDRESS_0, savedCompanionBar0);
  WriteConfigByte(bus, devFn, PCI_COMMAND, savedCompanionCommand);
}

void I2cInit() {
  if (!companionWindowMapped) return;
  WriteControl(0);
  WriteControl(static_cast<uint8_t>(ReadControl() & ~I2C_SCL));
}

void I2cStart() {
  if (!companionWindowMapped) return;
  uint8_t b = BaseValue();
  WriteControl(static_cast<uint8_t>(b | I2C_SDA));
  WriteControl(static_cast<uint8_t>(b | I2C_SDA | I2C_SCL));
  WriteControl(static_cast<uint8_t>(b | I2C_SCL));  // data falls while the clock is high
  WriteControl(b);
}

void I2cStop() {
  if (!companionWindowMapped) return;
  uint8_t b = BaseValue();
  WriteControl(b);
  WriteControl(static_cast<uint8_t>(b | I2C_SCL));
  WriteControl(static_cast<uint8_t>(b | I2C_SDA | I2C_SCL));  // data rises while the clock is high
  WriteControl(static_cast<uint8_t>(b | I2C_SDA));
}

int I2cWriteByte(uint8_t byte) {
  // Without a window nothing answers: report no acknowledge rather than the 0 a
  // missing register reads as, which would look like one.
  if (!companionWindowMapped) return 0;
  uint8_t b = BaseValue();
  for (int bit = 7; bit >= 0; --bit) WriteBit(b, ((byte >> bit) & 1) != 0);
  WriteControl(static_cast<uint8_t>(b | I2C_SDA));  // release the data line for the receiver
  WriteControl(static_cast<uint8_t>(b | I2C_SDA | I2C_SCL));
  bool acknowledged = (ReadControl() & I2C_SDA) == 0;
  WriteControl(static_cast<uint8_t>(b | I2C_SDA));
  return acknowledged ? 1 : 0;
}

uint8_t I2cReadByte(int acknowledge) {
  if (!companionWindowMapped) return 0;
  uint8_t b = BaseValue();
  uint8_t byte = 0;
  for (int bit = 0; bit < 8; ++bit) {
    WriteControl(static_cast<uint8_t>(b | I2C_SDA));
    WriteControl(static_cast<uint8_t>(b | I2C_SDA | I2C_SCL));
    byte = static_cast<uint8_t>(byte << 1 | (ReadControl() & I2C_SDA));
    WriteControl(static_cast<uint8_t>(b | I2C_SDA));
  }
  WriteBit(b, !acknowledge);  // data low on the ninth clock acknowledges
  return byte;
}

int I2cWaitReady(uint8_t chipSelect) {
  if (!companionWindowMapped) return 0;  // nothing can answer; waiting would only cost time
  uint8_t address = EepromAddressByte(chipSelect, false);
  // A wall clock in milliseconds; the unsigned difference survives the counter's wrap.
  DWORD start = GetTickCount();
  for (;;) {
    if (GetTickCount() - start > I2C_READY_TIMEOUT_MS) return 0;
    I2cStart();
    if (I2cWriteByte(address)) return 1;
    // An unanswered attempt is not closed with a stop: the next start begins anew.
  }
}

int EepromRead(uint8_t chipSelect, uint8_t wordAddress, uint8_t* buffer, size_t count) {
  if (!I2cWaitReady(chipSelect)) return EEPROM_NO_ANSWER;
  if (!I2cWriteByte(wordAddress)) return EEPROM_WORD_ADDRESS_NOT_ACKNOWLEDGED;
  I2cStart();
  if (!I2cWriteByte(EepromAddressByte(chipSelect, true))) {
    return EEPROM_READ_ADDRESS_NOT_ACKNOWLEDGED;
  }
  // A read of nothing still ends the transfer properly: one byte is clocked in and not
  // acknowledged, then the stop; the caller's buffer is not touched.
  if (!buffer || count == 0) {
    I2cReadByte(0);
    I2cStop();
    return EEPROM_READ_OK;
  }
  for (size_t i = 0; i + 1 < count; ++i) buffer[i] = I2cReadByte(1);
  buffer[count - 1] = I2cReadByte(0);
  I2cStop();
  return EEPROM_READ_OK;
}

TimeCriticalPriority::TimeCriticalPriority() : previous_(GetThreadPriority(GetCurrentThread())) {
  if (previous_ != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

TimeCriticalPriority::~TimeCriticalPriority() {
  if (previous_ != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(GetCurrentThread(), previous_);
}
