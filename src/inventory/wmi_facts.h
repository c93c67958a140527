// The system facts: processor, memory, operating-system and software facts from
// management instrumentation (WMI, root\cimv2) and a few registry values, written into
// the System key after the bridges.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>

#include "inventory/system_texts.h"

// The built-in texts; written in the loaded language (TEXT_YES, TEXT_NO, TEXT_FOUND).
#define YES_TEXT "Yes"
#define NO_TEXT "No"        // 2 characters
#define FOUND_TEXT "Found"  // at most 7 characters
// The framework's version key: subkeys v1.0, v1.1, v2.0, ... whose first value is
// named by the build number.
#define DOT_NET_VERSION_KEY "SOFTWARE\\Microsoft\\.NETFramework\\policy"
constexpr size_t SYSTEM_FACT_TEXT_SIZE = 256;

// The results of RunWmiQuery.
constexpr int WMI_FAILED = 0;
constexpr int WMI_FOUND = 1;
constexpr int WMI_NOTHING = 2;  // no object, or an object without the property

// Runs a WQL query that selects one property of one class; the property of the first
// object goes to value (which the caller clears).
int RunWmiQuery(const wchar_t* query, VARIANT* value);

// The browser's version (its real one where it keeps one beside the old value) and the
// media player's; NOT_INSTALLED_TEXT when the value cannot be read.
void ReadRegistryText1(char (&text)[SYSTEM_FACT_TEXT_SIZE]);
void ReadRegistryText2(char (&text)[SYSTEM_FACT_TEXT_SIZE]);
// The newest framework version (2.0.50727), NOT_INSTALLED_TEXT when there is none.
void ReadDotNetVersion(char (&text)[SYSTEM_FACT_TEXT_SIZE]);
void ReadDotNetVersionFrom(const char* keyPath, char (&text)[SYSTEM_FACT_TEXT_SIZE]);

// What one query's value is and how it is written.
enum class FactKind { TEXT, NUMBER_TEXT, INTEGER, MEMORY_SIZE, VERSION, PRESENCE };
struct QueryFact {
  FactKind kind;
  const char* name;
  const char* secondName;  // the minor component of a version
  const wchar_t* query;
};
// Writes the values of one query's result into currentKey (nothing for a failed query
// or a value of another type than the fact's).
void WriteQueryFact(const QueryFact& fact, int result, const VARIANT& value);
// The processor facts of one identifier, in the order written (family and model before
// the first number text, the four features after it).
void WriteProcessorFamilyAndModel(const char* identifier);
void WriteProcessorFeatures(const char* identifier);

void CollectWmiFacts();
