// The one seam to the board access driver: how the transport reaches the device.
// The library uses the Win32 table; the simulated machine installs a table of its own.
#pragma once
#include <windows.h>

struct BoardAccessDevice {
  // CreateFileA of the device path with the driver's access, share and overlapped flags.
  HANDLE (*open)(const char* devicePath);
  // DeviceIoControl on an overlapped handle: TRUE when the request completed at once;
  // FALSE with ERROR_IO_PENDING when it completes later (the event of the OVERLAPPED
  // record is then signalled); FALSE with another error when the device rejected it.
  BOOL (*control)(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                  DWORD* bytesReturned, OVERLAPPED* overlapped);
  BOOL (*close)(HANDLE device);
};

extern const BoardAccessDevice WIN32_BOARD_ACCESS_DEVICE;

// Installs a device table (null: the Win32 one) and returns the one it replaces.
const BoardAccessDevice* SetBoardAccessDevice(const BoardAccessDevice* device);
const BoardAccessDevice& BoardAccess();
