// The I2C bus that a companion multimedia chip drives through one register of its
// window, bit-banged through the driver, and the serial EEPROM on it.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t COMPANION_WINDOW_LENGTH = 0x1000;
constexpr uint32_t I2C_CONTROL_OFFSET = 0x110;
constexpr uint8_t I2C_SDA = 0x01;  // data line: 1 releases it high, 0 pulls it low
constexpr uint8_t I2C_SCL = 0x02;  // clock line
constexpr uint8_t EEPROM_ADDRESS_BYTE = 0xA0;  // device address 0x50, write
constexpr uint32_t I2C_READY_TIMEOUT_MS = 500;

// EepromRead answers.
constexpr int EEPROM_READ_OK = 0;
constexpr int EEPROM_NO_ANSWER = 1;
constexpr int EEPROM_WORD_ADDRESS_NOT_ACKNOWLEDGED = 2;
constexpr int EEPROM_READ_ADDRESS_NOT_ACKNOWLEDGED = 3;

// The open window: one chip at a time.
extern uint32_t companionWindow;  // the view's address in the process
extern int companionWindowMapped;
extern uint8_t savedI2cControl;
extern uint8_t savedCompanionCommand;
extern uint32_t savedCompanionBar0;

// Enables the chip's memory space, gives base address register 0 an address if it has
// none, and maps the 4 KB window. 1 when mapped.
int OpenCompanionWindow(uint8_t bus, uint8_t devFn);
// Restores the control register, unmaps the window, restores base address register 0
// and the command byte.
void CloseCompanionWindow(uint8_t bus, uint8_t devFn);

// Bus primitives; all do nothing while no window is mapped.
void I2cInit();
void I2cStart();
void I2cStop();
int I2cWriteByte(uint8_t byte);          // 1 when acknowledged
uint8_t I2cReadByte(int acknowledge);    // acknowledges the byte when the flag is set
int I2cWaitReady(uint8_t chipSelect);    // 1 when the EEPROM answered within the limit
// A random-address sequential read of count bytes into buffer.
int EepromRead(uint8_t chipSelect, uint8_t wordAddress, uint8_t* buffer, size_t count);

// Raises the calling thread to time-critical priority for its lifetime, then puts the
// old priority back (nothing happens when the priority cannot be read). The bus runs
// at the speed of the requests; a preempted thread would stretch its clock.
class TimeCriticalPriority {
 public:
  TimeCriticalPriority();
  ~TimeCriticalPriority();
  TimeCriticalPriority(const TimeCriticalPriority&) = delete;
  TimeCriticalPriority& operator=(const TimeCriticalPriority&) = delete;

 private:
  int previous_;
};
