#include "registry/registry_output.h"

#include <cstring>

#include "support/test_hooks.h"
#include "support/text_util.h"
#include "text/value_text.h"

HKEY currentKey = nullptr;
int writeIntoOpenKey = 0;
#ifdef GFXINV_TEST_HOOKS
char (&valueBuffer)[VALUE_BUFFER_SIZE] =
    *reinterpret_cast<char(*)[VALUE_BUFFER_SIZE]>(BufferBeforeNoAccessPage(VALUE_BUFFER_SIZE));
#else
char valueBuffer[VALUE_BUFFER_SIZE];
#endif

int WriteInfoValue(const char* name, const char* text, int32_t number) {
  if (number == NO_VALUE) return 0;
  char subkey[SUBKEY_PART_SIZE];
  char leaf[LEAF_SIZE];
  if (!SplitValuePath(name ? name : "", subkey, leaf)) return 0;

  char valueText[VALUE_TEXT_SIZE];
  FormatValueText(valueText, text, number);
  return WriteTextValue(currentKey, writeIntoOpenKey ? "" : subkey, leaf, valueText) ? 1 : 0;
}

namespace {
// The subkey a value group keeps open, with the key it lies in.
int valueGroupDepth = 0;
HKEY groupParent = nullptr;
HKEY groupSubkey = nullptr;
char groupSubkeyName[SUBKEY_PART_SIZE];

void CloseGroupSubkey() {
  if (groupSubkey) RegCloseKey(groupSubkey);
  groupSubkey = nullptr;
  groupParent = nullptr;
}
}  // namespace

ValueGroupScope::ValueGroupScope() { ++valueGroupDepth; }

ValueGroupScope::~ValueGroupScope() {
  if (--valueGroupDepth == 0) CloseGroupSubkey();
}

bool WriteTextValue(HKEY key, const char* subkey, const char* leaf, const char* text) {
  HKEY target = key;
  HKEY subkeyHandle = nullptr;
  bool grouped = valueGroupDepth > 0;
  if (subkey[0] != '\0') {
    if (grouped && groupSubkey && groupParent == key && _stricmp(groupSubkeyName, subkey) == 0) {
      target = groupSubkey;
    } else {
      if (grouped) CloseGroupSubkey();
      if (CreateOwnKey(key, subkey, &subkeyHandle) != ERROR_SUCCESS) {
        return false;  // nothing was written
      }
      target = subkeyHandle;
      if (grouped && CopyText(groupSubkeyName, sizeof groupSubkeyName, subkey)) {
        groupParent = key;
        groupSubkey = subkeyHandle;
        subkeyHandle = nullptr;  // the group closes it
      }
    }
  }
  LONG status = RegSetValueExA(target, leaf, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               static_cast<DWORD>(std::strlen(text) + 1));
  if (subkeyHandle) RegCloseKey(subkeyHandle);
  return status == ERROR_SUCCESS;
}

// A key opened as itself is a link when it holds the link's target.
static bool IsLinkKey(HKEY key) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  return RegQueryValueExA(key, "SymbolicLinkValue", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
         type == REG_LINK;
}

LONG OpenOwnKey(HKEY parent, const char* path, bool create, HKEY* key) {
  // The option opens a link at the path's last part as itself, never its target.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HKEY opened;
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    LONG status = create ? RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, nullptr,
                                           &opened, &disposition)
                         : RegOpenKeyExA(parent, path, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &opened);
    if (status != ERROR_SUCCESS) return status;
    // A key made just now is no link; only one that was there is looked at.
    if (disposition == REG_CREATED_NEW_KEY || !IsLinkKey(opened)) {
      *key = opened;
      return ERROR_SUCCESS;
    }
    // Deleted through its own handle, the link goes and what it points at stays.
    status = RegDeleteKeyA(opened, "");
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS) return status;
    create = true;  // made afresh in the link's place
  }
  return ERROR_ACCESS_DENIED;  // a link came back at once: the key is not written
}

// Deletes the key the handle holds, with everything below it, depth first. Every key is
// opened as itself (a link key, not its target) and deleted through its own handle, so
// a link inside the tree is removed and whatever it points at is left alone.
static bool DeleteOpenKey(HKEY key) {
  // A key name holds at most 255 characters, so every name fits this buffer.
  char name[256];
  char lastDeleted[256] = "";
  DWORD index = 0;
  for (;;) {
    LONG status = RegEnumKeyA(key, index, name, sizeof name);
    if (status != ERROR_SUCCESS) break;
    bool deleted = false;
    // A deleted key gives its index to the next one; a key that stays is stepped over
    // (and one that is listed again after its deletion, too: the loop always ends).
    if (std::strcmp(name, lastDeleted) != 0) {
      HKEY child;
      if (RegOpenKeyExA(key, name, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &child) == ERROR_SUCCESS) {
        deleted = DeleteOpenKey(child);
        RegCloseKey(child);
      }
    }
    if (deleted) CopyText(lastDeleted, sizeof lastDeleted, name);
    else ++index;
  }
  return RegDeleteKeyA(key, "") == ERROR_SUCCESS;
}

bool DeleteKeyTree(HKEY parent, const char* path) {
  HKEY key;
  LONG status = RegOpenKeyExA(parent, path, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &key);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;  // there, but not ours to delete
  DeleteOpenKey(key);
  RegCloseKey(key);
  // Whatever the deletion said, the key counts as gone only when it cannot be opened.
  status = RegOpenKeyExA(parent, path, REG_OPTION_OPEN_LINK, KEY_READ, &key);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return status == ERROR_FILE_NOT_FOUND;
}

int WriteFixedTextValue(const char* name, uint32_t textId, const char* builtIn, int32_t number) {
  char text[VALUE_TEXT_SIZE];
  LoadFixedText(textId, builtIn, text, sizeof text);
  return WriteInfoValue(name, text, number);
}

int WriteNumberValue(const char* name, uint32_t number) {
  char text[16];
  FormatText(text, sizeof text, "%lu", static_cast<unsigned long>(number));
  return WriteInfoValue(name, text, static_cast<int32_t>(number));
}
