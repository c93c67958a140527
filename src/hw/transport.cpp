#include "hw/transport.h"

#include <cstring>

#include "hw/board_access_device.h"
#include "hw/driver_service.h"

// Each thread that sends requests keeps one event for all of them: an EEPROM read
// alone is some 9,300 requests, and an event made and closed for each doubled their
// cost. No reset is needed between requests: the I/O manager resets the event of an
// overlapped request when the request starts and signals it when it completes.
// The event sits in a thread-local slot of the system's own (TlsAlloc): the compiler's
// thread-local storage links a thread runtime that imports functions NT 4 lacks. A
// thread that ends without having closed the driver gives its event back through the
// library's thread-detach notification.
namespace {
LONG requestEventSlot = static_cast<LONG>(TLS_OUT_OF_INDEXES);

DWORD RequestEventSlot(bool allocate) {
  DWORD slot = static_cast<DWORD>(InterlockedCompareExchange(&requestEventSlot, 0, 0));
  if (slot != TLS_OUT_OF_INDEXES || !allocate) return slot;
  DWORD fresh = TlsAlloc();
  if (fresh == TLS_OUT_OF_INDEXES) return fresh;
  // Two threads may race to the first request: one slot wins, the other is given back.
  LONG previous = InterlockedCompareExchange(&requestEventSlot, static_cast<LONG>(fresh),
                                             static_cast<LONG>(TLS_OUT_OF_INDEXES));
  if (static_cast<DWORD>(previous) == TLS_OUT_OF_INDEXES) return fresh;
  TlsFree(fresh);
  return static_cast<DWORD>(previous);
}

HANDLE ThreadRequestEvent() {
  DWORD slot = RequestEventSlot(true);
  if (slot == TLS_OUT_OF_INDEXES) return nullptr;
  HANDLE event = static_cast<HANDLE>(TlsGetValue(slot));
  if (event) return event;
  event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event && !TlsSetValue(slot, event)) {
    CloseHandle(event);
    return nullptr;
  }
  return event;
}
}  // namespace

void ReleaseRequestEvent() {
  DWORD slot = RequestEventSlot(false);
  if (slot == TLS_OUT_OF_INDEXES) return;
  HANDLE event = static_cast<HANDLE>(TlsGetValue(slot));
  if (!event) return;
  CloseHandle(event);
  TlsSetValue(slot, nullptr);
}

void FreeRequestEventSlot() {
  ReleaseRequestEvent();
  LONG slot = InterlockedExchange(&requestEventSlot, static_cast<LONG>(TLS_OUT_OF_INDEXES));
  if (static_cast<DWORD>(slot) != TLS_OUT_OF_INDEXES) TlsFree(static_cast<DWORD>(slot));
}

// One synchronous request. Nothing is sent when the driver is not open, so the
// caller's buffers keep what they were sent with (zeroes for reads).
static void SendRequest(DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize) {
  OpenDriver();
  if (driverHandle == INVALID_HANDLE_VALUE) return;
  HANDLE event = ThreadRequestEvent();
  if (!event) return;
  OVERLAPPED overlapped;
  std::memset(&overlapped, 0, sizeof overlapped);
  overlapped.hEvent = event;
  DWORD returned = 0;
  if (!BoardAccess().control(driverHandle, code, input, inputSize, output, outputSize, &returned, &overlapped) &&
      GetLastError() == ERROR_IO_PENDING) {
    // Only a request that is under way is waited for; one the device rejected at
    // once has no completion coming.
    GetOverlappedResult(driverHandle, &overlapped, &returned, TRUE);
  }
}

void ReadPciHeader(uint32_t bus, uint32_t slot, uint8_t (&reply)[PCI_HEADER_REPLY_SIZE]) {
  uint8_t request[8];
  PutU32(request, bus);
  PutU32(request + 4, slot);
  // All of it: a driver that answers with a short header leaves the rest as zeros, not
  // as whatever the caller's buffer held.
  std::memset(reply, 0, sizeof reply);
  SendRequest(IOCTL_READ_PCI_HEADER, request, sizeof request, reply, sizeof reply);
}

static uint32_t AccessPciConfig(uint8_t direction, uint32_t bus, uint8_t devFn, uint8_t offset, unsigned widthBits,
                                uint32_t value) {
  uint8_t buffer[PCI_CONFIG_REQUEST_SIZE] = {};
  buffer[0] = direction;
  PutU32(buffer + 1, bus);
  PutU32(buffer + 5, SlotFromDevFn(devFn));
  PutU32(buffer + 9, offset);
  PutU32(buffer + 13, value);
  PutU32(buffer + 17, widthBits >> 3);
  SendRequest(IOCTL_ACCESS_PCI_CONFIG, buffer, sizeof buffer, buffer, sizeof buffer);
  return GetU32(buffer + 13);
}

uint32_t ReadPciConfig(uint32_t bus, uint8_t devFn, uint8_t offset, unsigned widthBits) {
  return AccessPciConfig(0, bus, devFn, offset, widthBits, 0);
}

uint32_t WritePciConfig(uint32_t bus, uint8_t devFn, uint8_t offset, unsigned widthBits, uint32_t value) {
  return AccessPciConfig(1, bus, devFn, offset, widthBits, value);
}

static uint32_t AccessMappedRegister(uint8_t direction, uint32_t address, uint32_t value, unsigned widthBytes) {
  uint8_t buffer[MAPPED_REGISTER_REQUEST_SIZE] = {};
  buffer[0] = direction;
  PutU32(buffer + 1, address);
  PutU32(buffer + 5, value);
  PutU32(buffer + 9, widthBytes);
  SendRequest(IOCTL_ACCESS_MAPPED_REGISTER, buffer, sizeof buffer, buffer, sizeof buffer);
  return GetU32(buffer + 5);
}

uint32_t ReadMappedRegister(uint32_t address, unsigned widthBytes) {
  return AccessMappedRegister(0, address, 0, widthBytes);
}

void WriteMappedRegister(uint32_t address, uint32_t value, unsigned widthBytes) {
  AccessMappedRegister(1, address, value, widthBytes);
}

int MapPhysicalMemory(uint32_t physicalAddress, uint32_t length, uint32_t* virtualAddress) {
  uint8_t request[MAP_REQUEST_SIZE] = {};
  PutU32(request, 1);  // Isa
  PutU32(request + 8, physicalAddress);
  PutU32(request + 20, length);
  uint8_t reply[4] = {};
  *virtualAddress = 0;
  OpenDriver();
  if (driverHandle == INVALID_HANDLE_VALUE) return 0;
  SendRequest(IOCTL_MAP_PHYSICAL_MEMORY, request, sizeof request, reply, sizeof reply);
  *virtualAddress = GetU32(reply);
  return 1;
}

void UnmapPhysicalMemory(uint32_t* virtualAddress) {
  uint8_t request[4];
  PutU32(request, *virtualAddress);
  SendRequest(IOCTL_UNMAP_PHYSICAL_MEMORY, request, sizeof request, nullptr, 0);
}
