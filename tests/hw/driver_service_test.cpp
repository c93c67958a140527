#include <gtest/gtest.h>

#include <string>

#include "frame/frame.h"
#include "hw/driver_service.h"
#include "hw/transport.h"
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
  EXPECT_EQ(std::string(driverFilePath), copy);
  DriverServiceState state = QueryDriverService();
  EXPECT_TRUE(state.exists);
  EXPECT_NE(state.imagePath.find("drvcopy\\" DRIVER_FILE_NAME), std::string::npos) << state.imagePath;
  EXPECT_TRUE(FileExists(copy));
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
