// PCI configuration access in the shape of the PCI BIOS calls: byte, word and
// doubleword reads and writes of a function's registers, and searches by id and by
// class over a device table that is built once by a scan of every bus and slot.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint16_t PCI_SUCCESSFUL = 0x00;
constexpr uint16_t PCI_DEVICE_NOT_FOUND = 0x86;

// Configuration registers of a function (type 0 header) and the bits the library reads.
constexpr uint8_t PCI_VENDOR_ID = 0x00;
constexpr uint8_t PCI_DEVICE_ID = 0x02;
constexpr uint8_t PCI_COMMAND = 0x04;
constexpr uint8_t PCI_STATUS = 0x06;
constexpr uint8_t PCI_REVISION_ID = 0x08;
constexpr uint8_t PCI_HEADER_TYPE = 0x0E;
constexpr uint8_t PCI_BASE_ADDRESS_0 = 0x10;
constexpr uint8_t PCI_BASE_ADDRESS_1 = 0x14;
constexpr uint8_t PCI_BASE_ADDRESS_2 = 0x18;
constexpr uint8_t PCI_SUBSYSTEM_VENDOR_ID = 0x2C;
constexpr uint8_t PCI_SUBSYSTEM_ID = 0x2E;
constexpr uint8_t PCI_CAPABILITIES_POINTER = 0x34;
constexpr uint8_t PCI_COMMAND_IO = 0x01;
constexpr uint8_t PCI_COMMAND_MEMORY = 0x02;
constexpr uint8_t PCI_STATUS_CAPABILITY_LIST = 0x10;  // in the status register's low byte
constexpr uint8_t PCI_HEADER_MULTI_FUNCTION = 0x80;

struct PciDeviceEntry {
  uint32_t bus;
  uint32_t devFn;  // device number times 8 plus function number
  uint16_t vendorId;
  uint16_t deviceId;
  uint8_t baseClass;
  uint8_t subClass;
  uint8_t progIf;
};

// Every function the scan found, in scan order: within a bus, function 0 of devices 0
// to 31, then function 1 of each, and so on.
extern std::vector<PciDeviceEntry> pciDeviceTable;
extern int pciScanDone;

// Builds the device table on first use; later calls do nothing.
void ScanPciBus();

// Reads store the low 8, 16 or 32 bits of the reply (0 when the driver is absent, what
// the driver delivers where no device answers); writes send the value. Always 0.
uint16_t ReadConfigByte(uint8_t bus, uint8_t devFn, uint8_t offset, uint8_t* value);
uint16_t ReadConfigWord(uint8_t bus, uint8_t devFn, uint8_t offset, uint16_t* value);
uint16_t ReadConfigDword(uint8_t bus, uint8_t devFn, uint8_t offset, uint32_t* value);
uint16_t WriteConfigByte(uint8_t bus, uint8_t devFn, uint8_t offset, uint8_t value);
uint16_t WriteConfigWord(uint8_t bus, uint8_t devFn, uint8_t offset, uint16_t value);
uint16_t WriteConfigDword(uint8_t bus, uint8_t devFn, uint8_t offset, uint32_t value);

// The index-th function (from 0, in table order) with these ids, or of this class.
// PCI_DEVICE_NOT_FOUND leaves bus and devFn as they were.
uint16_t FindPciDevice(uint16_t deviceId, uint16_t vendorId, unsigned index, uint8_t* bus, uint8_t* devFn);
uint16_t FindPciClass(unsigned index, uint8_t baseClass, uint8_t subClass, uint8_t progIf, uint8_t* bus,
                      uint8_t* devFn);
