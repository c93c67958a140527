#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"
#include "text/language_module.h"
#include "text/value_text.h"

using namespace testing_support;

namespace {
class ValueTextTest : public LibraryTest {
 protected:
  std::string Format(Translator translator, int32_t number, unsigned size = 64) {
    char text[64];
    std::memset(text, '#', sizeof text);
    text[sizeof text - 1] = '\0';
    FormatInfoValue(translator, number, text, size);
    return text;
  }
};

// Two rows with the same key, and a key no text stands for.
const ValueNameRow TABLE[] = {{7, TEXT_YES}, {7, TEXT_NO}, {-5, TEXT_NOT_AVAILABLE}};
void TableTranslator(int32_t number, char* text, unsigned size) { TranslateByTable(TABLE, number, text, size); }

// Flag texts of 3, 13 and 2 characters ("Yes", "not available", "No" in English).
const ValueNameRow FLAGS[] = {{0x1, TEXT_YES}, {0x2, TEXT_NOT_AVAILABLE}, {0x4, TEXT_NO}, {0, TEXT_LANGUAGE_NAME}};
}  // namespace

TEST_F(ValueTextTest, WithoutModuleEveryTextIsTheNumber) {
  ASSERT_EQ(languageModule, nullptr);
  EXPECT_EQ(Format(TranslateTwoEntry, 1), "1");
  EXPECT_EQ(Format(TableTranslator, 7), "7");
  EXPECT_EQ(Format(nullptr, -2), "4294967294");  // as the number is stored
  // -1 leaves the buffer as it was.
  EXPECT_EQ(Format(TranslateTwoEntry, -1), std::string(63, '#'));
  char text[16] = "kept";
  TranslateFixed(TEXT_YES, text, sizeof text, 12);
  EXPECT_STREQ(text, "12");
}

TEST_F(ValueTextTest, TranslatorsWithEnglishAndGerman) {
  ASSERT_EQ(LoadLanguageModule("ENU"), 1);
  EXPECT_EQ(Format(TranslateTwoEntry, 0), "No");
  EXPECT_EQ(Format(TranslateTwoEntry, 1), "Yes");
  EXPECT_EQ(Format(TranslateTwoEntry, 2), "2");
  EXPECT_EQ(Format(TableTranslator, 7), "Yes");  // the first of two rows with the key
  EXPECT_EQ(Format(TableTranslator, 8), "8");
  EXPECT_EQ(Format(nullptr, 1), "1");  // no translator: the number stays
  for (Translator translator : {static_cast<Translator>(nullptr), TranslateTwoEntry, TableTranslator}) {
    EXPECT_EQ(Format(translator, -1), "not available");
  }
  char text[32];
  EXPECT_EQ(TranslateByTable(TABLE, 7, text, sizeof text), 1);
  EXPECT_EQ(TranslateByTable(TABLE, 3, text, sizeof text), 0);
  EXPECT_STREQ(text, "3");

  ASSERT_EQ(LoadLanguageModule("DEU"), 1);
  EXPECT_EQ(Format(TranslateTwoEntry, 1), "Ja");
  EXPECT_EQ(Format(nullptr, -1), "nicht verf\xfcgbar");  // the ANSI code page's u-umlaut
}

TEST_F(ValueTextTest, FlagTextsJoinedWhileTheyFit) {
  ASSERT_EQ(LoadLanguageModule("ENU"), 1);
  struct Case {
    int32_t number;
    unsigned size;
    const char* expected;
  } cases[] = {
      {0, 64, "0"},                            // no flag: the number stays
      {7, 64, "Yes, not available, No"},       // table order
      {5, 64, "Yes, No"},
      {7, 12, "Yes, No"},                      // the second does not fit, the third does
      {7, 5, "No"},                            // only the shortest fits
      {3, 5, "3"},                             // none fits: the number stays
      {1, 6, "Yes"},
      {0x10, 64, "16"},                        // a bit no row has
  };
  for (const Case& c : cases) {
    char text[72];
    std::memset(text, '#', sizeof text);
    TranslateFlags(FLAGS, c.number, text, c.size);
    EXPECT_STREQ(text, c.expected) << c.number << "/" << c.size;
    EXPECT_EQ(text[c.size], '#') << "past the size";
  }
}

TEST_F(ValueTextTest, SmallBuffersAndMissingTexts) {
  ASSERT_EQ(LoadLanguageModule("ENU"), 1);
  EXPECT_EQ(Format(nullptr, -1, 4), "not");  // cut to size - 1
  EXPECT_EQ(Format(nullptr, 123456, 1), "");
  std::string untouched = Format(TranslateTwoEntry, 1, 0);
  EXPECT_EQ(untouched, std::string(63, '#'));
  // An id the module lacks keeps the number text rather than leaving it empty.
  char text[16];
  TranslateFixed(9999, text, sizeof text, 42);
  EXPECT_STREQ(text, "42");
  const ValueNameRow missing[] = {{1, 9999}, {2, TEXT_NO}};
  TranslateFlags(missing, 3, text, sizeof text);
  EXPECT_STREQ(text, "No");
}
