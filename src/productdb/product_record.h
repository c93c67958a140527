// The product record, read one row at a time from the installer database beside the
// library, and the error log that records every failed step in the registry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "productdb/field_hex.h"

#define PRODUCT_DATABASE_NAME "gfxprods.msi"  // 12 characters
#define PRODUCT_TABLE_NAME "Chip"             // at most 11 characters
#define OPEN_QUERY_FORMAT "SELECT * FROM `%s`"
// The device code column holds DEVICE_CODE_PREFIX and the device id in hexadecimal.
#define DEVICE_QUERY_PREFIX "SELECT * FROM `" PRODUCT_TABLE_NAME "` WHERE `Device`="  // 36 characters
#define DEVICE_CODE_QUOTE_FORMAT "'%s'"
#define DEVICE_CODE_PREFIX "0x"                                    // 2 characters
#define ID_QUERY_PREFIX "SELECT * FROM `" PRODUCT_TABLE_NAME "` WHERE `Product`="  // 37 characters
#define ID_TEXT_FORMAT "%lu"
#define ERROR_LOG_KEY_NAME "ProductErrors"
#define ERROR_NAME_FORMAT "%s%lu"
#define ERROR_QUERY_LABEL "Query"
#define ERROR_MESSAGE_LABEL "Message"
#define ERROR_CODE_LABEL "Code"

constexpr int PRODUCT_FIELD_COUNT = 18;
constexpr size_t PRODUCT_LONG_TEXT_SIZE = 255;  // description, protected text, field 12
constexpr size_t PRODUCT_SHORT_CODE_SIZE = 7;   // fields 4 to 11
constexpr size_t PRODUCT_SHORT_TEXT_SIZE = 8;   // fields 13 to 18
constexpr size_t PRODUCT_QUERY_SIZE = 528;
constexpr size_t PRODUCT_ERROR_TEXT_SIZE = 520;

// One row of the product table; the field number is the column number.
struct ProductRecord {
  int32_t productId;                               // 1
  char productDescription[PRODUCT_LONG_TEXT_SIZE];  // 2
  char protectedText[PRODUCT_LONG_TEXT_SIZE];       // 3, the sealed hexadecimal form
  char shortCode[7][PRODUCT_SHORT_CODE_SIZE];       // 4 to 10
  char unusedCode[PRODUCT_SHORT_CODE_SIZE];         // 11, never read
  char longText[PRODUCT_LONG_TEXT_SIZE];            // 12
  char shortText[2][PRODUCT_SHORT_TEXT_SIZE];       // 13, 14
  char familyCode[PRODUCT_SHORT_TEXT_SIZE];         // 15
  char featureCode[PRODUCT_SHORT_TEXT_SIZE];        // 16
  char agpText[PRODUCT_SHORT_TEXT_SIZE];            // 17
  char rankCode[PRODUCT_SHORT_TEXT_SIZE];           // 18
};

extern ProductRecord productRecord;
extern int productRecordValid;
extern int productFieldCount;
extern char productQuery[PRODUCT_QUERY_SIZE];
extern int productErrorCode;
extern char productErrorText[PRODUCT_ERROR_TEXT_SIZE];
extern uint32_t productErrorCount;

// Set by the board's AGP capability probe when the board reports AGP 3.0 mode; never
// cleared. It lives here because the product's AGP rates are answered from it.
extern int agp3Mode;

// The error log key below HKEY_LOCAL_MACHINE.
const char* ErrorLogKeyPath();

// Empties the error log and opens the database with its product view; 1 when ready, else
// 0 (the failure is logged). A database left open by an earlier call is closed first.
int OpenProductDatabase(const char* path);
void CloseProductDatabase();

// Read the row of a device id or a product id into productRecord; the result is
// productRecordValid (1 or 0).
int SelectProductByDevice(uint16_t deviceId);
int SelectProductById(uint16_t productId);

// Accessors: 0 with the output untouched when no valid record is loaded, else 1.
int GetProductId(int32_t* output);
int CopyProductDescription(char* output, unsigned size);
int GetProductFamily(uint16_t* output);
int GetProductShortCode(int32_t* output);
int GetProductAgpRates(uint32_t* output);
// Text copy of fields 4, 5, 7, 8, 9 and 13 to 18 (0 for any other field).
int CopyProductField(int field, char* output, unsigned size);
// Fields 4, 5, 7, 8 and 9 as 32-bit unsigned numbers; field 18 as a 16-bit signed one.
int GetProductNumber(int field, uint32_t* output);
int GetProductNumber(int field, int16_t* output);
int GetProductFieldCount();

// The device code of a device id: DEVICE_CODE_PREFIX and upper-case digits without
// leading zeros (at most six characters).
void FormatDeviceCode(char (&out)[PRODUCT_SHORT_CODE_SIZE], uint16_t deviceId);
