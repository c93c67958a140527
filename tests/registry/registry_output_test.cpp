#include <gtest/gtest.h>

#include <cstring>

#include "registry/registry_output.h"
#include "test_support.h"

using namespace testing_support;

TEST(ParseNumber, ReadsDecimalAndHexadecimalTexts) {
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"0x1A", 26},     {"   0x1A", 26},  {"\t0X1a", 26},  {"0x1a", 26},      {"26", 26},
      {"-26", 0},       {"", 0},          {"abc", 0},     {"10 (0x1F)", 10},  {"4294967295", 0xFFFFFFFFu},
      {"4294967296", 0}, {"12ab", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.expected) << c.text;
}
