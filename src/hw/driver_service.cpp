#include "hw/driver_service.h"

#include "frame/frame.h"
#include "hw/board_access_device.h"
#include "hw/transport.h"
#include "support/text_util.h"

char driverFilePath[DRIVER_FILE_PATH_SIZE];
char driverCopyPath[DRIVER_FILE_PATH_SIZE];
HANDLE driverHandle = INVALID_HANDLE_VALUE;
int driverOpenAttempted = 0;
int driverCopyMade = 0;
// This run went through the service steps (the device did not open at once). Only then
// may a service of ours be registered, and only then does the close visit the service
// control manager, which costs more than the rest of a collection's close.
static int driverServiceStepsRun = 0;

void SetDriverFilePath(const char* directory) {
  if (!directory || directory[0] == '\0' ||
      !FormatText(driverFilePath, sizeof driverFilePath, "%s\\%s", directory, DRIVER_FILE_NAME)) {
    driverFilePath[0] = '\0';
  }
}

// Service control manager and service handles, closed on every path.
namespace {
struct ServiceHandle {
  SC_HANDLE handle = nullptr;
  explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
  ~ServiceHandle() {
    if (handle) CloseServiceHandle(handle);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  explicit operator bool() const { return handle != nullptr; }
};

SC_HANDLE OpenManager() { return OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS); }
}  // namespace

int InstallDriverService() {
  if (driverFilePath[0] == '\0') return 0;
  ServiceHandle manager(OpenManager());
  if (!manager) return 0;
  ServiceHandle service(CreateServiceA(manager.handle, DRIVER_SERVICE_NAME, DRIVER_SERVICE_NAME, SERVICE_ALL_ACCESS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       driverFilePath, nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return 0;
  return StartServiceA(service.handle, 0, nullptr) ? 1 : 0;
}

int RemoveDriverService() {
  ServiceHandle manager(OpenManager());
  if (!manager) return 0;
  ServiceHandle service(OpenServiceA(manager.handle, DRIVER_SERVICE_NAME, SERVICE_ALL_ACCESS));
  if (!service) return 0;
  SERVICE_STATUS status;
  ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
  return DeleteService(service.handle) ? 1 : 0;
}

static HANDLE OpenDevice() { return BoardAccess().open(DRIVER_DEVICE_PATH); }

void OpenDriver() {
  if (driverOpenAttempted) return;
  driverOpenAttempted = 1;
  HANDLE device = OpenDevice();
  // Without an image beside the library there is nothing to install: a bare file name
  // would be taken from the host's current directory.
  if (device == INVALID_HANDLE_VALUE && driverFilePath[0] != '\0') {
    driverServiceStepsRun = 1;
    RemoveDriverService();  // a stale or stopped service of the same name goes first
    InstallDriverService();
    device = OpenDevice();
  }
  if (device == INVALID_HANDLE_VALUE && driverFilePath[0] != '\0' && driverCopyPath[0] != '\0') {
    // The service manager may not reach the image beside the library: run a copy.
    RemoveDriverService();
    driverOpenAttempted = 1;
    driverCopyMade = 1;
    CreateDirectoryA(driverCopyDirectory, nullptr);
    CopyFileA(driverFilePath, driverCopyPath, FALSE);
    CopyText(driverFilePath, sizeof driverFilePath, driverCopyPath);
    InstallDriverService();
    device = OpenDevice();
  }
  driverHandle = device;
}

bool IsDriverAvailable() {
  OpenDriver();
  return driverHandle != INVALID_HANDLE_VALUE;
}

int CloseDriver() {
  if (!driverOpenAttempted) return 0;
  if (driverHandle != INVALID_HANDLE_VALUE) BoardAccess().close(driverHandle);
  driverHandle = INVALID_HANDLE_VALUE;
  driverOpenAttempted = 0;
  ReleaseRequestEvent();
  if (!driverServiceStepsRun) return 0;  // the device opened without a service of ours
  driverServiceStepsRun = 0;

  ServiceHandle manager(OpenManager());
  if (!manager) return 0;
  ServiceHandle service(OpenServiceA(manager.handle, DRIVER_SERVICE_NAME, SERVICE_ALL_ACCESS));
  if (!service) return 0;  // the device opened without a service of ours
  SERVICE_STATUS status;
  BOOL stopped = ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
  // A service that never ran (its start failed) is deleted too: kept, it would point
  // at a driver image that unload deletes. Only a running service that refuses to
  // stop stays registered.
  if (!stopped && GetLastError() != ERROR_SERVICE_NOT_ACTIVE) return 0;
  return DeleteService(service.handle) ? 1 : 0;
}

void ReleaseDriver() {
  CloseDriver();
  if (driverCopyMade) DeleteFileA(driverCopyPath);
}
