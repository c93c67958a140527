/*
 * Checks the version helpers against fixed tables. ClassifyOsVersion turns a platform and a
 * major.minor pair into one OS code bit. The 64-bit file-version helpers pack four 16-bit parts,
 * compare them and print them as dotted text.
 */
#include <gtest/gtest.h>

#include "inventory/version_numbers.h"

TEST(OsCode, ClassifiesPlatformAndVersion) {
  // The rows mark each boundary: consumer 4.0 and below give 1, 4.1 to 4.10 give 2, and 4.11 and
  // up give 4; NT below 5 gives 8 and 5 and up gives 16; any other platform gives 0.
  struct Case {
    uint32_t platform, major, minor;
    int code;
  } cases[] = {
      {PLATFORM_CONSUMER, 3, 95, 1},   {PLATFORM_CONSUMER, 4, 0, 1},   {PLATFORM_CONSUMER, 4, 1, 2},
      {PLATFORM_CONSUMER, 4, 10, 2},   {PLATFORM_CONSUMER, 4, 11, 4},  {PLATFORM_CONSUMER, 4, 90, 4},
      {PLATFORM_CONSUMER, 5, 0, 4},    {PLATFORM_NT, 3, 51, 8},        {PLATFORM_NT, 4, 0, 8},
      {PLATFORM_NT, 5, 0, 16},         {PLATFORM_NT, 6, 1, 16},        {0, 4, 0, 0},
      {3, 10, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyOsVersion(c.platform, c.major, c.minor), c.code) << c.platform << " " << c.major << "." << c.minor;
  }
}

TEST(FileVersion, PacksComparesAndPrints) {
  // Major sits in the top 16 bits: 5, 1, 2258 (0x08D2) and 400 (0x0190) pack as 0005 0001 08D2
  // 0190.
  EXPECT_EQ(MakeVersion64(5, 1, 2258, 400), 0x0005000108D20190ull);
  EXPECT_EQ(VersionFromWords(0x00050001, 0x08D20190), MakeVersion64(5, 1, 2258, 400));
  EXPECT_EQ(CompareVersion64(MakeVersion64(4, 8, 0, 400), MakeVersion64(4, 7, 0xFFFF, 0xFFFF)), 1);
  EXPECT_EQ(CompareVersion64(MakeVersion64(0xFFFF, 0, 0, 0), MakeVersion64(1, 0, 0, 0)), 1);  // unsigned
  EXPECT_EQ(CompareVersion64(MakeVersion64(4, 6, 0, 317), MakeVersion64(4, 6, 0, 318)), -1);
  EXPECT_EQ(CompareVersion64(7, 7), 0);
  char text[VERSION_TEXT_SIZE];
  FormatFileVersion(0xFFFFFFFF, 0xFFFFFFFF, text, sizeof text);
  EXPECT_STREQ(text, "65535.65535.65535.65535");
  FormatFileVersion(0, 0, text, sizeof text);
  EXPECT_STREQ(text, "0.0.0.0");
  char small[6];
  FormatFileVersion(0x00050003, 0x00010388, small, sizeof small);
  EXPECT_STREQ(small, "5.3.1");
}
