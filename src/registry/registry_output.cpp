#include "registry/registry_output.h"

#include <cstring>

#include "support/text_util.h"

HKEY currentKey = nullptr;
int writeIntoOpenKey = 0;
char valueBuffer[VALUE_BUFFER_SIZE];

// The number suffix of VALUE_TEXT_FORMAT takes at most " (4294967295)": 13 characters.
static void FormatValueText(char (&out)[VALUE_TEXT_SIZE], const char* text, int32_t number) {
  char suffix[16];
  FormatText(suffix, sizeof suffix, VALUE_TEXT_FORMAT, "", static_cast<unsigned long>(static_cast<uint32_t>(number)));
  CopyText(out, sizeof out - std::strlen(suffix), text ? text : "");
  AppendText(out, sizeof out, suffix);
}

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
      if (RegCreateKeyExA(key, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subkeyHandle, nullptr) !=
          ERROR_SUCCESS) {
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

bool SplitValuePath(const char* path, char (&subkey)[SUBKEY_PART_SIZE], char (&leaf)[LEAF_SIZE]) {
  subkey[0] = '\0';
  leaf[0] = '\0';
  const char* slash = std::strrchr(path, '\\');
  if (!slash) return CopyText(leaf, sizeof leaf, path);
  size_t subkeyLength = static_cast<size_t>(slash - path);
  bool fits = subkeyLength < sizeof subkey;
  size_t copied = fits ? subkeyLength : sizeof subkey - 1;
  std::memcpy(subkey, path, copied);
  subkey[copied] = '\0';
  return CopyText(leaf, sizeof leaf, slash + 1) && fits;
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

static const char* LeafOf(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

int LeafNameEquals(const char* a, const char* b) { return std::strcmp(LeafOf(a), LeafOf(b)) == 0 ? 1 : 0; }

void ExtractValueNumber(const char* data, DWORD length, char* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = '\0';
  DWORD open = length;
  for (DWORD i = length; i > 0; --i) {
    if (data[i - 1] == '(') {
      open = i - 1;
      break;
    }
  }
  if (open == length) return;
  size_t n = 0;
  for (DWORD i = open + 1; i < length && data[i] != ')' && n + 1 < outSize; ++i) out[n++] = data[i];
  out[n] = '\0';
}

uint32_t ParseNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  uint32_t base = 10;
  for (int i = 0; i < 4 && text[i]; ++i) {
    if (text[i] == 'x' || text[i] == 'X') {
      base = 16;
      text += i + 1;
      break;
    }
  }
  uint32_t value = 0;
  for (;; ++text) {
    char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    value = value * base + digit;
  }
  return value;
}
