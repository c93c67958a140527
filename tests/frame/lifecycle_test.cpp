/*
 * Tests how the library derives its paths: the directory and settings file from its own module
 * path, a file beside that directory, the driver copy location from an environment variable and
 * the driver image path. Each setter writes shared globals (moduleDirectory, settingsFilePath,
 * driverCopyDirectory, driverCopyPath, driverFilePath) that the tests read directly, so a test
 * that changes them resets them or the environment before it ends. The LifecycleTest cases then
 * check what attaching leaves in these globals, and that a thread notification clears the
 * collected tree's root so the next collection rebuilds it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/frame.h"
#include "hw/driver_service.h"
#include "support/text_util.h"
#include "test_support.h"
#include "text/language_module.h"

using namespace testing_support;

TEST(SetModulePaths, DerivesDirectoryAndSettingsFile) {
  struct Case {
    const char* path;
    const char* directory;
    const char* settings;
  } cases[] = {
      {"C:\\Lib\\gfxinv.dll", "C:\\Lib", "C:\\Lib\\gfxinv.ini"},
      {"C:\\Lib\\gfxinv", "C:\\Lib", "C:\\Lib\\gfxinv"},          // no extension: the path itself
      {"C:\\v1.2\\gfxinv", "C:\\v1.2", "C:\\v1.2\\gfxinv"},      // a dot in a directory is no extension
      {"C:\\Lib\\gfx.inv.dll", "C:\\Lib", "C:\\Lib\\gfx.inv.ini"},
      {"gfxinv.dll", "", ""},                                    // no directory: nothing is taken
      {"C:\\Lib\\a.", "C:\\Lib", "C:\\Lib\\a.ini"},
  };
  for (const Case& c : cases) {
    SetModulePaths(c.path, static_cast<DWORD>(std::strlen(c.path)));
    EXPECT_STREQ(moduleDirectory, c.directory) << c.path;
    EXPECT_STREQ(settingsFilePath, c.settings) << c.path;
  }
}

TEST(SetModulePaths, PathThatFilledItsBufferIsNotUsed) {
  // GetModuleFileNameA returns the buffer size when it had to cut the path.
  std::string path = "C:\\" + std::string(MODULE_PATH_SIZE, 'd') + "\\gfxinv.dll";
  char cut[MODULE_PATH_SIZE];
  std::memcpy(cut, path.c_str(), sizeof cut - 1);
  cut[sizeof cut - 1] = '\0';
  // Passing the full buffer size instead of the string length is what marks the path as cut, so
  // neither path is taken.
  SetModulePaths(cut, MODULE_PATH_SIZE);
  EXPECT_STREQ(moduleDirectory, "");
  EXPECT_STREQ(settingsFilePath, "");

  std::string longest = "C:\\" + std::string(MODULE_PATH_SIZE - 15, 'd') + "\\gfxinv.dll";
  // 3 characters for the drive, MODULE_PATH_SIZE - 15 for the folder and 11 for the backslash and
  // name add up to MODULE_PATH_SIZE - 1, the longest path the buffer holds with its terminator.
  ASSERT_EQ(longest.size(), MODULE_PATH_SIZE - 1);
  SetModulePaths(longest.c_str(), static_cast<DWORD>(longest.size()));
  EXPECT_EQ(std::string(moduleDirectory), longest.substr(0, longest.rfind('\\')));
  // The settings path has the same length, since "ini" replaces "dll".
  EXPECT_EQ(std::string(settingsFilePath), longest.substr(0, longest.size() - 3) + "ini");

  // "ini" after a one-letter extension would need two more characters than there are.
  std::string shortExtension = "C:\\" + std::string(MODULE_PATH_SIZE - 10, 'd') + "\\gfx.d";
  // 3 + (MODULE_PATH_SIZE - 10) + 6 is again MODULE_PATH_SIZE - 1; putting "ini" in place of "d"
  // would make it MODULE_PATH_SIZE + 1.
  ASSERT_EQ(shortExtension.size(), MODULE_PATH_SIZE - 1);
  SetModulePaths(shortExtension.c_str(), static_cast<DWORD>(shortExtension.size()));
  EXPECT_STREQ(settingsFilePath, "");
}

TEST(PathBesideLibrary, OnlyWholePathsInAKnownDirectory) {
  char path[MODULE_PATH_SIZE];
  struct Case {
    std::string directory;
    bool fits;
  } cases[] = {
      {"C:\\Lib", true},
      {"C:\\" + std::string(MODULE_PATH_SIZE - 17, 'd'), true},  // 259 characters with the name
      {"C:\\" + std::string(MODULE_PATH_SIZE - 16, 'd'), false},
      {"", false},  // never the bare name
  };
  for (const Case& c : cases) {
    CopyText(moduleDirectory, sizeof moduleDirectory, c.directory.c_str());
    // A path that does not fit is left as an empty string, never a partial one.
    EXPECT_EQ(PathBesideLibrary(path, "gfxprods.msi"), c.fits) << c.directory.size();
    EXPECT_EQ(std::string(path), c.fits ? c.directory + "\\gfxprods.msi" : "") << c.directory.size();
  }
  // Keeps the shared directory empty whatever the case order, so later tests start with no
  // directory.
  moduleDirectory[0] = '\0';
}

TEST(SetDriverCopyPaths, TakesTheDirectoryFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    std::string directory;
    std::string copyPath;
  } cases[] = {
      {nullptr, DEFAULT_DRIVER_COPY_DIRECTORY, DEFAULT_DRIVER_COPY_DIRECTORY "\\" DRIVER_FILE_NAME},
      {"D:\\Work", "D:\\Work", "D:\\Work\\" DRIVER_FILE_NAME},
  };
  for (const Case& c : cases) {
    // A null value deletes the variable, and the default directory is then used.
    SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, c.value);
    SetDriverCopyPaths();
    EXPECT_EQ(driverCopyDirectory, c.directory);
    EXPECT_EQ(driverCopyPath, c.copyPath);
  }
  SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, nullptr);
}

TEST(SetDriverCopyPaths, DirectoryTooLongTurnsTheCopyOff) {
  std::string longest = "D:\\" + std::string(96, 'd');  // 99 characters: still used
  SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, longest.c_str());
  SetDriverCopyPaths();
  EXPECT_EQ(driverCopyDirectory, longest);
  EXPECT_EQ(driverCopyPath, longest + "\\" DRIVER_FILE_NAME);

  // At 100 characters both paths are cleared, so no copy is made.
  std::string tooLong = longest + "d";
  SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, tooLong.c_str());
  SetDriverCopyPaths();
  EXPECT_STREQ(driverCopyDirectory, "");
  EXPECT_STREQ(driverCopyPath, "");
  SetEnvironmentVariableA(DRIVER_COPY_VARIABLE, nullptr);
}

TEST(SetDriverFilePath, ImageLiesBesideTheLibrary) {
  SetDriverFilePath("C:\\Lib");
  EXPECT_STREQ(driverFilePath, "C:\\Lib\\" DRIVER_FILE_NAME);
  // No directory, or one too long for the image's path: there is no image at all.
  SetDriverFilePath("");
  EXPECT_STREQ(driverFilePath, "");
  std::string tooLong = "C:\\" + std::string(DRIVER_FILE_PATH_SIZE - 16, 'd');
  SetDriverFilePath(tooLong.c_str());
  EXPECT_STREQ(driverFilePath, "");
}

// Before each test, LibraryTest's setup attaches the library with the test program's own module.
class LifecycleTest : public LibraryTest {};

TEST_F(LifecycleTest, AttachSetsUpPathsWithoutCollecting) {
  std::string directory = ProgramDirectory();
  // ProgramDirectory ends in a backslash, but the stored directory does not.
  directory.pop_back();
  EXPECT_EQ(moduleDirectory, directory);
  // The settings file is named after the test executable, with its extension changed to ini.
  EXPECT_EQ(settingsFilePath, directory + "\\frame_tests.ini");
  EXPECT_STREQ(rootKeyPath, DEFAULT_ROOT_KEY_PATH ROOT_KEY_SUFFIX);
  EXPECT_EQ(driverFilePath, directory + "\\" DRIVER_FILE_NAME);
  EXPECT_STREQ(languageCode, "");
  EXPECT_EQ(forwardToSibling, 0);
  EXPECT_EQ(driverOpenAttempted, 0);
  // An empty journal shows that attaching sends no request to the simulated machine.
  EXPECT_TRUE(machine.journal.empty());
}

TEST_F(LifecycleTest, EveryNotificationForgetsTheTree) {
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 0);
  EXPECT_EQ(rootKeyPath, root + ROOT_KEY_SUFFIX);
  LibraryEntry(GetModuleHandleA(nullptr), DLL_THREAD_ATTACH, nullptr);
  EXPECT_STREQ(rootKeyPath, "");
  // The gate no longer matches: the same call rebuilds the tree.
  WriteString(root + ROOT_KEY_SUFFIX, "Marker", "set by the test");
  ASSERT_EQ(CollectBoardInfoEx(root.c_str(), nullptr, COLLECT_ALL), 0);
  // The marker is gone, so the tree was deleted and written again rather than reused.
  EXPECT_FALSE(ReadString(root + ROOT_KEY_SUFFIX, "Marker"));
}
