#include "hw/driver_service.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <new>

#include "frame/frame.h"
#include "hw/board_access_device.h"
#include "hw/transport.h"
#include "support/test_hooks.h"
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

int InstallDriverService(const char* imagePath) {
  if (!imagePath || imagePath[0] == '\0') return 0;
  ServiceHandle manager(OpenManager());
  if (!manager) return 0;
  ServiceHandle service(CreateServiceA(manager.handle, DRIVER_SERVICE_NAME, DRIVER_SERVICE_NAME, SERVICE_ALL_ACCESS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       imagePath, nullptr, nullptr, nullptr, nullptr, nullptr));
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

namespace {
// A file or directory handle, closed on every path.
struct FileHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileHandle() = default;
  explicit FileHandle(HANDLE h) : handle(h) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  void Reset(HANDLE h) {
    Close();
    handle = h;
  }
  void Close() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  explicit operator bool() const { return handle != INVALID_HANDLE_VALUE; }
};

// A driver image is a few kilobytes to a few hundred; anything larger is not ours.
constexpr DWORD MAX_DRIVER_IMAGE_SIZE = 8u * 1024u * 1024u;

// The driver image's bytes, read from a handle that no one may write through while it
// is held.
struct ImageBytes {
  std::unique_ptr<char[]> bytes;
  DWORD size = 0;
};

bool ReadWholeFile(HANDLE file, ImageBytes& image) {
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low == 0 ||
      low > MAX_DRIVER_IMAGE_SIZE) {
    return false;
  }
  image.size = low;
  image.bytes.reset(new (std::nothrow) char[image.size]);
  if (!image.bytes) return false;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  DWORD read = 0;
  return ReadFile(file, image.bytes.get(), image.size, &read, nullptr) && read == image.size;
}

// Opens a file for reading so that, while the handle lives, no one can write, rename or
// delete it (readers, the service's loader among them, may still open it).
HANDLE OpenHeldForReading(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsPlainFile(HANDLE file, bool directory) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
}

// The access list given to the copy folder when the library makes it, and to the copy:
// administrators and the system change them, users only read.
#define DRIVER_COPY_SECURITY "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"

struct LocalMemory {
  void* memory = nullptr;
  ~LocalMemory() {
    if (memory) LocalFree(memory);
  }
};

// The security functions that judge and make the copy folder's access list. Several came
// with Windows 2000 and XP, and the older consumer platform has none of them, so they are
// looked up at run time: the library still loads everywhere, and where one is missing the
// copy fallback makes no copy.
struct SecurityApi {
  BOOL(WINAPI* isValidSid)(PSID);
  BOOL(WINAPI* isWellKnownSid)(PSID, WELL_KNOWN_SID_TYPE);
  BOOL(WINAPI* equalSid)(PSID, PSID);
  BOOL(WINAPI* convertStringSid)(LPCSTR, PSID*);
  BOOL(WINAPI* createWellKnownSid)(WELL_KNOWN_SID_TYPE, PSID, PSID, DWORD*);
  BOOL(WINAPI* checkTokenMembership)(HANDLE, PSID, PBOOL);
  BOOL(WINAPI* openProcessToken)(HANDLE, DWORD, PHANDLE);
  BOOL(WINAPI* getTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  DWORD(WINAPI* getSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                 PSECURITY_DESCRIPTOR*);
  BOOL(WINAPI* getAce)(PACL, DWORD, LPVOID*);
  BOOL(WINAPI* convertStringSecurityDescriptor)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
};

template <typename Function>
bool FindFunction(HMODULE module, const char* name, Function& function) {
  function = module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
  return function != nullptr;
}

bool LoadSecurityApi(SecurityApi& api) {
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  return FindFunction(advapi, "IsValidSid", api.isValidSid) &&
         FindFunction(advapi, "IsWellKnownSid", api.isWellKnownSid) &&
         FindFunction(advapi, "EqualSid", api.equalSid) &&
         FindFunction(advapi, "ConvertStringSidToSidA", api.convertStringSid) &&
         FindFunction(advapi, "CreateWellKnownSid", api.createWellKnownSid) &&
         FindFunction(advapi, "CheckTokenMembership", api.checkTokenMembership) &&
         FindFunction(advapi, "OpenProcessToken", api.openProcessToken) &&
         FindFunction(advapi, "GetTokenInformation", api.getTokenInformation) &&
         FindFunction(advapi, "GetSecurityInfo", api.getSecurityInfo) &&
         FindFunction(advapi, "GetAce", api.getAce) &&
         FindFunction(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA",
                      api.convertStringSecurityDescriptor);
}

// Rights that let their holder put another file into a folder, take one out, or give
// itself those rights.
constexpr ACCESS_MASK FOLDER_CHANGE_RIGHTS = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                                             WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL |
                                             MAXIMUM_ALLOWED;

// The system, the administrators, the installer service, and this process's own user
// when the process runs as an administrator (it then is one).
bool IsAdministratorSid(const SecurityApi& api, PSID sid) {
  if (!sid || !api.isValidSid(sid)) return false;
  if (api.isWellKnownSid(sid, WinLocalSystemSid) || api.isWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  LocalMemory installer;
  if (api.convertStringSid("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer.memory) &&
      api.equalSid(sid, installer.memory)) {
    return true;
  }
  BYTE adminSid[SECURITY_MAX_SID_SIZE];
  DWORD adminSize = sizeof adminSid;
  BOOL isAdmin = FALSE;
  if (!api.createWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminSid, &adminSize) ||
      !api.checkTokenMembership(nullptr, adminSid, &isAdmin) || !isAdmin) {
    return false;
  }
  HANDLE token;
  if (!api.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  FileHandle tokenHandle(token);
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } user;
  DWORD size = 0;
  return api.getTokenInformation(token, TokenUser, &user, sizeof user, &size) && api.equalSid(sid, user.user.User.Sid);
}

// True when only administrators can change what the folder holds: an administrator owns
// it, and every entry of its access list that lets someone add, remove or re-permit
// files is an administrator's.
bool OnlyAdministratorsChange(const SecurityApi& api, HANDLE directory) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
  if (api.getSecurityInfo(directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &descriptor.memory) != ERROR_SUCCESS) {
    return false;
  }
  if (!dacl || !IsAdministratorSid(api, owner)) return false;  // no list at all lets everyone in
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    ACE_HEADER* header = nullptr;
    if (!api.getAce(dacl, index, reinterpret_cast<void**>(&header))) return false;
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // for what lies below, not the folder
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;  // a kind we do not judge
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    if ((ace->Mask & FOLDER_CHANGE_RIGHTS) && !IsAdministratorSid(api, &ace->SidStart)) return false;
  }
  return true;
}

bool IsLocalAbsolutePath(const char* path) {
  return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
         path[2] == '\\';
}

// The folder's path as the file system resolves it now (no junction or short name left),
// where the system can tell; the path as given otherwise.
void ResolvedFolderPath(HANDLE directory, const char* given, char (&out)[DRIVER_FILE_PATH_SIZE]) {
  using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  auto finalPath = reinterpret_cast<FinalPathFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  char resolved[DRIVER_FILE_PATH_SIZE];
  const char prefix[] = "\\\\?\\";
  if (finalPath) {
    DWORD length = finalPath(directory, resolved, sizeof resolved, 0);
    if (length > 0 && length < sizeof resolved && std::strncmp(resolved, prefix, 4) == 0 &&
        IsLocalAbsolutePath(resolved + 4) && CopyText(out, sizeof out, resolved + 4)) {
      return;
    }
  }
  CopyText(out, sizeof out, given);
}

// What a checked copy holds from the copy until its service has been started: the
// image beside the library, the copy folder and the copy, none of which anyone can
// change, rename or swap meanwhile.
struct CheckedCopy {
  FileHandle source;
  FileHandle folder;
  FileHandle copy;
  char path[DRIVER_FILE_PATH_SIZE] = "";
};

// Creates the copy folder when it is missing, with an access list that only
// administrators can change, and holds it open; false when the folder (made now or
// found) lets anyone else change it.
bool HoldCopyFolder(const SecurityApi& api, CheckedCopy& held) {
  if (!IsLocalAbsolutePath(driverCopyDirectory)) return false;  // never one relative to the current directory
  LocalMemory security;
  if (!api.convertStringSecurityDescriptor(DRIVER_COPY_SECURITY, SDDL_REVISION_1,
                                                            &security.memory, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.memory, FALSE};
  CreateDirectoryA(driverCopyDirectory, &attributes);  // an existing folder is judged as it is
  held.folder.Reset(CreateFileA(driverCopyDirectory, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.folder || !IsPlainFile(held.folder.handle, true) || !OnlyAdministratorsChange(api, held.folder.handle)) {
    return false;
  }
  char folder[DRIVER_FILE_PATH_SIZE];
  ResolvedFolderPath(held.folder.handle, driverCopyDirectory, folder);
  return FormatText(held.path, sizeof held.path, "%s\\%s", folder, DRIVER_FILE_NAME);
}

// Copies the image beside the library into the copy folder and checks the copy byte for
// byte while holding it against writes. False, with nothing left to install, when the
// image is missing, the folder is not an administrators' one, or the copy cannot be made
// or differs from the image.
bool MakeCheckedCopy(CheckedCopy& held) {
  ImageBytes image;
  held.source.Reset(OpenHeldForReading(driverFilePath));
  if (!held.source || !IsPlainFile(held.source.handle, false) || !ReadWholeFile(held.source.handle, image)) {
    return false;
  }
  SecurityApi api;
  if (!LoadSecurityApi(api) || !HoldCopyFolder(api, held)) return false;

  // An earlier copy goes; whatever stands at the path and cannot be removed is no copy
  // of ours, and the new one is made only where nothing stands.
  DeleteFileA(held.path);
  LocalMemory security;
  if (!api.convertStringSecurityDescriptor(DRIVER_COPY_SECURITY, SDDL_REVISION_1,
                                                            &security.memory, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.memory, FALSE};
  {
    FileHandle written(CreateFileA(held.path, GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
    if (!written) return false;
    driverCopyMade = 1;  // ours to delete at unload
    CopyText(driverCopyPath, sizeof driverCopyPath, held.path);
    DWORD done = 0;
    if (!WriteFile(written.handle, image.bytes.get(), image.size, &done, nullptr) || done != image.size) {
      written.Close();
      DeleteFileA(held.path);
      return false;
    }
  }
  TEST_HOOK(HOOK_DRIVER_COPY_WRITTEN);

  // From here to the service's start the copy cannot be written, renamed or deleted:
  // what is compared now is what the service starts.
  ImageBytes copied;
  held.copy.Reset(OpenHeldForReading(held.path));
  bool same = held.copy && IsPlainFile(held.copy.handle, false) && ReadWholeFile(held.copy.handle, copied) &&
              copied.size == image.size && std::memcmp(copied.bytes.get(), image.bytes.get(), image.size) == 0;
  if (!same) {
    held.copy.Close();
    DeleteFileA(held.path);  // a changed copy is never left to be installed later
    return false;
  }
  TEST_HOOK(HOOK_DRIVER_COPY_HELD);
  return true;
}
}  // namespace

void OpenDriver() {
  if (driverOpenAttempted) return;
  driverOpenAttempted = 1;
  HANDLE device = OpenDevice();
  // Without an image beside the library there is nothing to install: a bare file name
  // would be taken from the host's current directory.
  if (device == INVALID_HANDLE_VALUE && driverFilePath[0] != '\0') {
    driverServiceStepsRun = 1;
    RemoveDriverService();  // a stale or stopped service of the same name goes first
    {
      // The image is held against writes until its service has started.
      FileHandle image(OpenHeldForReading(driverFilePath));
      if (image) InstallDriverService(driverFilePath);
    }
    device = OpenDevice();
  }
  if (device == INVALID_HANDLE_VALUE && driverFilePath[0] != '\0' && driverCopyPath[0] != '\0') {
    // The service manager may not reach the image beside the library: run a copy. Only a
    // copy made now from that image, in a folder only administrators can change, and
    // found unchanged is installed; whatever else lies at the copy's place never is.
    RemoveDriverService();
    CheckedCopy copy;
    if (MakeCheckedCopy(copy)) {
      InstallDriverService(copy.path);
      device = OpenDevice();
    }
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
