// The board collection run and its reuse gate.
#include <cstring>

#include "board/board.h"
#include "board/board_collectors.h"
#include "decoders/decoders.h"
#include "frame/collection_lock.h"
#include "frame/frame.h"
#include "frame/value_query.h"
#include "hw/driver_service.h"
#include "inventory/inventory.h"
#include "registry/registry_output.h"
#include "registry/settings_import.h"
#include "support/text_util.h"
#include "text/language_module.h"

char boardRootKeyPath[KEY_PATH_SIZE];
char boardKeyPath[KEY_PATH_SIZE];
uint32_t collectedFlags = 0;
int collectionCurrent = 0;
int systemBasicDone = 0;
int systemFullDone = 0;
int systemKeysReset = 0;
int companionChipProcessed = 0;

namespace {
enum RunStatus { RUNNING = 0, REGISTRY_FAILURE = 1, NO_MORE_BOARDS = 2 };
constexpr uint32_t ANY_COLLECT_BIT = 0xFFFF;
}  // namespace

bool MakeTreePath(char (&out)[KEY_PATH_SIZE], const char* rootPath) {
  return FormatText(out, sizeof out, "%s%s", rootPath ? rootPath : DEFAULT_ROOT_KEY_PATH, ROOT_KEY_SUFFIX);
}

int IsCollectionCurrent(const char* rootPath, const char* languageCodeArg, uint32_t flags) {
  if (!collectionCurrent) return 0;
  collectionCurrent = 0;
  if (rootPath && BoundedLength(rootPath, MAX_CALLER_ROOT_PATH_LENGTH + 1) > MAX_CALLER_ROOT_PATH_LENGTH) return 0;
  char requested[KEY_PATH_SIZE];
  MakeTreePath(requested, rootPath);
  if (!TextEqualsNoCase(requested, rootKeyPath)) return 0;
  if (!TextEqualsNoCase(languageCode, languageCodeArg ? languageCodeArg : DEFAULT_LANGUAGE_CODE)) return 0;
  if ((collectedFlags & flags) != flags) return 0;
  collectionCurrent = 1;
  return 1;
}

void WriteLibraryVersion() {
  char text[16];
  FormatText(text, sizeof text, VERSION_TEXT_FORMAT, LIBRARY_VERSION_MAJOR, LIBRARY_VERSION_MINOR);
  WriteInfoValue(LIBRARY_VERSION_VALUE_NAME, text,
                 static_cast<int32_t>(LIBRARY_VERSION_MAJOR * 256 + LIBRARY_VERSION_MINOR));
}

// Collects the current board into its key; false when the key could not be created.
static bool CollectBoard(unsigned boardNumber, uint32_t flags) {
  FormatKeyPath(boardKeyPath, sizeof boardKeyPath, BOARD_KEY_FORMAT, boardRootKeyPath, boardNumber & 0xFFFFu);
  if (CreateOwnKey(HKEY_LOCAL_MACHINE, boardKeyPath, &currentKey) != ERROR_SUCCESS) return false;
  // Each decoder writes its values into one or two subkeys of the board key, which stays
  // open throughout: they share one open of each subkey.
  auto run = [](void (*decoder)()) {
    ValueGroupScope group;
    decoder();
  };
  if (flags & COLLECT_BUS_INFO) run(DecodePciIdentity);
  if (flags & (COLLECT_BUS_INFO | COLLECT_CAPABILITY)) run(WriteBoardCapabilities);
  if (flags & ANY_COLLECT_BIT) WriteLibraryVersion();
  if (!boardContext.isSecondaryFunction) {
    if (flags & ANY_COLLECT_BIT) run(DecodeMemory);
    if (flags & COLLECT_TABLES_AND_COMPANION) {
      run(DecodeVideoOut);
      run(DecodeVideoIn);
      run(DecodeVideoExtra);
      run(DecodeTuner);
      run(DecodeTunerOption);
      run(DecodeAudio);
    }
    if (flags & ANY_COLLECT_BIT) run(DecodeBiosIdentity);
    if (flags & COLLECT_TABLES_AND_COMPANION) run(DecodeMultimediaSummary);
  }
  if (flags & COLLECT_VERSIONS) CollectDriverVersions();
  RegCloseKey(currentKey);
  return true;
}

extern "C" int __stdcall CollectBoardInfoEx(const char* rootPath, const char* languageCodeArg, uint32_t flags) {
  // A root too long for the key paths below it is refused before anything is touched,
  // the reuse of the last tree included.
  if (rootPath && BoundedLength(rootPath, MAX_CALLER_ROOT_PATH_LENGTH + 1) > MAX_CALLER_ROOT_PATH_LENGTH) return 1;
  char treePath[KEY_PATH_SIZE];
  MakeTreePath(treePath, rootPath);
  // From the gate to the last write, no other collection of this tree runs, in this
  // process or another; a caller that cannot have the lock in time touches nothing.
  CollectionLock lock(treePath);
  if (!lock.Held()) return 1;
  if (IsCollectionCurrent(rootPath, languageCodeArg, flags)) return 0;
  if (!IsDriverAvailable()) return 3;

  int status = RUNNING;
  LoadLanguageModule(languageCodeArg);
  MakeTreePath(boardRootKeyPath, rootPath);
  CopyText(rootKeyPath, sizeof rootKeyPath, boardRootKeyPath);
  collectedFlags = flags;
  bool oldTreeGone = DeleteKeyTree(HKEY_LOCAL_MACHINE, boardRootKeyPath);
  // The tree is gone (or partly), the system categories with it: the next read collects
  // them anew, creating their keys again.
  systemBasicDone = 0;
  systemFullDone = 0;
  systemKeysReset = 0;
  if (!oldTreeGone) {
    // New values beside stale ones would make a tree that no collection made: nothing
    // is written, and the tree is not current.
    CloseDriver();
    return 1;
  }

  if (!ImportSettingsFile()) status = REGISTRY_FAILURE;

  companionChipProcessed = 0;
  ForgetFileVersions();
  writeIntoOpenKey = 1;
  if (flags & COLLECT_TABLES_AND_COMPANION) ScanCompanionChips();
  writeIntoOpenKey = 0;

  for (unsigned boardNumber = 0; status == RUNNING; ++boardNumber) {
    if (!SelectBoard(boardNumber)) {
      status = NO_MORE_BOARDS;
      break;
    }
    if (!CollectBoard(boardNumber, flags)) status = REGISTRY_FAILURE;
    ReleaseBoard();
  }
  CloseDriver();

  // A registry failure is reported, and the tree is not reused, whether or not the
  // companion-chip scan reached a chip.
  if (status == REGISTRY_FAILURE) return 1;
  collectionCurrent = 1;
  return 0;
}
