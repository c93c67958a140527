// The system collection run: the system categories, collected on first read.
#include <initializer_list>

#include "decoders/decoders.h"
#include "frame/collection_lock.h"
#include "frame/frame.h"
#include "frame/value_query.h"
#include "hw/driver_service.h"
#include "inventory/inventory.h"
#include "registry/registry_output.h"
#include "support/test_hooks.h"
#include "support/text_util.h"
#include "text/language_module.h"

#define SOFTWARE_KEYS_KEY_NAME "SoftwareKeys"
#define DEVICES_KEY_NAME "Devices"
#define SYSTEM_KEY_NAME "System"

namespace {
enum Category { SOFTWARE_KEYS, DEVICES, SYSTEM };
const char* const CATEGORY_NAMES[] = {SOFTWARE_KEYS_KEY_NAME, DEVICES_KEY_NAME, SYSTEM_KEY_NAME};

void RunCollectors(Category category, int mode, const char* basePath) {
  switch (category) {
    case SOFTWARE_KEYS:
      CollectInstalledSoftware();
      break;
    case DEVICES:
      CollectAllDevicesIfSupported();
      break;
    case SYSTEM:
      CollectSystemFacts(mode);
      DetectChipsetCompanions();
      CollectPciDevices(basePath);
      break;
  }
}
}  // namespace

// False when a registry link stands at path and cannot be removed; a link that can is
// deleted as a link (its target stays), and a real key or none is left alone.
static bool RemoveLinkAt(const char* path) {
  HKEY key;
  LONG status = OpenOwnKey(HKEY_LOCAL_MACHINE, path, false, &key);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// The system collection's PCI reads open the board access driver when no board
// collection has it open; it is closed again at the collection's end, so that no
// service stays registered.
static void CollectSystemCategories(int mode);

static bool SystemCollectionDone(int mode) { return (mode == 0 && systemBasicDone) || (mode == 1 && systemFullDone); }

bool CollectSystemInfo(int mode) {
  if (SystemCollectionDone(mode)) return true;
  char treePath[KEY_PATH_SIZE];
  if (rootKeyPath[0] == '\0' || !CopyText(treePath, sizeof treePath, rootKeyPath)) MakeTreePath(treePath, nullptr);
  CollectionLock lock(treePath);
  if (!lock.Held()) return false;
  if (SystemCollectionDone(mode)) return true;  // another thread collected meanwhile
  bool driverWasOpen = driverOpenAttempted != 0;
  CollectSystemCategories(mode);
  if (!driverWasOpen) CloseDriver();
  return true;
}

static void CollectSystemCategories(int mode) {
  LoadLanguageModule(languageCode[0] ? languageCode : nullptr);
  if (rootKeyPath[0] == '\0') MakeTreePath(rootKeyPath, nullptr);
  // A copy: a loader notification during the run (a thread that a collector's component
  // starts) empties rootKeyPath, and every key below would land at the top of HKLM.
  char basePath[KEY_PATH_SIZE];
  CopyText(basePath, sizeof basePath, rootKeyPath);

  char path[KEY_PATH_SIZE];
  FormatText(path, sizeof path, PATH_JOIN_FORMAT, basePath, DISPLAY_ADAPTERS_KEY_NAME);
  // Adapters left from before that cannot be removed are not mixed with new ones. Once
  // the keys were reset the category is kept, but a link put in its place is not followed:
  // its adapters' keys would land wherever it points.
  if (systemKeysReset ? RemoveLinkAt(path) : DeleteKeyTree(HKEY_LOCAL_MACHINE, path)) {
    writeIntoOpenKey = 1;
    CollectDisplayAdapters(path);
    writeIntoOpenKey = 0;
  }

  for (Category category : {SOFTWARE_KEYS, DEVICES, SYSTEM}) {
    char categoryPath[KEY_PATH_SIZE];
    FormatText(categoryPath, sizeof categoryPath, PATH_JOIN_FORMAT, basePath, CATEGORY_NAMES[category]);
    char categoryKey[KEY_PATH_SIZE];
    FormatText(categoryKey, sizeof categoryKey, CATEGORY_KEY_FORMAT, categoryPath);
    LONG status;
    if (!systemKeysReset) {
      // A category that cannot be removed ends the run, as one that cannot be created.
      if (!DeleteKeyTree(HKEY_LOCAL_MACHINE, categoryPath)) return;
      if (category == SYSTEM) systemKeysReset = 1;
      status = CreateOwnKey(HKEY_LOCAL_MACHINE, categoryKey, &currentKey);
    } else {
      status = OpenOwnKey(HKEY_LOCAL_MACHINE, categoryKey, false, &currentKey);
    }
    if (status != ERROR_SUCCESS) return;
    writeIntoOpenKey = 1;
    TEST_HOOK(HOOK_SYSTEM_COLLECTOR);
    RunCollectors(category, mode, basePath);
    writeIntoOpenKey = 0;
    RegCloseKey(currentKey);
  }
  systemBasicDone = 1;
  if (mode == 1) systemFullDone = 1;
}
