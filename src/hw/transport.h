// Requests to the board access driver: codes, byte layouts, one synchronous request each.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

constexpr DWORD IOCTL_READ_PCI_HEADER = 0x22E004;
constexpr DWORD IOCTL_ACCESS_PCI_CONFIG = 0x22E008;
constexpr DWORD IOCTL_ACCESS_MAPPED_REGISTER = 0x22E00C;
constexpr DWORD IOCTL_MAP_PHYSICAL_MEMORY = 0x22E014;
constexpr DWORD IOCTL_UNMAP_PHYSICAL_MEMORY = 0x22E018;

constexpr size_t PCI_HEADER_REPLY_SIZE = 260;
constexpr size_t PCI_CONFIG_REQUEST_SIZE = 21;
constexpr size_t MAPPED_REGISTER_REQUEST_SIZE = 13;
constexpr size_t MAP_REQUEST_SIZE = 24;

// Driver slot form: device number in bits 0 to 4, function number in bits 5 to 7.
inline uint32_t SlotFromDevFn(uint8_t devFn) { return ((devFn >> 3) & 0x1Fu) | (static_cast<uint32_t>(devFn & 7u) << 5); }
inline uint8_t DevFnFromSlot(uint32_t slot) { return static_cast<uint8_t>(((slot & 0x1Fu) << 3) | ((slot >> 5) & 7u)); }

// Little-endian field access in the packed request buffers.
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16); p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetU32(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void ReadPciHeader(uint32_t bus, uint32_t slot, uint8_t (&reply)[PCI_HEADER_REPLY_SIZE]);
uint32_t ReadPciConfig(uint32_t bus, uint8_t devFn, uint8_t offset, unsigned widthBits);
uint32_t WritePciConfig(uint32_t bus, uint8_t devFn, uint8_t offset, unsigned widthBits, uint32_t value);
uint32_t ReadMappedRegister(uint32_t address, unsigned widthBytes);
void WriteMappedRegister(uint32_t address, uint32_t value, unsigned widthBytes);
int MapPhysicalMemory(uint32_t physicalAddress, uint32_t length, uint32_t* virtualAddress);
void UnmapPhysicalMemory(uint32_t* virtualAddress);
// Closes the calling thread's request event (the next request makes a new one). The
// driver's close calls it, so a collection run leaves no event behind.
void ReleaseRequestEvent();
// At unload: the calling thread's event and the thread-local slot itself.
void FreeRequestEventSlot();
