#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>

#include "frame/frame.h"
#include "hw/driver_service.h"
#include "hw/transport.h"
#include "support/test_hooks.h"
#include "test_support.h"

using namespace testing_support;

namespace {
void RegisterStaleService(const char* imagePath) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = CreateServiceA(manager, DRIVER_SERVICE_NAME, DRIVER_SERVICE_NAME, SERVICE_ALL_ACCESS,
                                     SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, imagePath,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

bool IsAdministrator(PSID sid) {
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } user;
  DWORD size = 0;
  bool self = GetTokenInformation(token, TokenUser, &user, sizeof user, &size) && EqualSid(sid, user.user.User.Sid);
  CloseHandle(token);
  return self;  // this test program runs as an administrator under Wine
}

// Whether anyone but an administrator may add or remove files in the folder.
bool OthersCanChange(const std::string& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  bool others = dacl == nullptr;
  for (DWORD index = 0; dacl && index < dacl->AceCount; ++index) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (GetAce(dacl, index, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        (ace->Mask & (FILE_ADD_FILE | FILE_DELETE_CHILD | GENERIC_WRITE | GENERIC_ALL)) &&
        !IsAdministrator(&ace->SidStart)) {
      others = true;
    }
  }
  LocalFree(descriptor);
  return others;
}

// Gives everyone full access to a folder.
void OpenFolderToEveryone(const std::string& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  EXPECT_EQ(SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(descriptor);
  ASSERT_TRUE(OthersCanChange(folder));
}

const std::string MARKER_DRIVER_TRACE_PATH = std::string("C:\\") + MARKER_DRIVER_TRACE;

// A file's bytes exactly (ReadFileText drops carriage returns).
std::string ReadBytes(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

std::string MarkerDriverImage() { return ReadBytes(ProgramDirectory() + "marker_driver.sys"); }


// Wine creates kernel-driver services but cannot start them: with the simulated device
// absent, every open attempt of the library fails after the service steps have run.
class DriverServiceTest : public LibraryTest {
 protected:
  void SetUp() override {
    DeleteDriverService();
    copyDirectory = ScratchDirectory("drvcopy") + "\\drvcopy";
    SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, copyDirectory.c_str());
    image = ProgramDirectory() + DRIVER_FILE_NAME;
    WriteFile(image, "driver image");
    LibraryTest::SetUp();
    machine.present = false;
  }
  void TearDown() override {
    LibraryTest::TearDown();
    SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, nullptr);
    DeleteFileA(image.c_str());
    RemoveDirectoryTree(copyDirectory.substr(0, copyDirectory.rfind('\\')));
    DeleteDriverService();
  }
  std::string copyDirectory;
  std::string image;
};
}  // namespace

TEST_F(DriverServiceTest, FailedOpenRunsTheCopyFallbackAndUnloadCleansUp) {
  std::string copy = copyDirectory + "\\" DRIVER_FILE_NAME;
  EXPECT_EQ(CollectBoardInfo(root.c_str(), nullptr), 3);

  // The service was created from the copy, which holds the image beside the library.
  EXPECT_EQ(driverCopyMade, 1);
  EXPECT_EQ(std::string(driverFilePath), image);
  DriverServiceState state = QueryDriverService();
  EXPECT_TRUE(state.exists);
  EXPECT_NE(state.imagePath.find("drvcopy\\" DRIVER_FILE_NAME), std::string::npos) << state.imagePath;
  EXPECT_EQ(ReadFileText(copy), "driver image");
  // The library made the missing folder so that only administrators can change it.
  EXPECT_FALSE(OthersCanChange(copyDirectory));
  EXPECT_TRUE(machine.journal.empty());
  EXPECT_FALSE(KeyExists(root + ROOT_KEY_SUFFIX));

  // The failed attempt is not repeated within the process.
  DeleteDriverService();
  EXPECT_EQ(CollectBoardInfo(root.c_str(), nullptr), 3);
  EXPECT_FALSE(QueryDriverService().exists);
  RegisterStaleService("C:\\nowhere\\stale.sys");

  // Unload: the service that never started is deleted all the same, and the copy goes.
  Detach();
  EXPECT_FALSE(QueryDriverService().exists);
  EXPECT_FALSE(FileExists(copy));
  EXPECT_TRUE(FileExists(image));
}

// A driver image planted at the default copy place (any local user could put one there)
// is never installed: whether or not an image lies beside the library, the service only
// ever starts a copy the library made itself, and unload never deletes a file it did not
// make. The planted image is a real driver whose entry leaves a trace when it runs.
TEST_F(DriverServiceTest, PlantedImageAtTheDefaultCopyPlaceNeverRuns) {
  std::string plantedFolder = DEFAULT_DRIVER_COPY_DIRECTORY;
  std::string planted = plantedFolder + "\\" DRIVER_FILE_NAME;
  bool madeFolder = CreateDirectoryA(plantedFolder.c_str(), nullptr) != FALSE;
  std::string markerImage = MarkerDriverImage();
  ASSERT_FALSE(markerImage.empty());
  for (bool imageBesideLibrary : {false, true}) {
    SCOPED_TRACE(imageBesideLibrary ? "image beside the library" : "no image beside the library");
    if (imageBesideLibrary) {
      WriteFile(image, "driver image");
    } else {
      DeleteFileA(image.c_str());
    }
    WriteFile(planted, markerImage);
    DeleteFileA(MARKER_DRIVER_TRACE_PATH.c_str());
    SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, nullptr);
    Detach();
    Attach();

    EXPECT_EQ(CollectBoardInfo(root.c_str(), nullptr), 3);
    EXPECT_FALSE(FileExists(MARKER_DRIVER_TRACE_PATH));
    DriverServiceState state = QueryDriverService();
    if (imageBesideLibrary) {
      // The copy took the planted file's place: the service runs what the library holds.
      EXPECT_EQ(ReadFileText(planted), "driver image");
      EXPECT_EQ(driverCopyMade, 1);
    } else {
      EXPECT_FALSE(state.exists) << state.imagePath;
      EXPECT_EQ(driverCopyMade, 0);
    }
    Detach();
    EXPECT_FALSE(FileExists(MARKER_DRIVER_TRACE_PATH));
    EXPECT_EQ(FileExists(planted), !imageBesideLibrary);  // a file the library did not make stays
    if (!imageBesideLibrary) {
      EXPECT_TRUE(ReadBytes(planted) == markerImage);  // unchanged
    }
    DeleteDriverService();
  }
  DeleteFileA(planted.c_str());
  DeleteFileA(MARKER_DRIVER_TRACE_PATH.c_str());
  if (madeFolder) RemoveDirectoryA(plantedFolder.c_str());
}

// A copy folder that others can change, or one named relative to the current directory,
// gets no copy, and nothing is installed from it.
TEST_F(DriverServiceTest, CopyFolderOthersCouldChangeGetsNoCopy) {
  std::string openFolder = ScratchDirectory("openfolder");
  OpenFolderToEveryone(openFolder);
  struct Case {
    const char* name;
    std::string folder;
    std::string copy;
  } cases[] = {
      {"folder open to everyone", openFolder, openFolder + "\\" DRIVER_FILE_NAME},
      {"relative folder", "relcopy", ProgramDirectory() + "relcopy\\" DRIVER_FILE_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, c.folder.c_str());
    Detach();
    Attach();
    EXPECT_EQ(CollectBoardInfo(root.c_str(), nullptr), 3);
    EXPECT_EQ(driverCopyMade, 0);
    EXPECT_FALSE(FileExists(c.copy));
    EXPECT_FALSE(QueryDriverService().exists) << QueryDriverService().imagePath;
  }
  RemoveDirectoryA((ProgramDirectory() + "relcopy").c_str());
  RemoveDirectoryTree(openFolder);
}

namespace {
std::string swapResult;
void ChangeTheCopy(TestHookPoint point) {
  if (point == HOOK_DRIVER_COPY_WRITTEN) WriteFile(driverCopyPath, "swapped image");
}
// Once checked, the copy can be neither written, nor renamed, nor deleted.
void TryToSwapTheHeldCopy(TestHookPoint point) {
  if (point != HOOK_DRIVER_COPY_HELD) return;
  HANDLE file = CreateFileA(driverCopyPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    swapResult += "written ";
    CloseHandle(file);
  }
  std::string moved = std::string(driverCopyPath) + ".moved";
  if (MoveFileA(driverCopyPath, moved.c_str())) {
    swapResult += "renamed ";
    MoveFileA(moved.c_str(), driverCopyPath);
  }
  if (DeleteFileA(driverCopyPath)) swapResult += "deleted ";
}
struct HookGuard {
  explicit HookGuard(void (*hook)(TestHookPoint)) { testHook = hook; }
  ~HookGuard() { testHook = nullptr; }
};
}  // namespace

TEST_F(DriverServiceTest, CopyChangedBeforeTheStartIsRefused) {
  std::string copy = copyDirectory + "\\" DRIVER_FILE_NAME;
  {
    HookGuard hook(ChangeTheCopy);
    EXPECT_EQ(CollectBoardInfo(root.c_str(), nullptr), 3);
  }
  EXPECT_FALSE(QueryDriverService().exists) << QueryDriverService().imagePath;
  EXPECT_FALSE(FileExists(copy));  // a changed copy is not left to be installed later
}

TEST_F(DriverServiceTest, CheckedCopyCannotBeSwappedUntilItsServiceStarts) {
  swapResult.clear();
  {
    HookGuard hook(TryToSwapTheHeldCopy);
    EXPECT_EQ(CollectBoardInfo(root.c_str(), nullptr), 3);
  }
  EXPECT_EQ(swapResult, "");
  DriverServiceState state = QueryDriverService();
  EXPECT_NE(state.imagePath.find("drvcopy\\" DRIVER_FILE_NAME), std::string::npos) << state.imagePath;
  EXPECT_EQ(ReadFileText(copyDirectory + "\\" DRIVER_FILE_NAME), "driver image");
}

TEST_F(DriverServiceTest, StaleServiceIsReplacedByOneFromTheLibraryImage) {
  // With the copy fallback off, the service made from the image beside the library stays.
  std::string tooLong(DRIVER_COPY_DIRECTORY_SIZE, 'd');
  SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, tooLong.c_str());
  Detach();
  Attach();
  RegisterStaleService("C:\\nowhere\\stale.sys");

  EXPECT_FALSE(IsDriverAvailable());
  DriverServiceState state = QueryDriverService();
  EXPECT_TRUE(state.exists);
  EXPECT_NE(state.imagePath.find(DRIVER_FILE_NAME), std::string::npos) << state.imagePath;
  EXPECT_EQ(state.imagePath.find("stale"), std::string::npos) << state.imagePath;
  EXPECT_EQ(driverCopyMade, 0);

  EXPECT_EQ(CloseDriver(), 1);  // deleted although it never ran
  EXPECT_FALSE(QueryDriverService().exists);
  EXPECT_EQ(driverOpenAttempted, 0);
}

TEST_F(DriverServiceTest, CloseWithoutAnOpenTouchesNoService) {
  RegisterStaleService("C:\\nowhere\\other.sys");
  EXPECT_EQ(CloseDriver(), 0);
  EXPECT_TRUE(QueryDriverService().exists);
}

TEST_F(DriverServiceTest, PresentDeviceOpensWithoutAnyService) {
  machine.present = true;
  EXPECT_TRUE(IsDriverAvailable());
  EXPECT_FALSE(QueryDriverService().exists);
  EXPECT_EQ(driverCopyMade, 0);
  EXPECT_EQ(CloseDriver(), 0);  // no service of ours to stop
  EXPECT_EQ(driverHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(driverOpenAttempted, 0);
}

TEST_F(DriverServiceTest, DeviceThatOpensAtOnceLeavesTheServiceManagerAlone) {
  // The close visits the service manager only when this run went through the service
  // steps: a service it did not make is not its to stop or delete.
  RegisterStaleService("C:\\nowhere\\other.sys");
  machine.present = true;
  ASSERT_EQ(CollectBoardInfo(root.c_str(), nullptr), 0);
  EXPECT_EQ(QueryDriverService().imagePath, "C:\\nowhere\\other.sys");
  EXPECT_EQ(machine.deviceOpens, machine.deviceCloses);
}

TEST_F(DriverServiceTest, EveryCollectionClosesWhatItOpened) {
  machine.present = true;
  ASSERT_EQ(CollectBoardInfo(root.c_str(), nullptr), 0);
  EXPECT_EQ(driverOpenAttempted, 0);
  EXPECT_EQ(driverHandle, INVALID_HANDLE_VALUE);
  // The next collection opens the device again.
  ASSERT_EQ(CollectBoardInfo(root.c_str(), "DEU"), 0);
  EXPECT_EQ(driverOpenAttempted, 0);
  EXPECT_FALSE(QueryDriverService().exists);
}
