// Life cycle of the board access driver: its service, its device, the copy fallback.
#pragma once
#include <windows.h>

#include <cstddef>

#define DRIVER_SERVICE_NAME "GfxInvBoardAccess"
#define DRIVER_DEVICE_PATH "\\\\.\\GfxInvBoardAccess"
#define DRIVER_FILE_NAME "gfxinvdr.sys"  // 12 characters

constexpr size_t DRIVER_FILE_PATH_SIZE = MAX_PATH;

extern char driverFilePath[DRIVER_FILE_PATH_SIZE];
extern char driverCopyPath[DRIVER_FILE_PATH_SIZE];
extern HANDLE driverHandle;
extern int driverOpenAttempted;
// Set when this process made a copy of the driver image (unload deletes it); a file it
// found at the copy's place is never counted as its own.
extern int driverCopyMade;

// The driver image beside the library. Without a directory, or when the path would not
// fit, there is no image (empty): no service is then installed and nothing is copied.
void SetDriverFilePath(const char* directory);
void OpenDriver();
bool IsDriverAvailable();
int CloseDriver();
// Creates the service from the image at imagePath and starts it; 1 when it started.
int InstallDriverService(const char* imagePath);
int RemoveDriverService();
// Process detach: the driver closed, then the copied image (if one was made) deleted.
void ReleaseDriver();
