#include "inventory/wmi_facts.h"

#include <wbemcli.h>

#include <cstring>
#include <cwchar>

#include "inventory/com_util.h"
#include "inventory/directx_release.h"
#include "inventory/registry_read.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "text/value_text.h"

namespace {
#define WMI_NAMESPACE L"root\\cimv2"
#define PROCESSOR_ID_QUERY L"SELECT ProcessorId FROM Win32_Processor"
// The browser's version: from its version 10 on, the old value keeps 9.x and the real
// version is in the service version value.
#define REGISTRY_TEXT1_KEY "SOFTWARE\\Microsoft\\Internet Explorer"
#define REGISTRY_TEXT1_VALUE "svcVersion"
#define REGISTRY_TEXT1_OLD_VALUE "Version"
// The media player's version.
#define REGISTRY_TEXT2_KEY "SOFTWARE\\Microsoft\\MediaPlayer\\PlayerUpgrade"
#define REGISTRY_TEXT2_VALUE "PlayerVersion"

constexpr size_t PROPERTY_NAME_SIZE = 64;
// A text property is converted from at most this many characters.
constexpr UINT MAX_PROPERTY_CHARACTERS = 255;

// Every query in the order it runs. The processor identifier's family and model are
// written after the first QUERIES_BEFORE_SIGNATURE queries, its features after the
// first QUERIES_BEFORE_FEATURES.
const QueryFact QUERIES[] = {
    {FactKind::TEXT, "ProcessorName", nullptr, L"SELECT Name FROM Win32_Processor"},
    {FactKind::TEXT, "ProcessorVendor", nullptr, L"SELECT Manufacturer FROM Win32_Processor"},
    {FactKind::NUMBER_TEXT, "OsBuildNumber", nullptr, L"SELECT BuildNumber FROM Win32_OperatingSystem"},
    {FactKind::INTEGER, "CpuClockMHz", nullptr, L"SELECT MaxClockSpeed FROM Win32_Processor"},
    {FactKind::INTEGER, "ProcessorCount", nullptr, L"SELECT NumberOfProcessors FROM Win32_ComputerSystem"},
    {FactKind::TEXT, "OsName", nullptr, L"SELECT Caption FROM Win32_OperatingSystem"},
    {FactKind::MEMORY_SIZE, "PhysicalMemoryMiB", nullptr, L"SELECT TotalPhysicalMemory FROM Win32_ComputerSystem"},
    {FactKind::TEXT, "OsServicePack", nullptr, L"SELECT CSDVersion FROM Win32_OperatingSystem"},
    {FactKind::VERSION, "OsVersionMajor", "OsVersionMinor", L"SELECT Version FROM Win32_OperatingSystem"},
    {FactKind::NUMBER_TEXT, "OsCodeSet", nullptr, L"SELECT CodeSet FROM Win32_OperatingSystem"},
    {FactKind::PRESENCE, "CdRomDrive", nullptr, L"SELECT DeviceID FROM Win32_CDROMDrive"},
    {FactKind::PRESENCE, "Printer", nullptr, L"SELECT DeviceID FROM Win32_Printer"},
    // What the hyper-threading flag cannot tell: the first processor's cores and the
    // logical processors they run.
    {FactKind::INTEGER, "CpuCores", nullptr, L"SELECT NumberOfCores FROM Win32_Processor"},
    {FactKind::INTEGER, "CpuLogicalProcessors", nullptr, L"SELECT NumberOfLogicalProcessors FROM Win32_Processor"},
};
constexpr size_t QUERY_COUNT = sizeof QUERIES / sizeof QUERIES[0];
constexpr size_t QUERIES_BEFORE_SIGNATURE = 2;
constexpr size_t QUERIES_BEFORE_FEATURES = 3;

struct ProcessorFeature {
  unsigned bit;
  const char* name;
};
// Bit 28 says that the package can hold several logical processors, not that it has them.
const ProcessorFeature PROCESSOR_FEATURES[] = {
    {23, "CpuMmx"}, {25, "CpuSse"}, {26, "CpuSse2"}, {28, "CpuHyperThreading"}};

// The property a query selects: the word after SELECT (empty when there is none).
void SelectedProperty(const wchar_t* query, wchar_t (&name)[PROPERTY_NAME_SIZE]) {
  name[0] = L'\0';
  const wchar_t* p = query;
  while (*p == L' ') ++p;
  if (_wcsnicmp(p, L"SELECT ", 7) != 0) return;
  p += 7;
  while (*p == L' ') ++p;
  size_t length = 0;
  while (p[length] && p[length] != L' ' && p[length] != L',' && length + 1 < PROPERTY_NAME_SIZE) ++length;
  if (p[length] != L' ' || (length == 1 && p[0] == L'*')) return;
  wmemcpy(name, p, length);
  name[length] = L'\0';
}

// root\cimv2 with COM on this thread, for the queries of one scope.
class WmiSession {
 public:
  WmiSession() {
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_SERVER, IID_IWbemLocator, locator_.Out()))) return;
    BSTR space = SysAllocString(WMI_NAMESPACE);
    if (!space) return;
    HRESULT connected = locator_.p->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_.p);
    SysFreeString(space);
    if (FAILED(connected)) return;
    ready_ = SUCCEEDED(CoSetProxyBlanket(services_.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                         RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));
  }
  WmiSession(const WmiSession&) = delete;
  WmiSession& operator=(const WmiSession&) = delete;

  int Query(const wchar_t* query, VARIANT* value) {
    if (!ready_ || !query || !value) return WMI_FAILED;
    ComPointer<IEnumWbemClassObject> objects;
    BSTR language = SysAllocString(L"WQL");
    BSTR text = SysAllocString(query);
    HRESULT executed = language && text ? services_.p->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY, nullptr,
                                                                  &objects.p)
                                        : E_OUTOFMEMORY;
    SysFreeString(language);
    SysFreeString(text);
    if (FAILED(executed) || !objects.p) return WMI_FAILED;

    ComPointer<IWbemClassObject> object;
    ULONG returned = 0;
    HRESULT next = objects.p->Next(WBEM_INFINITE, 1, &object.p, &returned);
    if (next == WBEM_S_FALSE || (next == WBEM_S_NO_ERROR && returned == 0)) return WMI_NOTHING;
    if (next != WBEM_S_NO_ERROR || !object.p) return WMI_FAILED;
    if (FAILED(object.p->BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY))) return WMI_FAILED;

    // The selected property; an object may carry its class's key properties beside it.
    wchar_t wanted[PROPERTY_NAME_SIZE];
    SelectedProperty(query, wanted);
    for (;;) {
      BSTR name = nullptr;
      VariantClear(value);
      HRESULT property = object.p->Next(0, &name, value, nullptr, nullptr);
      bool matches = wanted[0] == L'\0' || (name && _wcsicmp(name, wanted) == 0);
      SysFreeString(name);
      if (property == WBEM_S_NO_MORE_DATA) {
        VariantClear(value);
        return WMI_NOTHING;
      }
      if (property != WBEM_S_NO_ERROR) {
        VariantClear(value);
        return WMI_FAILED;
      }
      if (matches) return WMI_FOUND;
    }
  }

 private:
  ComApartment apartment_;  // initialised first, uninitialised last
  ComPointer<IWbemLocator> locator_;
  ComPointer<IWbemServices> services_;
  bool ready_ = false;
};

WmiSession* currentSession = nullptr;  // the collection's, while it runs

// A text property as ANSI text: a null property is an empty text. False for another type.
bool PropertyText(const VARIANT& value, char* text, size_t size) {
  text[0] = '\0';
  if (value.vt == VT_NULL) return true;
  if (value.vt != VT_BSTR) return false;
  if (!value.bstrVal) return true;
  UINT length = SysStringLen(value.bstrVal);
  if (length > MAX_PROPERTY_CHARACTERS) length = MAX_PROPERTY_CHARACTERS;
  // Up to three bytes a character, should the ANSI code page be UTF-8.
  char converted[3 * MAX_PROPERTY_CHARACTERS + 1];
  int written = length > 0 ? WideCharToMultiByte(CP_ACP, 0, value.bstrVal, static_cast<int>(length), converted,
                                                 sizeof converted - 1, nullptr, nullptr)
                           : 0;
  converted[written > 0 ? written : 0] = '\0';
  CopyText(text, size, converted);
  return true;
}

// A 32-bit (or narrower) integer property.
bool PropertyInteger(const VARIANT& value, int32_t* number) {
  switch (value.vt) {
    case VT_I4: *number = value.lVal; return true;
    case VT_UI4: *number = static_cast<int32_t>(value.ulVal); return true;
    case VT_INT: *number = value.intVal; return true;
    case VT_UINT: *number = static_cast<int32_t>(value.uintVal); return true;
    case VT_I2: *number = value.iVal; return true;
    case VT_UI2: *number = value.uiVal; return true;
    case VT_UI1: *number = value.bVal; return true;
    default: return false;
  }
}

void WriteFlag(const char* name, bool set) {
  if (set) WriteFixedTextValue(name, TEXT_YES, YES_TEXT, 1);
  else WriteFixedTextValue(name, TEXT_NO, NO_TEXT, 0);
}

// The identifier of the live processor; false when it cannot be obtained or is null.
bool QueryProcessorIdentifier(char (&identifier)[SYSTEM_FACT_TEXT_SIZE]) {
  Variant value;
  identifier[0] = '\0';
  if (RunWmiQuery(PROCESSOR_ID_QUERY, &value.v) != WMI_FOUND || value.v.vt == VT_NULL) return false;
  return PropertyText(value.v, identifier, sizeof identifier);
}

void RunQueryFacts(size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    Variant value;
    int result = RunWmiQuery(QUERIES[i].query, &value.v);
    WriteQueryFact(QUERIES[i], result, value.v);
  }
}

// The first of the value names that can be read; the not-installed text when none can.
void ReadFixedRegistryText(const char* keyPath, const char* const* valueNames, size_t nameCount,
                           char (&text)[SYSTEM_FACT_TEXT_SIZE]) {
  LoadNotInstalledText(text, sizeof text);
  RegistryKey key(HKEY_LOCAL_MACHINE, keyPath);
  if (!key) return;
  for (size_t i = 0; i < nameCount; ++i) {
    char value[SYSTEM_FACT_TEXT_SIZE];
    if (ReadRegistryText(key.handle, nullptr, valueNames[i], value, sizeof value)) {
      CopyText(text, sizeof text, value);
      return;
    }
  }
}

// The release cannot change while a process runs (installing DirectX ends with a restart),
// and the diagnostics provider takes half a second and starts threads (whose handles
// Wine's provider keeps): it is asked once per process. Its text is made at each write,
// in the language of that collection.
bool releaseKnown = false;
uint32_t releaseNumber = 0;
uint32_t releasePacked = 0;
char releaseText[DIRECTX_TEXT_SIZE];

void WriteDirectXRelease() {
  if (!releaseKnown) {
    releaseNumber = GetDirectXRelease(&releasePacked, releaseText, sizeof releaseText);
    releaseKnown = true;
  }
  char text[DIRECTX_TEXT_SIZE];
  if (releasePacked == 0) LoadNotInstalledText(text, sizeof text);
  else CopyText(text, sizeof text, releaseText);
  WriteInfoValue("DirectXRelease", text, static_cast<int32_t>(releaseNumber));
}
}  // namespace

int RunWmiQuery(const wchar_t* query, VARIANT* value) {
  if (currentSession) return currentSession->Query(query, value);
  WmiSession session;
  return session.Query(query, value);
}

void ReadRegistryText1(char (&text)[SYSTEM_FACT_TEXT_SIZE]) {
  const char* const names[] = {REGISTRY_TEXT1_VALUE, REGISTRY_TEXT1_OLD_VALUE};
  ReadFixedRegistryText(REGISTRY_TEXT1_KEY, names, 2, text);
}

void ReadRegistryText2(char (&text)[SYSTEM_FACT_TEXT_SIZE]) {
  const char* const names[] = {REGISTRY_TEXT2_VALUE};
  ReadFixedRegistryText(REGISTRY_TEXT2_KEY, names, 1, text);
}

void ReadDotNetVersionFrom(const char* keyPath, char (&text)[SYSTEM_FACT_TEXT_SIZE]) {
  LoadNotInstalledText(text, sizeof text);
  HKEY versions;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ENUMERATE_SUB_KEYS, &versions) != ERROR_SUCCESS) return;
  char newest[SYSTEM_FACT_TEXT_SIZE] = "";
  for (DWORD index = 0;; ++index) {
    char name[SYSTEM_FACT_TEXT_SIZE];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(versions, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    name[sizeof name - 1] = '\0';
    if (IsFrameworkVersionName(name)) CopyText(newest, sizeof newest, name);
  }
  if (newest[0]) {
    HKEY version;
    if (RegOpenKeyExA(versions, newest, 0, KEY_READ, &version) == ERROR_SUCCESS) {
      char valueName[SYSTEM_FACT_TEXT_SIZE];
      DWORD length = sizeof valueName;
      if (RegEnumValueA(version, 0, valueName, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        valueName[sizeof valueName - 1] = '\0';
        // Both names together may not fit: the version is cut to the text's size.
        FormatText(text, sizeof text, "%s.%s", newest + 1, valueName);
      }
      RegCloseKey(version);
    }
  }
  RegCloseKey(versions);
}

void ReadDotNetVersion(char (&text)[SYSTEM_FACT_TEXT_SIZE]) { ReadDotNetVersionFrom(DOT_NET_VERSION_KEY, text); }

void WriteQueryFact(const QueryFact& fact, int result, const VARIANT& value) {
  if (fact.kind == FactKind::PRESENCE) {
    if (result == WMI_FOUND) WriteFixedTextValue(fact.name, TEXT_FOUND, FOUND_TEXT, 1);
    else if (result == WMI_NOTHING) WriteFixedTextValue(fact.name, TEXT_NO, NO_TEXT, 0);
    return;
  }
  if (result != WMI_FOUND) return;
  char text[SYSTEM_FACT_TEXT_SIZE];
  switch (fact.kind) {
    case FactKind::TEXT:
      if (PropertyText(value, text, sizeof text)) WriteInfoValue(fact.name, text, 0);
      break;
    case FactKind::NUMBER_TEXT:
      if (PropertyText(value, text, sizeof text)) {
        WriteInfoValue(fact.name, text, static_cast<int32_t>(DecimalTextValue(text)));
      }
      break;
    case FactKind::INTEGER: {
      int32_t number = 0;
      if (PropertyInteger(value, &number)) WriteNumberValue(fact.name, static_cast<uint32_t>(number));
      break;
    }
    case FactKind::MEMORY_SIZE: {
      uint64_t mib = 0;
      if (value.vt == VT_BSTR && PropertyText(value, text, sizeof text) && MemorySizeInMiB(text, &mib)) {
        char number[24];
        FormatText(number, sizeof number, "%llu", static_cast<unsigned long long>(mib));
        WriteInfoValue(fact.name, number, static_cast<int32_t>(static_cast<uint32_t>(mib)));
      }
      break;
    }
    case FactKind::VERSION:
      if (value.vt == VT_BSTR && PropertyText(value, text, sizeof text)) {
        char major[SYSTEM_FACT_TEXT_SIZE];
        char minor[SYSTEM_FACT_TEXT_SIZE];
        SplitVersionText(text, major, sizeof major, minor, sizeof minor);
        WriteInfoValue(fact.name, major, static_cast<int32_t>(DecimalTextValue(major)));
        WriteInfoValue(fact.secondName, minor, static_cast<int32_t>(DecimalTextValue(minor)));
      }
      break;
    case FactKind::PRESENCE:
      break;
  }
}

void WriteProcessorFamilyAndModel(const char* identifier) {
  uint32_t signature = 0;
  if (!ParseProcessorSignature(identifier, &signature)) return;
  WriteNumberValue("CpuFamily", ProcessorFamily(signature));
  WriteNumberValue("CpuModel", ProcessorModel(signature));
}

void WriteProcessorFeatures(const char* identifier) {
  uint32_t features = 0;
  if (!ParseProcessorFeatures(identifier, &features)) return;
  for (const ProcessorFeature& feature : PROCESSOR_FEATURES) WriteFlag(feature.name, (features >> feature.bit) & 1);
}

void CollectWmiFacts() {
  {
    // One apartment and one connection serve every query of the collection.
    WmiSession session;
    currentSession = &session;
    char identifier[SYSTEM_FACT_TEXT_SIZE];
    bool haveIdentifier = QueryProcessorIdentifier(identifier);
    RunQueryFacts(0, QUERIES_BEFORE_SIGNATURE);
    if (haveIdentifier) WriteProcessorFamilyAndModel(identifier);
    RunQueryFacts(QUERIES_BEFORE_SIGNATURE, QUERIES_BEFORE_FEATURES);
    if (haveIdentifier) WriteProcessorFeatures(identifier);
    RunQueryFacts(QUERIES_BEFORE_FEATURES, QUERY_COUNT);
    currentSession = nullptr;
  }
  char text[SYSTEM_FACT_TEXT_SIZE];
  ReadRegistryText1(text);
  WriteInfoValue("InternetExplorerVersion", text, 0);
  WriteDirectXRelease();
  ReadDotNetVersion(text);
  WriteInfoValue("DotNetVersion", text, 0);
  ReadRegistryText2(text);
  WriteInfoValue("MediaPlayerVersion", text, 0);
}
