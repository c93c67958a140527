/*
 * Reads one row at a time from a read-only installer database into the global productRecord, and
 * logs each failed step as three numbered registry values under the error log key.
 * OpenProductDatabase closes any earlier database, empties the log and opens a view on the whole
 * table. SelectProductByDevice and SelectProductById then build productQuery and call
 * ReadProductRecord, whose result becomes productRecordValid. The accessors answer only while
 * productRecordValid is set and parse the short hexadecimal texts on each call.
 * CloseProductDatabase releases the protected-field key and every handle and clears the validity
 * flag.
 */
#include "productdb/product_record.h"

#include "productdb/protected_field.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cstring>

#include "frame/frame.h"
#include "registry/registry_output.h"
#include "support/text_util.h"

// These asserts pin the lengths that the header's comments state, so a changed macro that breaks
// them stops the build.
static_assert(sizeof PRODUCT_DATABASE_NAME - 1 == 12, "database file name: 12 characters");
static_assert(sizeof PRODUCT_TABLE_NAME - 1 <= 11, "table name: at most 11 characters");
static_assert(sizeof DEVICE_QUERY_PREFIX - 1 == 36, "device query prefix: 36 characters");
static_assert(sizeof ID_QUERY_PREFIX - 1 == 37, "id query prefix: 37 characters");
static_assert(sizeof DEVICE_CODE_PREFIX - 1 == 2, "device code prefix: 2 characters");

ProductRecord productRecord;
int productRecordValid = 0;
int productFieldCount = 0;
char productQuery[PRODUCT_QUERY_SIZE];
int productErrorCode = 0;
char productErrorText[PRODUCT_ERROR_TEXT_SIZE];
uint32_t productErrorCount = 0;
int agp3Mode = 0;

namespace {

// These are the handles of the open database, its whole-table view and that view's column names,
// each 0 when not open; CloseProductDatabase releases them.
MSIHANDLE productDatabase = 0;
MSIHANDLE productView = 0;
MSIHANDLE productColumns = 0;
// LogProductError uses this path as FormErrorLogKeyPath last formed it; ResetProductErrorLog,
// which OpenProductDatabase runs first, forms it.
char errorLogKeyPath[KEY_PATH_SIZE];

// Closes an installer handle when it goes out of scope; a view is closed before its
// handle.
class MsiHandle {
 public:
  MsiHandle() = default;
  MsiHandle(const MsiHandle&) = delete;
  MsiHandle& operator=(const MsiHandle&) = delete;
  ~MsiHandle() {
    if (!handle) return;
    if (isView) MsiViewClose(handle);
    MsiCloseHandle(handle);
  }
  // Hands out the handle's address for an installer call to fill, and records whether the
  // destructor must close it as a view first.
  MSIHANDLE* Out(bool view) {
    isView = view;
    return &handle;
  }
  MSIHANDLE get() const { return handle; }

 private:
  MSIHANDLE handle = 0;
  bool isView = false;
};

// These are the codes of the fixed steps; codes 6 to 21 belong to the text columns of
// kTextColumns.
enum : int {
  kOpenDatabaseFailed = 1,
  kOpenViewFailed = 2,
  kExecuteFailed = 3,
  kFetchFailed = 5,
};

// Any code without its own case gets the generic field message; column failures pass their own
// message instead of calling this.
const char* StepMessage(int code) {
  switch (code) {
    case kOpenDatabaseFailed: return "Opening the product database failed";
    case kOpenViewFailed: return "Opening a view for the product query failed";
    case kExecuteFailed: return "Executing the product query failed";
    case kFetchFailed: return "Fetching the product row failed";
    default: return "Reading a product field failed";
  }
}

// A text column of the record: where it goes, its buffer size, and the error code and
// message of a failed read. The order of the table is the order of reading.
struct TextColumn {
  int field;
  char* buffer;
  size_t size;
  int errorCode;
  const char* message;
};

// Reading follows this order: field 3 after field 12, and field 16 last. Field 11 is not listed
// and is emptied after the loop. Each buffer is a member of the global productRecord, so the table
// holds fixed addresses.
const TextColumn kTextColumns[] = {
    {2, productRecord.productDescription, PRODUCT_LONG_TEXT_SIZE, 6, "Reading the product description failed"},
    {4, productRecord.shortCode[0], PRODUCT_SHORT_CODE_SIZE, 7, "Reading the device code failed"},
    {5, productRecord.shortCode[1], PRODUCT_SHORT_CODE_SIZE, 8, "Reading the revision code failed"},
    {6, productRecord.shortCode[2], PRODUCT_SHORT_CODE_SIZE, 9, "Reading the stepping code failed"},
    {7, productRecord.shortCode[3], PRODUCT_SHORT_CODE_SIZE, 10, "Reading the bus code failed"},
    {8, productRecord.shortCode[4], PRODUCT_SHORT_CODE_SIZE, 11, "Reading the memory code failed"},
    {9, productRecord.shortCode[5], PRODUCT_SHORT_CODE_SIZE, 12, "Reading the output code failed"},
    {10, productRecord.shortCode[6], PRODUCT_SHORT_CODE_SIZE, 13, "Reading the package code failed"},
    {12, productRecord.longText, PRODUCT_LONG_TEXT_SIZE, 14, "Reading the product notes failed"},
    {3, productRecord.protectedText, PRODUCT_LONG_TEXT_SIZE, 15, "Reading the protected text failed"},
    {13, productRecord.shortText[0], PRODUCT_SHORT_TEXT_SIZE, 16, "Reading the series text failed"},
    {14, productRecord.shortText[1], PRODUCT_SHORT_TEXT_SIZE, 17, "Reading the board text failed"},
    {15, productRecord.familyCode, PRODUCT_SHORT_TEXT_SIZE, 18, "Reading the family code failed"},
    {17, productRecord.agpText, PRODUCT_SHORT_TEXT_SIZE, 19, "Reading the AGP text failed"},
    {18, productRecord.rankCode, PRODUCT_SHORT_TEXT_SIZE, 20, "Reading the rank code failed"},
    {16, productRecord.featureCode, PRODUCT_SHORT_TEXT_SIZE, 21, "Reading the feature code failed"},
};

// This is a linear search; every caller in this file passes only fields listed in the table, so
// the null result is not reached there.
const TextColumn* FindTextColumn(int field) {
  for (const TextColumn& column : kTextColumns) {
    if (column.field == field) return &column;
  }
  return nullptr;
}

void FormErrorLogKeyPath() {
  FormatText(errorLogKeyPath, sizeof errorLogKeyPath, "%s\\%s", DEFAULT_ROOT_KEY_PATH, ERROR_LOG_KEY_NAME);
}

// The value name is the label followed by the error index, so the first error writes Query0,
// Message0 and Code0. The REG_SZ size counts the terminator.
void WriteLogValue(HKEY key, const char* label, uint32_t number, const char* data) {
  char name[32];
  FormatText(name, sizeof name, ERROR_NAME_FORMAT, label, static_cast<unsigned long>(number));
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), static_cast<DWORD>(std::strlen(data) + 1));
}

// Writes the query, message and code of the last error under one shared index, then advances
// productErrorCount. When the key cannot be created, the entry is dropped and the count stays
// unchanged.
void LogProductError(const char* query) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, errorLogKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  char codeText[16];
  FormatText(codeText, sizeof codeText, ID_TEXT_FORMAT, static_cast<unsigned long>(productErrorCode));
  WriteLogValue(key, ERROR_QUERY_LABEL, productErrorCount, query);
  WriteLogValue(key, ERROR_MESSAGE_LABEL, productErrorCount, productErrorText);
  WriteLogValue(key, ERROR_CODE_LABEL, productErrorCount, codeText);
  ++productErrorCount;
  RegCloseKey(key);
}

// Records an error and logs it with the query text given (normally productQuery).
int ProductError(int code, const char* message, const char* query) {
  // The result is always 0, so a failing step can return ProductError(...) directly as its own
  // failure.
  productErrorCode = code;
  CopyText(productErrorText, sizeof productErrorText, message);
  LogProductError(query);
  return 0;
}

int ProductError(int code) { return ProductError(code, StepMessage(code), productQuery); }

// Deletes the whole log tree and creates it again empty, with numbering restarted at 0; a failed
// create is ignored, and LogProductError tries again for each error.
void ResetProductErrorLog() {
  FormErrorLogKeyPath();
  productErrorCount = 0;
  DeleteKeyTree(HKEY_LOCAL_MACHINE, errorLogKeyPath);
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, errorLogKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegCloseKey(key);
  }
}

// Reads the first row that productQuery selects into productRecord. A column that fails
// keeps its previous content; the columns read before it hold the new row's values.
int ReadProductRecord() {
  // The view and row are local MsiHandle objects, closed on every return; the shared productView
  // is not involved.
  MsiHandle view;
  if (MsiDatabaseOpenViewA(productDatabase, productQuery, view.Out(true)) != ERROR_SUCCESS) {
    return ProductError(kOpenViewFailed);
  }
  if (MsiViewExecute(view.get(), 0) != ERROR_SUCCESS) return ProductError(kExecuteFailed);
  MsiHandle row;
  if (MsiViewFetch(view.get(), row.Out(false)) != ERROR_SUCCESS) return ProductError(kFetchFailed);

  // Field 1 is the only column read as an integer.
  productRecord.productId = MsiRecordGetInteger(row.get(), 1);
  for (const TextColumn& column : kTextColumns) {
    // Read into a scratch buffer first, so a value too long for the field never
    // leaves a cut text behind.
    char text[PRODUCT_LONG_TEXT_SIZE];
    // Passing the field's size rather than the scratch size makes the installer report an overlong
    // value as a failure. On success, length is the text length without terminator.
    DWORD length = static_cast<DWORD>(column.size);
    if (MsiRecordGetStringA(row.get(), static_cast<UINT>(column.field), text, &length) != ERROR_SUCCESS ||
        length >= column.size) {
      return ProductError(column.errorCode, column.message, productQuery);
    }
    text[length] = '\0';
    std::memcpy(column.buffer, text, length + 1);
  }
  // Field 11 is not read; it is emptied on each successful read.
  productRecord.unusedCode[0] = '\0';
  return 1;
}

// Serves as the common check of the text accessors: with no valid record, no buffer or size 0, it
// returns false and the output is untouched.
bool CopyIfValid(const char* text, char* output, unsigned size) {
  if (!productRecordValid || !output || size == 0) return false;
  CopyText(output, size, text);
  return true;
}

}  // namespace

const char* ErrorLogKeyPath() {
  FormErrorLogKeyPath();
  return errorLogKeyPath;
}

// The device id is formatted without leading zeros: 0x10DE gives "0x10DE" and 0x0A gives "0xA". A
// lookup therefore matches only rows whose code is written the same way.
void FormatDeviceCode(char (&out)[PRODUCT_SHORT_CODE_SIZE], uint16_t deviceId) {
  FormatText(out, sizeof out, "%s%X", DEVICE_CODE_PREFIX, static_cast<unsigned>(deviceId));
}

int OpenProductDatabase(const char* path) {
  // Closing first releases the old key and handles before the log is emptied. The query is cleared
  // so that nothing from an earlier database remains in it.
  CloseProductDatabase();
  ResetProductErrorLog();
  productQuery[0] = '\0';
  // A null or empty path fails without any log entry.
  if (!path || !path[0]) return 0;
  if (MsiOpenDatabaseA(path, MSIDBOPEN_READONLY, &productDatabase) != ERROR_SUCCESS) {
    productDatabase = 0;
    return ProductError(kOpenDatabaseFailed, StepMessage(kOpenDatabaseFailed), "");
  }
  FormatText(productQuery, sizeof productQuery, OPEN_QUERY_FORMAT, PRODUCT_TABLE_NAME);
  if (MsiDatabaseOpenViewA(productDatabase, productQuery, &productView) != ERROR_SUCCESS) {
    productView = 0;
    return ProductError(kOpenViewFailed);
  }
  if (MsiViewExecute(productView, 0) != ERROR_SUCCESS) return ProductError(kExecuteFailed);
  // Failing to get the column info is not an error: the open still succeeds, and productFieldCount
  // stays at the 0 that the close set.
  if (MsiViewGetColumnInfo(productView, MSICOLINFO_NAMES, &productColumns) == ERROR_SUCCESS) {
    productFieldCount = static_cast<int>(MsiRecordGetFieldCount(productColumns));
  } else {
    productColumns = 0;
  }
  return 1;
}

void CloseProductDatabase() {
  ReleaseProtectedFieldKey();
  if (productColumns) MsiCloseHandle(productColumns);
  if (productView) {
    MsiViewClose(productView);
    MsiCloseHandle(productView);
  }
  if (productDatabase) MsiCloseHandle(productDatabase);
  // All three are zeroed after release, so a second close releases nothing.
  productColumns = productView = productDatabase = 0;
  productFieldCount = 0;
  productRecordValid = 0;
}

int SelectProductByDevice(uint16_t deviceId) {
  char code[PRODUCT_SHORT_CODE_SIZE];
  FormatDeviceCode(code, deviceId);
  // The flag is cleared before the read, so the accessors refuse after a failed read even though
  // ReadProductRecord may have overwritten part of productRecord.
  productRecordValid = 0;
  char quoted[16];
  // The code is quoted as a string literal, so 0x10DE gives a query ending in `Device`='0x10DE'.
  FormatText(quoted, sizeof quoted, DEVICE_CODE_QUOTE_FORMAT, code);
  FormatText(productQuery, sizeof productQuery, "%s%s", DEVICE_QUERY_PREFIX, quoted);
  productRecordValid = ReadProductRecord();
  return productRecordValid;
}

int SelectProductById(uint16_t productId) {
  productRecordValid = 0;
  // No product has id 0: logged with the query that was prepared last.
  if (productId == 0) return ProductError(kOpenDatabaseFailed);
  // The id is appended unquoted as a decimal number: 42 gives `Product`=42.
  FormatText(productQuery, sizeof productQuery, "%s" ID_TEXT_FORMAT, ID_QUERY_PREFIX,
             static_cast<unsigned long>(productId));
  productRecordValid = ReadProductRecord();
  return productRecordValid;
}

int GetProductId(int32_t* output) {
  if (!productRecordValid || !output) return 0;
  *output = productRecord.productId;
  return 1;
}

int CopyProductDescription(char* output, unsigned size) {
  return CopyIfValid(productRecord.productDescription, output, size) ? 1 : 0;
}

int GetProductFamily(uint16_t* output) {
  if (!productRecordValid || !output) return 0;
  *output = static_cast<uint16_t>(ReadHexNumber(productRecord.familyCode, 6) & 0xFFFF);
  return 1;
}

int GetProductShortCode(int32_t* output) {
  if (!productRecordValid || !output) return 0;
  *output = ReadHexNumber(productRecord.featureCode, 3);
  return 1;
}

int GetProductAgpRates(uint32_t* output) {
  if (!productRecordValid || !output) return 0;
  *output = agp3Mode ? 12 : 7;
  return 1;
}

// Fields 6, 10 and 12 have columns but are not served here; field 3 is served only through
// GetProtectedProductField.
int CopyProductField(int field, char* output, unsigned size) {
  switch (field) {
    case 4: case 5: case 7: case 8: case 9:
    case 13: case 14: case 15: case 16: case 17: case 18:
      return CopyIfValid(FindTextColumn(field)->buffer, output, size) ? 1 : 0;
    default:
      return 0;
  }
}

int GetProductNumber(int field, uint32_t* output) {
  if (!productRecordValid || !output) return 0;
  switch (field) {
    case 4: case 5: case 7: case 8: case 9:
      *output = static_cast<uint32_t>(ReadHexNumber(FindTextColumn(field)->buffer, 6));
      return 1;
    default:
      return 0;
  }
}

int GetProductNumber(int field, int16_t* output) {
  if (!productRecordValid || !output || field != 18) return 0;
  *output = static_cast<int16_t>(ReadHexNumber(productRecord.rankCode, 6) & 0xFFFF);
  return 1;
}

// Only OpenProductDatabase sets this, from the column info, and a close resets it to 0; it does
// not depend on productRecordValid.
int GetProductFieldCount() { return productFieldCount; }
