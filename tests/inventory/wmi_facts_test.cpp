#include <gtest/gtest.h>
#include <intrin.h>

#include <string>

#include "inventory/directx_release.h"
#include "inventory/wmi_facts.h"
#include "inventory_fixture.h"
#include "registry/registry_output.h"
#include "test_support.h"

using namespace inventory_testing;
using testing_support::ReadValues;

namespace {
class WmiFactsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::DeleteTree(key); }
  void TearDown() override { testing_support::DeleteTree(key); }
  std::string key = testing_support::TestRoot();
};

// A BSTR variant that frees itself.
struct TextVariant {
  VARIANT v;
  explicit TextVariant(const wchar_t* text) {
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
  }
  ~TextVariant() { VariantClear(&v); }
};
}  // namespace

TEST_F(WmiFactsTest, LiveFactsAgreeWithWhatTheProcessReadsItself) {
  {
    CurrentKeyScope scope(key);
    CollectWmiFacts();
  }
  std::map<std::string, std::string> values = ReadValues(key);

  // The processor identifier is the identification instruction's leaf 1.
  int leaf1[4];
  __cpuid(leaf1, 1);
  uint32_t signature = static_cast<uint32_t>(leaf1[0]);
  uint32_t features = static_cast<uint32_t>(leaf1[3]);
  auto number = [](uint32_t n) { return std::to_string(n) + " (" + std::to_string(n) + ")"; };
  auto flag = [&](unsigned bit) { return (features >> bit & 1) ? std::string("Yes (1)") : std::string("No (0)"); };
  EXPECT_EQ(values["CpuFamily"], number(signature >> 8 & 0xF));
  EXPECT_EQ(values["CpuModel"], number(signature >> 4 & 0xF));
  EXPECT_EQ(values["CpuMmx"], flag(23));
  EXPECT_EQ(values["CpuSse"], flag(25));
  EXPECT_EQ(values["CpuSse2"], flag(26));
  EXPECT_EQ(values["CpuHyperThreading"], flag(28));

  MEMORYSTATUSEX memory = {};
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  EXPECT_EQ(values["PhysicalMemoryMiB"], number(static_cast<uint32_t>(memory.ullTotalPhys / 0x100000)));

  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(values["OsVersionMajor"], number(version.dwMajorVersion));
  EXPECT_EQ(values["OsVersionMinor"], number(version.dwMinorVersion));
  EXPECT_EQ(values["OsBuildNumber"], number(version.dwBuildNumber));
  EXPECT_EQ(values["OsCodeSet"], number(GetACP()));

  EXPECT_EQ(values.count("CpuClockMHz"), 1u);
  EXPECT_EQ(values.count("ProcessorName"), 1u);
  EXPECT_EQ(values.count("OsName"), 1u);
  // The prefix has no CD drive and no printer: a query that finds nothing says so.
  EXPECT_EQ(values["CdRomDrive"], NO_TEXT " (0)");
  EXPECT_EQ(values["Printer"], NO_TEXT " (0)");

  char release[DIRECTX_TEXT_SIZE];
  uint32_t releaseNumber = DescribeDirectXRelease(release);
  EXPECT_EQ(values["DirectXRelease"], std::string(release) + " (" + std::to_string(releaseNumber) + ")");
  std::optional<std::string> explorer =
      testing_support::ReadString("SOFTWARE\\Microsoft\\Internet Explorer", "Version");
  EXPECT_EQ(values["InternetExplorerVersion"], explorer.value_or(NOT_INSTALLED_TEXT) + " (0)");
  EXPECT_EQ(values.count("DotNetVersion"), 1u);
  EXPECT_EQ(values.count("MediaPlayerVersion"), 1u);
}

TEST_F(WmiFactsTest, QueriesAnswerFoundNothingOrFailure) {
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(RunWmiQuery(L"SELECT ProcessorId FROM Win32_Processor", &value), WMI_FOUND);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(value.bstrVal), 16u);
  VariantClear(&value);
  EXPECT_EQ(RunWmiQuery(L"SELECT DeviceID FROM Win32_TapeDrive", &value), WMI_NOTHING);
  // A property the objects lack is not found in them.
  EXPECT_NE(RunWmiQuery(L"SELECT NoSuchProperty FROM Win32_Processor", &value), WMI_FOUND);
  EXPECT_EQ(RunWmiQuery(L"not a query", &value), WMI_FAILED);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST_F(WmiFactsTest, ProcessorIdentifierTexts) {
  struct Case {
    const char* identifier;
    const char* family;  // null: not written
    const char* model;
    const char* features;  // MMX, SSE, SSE2, HT as Y or N; null: not written
  } cases[] = {
      {"BFEBFBFF00000F29", "15", "2", "YYYY"},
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
    testing_support::DeleteTree(key);
    {
      CurrentKeyScope scope(key);
      WriteProcessorFamilyAndModel(c.identifier);
      WriteProcessorFeatures(c.identifier);
    }
    std::map<std::string, std::string> values = ReadValues(key);
    auto expect = [&](const char* name, const char* text) {
      if (text) EXPECT_EQ(values[name], std::string(text) + " (" + text + ")") << c.identifier << " " << name;
      else EXPECT_EQ(values.count(name), 0u) << c.identifier << " " << name;
    };
    expect("CpuFamily", c.family);
    expect("CpuModel", c.model);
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
  i4.lVal = -5;

  struct Case {
    const QueryFact& fact;
    int result;
    const VARIANT& value;
    std::map<std::string, std::string> expected;
  };
  TextVariant hello(L"Hello");
  TextVariant build(L"7601");
  TextVariant memorySize(L"536330240");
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
    char first[16] = "x";
    char second[16] = "x";
    SplitVersionText(c.text, first, sizeof first, second, sizeof second);
    EXPECT_STREQ(first, c.first) << c.text;
    EXPECT_STREQ(second, c.second) << c.text;
  }
  // Components longer than their buffers are cut, never overrun.
  char first[3];
  char second[3];
  SplitVersionText("12345.67890.1", first, sizeof first, second, sizeof second);
  EXPECT_STREQ(first, "12");
  EXPECT_STREQ(second, "67");
  SplitVersionText("12345", first, sizeof first, second, sizeof second);
  EXPECT_STREQ(first, "12");
  EXPECT_STREQ(second, "");
}

TEST(SystemFactRulesTest, MemorySizesAndNumberTexts) {
  uint64_t mib = 0;
  EXPECT_TRUE(MemorySizeInMiB("536330240", &mib));
  EXPECT_EQ(mib, 511u);
  EXPECT_TRUE(MemorySizeInMiB("1048575", &mib));
  EXPECT_EQ(mib, 0u);
  EXPECT_TRUE(MemorySizeInMiB("9223372036854775807", &mib));
  EXPECT_FALSE(MemorySizeInMiB("9223372036854775808", &mib));
  EXPECT_FALSE(MemorySizeInMiB("-1048576", &mib));
  EXPECT_FALSE(MemorySizeInMiB("", &mib));
  EXPECT_FALSE(MemorySizeInMiB("12 34", &mib));
  EXPECT_EQ(DecimalTextValue("7601"), 7601u);
  EXPECT_EQ(DecimalTextValue("12abc"), 12u);
  EXPECT_EQ(DecimalTextValue("abc"), 0u);
  EXPECT_EQ(DecimalTextValue("99999999999"), 0xFFFFFFFFu);
}

namespace {
class FrameworkVersionTest : public ::testing::Test {
 protected:
  std::string Read() {
    char text[SYSTEM_FACT_TEXT_SIZE];
    ReadDotNetVersionFrom(key.c_str(), text);
    return text;
  }
  void SeedVersion(const std::string& name, const std::string& firstValue) {
    seeds.Own(key + "\\" + name);
    if (!firstValue.empty()) seeds.Text(key + "\\" + name, firstValue, "50727-50727");
  }
  std::string key = testing_support::TestRoot();
  Seeds seeds;
};
}  // namespace

TEST_F(FrameworkVersionTest, NewestVersionWithItsBuild) {
  EXPECT_EQ(Read(), NOT_INSTALLED_TEXT);
  seeds.Own(key);
  EXPECT_EQ(Read(), NOT_INSTALLED_TEXT);
  SeedVersion("v1.0", "3705");
  SeedVersion("v1.1", "4322");
  SeedVersion("v2.0", "50727");
  SeedVersion("vx.5", "1");      // not a version
  SeedVersion("Upgrades", "1");  // nor this
  EXPECT_EQ(Read(), "2.0.50727");
  // The newest version without a value gives nothing.
  SeedVersion("v3.5", "");
  EXPECT_EQ(Read(), NOT_INSTALLED_TEXT);
}

TEST_F(FrameworkVersionTest, LongNamesAreCutToTheText) {
  SeedVersion("v2.0" + std::string(120, 'k'), std::string(200, 'b'));
  std::string version = Read();
  EXPECT_EQ(version.size(), SYSTEM_FACT_TEXT_SIZE - 1);
  EXPECT_EQ(version, ("2.0" + std::string(120, 'k') + "." + std::string(200, 'b')).substr(0, SYSTEM_FACT_TEXT_SIZE - 1));
}
