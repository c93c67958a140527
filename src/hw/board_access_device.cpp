/*
 * Routes the board access driver's open, control and close through a swappable table of function
 * pointers: the Win32 table wrapping CreateFileA, DeviceIoControl and CloseHandle is installed by
 * default, SetBoardAccessDevice replaces it and returns the previous one, and BoardAccess hands
 * out whichever table is installed.
 */
#include "hw/board_access_device.h"

static HANDLE Win32Open(const char* devicePath) {
  return CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

static BOOL Win32Control(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                         DWORD* bytesReturned, OVERLAPPED* overlapped) {
  return DeviceIoControl(device, code, input, inputSize, output, outputSize, bytesReturned, overlapped);
}

static BOOL Win32Close(HANDLE device) { return CloseHandle(device); }

const BoardAccessDevice WIN32_BOARD_ACCESS_DEVICE = {Win32Open, Win32Control, Win32Close};

static const BoardAccessDevice* installedDevice = &WIN32_BOARD_ACCESS_DEVICE;

const BoardAccessDevice* SetBoardAccessDevice(const BoardAccessDevice* device) {
  const BoardAccessDevice* previous = installedDevice;
  // Null restores the Win32 table, so installedDevice is never null and BoardAccess can
  // dereference it without a check.
  installedDevice = device ? device : &WIN32_BOARD_ACCESS_DEVICE;
  return previous;
}

const BoardAccessDevice& BoardAccess() { return *installedDevice; }
