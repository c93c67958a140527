#include <gtest/gtest.h>

#include <string>

#include "frame/frame.h"
#include "hw/driver_service.h"
#include "productdb/product_record.h"
#include "test_support.h"
#include "text/language_module.h"

using namespace testing_support;

// The library loaded from folders of any depth, with a host whose current directory
// holds files of the same names: what lies beside the library is used while every path
// made from its own fits, nothing beside it when its path does not fit, and never a file
// of the current directory.
namespace {
const char LIBRARY_NAME[] = "gfxinv.dll";
const uint16_t DEVICE_WITH_PRODUCT_ROW = 0x5A01;

class ModuleFolderTest : public LibraryTest {
 protected:
  void SetUp() override {
    attachInSetUp = false;
    LibraryTest::SetUp();
    machine.present = false;  // the driver's service steps run, with whatever image they find
    copyDirectory = ScratchDirectory("copy");
    SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, copyDirectory.c_str());
    currentDirectory = ScratchDirectory("cwd");
    PlaceCompanions(currentDirectory, "current directory");
    GetCurrentDirectoryA(sizeof savedDirectory, savedDirectory);
    ASSERT_TRUE(SetCurrentDirectoryA(currentDirectory.c_str()));
  }
  void TearDown() override {
    LibraryTest::TearDown();
    if (module) FreeLibrary(module);
    SetCurrentDirectoryA(savedDirectory);
    SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, nullptr);
    RemoveDirectoryTree(currentDirectory);
    RemoveDirectoryTree(copyDirectory);
    if (!libraryDirectory.empty()) RemoveDirectoryTree(ScratchTopOf(libraryDirectory));
    DeleteDriverService();
  }

  // Every file the library looks for beside itself, marked with where it lies.
  void PlaceCompanions(const std::string& directory, const std::string& mark) {
    WriteFile(directory + "\\gfxinv.ini", "FolderMark = " + mark + "\n");
    WriteFile(directory + "\\" DRIVER_FILE_NAME, "image in the " + mark);
    CopyFileA((ProgramDirectory() + PRODUCT_DATABASE_NAME).c_str(), (directory + "\\" PRODUCT_DATABASE_NAME).c_str(),
              FALSE);
    // A language of its own code, so that only this search can find it.
    CopyFileA((ProgramDirectory() + "gfxtxDEU.dll").c_str(), (directory + "\\gfxtxQQQ.dll").c_str(), FALSE);
  }

  // Loads a library module (a resource-only one stands in: only its path matters) from
  // a folder of the given length, and attaches the library with it.
  void AttachFromFolderOfLength(size_t length) {
    libraryDirectory = DirectoryOfLength(length);
    std::string path = libraryDirectory + "\\" + LIBRARY_NAME;
    ASSERT_TRUE(CopyFileA((ProgramDirectory() + "gfxtxENU.dll").c_str(), path.c_str(), FALSE)) << path;
    PlaceCompanions(libraryDirectory, "library folder");
    module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << path << " " << GetLastError();
    ASSERT_TRUE(LibraryEntry(module, DLL_PROCESS_ATTACH, nullptr));
    attached = true;
  }

  std::string ServiceImage() { return QueryDriverService().imagePath; }
  std::string LoadedLanguageModule() {
    char path[MAX_PATH] = "";
    if (languageModule) GetModuleFileNameA(languageModule, path, sizeof path);
    return path;
  }

  HMODULE module = nullptr;
  std::string libraryDirectory, currentDirectory, copyDirectory;
  char savedDirectory[MAX_PATH] = "";
};
}  // namespace

TEST_F(ModuleFolderTest, DeepFolderStillFindsEverythingBesideTheLibrary) {
  AttachFromFolderOfLength(150);
  EXPECT_EQ(SelectProductByDevice(DEVICE_WITH_PRODUCT_ROW), 1);

  // No device: the service is made from the image beside the library, run from a copy.
  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), "QQQ", COLLECT_ALL), 3);
  EXPECT_EQ(driverCopyMade, 1);
  EXPECT_EQ(ReadFileText(copyDirectory + "\\" DRIVER_FILE_NAME), "image in the library folder");
  EXPECT_NE(ServiceImage().find(copyDirectory), std::string::npos) << ServiceImage();

  CloseDriver();  // as unload would: the next run tries the device again
  machine.present = true;
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "QQQ", COLLECT_ALL), 0);
  EXPECT_EQ(ReadString(root + ROOT_KEY_SUFFIX, "FolderMark"), "library folder");
  EXPECT_EQ(LoadedLanguageModule(), libraryDirectory + "\\gfxtxQQQ.dll");
}

TEST_F(ModuleFolderTest, FolderTooDeepForItsPathsOpensNothingBesideItNorInTheCurrentDirectory) {
  // The library's own path takes 260 characters: GetModuleFileNameA cannot give it whole.
  AttachFromFolderOfLength(MAX_PATH - 1 - std::string(LIBRARY_NAME).size());
  EXPECT_STREQ(moduleDirectory, "");
  EXPECT_EQ(SelectProductByDevice(DEVICE_WITH_PRODUCT_ROW), 0);

  EXPECT_EQ(CollectBoardInfoEx(root.c_str(), "QQQ", COLLECT_ALL), 3);
  EXPECT_EQ(ServiceImage(), "");  // no service was made from any image
  EXPECT_EQ(driverCopyMade, 0);
  EXPECT_FALSE(FileExists(copyDirectory + "\\" DRIVER_FILE_NAME));

  CloseDriver();
  machine.present = true;
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), "QQQ", COLLECT_ALL), 0);
  EXPECT_FALSE(ReadString(root + ROOT_KEY_SUFFIX, "FolderMark").has_value());
  // The search still looks in the system folder, which holds no module here.
  std::string loaded = LoadedLanguageModule();
  EXPECT_EQ(loaded.find(currentDirectory), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("gfxtxQQQ"), std::string::npos) << loaded;
}

// On the older platform the library is only a loader of its sibling: from a folder too
// deep for the sibling's path it fails to load, rather than take a sibling from the
// host's folders.
TEST(ModuleFolderSibling, OlderPlatformInAFolderTooDeepFindsNoSibling) {
  const char appDefaults[] = "Software\\Wine\\AppDefaults\\forward_probe.exe";
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, appDefaults, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win98"), 6);
  RegCloseKey(key);

  std::string folder = DirectoryOfLength(MAX_PATH - 1 - std::string(LIBRARY_NAME).size());
  std::string program = ProgramDirectory();
  ASSERT_TRUE(CopyFileA((program + "gfxinv.dll").c_str(), (folder + "\\gfxinv.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((program + "gfxinv9x.dll").c_str(), (folder + "\\gfxinv9x.dll").c_str(), FALSE));
  std::string current = ScratchDirectory("cwd");
  ASSERT_TRUE(CopyFileA((program + "gfxinv9x.dll").c_str(), (current + "\\gfxinv9x.dll").c_str(), FALSE));

  // The program's own folder holds a sibling too: the loader's search would find it.
  ProgramRun run = RunProgram("\"" + program + "forward_probe.exe\" \"" + folder + "\\gfxinv.dll\" SOFTWARE\\Fwd", current);
  EXPECT_EQ(run.exitCode, 10u) << run.output;

  RegDeleteKeyA(HKEY_CURRENT_USER, appDefaults);
  RemoveDirectoryTree(current);
  RemoveDirectoryTree(ScratchTopOf(folder));
}
