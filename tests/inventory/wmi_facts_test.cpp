/*
 * Tests the gathering of system facts into the registry. CollectWmiFacts and the single-fact
 * writers run under a CurrentKeyScope on a scratch key. What they wrote is read back with
 * ReadValues as "text (number)" strings and compared with what the test finds itself through
 * cpuid, the processor topology, memory status and the version calls. Other tests drive the parts
 * alone: RunWmiQuery's three outcomes, processor identifier parsing, WriteQueryFact for each
 * FactKind, and the helpers for version, memory-size and decimal texts. BrowserValues and
 * FrameworkVersionTest seed the registry and check which version wins.
 */
#include <gtest/gtest.h>
#include <intrin.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "inventory/directx_release.h"
#include "inventory/wmi_facts.h"
#include "inventory_fixture.h"
#include "registry/registry_output.h"
#include "test_support.h"

using namespace inventory_testing;
using testing_support::ReadValues;

namespace {
// The scratch key is deleted before and after each test, so ReadValues sees only what that test
// wrote.
class WmiFactsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::DeleteTree(key); }
  void TearDown() override { testing_support::DeleteTree(key); }
  std::string key = testing_support::TestRoot();
};

// A BSTR variant that frees itself.
struct TextVariant {
  // The cases below keep references to v, so each TextVariant must outlive the array that refers
  // to it; the destructor frees the string through VariantClear.
  VARIANT v;
  explicit TextVariant(const wchar_t* text) {
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
  }
  ~TextVariant() { VariantClear(&v); }
};
}  // namespace

namespace {
// The processor packages, the first one's cores and its logical processors, as the
// processor topology reports them.
struct Topology {
  unsigned packages = 0, firstCores = 0, firstLogical = 0;
};
// The first call only learns the needed size in bytes. One spare entry is added, the second call
// fills the list and reports the bytes it used, and the list is cut to that. A failed call returns
// all zeros, which the caller's ASSERT_GT catches.
Topology ReadTopology() {
  Topology topology;
  DWORD bytes = 0;
  GetLogicalProcessorInformation(nullptr, &bytes);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
  bytes = static_cast<DWORD>(entries.size() * sizeof entries[0]);
  if (!GetLogicalProcessorInformation(entries.data(), &bytes)) return topology;
  entries.resize(bytes / sizeof entries[0]);
  ULONG_PTR firstPackage = 0;
  for (const auto& entry : entries) {
    if (entry.Relationship != RelationProcessorPackage) continue;
    // Every package is counted, but only the first one's processor mask is kept; cores and logical
    // processors are then counted for that package alone.
    if (topology.packages++ == 0) firstPackage = entry.ProcessorMask;
  }
  for (const auto& entry : entries) {
    if (entry.Relationship == RelationProcessorCore && (entry.ProcessorMask & firstPackage)) ++topology.firstCores;
  }
  // Clearing the lowest set bit on each pass runs the loop once per set bit: a mask of 0b1011
  // gives 3.
  for (ULONG_PTR mask = firstPackage; mask; mask &= mask - 1) ++topology.firstLogical;
  return topology;
}
}  // namespace

TEST_F(WmiFactsTest, LiveFactsAgreeWithWhatTheProcessReadsItself) {
  // A framework version of the test's own, newer than any the prefix may have, where
  // the framework's installer registers its versions.
  std::string framework = "SOFTWARE\\Microsoft\\.NETFramework\\policy\\v9.9";
  Seeds seeds;
  seeds.Own(framework);
  // The value name gives the build: key v9.9 with value 31337 is expected back as 9.9.31337.
  seeds.Text(framework, "31337", "31337-31337");
  {
    CurrentKeyScope scope(key);
    CollectWmiFacts();
  }
  std::map<std::string, std::string> values = ReadValues(key);

  // The processor identifier is the identification instruction's leaf 1; its vendor
  // text is leaf 0's.
  int leaf0[4], leaf1[4];
  __cpuid(leaf0, 0);
  __cpuid(leaf1, 1);
  char vendor[13] = {};
  // Leaf 0 holds the vendor text in EBX, EDX, ECX order, which are elements 1, 3 and 2 of the
  // result.
  std::memcpy(vendor, &leaf0[1], 4);
  std::memcpy(vendor + 4, &leaf0[3], 4);
  std::memcpy(vendor + 8, &leaf0[2], 4);
  uint32_t signature = static_cast<uint32_t>(leaf1[0]);
  uint32_t features = static_cast<uint32_t>(leaf1[3]);
  // Family is bits 8 to 11, plus the extended family in bits 20 to 27 only when that base is 15.
  // Model is bits 4 to 7, plus bits 16 to 19 times 16 for family 6 or 15. For example, signature
  // 0x000306A9 gives family 6 and model 0xA + 3 × 16 = 58.
  uint32_t baseFamily = signature >> 8 & 0xF;
  uint32_t family = baseFamily == 15 ? 15 + (signature >> 20 & 0xFF) : baseFamily;
  uint32_t model = (signature >> 4 & 0xF) + ((baseFamily == 6 || baseFamily == 15) ? (signature >> 16 & 0xF) * 16 : 0);
  // Numeric facts show the value twice, as text and as stored number; feature flags read Yes (1)
  // or No (0), taken from EDX bits 23, 25, 26 and 28.
  auto number = [](uint32_t n) { return std::to_string(n) + " (" + std::to_string(n) + ")"; };
  auto flag = [&](unsigned bit) { return (features >> bit & 1) ? std::string("Yes (1)") : std::string("No (0)"); };
  // Facts that are only text carry the number 0.
  EXPECT_EQ(values["ProcessorVendor"], std::string(vendor) + " (0)");
  EXPECT_EQ(values["CpuFamily"], number(family));
  EXPECT_EQ(values["CpuModel"], number(model));
  EXPECT_EQ(values["CpuMmx"], flag(23));
  EXPECT_EQ(values["CpuSse"], flag(25));
  EXPECT_EQ(values["CpuSse2"], flag(26));
  EXPECT_EQ(values["CpuHyperThreading"], flag(28));
  Topology topology = ReadTopology();
  ASSERT_GT(topology.packages, 0u);
  EXPECT_EQ(values["ProcessorCount"], number(topology.packages));
  EXPECT_EQ(values["CpuCores"], number(topology.firstCores));
  EXPECT_EQ(values["CpuLogicalProcessors"], number(topology.firstLogical));

  MEMORYSTATUSEX memory = {};
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  // 0x100000 bytes is one MiB and the division truncates, so 536870911 bytes would give 511.
  EXPECT_EQ(values["PhysicalMemoryMiB"], number(static_cast<uint32_t>(memory.ullTotalPhys / 0x100000)));

  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(values["OsVersionMajor"], number(version.dwMajorVersion));
  EXPECT_EQ(values["OsVersionMinor"], number(version.dwMinorVersion));
  EXPECT_EQ(values["OsBuildNumber"], number(version.dwBuildNumber));
  EXPECT_EQ(values["OsServicePack"], std::string(version.szCSDVersion) + " (0)");
  EXPECT_EQ(values["OsCodeSet"], number(GetACP()));

  EXPECT_EQ(values.count("CpuClockMHz"), 1u);
  // The processor's name is its brand text (leaves 0x80000002 to 0x80000004), trimmed.
  int brandLeaves[12];
  for (int i = 0; i < 3; ++i) __cpuid(brandLeaves + 4 * i, static_cast<int>(0x80000002u + i));
  // The three leaves give 48 bytes; the text ends at the first NUL, and leading and trailing
  // spaces are trimmed.
  std::string brand(reinterpret_cast<const char*>(brandLeaves), sizeof brandLeaves);
  brand = brand.substr(0, brand.find('\0'));
  brand.erase(0, brand.find_first_not_of(' '));
  brand.erase(brand.find_last_not_of(' ') + 1);
  EXPECT_EQ(values["ProcessorName"], brand + " (0)");
  EXPECT_EQ(values["OsName"].rfind("Microsoft Windows ", 0), 0u) << values["OsName"];
  // The prefix has no CD drive and no printer: a query that finds nothing says so.
  EXPECT_EQ(values["CdRomDrive"], NO_TEXT " (0)");
  EXPECT_EQ(values["Printer"], NO_TEXT " (0)");

  // The diagnostics provider of this platform reports 9.0c.
  EXPECT_EQ(values["DirectXRelease"], "9.0c (150994944)");
  // The browser's real version where it keeps one beside the old value.
  const char* explorerKey = "SOFTWARE\\Microsoft\\Internet Explorer";
  std::optional<std::string> explorer = testing_support::ReadString(explorerKey, "svcVersion");
  // The service value is read first and the old Version value only when it is absent, the same
  // order BrowserVersion checks on its own.
  if (!explorer) explorer = testing_support::ReadString(explorerKey, "Version");
  EXPECT_EQ(values["InternetExplorerVersion"], explorer.value_or(NOT_INSTALLED_TEXT) + " (0)");
  EXPECT_EQ(values["DotNetVersion"], "9.9.31337 (0)");
  std::optional<std::string> player =
      testing_support::ReadString("SOFTWARE\\Microsoft\\MediaPlayer\\PlayerUpgrade", "PlayerVersion");
  EXPECT_EQ(values["MediaPlayerVersion"], player.value_or(NOT_INSTALLED_TEXT) + " (0)");
}

namespace {
// The browser's two version values of the prefix: set by a test, put back at its end.
class BrowserValues {
 public:
  // Both values are saved on construction and put back on destruction, with a value that was
  // absent deleted again, so the machine key ends as it began.
  BrowserValues() {
    for (int i = 0; i < 2; ++i) saved_[i] = testing_support::ReadString(KEY, NAMES[i]);
  }
  ~BrowserValues() {
    for (int i = 0; i < 2; ++i) Set(i, saved_[i]);
  }
  BrowserValues(const BrowserValues&) = delete;
  BrowserValues& operator=(const BrowserValues&) = delete;
  // An empty optional deletes the value; if the key cannot be opened for writing, the call does
  // nothing.
  void Set(int index, const std::optional<std::string>& value) {
    if (value) {
      testing_support::WriteString(KEY, NAMES[index], *value);
      return;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, NAMES[index]);
    RegCloseKey(key);
  }

 private:
  static constexpr const char* KEY = "SOFTWARE\\Microsoft\\Internet Explorer";
  static constexpr const char* NAMES[2] = {"svcVersion", "Version"};
  std::optional<std::string> saved_[2];
};
}  // namespace

TEST(BrowserVersion, FromItsServiceValueWhereItKeepsOne) {
  struct Case {
    const char* name;
    std::optional<std::string> serviceVersion, oldVersion;
    const char* read;
  } cases[] = {
      {"both: the service value", std::string("11.0.9600.18376"), std::string("9.11.9600.18376"), "11.0.9600.18376"},
      {"the old value only", std::nullopt, std::string("6.0.2900.2180"), "6.0.2900.2180"},
      {"neither", std::nullopt, std::nullopt, NOT_INSTALLED_TEXT},
  };
  BrowserValues values;
  for (const Case& c : cases) {
    values.Set(0, c.serviceVersion);
    values.Set(1, c.oldVersion);
    char text[SYSTEM_FACT_TEXT_SIZE];
    // Each row sets both values first, so no row sees the previous row's values.
    ReadRegistryText1(text);
    EXPECT_STREQ(text, c.read) << c.name;
  }
}

TEST_F(WmiFactsTest, QueriesAnswerFoundNothingOrFailure) {
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(RunWmiQuery(L"SELECT ProcessorId FROM Win32_Processor", &value), WMI_FOUND);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(value.bstrVal), 16u);
  VariantClear(&value);
  // A class with no instances gives WMI_NOTHING, not a failure.
  EXPECT_EQ(RunWmiQuery(L"SELECT DeviceID FROM Win32_TapeDrive", &value), WMI_NOTHING);
  // A property the objects lack is not found in them.
  EXPECT_NE(RunWmiQuery(L"SELECT NoSuchProperty FROM Win32_Processor", &value), WMI_FOUND);
  // After VariantClear the value is VT_EMPTY, and a failed query must leave it so.
  EXPECT_EQ(RunWmiQuery(L"not a query", &value), WMI_FAILED);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST_F(WmiFactsTest, ProcessorIdentifierTexts) {
  // Each identifier is an 8-digit hex feature word followed by an 8-digit signature.
  // BFEBFBFF00000F29 has signature 0xF29, so family 15 and model 2; 178BFBFF00B00F21 adds extended
  // family 0x0B to 15 for 26. Digits are read in either case, and a bad or missing half drops only
  // that half's values.
  struct Case {
    const char* identifier;
    const char* family;  // null: not written
    const char* model;
    const char* features;  // MMX, SSE, SSE2, HT as Y or N; null: not written
  } cases[] = {
      {"BFEBFBFF00000F29", "15", "2", "YYYY"},
      // Base family 15 adds the extended family; 6 and 15 take the extended model.
      {"178BFBFF00B00F21", "26", "2", "YYYY"},
      {"178BFBFF00020F32", "15", "35", "YYYY"},
      {"BFEBFBFF000306A9", "6", "58", "YYYY"},
      {"BFEBFBFF0FF306A9", "6", "58", "YYYY"},  // the extended family counts for 15 only
      {"0000000000010543", "5", "4", "NNNN"},   // the extended model for 6 and 15 only
      {"0000000000000000", "0", "0", "NNNN"},
      // Above 0x7FFFFFFF the word is read whole, not capped (which would set bits 0 to 30).
      {"8000000000000F29", "15", "2", "NNNN"},
      {"bfebfbff000006f1", "6", "15", "YYYY"},
      {"0080000000000F29", "15", "2", "YNNN"},
      // Too short for a signature, but the feature word is there.
      {"BFEBFBFF0000", nullptr, nullptr, "YYYY"},
      {"BFEBFBF", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"BFEBFBFG00000F29", "15", "2", nullptr},
      {"BFEBFBFF00000F2Z", nullptr, nullptr, "YYYY"},
      {"BFEB FBF00000F29", "15", "2", nullptr},
  };
  const char* const featureNames[] = {"CpuMmx", "CpuSse", "CpuSse2", "CpuHyperThreading"};
  for (const Case& c : cases) {
    // Each case starts from an empty key, so an unwritten value is seen as absent rather than left
    // over from the last case.
    testing_support::DeleteTree(key);
    {
      CurrentKeyScope scope(key);
      WriteProcessorFamilyAndModel(c.identifier);
      WriteProcessorFeatures(c.identifier);
    }
    std::map<std::string, std::string> values = ReadValues(key);
    auto expect = [&](const char* name, const char* text) {
      // A written number shows as both text and stored number, as in "15 (15)".
      if (text) EXPECT_EQ(values[name], std::string(text) + " (" + text + ")") << c.identifier << " " << name;
      else EXPECT_EQ(values.count(name), 0u) << c.identifier << " " << name;
    };
    expect("CpuFamily", c.family);
    expect("CpuModel", c.model);
    // The letters follow featureNames: 0080000000000F29 has only feature bit 23 set, so MMX reads
    // Yes and the rest No.
    for (int i = 0; i < 4; ++i) {
      if (!c.features) {
        EXPECT_EQ(values.count(featureNames[i]), 0u) << c.identifier;
        continue;
      }
      bool yes = c.features[i] == 'Y';
      EXPECT_EQ(values[featureNames[i]], yes ? "Yes (1)" : "No (0)") << c.identifier << " " << featureNames[i];
    }
  }
}

TEST_F(WmiFactsTest, QueryValuesOfEachKind) {
  // Each fact names the value it writes; only VERSION has a second name, for the minor part.
  const QueryFact text = {FactKind::TEXT, "Text", nullptr, L""};
  const QueryFact numberText = {FactKind::NUMBER_TEXT, "NumberText", nullptr, L""};
  const QueryFact integer = {FactKind::INTEGER, "Integer", nullptr, L""};
  const QueryFact memory = {FactKind::MEMORY_SIZE, "Memory", nullptr, L""};
  const QueryFact version = {FactKind::VERSION, "Major", "Minor", L""};
  const QueryFact presence = {FactKind::PRESENCE, "Presence", nullptr, L""};
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  VARIANT i4;
  VariantInit(&i4);
  i4.vt = VT_I4;
  // INTEGER writes this as unsigned: -5 becomes 4294967296 − 5 = 4294967291.
  i4.lVal = -5;

  struct Case {
    const QueryFact& fact;
    int result;
    const VARIANT& value;
    std::map<std::string, std::string> expected;
  };
  TextVariant hello(L"Hello");
  TextVariant build(L"7601");
  TextVariant allOnes(L"4294967295");
  TextVariant bigVersion(L"4294967295.1");
  // 536330240 bytes over 1048576 is 511.48, written as 511.
  TextVariant memorySize(L"536330240");
  // 2^63 − 1 bytes is 2^43 − 1 MiB after truncation, whose low 32 bits are all set.
  TextVariant bigMemory(L"9223372036854775807");
  TextVariant notANumber(L"512 MB");
  TextVariant xp(L"5.1.2600");
  TextVariant six(L"6");
  Case cases[] = {
      {text, WMI_FOUND, hello.v, {{"Text", "Hello (0)"}}},
      {text, WMI_FOUND, null, {{"Text", " (0)"}}},  // a null property is an empty text
      {text, WMI_FOUND, i4, {}},                     // another type: nothing
      {text, WMI_NOTHING, hello.v, {}},
      {text, WMI_FAILED, hello.v, {}},
      {numberText, WMI_FOUND, build.v, {{"NumberText", "7601 (7601)"}}},
      // A number text too large for a stored number keeps its text and value.
      {numberText, WMI_FOUND, allOnes.v, {{"NumberText", "4294967295 (2147483647)"}}},
      {version, WMI_FOUND, bigVersion.v, {{"Major", "4294967295 (2147483647)"}, {"Minor", "1 (1)"}}},
      {integer, WMI_FOUND, i4, {{"Integer", "4294967291 (4294967291)"}}},
      {integer, WMI_FOUND, build.v, {}},
      {memory, WMI_FOUND, memorySize.v, {{"Memory", "511 (511)"}}},
      // The number -1 is never written: a size whose low 32 bits are all set is missing.
      {memory, WMI_FOUND, bigMemory.v, {}},
      {memory, WMI_FOUND, notANumber.v, {}},
      {memory, WMI_FOUND, i4, {}},
      {memory, WMI_FOUND, null, {}},
      {version, WMI_FOUND, xp.v, {{"Major", "5 (5)"}, {"Minor", "1 (1)"}}},
      {version, WMI_FOUND, six.v, {{"Major", "6 (6)"}, {"Minor", " (0)"}}},
      {version, WMI_FOUND, i4, {}},
      {presence, WMI_FOUND, null, {{"Presence", FOUND_TEXT " (1)"}}},
      {presence, WMI_NOTHING, null, {{"Presence", NO_TEXT " (0)"}}},
      {presence, WMI_FAILED, null, {}},
  };
  int row = 0;
  for (const Case& c : cases) {
    testing_support::DeleteTree(key);
    {
      CurrentKeyScope scope(key);
      WriteQueryFact(c.fact, c.result, c.value);
    }
    std::map<std::string, std::string> values = ReadValues(key);
    // The whole map is compared, so a row that should write nothing fails on any stray value.
    EXPECT_EQ(values, c.expected) << "row " << row;
    ++row;
  }
}

TEST(SystemFactRulesTest, SplitsVersionTexts) {
  struct Case {
    const char* text;
    const char* first;
    const char* second;
  } cases[] = {
      {"5.1.2600", "5", "1"}, {"6", "6", ""},     {"6.1", "6", "1"},     {".5", ".5", ""},
      {"5..1", "5", ".1"},    {"10.0.1", "10", "0"}, {"", "", ""},       {"a.b.c", "a", "b"},
  };
  for (const Case& c : cases) {
    // Both buffers start as "x", so a component left unwritten would show.
    char first[16] = "x";
    char second[16] = "x";
    SplitVersionText(c.text, first, sizeof first, second, sizeof second);
    EXPECT_STREQ(first, c.first) << c.text;
    EXPECT_STREQ(second, c.second) << c.text;
  }
  // Components longer than their buffers are cut, never overrun.
  char first[3];
  char second[3];
  // A three-byte buffer holds two characters and the terminator: 12345 becomes 12 and 67890
  // becomes 67.
  SplitVersionText("12345.67890.1", first, sizeof first, second, sizeof second);
  EXPECT_STREQ(first, "12");
  EXPECT_STREQ(second, "67");
  SplitVersionText("12345", first, sizeof first, second, sizeof second);
  EXPECT_STREQ(first, "12");
  EXPECT_STREQ(second, "");
}

TEST(SystemFactRulesTest, MemorySizesAndNumberTexts) {
  uint64_t mib = 0;
  // Bytes are divided by 1048576 and truncated, so 1048575 gives 0; texts above 2^63 − 1, negative
  // ones, empty ones or ones with a space inside are refused.
  EXPECT_TRUE(MemorySizeInMiB("536330240", &mib));
  EXPECT_EQ(mib, 511u);
  EXPECT_TRUE(MemorySizeInMiB("1048575", &mib));
  EXPECT_EQ(mib, 0u);
  EXPECT_TRUE(MemorySizeInMiB("9223372036854775807", &mib));
  EXPECT_FALSE(MemorySizeInMiB("9223372036854775808", &mib));
  EXPECT_FALSE(MemorySizeInMiB("-1048576", &mib));
  EXPECT_FALSE(MemorySizeInMiB("", &mib));
  EXPECT_FALSE(MemorySizeInMiB("12 34", &mib));
  // Leading digits are read up to the first non-digit, giving 0 when there are none.
  EXPECT_EQ(DecimalTextValue("7601"), 7601u);
  EXPECT_EQ(DecimalTextValue("12abc"), 12u);
  EXPECT_EQ(DecimalTextValue("abc"), 0u);
  // A large number saturates to the largest signed one: never negative, never -1.
  EXPECT_EQ(DecimalTextValue("2147483647"), 0x7FFFFFFFu);
  EXPECT_EQ(DecimalTextValue("2147483648"), 0x7FFFFFFFu);
  EXPECT_EQ(DecimalTextValue("4294967295"), 0x7FFFFFFFu);
  EXPECT_EQ(DecimalTextValue("99999999999"), 0x7FFFFFFFu);
}

namespace {
class FrameworkVersionTest : public ::testing::Test {
 protected:
  // The fixed buffer caps the result at SYSTEM_FACT_TEXT_SIZE − 1 characters.
  std::string Read() {
    char text[SYSTEM_FACT_TEXT_SIZE];
    ReadDotNetVersionFrom(key.c_str(), text);
    return text;
  }
  // An empty firstValue creates the version key with no value in it.
  void SeedVersion(const std::string& name, const std::string& firstValue) {
    seeds.Own(key + "\\" + name);
    if (!firstValue.empty()) seeds.Text(key + "\\" + name, firstValue, "50727-50727");
  }
  std::string key = testing_support::TestRoot();
  Seeds seeds;
};
}  // namespace

TEST_F(FrameworkVersionTest, NewestVersionWithItsBuild) {
  // Neither a missing key nor an empty one gives a version.
  EXPECT_EQ(Read(), NOT_INSTALLED_TEXT);
  seeds.Own(key);
  EXPECT_EQ(Read(), NOT_INSTALLED_TEXT);
  SeedVersion("v1.0", "3705");
  SeedVersion("v1.1", "4322");
  SeedVersion("v2.0", "50727");
  SeedVersion("vx.5", "1");      // not a version
  SeedVersion("Upgrades", "1");  // nor this
  // The highest vN.N key wins, its name without the v joined to its value name as the build: v2.0
  // with 50727 gives 2.0.50727. vx.5 and Upgrades are skipped.
  EXPECT_EQ(Read(), "2.0.50727");
  // The newest version without a value gives nothing.
  SeedVersion("v3.5", "");
  EXPECT_EQ(Read(), NOT_INSTALLED_TEXT);
}

TEST_F(FrameworkVersionTest, LongNamesAreCutToTheText) {
  // The 124-character name and 200-character build together exceed the text, so only the first
  // SYSTEM_FACT_TEXT_SIZE − 1 characters remain.
  SeedVersion("v2.0" + std::string(120, 'k'), std::string(200, 'b'));
  std::string version = Read();
  EXPECT_EQ(version.size(), SYSTEM_FACT_TEXT_SIZE - 1);
  EXPECT_EQ(version, ("2.0" + std::string(120, 'k') + "." + std::string(200, 'b')).substr(0, SYSTEM_FACT_TEXT_SIZE - 1));
}
