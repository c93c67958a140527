/*
 * Builds a table of every PCI function by asking the driver for the header of each bus and slot,
 * and answers the searches by id and by class from that table. The configuration reads and writes
 * pass straight to the driver requests and report success whatever the reply. pciScanDone is set
 * before the scan starts, so a scan cut short by running out of memory is not repeated, and the
 * table keeps only what it had.
 */
#include "hw/pci_config.h"

#include <new>

#include "hw/transport.h"

std::vector<PciDeviceEntry> pciDeviceTable;
int pciScanDone = 0;

namespace {
// Reply count of ReadPciHeader: 0 no such bus, 1 or 2 nothing in the slot.
constexpr uint32_t NO_BUS = 0;
constexpr uint32_t LAST_EMPTY_SLOT_COUNT = 2;
constexpr unsigned BUS_COUNT = 256;
constexpr unsigned SLOT_COUNT = 256;

// Scans first, then counts only the matching entries; index 1 returns the second match. Either
// out-pointer may be null.
template <typename Match>
uint16_t FindNth(unsigned index, Match matches, uint8_t* bus, uint8_t* devFn) {
  ScanPciBus();
  unsigned found = 0;
  for (const PciDeviceEntry& entry : pciDeviceTable) {
    if (!matches(entry)) continue;
    if (found++ != index) continue;
    if (bus) *bus = static_cast<uint8_t>(entry.bus);
    if (devFn) *devFn = static_cast<uint8_t>(entry.devFn);
    return PCI_SUCCESSFUL;
  }
  return PCI_DEVICE_NOT_FOUND;
}
}  // namespace

void ScanPciBus() {
  if (pciScanDone) return;
  // Set before the loops, so a later call never rescans, even after an early return.
  pciScanDone = 1;
  pciDeviceTable.clear();
  uint8_t reply[PCI_HEADER_REPLY_SIZE];
  // Every function found is kept: a machine of today easily has more than a few dozen,
  // and a board past any fixed limit would never be found.
  for (unsigned bus = 0; bus < BUS_COUNT; ++bus) {
    for (unsigned slot = 0; slot < SLOT_COUNT; ++slot) {
      ReadPciHeader(bus, slot, reply);
      uint32_t count = GetU32(reply);
      // No bus answers here: stop this bus's slots and go on to the next bus.
      if (count == NO_BUS) break;
      if (count <= LAST_EMPTY_SLOT_COUNT) continue;
      // The header follows the 4-byte reply count.
      const uint8_t* config = reply + 4;
      PciDeviceEntry entry;
      entry.bus = bus;
      // For example, slot 0x21 is device 1, function 1, which gives devFn 0x09.
      entry.devFn = DevFnFromSlot(slot);
      entry.vendorId = static_cast<uint16_t>(config[0x00] | config[0x01] << 8);
      entry.deviceId = static_cast<uint16_t>(config[0x02] | config[0x03] << 8);
      entry.baseClass = config[0x0B];
      entry.subClass = config[0x0A];
      entry.progIf = config[0x09];
      try {
        pciDeviceTable.push_back(entry);
      } catch (const std::bad_alloc&) {
        return;  // out of memory: the table keeps what it has
      }
    }
  }
}

uint16_t ReadConfigByte(uint8_t bus, uint8_t devFn, uint8_t offset, uint8_t* value) {
  // The reply is taken as it comes. Nothing tells a failed read from a real value.
  uint32_t reply = ReadPciConfig(bus, devFn, offset, 8);
  if (value) *value = static_cast<uint8_t>(reply);
  return PCI_SUCCESSFUL;
}

uint16_t ReadConfigWord(uint8_t bus, uint8_t devFn, uint8_t offset, uint16_t* value) {
  uint32_t reply = ReadPciConfig(bus, devFn, offset, 16);
  if (value) *value = static_cast<uint16_t>(reply);
  return PCI_SUCCESSFUL;
}

uint16_t ReadConfigDword(uint8_t bus, uint8_t devFn, uint8_t offset, uint32_t* value) {
  uint32_t reply = ReadPciConfig(bus, devFn, offset, 32);
  if (value) *value = reply;
  return PCI_SUCCESSFUL;
}

uint16_t WriteConfigByte(uint8_t bus, uint8_t devFn, uint8_t offset, uint8_t value) {
  WritePciConfig(bus, devFn, offset, 8, value);
  return PCI_SUCCESSFUL;
}

uint16_t WriteConfigWord(uint8_t bus, uint8_t devFn, uint8_t offset, uint16_t value) {
  WritePciConfig(bus, devFn, offset, 16, value);
  return PCI_SUCCESSFUL;
}

uint16_t WriteConfigDword(uint8_t bus, uint8_t devFn, uint8_t offset, uint32_t value) {
  WritePciConfig(bus, devFn, offset, 32, value);
  return PCI_SUCCESSFUL;
}

uint16_t FindPciDevice(uint16_t deviceId, uint16_t vendorId, unsigned index, uint8_t* bus, uint8_t* devFn) {
  return FindNth(
      index, [=](const PciDeviceEntry& e) { return e.vendorId == vendorId && e.deviceId == deviceId; }, bus, devFn);
}

uint16_t FindPciClass(unsigned index, uint8_t baseClass, uint8_t subClass, uint8_t progIf, uint8_t* bus,
                      uint8_t* devFn) {
  return FindNth(
      index,
      [=](const PciDeviceEntry& e) { return e.baseClass == baseClass && e.subClass == subClass && e.progIf == progIf; },
      bus, devFn);
}
