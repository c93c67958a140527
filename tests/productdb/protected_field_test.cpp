#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "product_fixture.h"
#include "productdb/product_record.h"
#include "productdb/protected_field.h"
#include "test_support.h"

using namespace productdb_testing;
using testing_support::CryptObjects;
using testing_support::CryptObjectsAliveSince;
using testing_support::CryptObjectsMadeSince;

namespace {

// "Known text" sealed with the pass phrase, worked out apart from CryptoAPI: RC4 keyed
// with the 16 bytes of the MD5 digest of the phrase.
const char kKnownForm[] = "8F295F5B3116AC7BD216";
const char kKnownText[] = "Known text";

std::string Decrypt(const std::string& hex, unsigned size = 256) {
  char text[300];
  std::strcpy(text, "<untouched>");
  EXPECT_TRUE(DecryptProductField(hex.c_str(), FIELD_PASS_PHRASE, text, size)) << hex;
  return text;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    out += pair;
  }
  return out;
}

// The key stream's first bytes, from the known pair.
std::string KnownStreamXor(const std::string& plain) {
  std::string bytes;
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned cipher = std::stoul(std::string(kKnownForm + 2 * i, 2), nullptr, 16);
    bytes += static_cast<char>(cipher ^ static_cast<unsigned char>(kKnownText[i]) ^ static_cast<unsigned char>(plain[i]));
  }
  return bytes;
}

}  // namespace

TEST(HexDecode, DecodesPairsAndStopsAtTheCapacity) {
  struct Case {
    const char* text;
    size_t capacity;
    std::string bytes;
  } cases[] = {
      {"", 16, ""},
      {"00FFa5", 16, std::string("\x00\xFF\xA5", 3)},
      {"12345", 16, "\x12\x34"},                     // odd last digit ignored
      {"1G", 16, "\x01"},                            // a pair stops at its first non-digit
      {"G1zz", 16, std::string("\x00\x00", 2)},
      {"0102030405", 4, "\x01\x02\x03"},             // room for three bytes and the zero
      {"0102", 1, ""},
  };
  for (const Case& c : cases) {
    uint8_t bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    size_t count = 99;
    EXPECT_EQ(HexDecode(c.text, bytes, c.capacity, std::strlen(c.text), &count), 1);
    ASSERT_EQ(count, c.bytes.size()) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), c.bytes) << c.text;
    if (c.capacity > 0) {
      EXPECT_EQ(bytes[count], 0) << c.text;
    }
    EXPECT_EQ(bytes[count + 1], 0xEE) << c.text;
  }
}

TEST(ProtectedField, KnownFormOpensAndSealsBothWays) {
  EXPECT_EQ(Decrypt(kKnownForm), kKnownText);
  EXPECT_EQ(Decrypt("8f295f5b3116ac7bd216"), kKnownText);  // either letter case
  char form[64];
  ASSERT_TRUE(SealProductField(kKnownText, FIELD_PASS_PHRASE, form, sizeof form));
  EXPECT_STREQ(form, kKnownForm);
  // The stream restarts with each call: the same field twice gives the same text.
  EXPECT_EQ(Decrypt(kKnownForm), kKnownText);
  // Another phrase is another key.
  char text[64] = "";
  ASSERT_TRUE(DecryptProductField(kKnownForm, "other", text, sizeof text));
  EXPECT_STRNE(text, kKnownText);
}

TEST(ProtectedField, FieldLengthsAndOutputSizes) {
  EXPECT_EQ(Decrypt(""), "");
  EXPECT_EQ(Decrypt(std::string(kKnownForm) + "7"), kKnownText);  // odd digit ignored
  EXPECT_EQ(Decrypt(std::string(kKnownForm, 8)), "Know");
  // A deciphered zero byte ends the text.
  EXPECT_EQ(Decrypt(Hex(KnownStreamXor(std::string("K\0own", 5)))), "K");
  // Non-hexadecimal pairs decode to bytes all the same: a pair's leading digit, or 0.
  EXPECT_EQ(Decrypt("8G"), Decrypt("08"));
  EXPECT_EQ(Decrypt("G829"), Decrypt("0029"));
  // Short outputs are cut to size - 1 characters, and nothing is written past them.
  char text[8];
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(DecryptProductField(kKnownForm, FIELD_PASS_PHRASE, text, 5));
  EXPECT_STREQ(text, "Know");
  EXPECT_EQ(text[5], 'x');
  ASSERT_TRUE(DecryptProductField(kKnownForm, FIELD_PASS_PHRASE, text, 1));
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(text[1], 'n');
}

TEST(ProtectedField, TextLongerThanTheWorkingBufferIsRefused) {
  std::string plain(255, 'q');
  char form[2 * 255 + 1];
  ASSERT_TRUE(SealProductField(plain.c_str(), FIELD_PASS_PHRASE, form, sizeof form));
  EXPECT_EQ(Decrypt(form), plain);
  EXPECT_EQ(Decrypt(std::string(form) + "A"), plain);  // the odd digit is ignored
  char text[300];
  std::strcpy(text, "keep");
  EXPECT_FALSE(DecryptProductField((std::string(form) + "AB").c_str(), FIELD_PASS_PHRASE, text, sizeof text));
  EXPECT_STREQ(text, "keep");
  EXPECT_FALSE(DecryptProductField(kKnownForm, FIELD_PASS_PHRASE, text, 0));
  EXPECT_FALSE(SealProductField(plain.c_str(), FIELD_PASS_PHRASE, form, sizeof form - 1));
}

// RC4 never fails on any data, so the failing call comes from a key it does fail with:
// a block cipher key and data that is not a whole block.
TEST(ProtectedField, FailedDecipheringAnswersFalseAndLeavesTheOutput) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  HCRYPTKEY blockKey = 0, streamKey = 0;
  ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, CRYPT_PROVIDER_NAME, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  ASSERT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
  ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(FIELD_PASS_PHRASE), std::strlen(FIELD_PASS_PHRASE), 0));
  ASSERT_TRUE(CryptDeriveKey(provider, CALG_RC2, hash, 0, &blockKey));
  ASSERT_TRUE(CryptDeriveKey(provider, CALG_RC4, hash, 0, &streamKey));

  char text[32];
  std::strcpy(text, "stale text");
  EXPECT_FALSE(DecipherHexField(blockKey, "A1B2C3", text, sizeof text));
  EXPECT_STREQ(text, "stale text");
  // The same call with the library's kind of key deciphers.
  EXPECT_TRUE(DecipherHexField(streamKey, kKnownForm, text, sizeof text));
  EXPECT_STREQ(text, kKnownText);

  CryptDestroyKey(blockKey);
  CryptDestroyKey(streamKey);
  CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
}

// Each call makes its own provider, hash and key and destroys them before it returns,
// whether it succeeds or not.
TEST(ProtectedField, EveryCryptoObjectACallMakesIsDestroyed) {
  CryptObjectCounts before = cryptObjectCounts;
  char text[64];
  EXPECT_TRUE(SealProductField(kKnownText, FIELD_PASS_PHRASE, text, sizeof text));
  EXPECT_TRUE(DecryptProductField(kKnownForm, FIELD_PASS_PHRASE, text, sizeof text));
  EXPECT_FALSE(DecryptProductField(kKnownForm, FIELD_PASS_PHRASE, text, 0));  // refused with its key made
  EXPECT_EQ(CryptObjectsMadeSince(before), (CryptObjects{3, 3, 3}));
  EXPECT_EQ(CryptObjectsAliveSince(before), (CryptObjects{0, 0, 0}));
}

class ProtectedFieldOfRecord : public ProductDbTest {};

// The record's key is made once, kept for every later field, and destroyed with all it
// was made from when the database closes.
TEST_F(ProtectedFieldOfRecord, TheKeptKeyGoesWithTheDatabase) {
  ASSERT_EQ(OpenProductDatabase(ShippedDatabasePath().c_str()), 1);
  CryptObjectCounts before = cryptObjectCounts;
  char text[64];
  for (uint16_t device : {0x5A01, 0x5A04, 0x5A0E}) {
    ASSERT_EQ(SelectProductByDevice(device), 1);
    EXPECT_EQ(GetProtectedProductField(text, sizeof text), 1) << device;
  }
  EXPECT_EQ(CryptObjectsMadeSince(before), (CryptObjects{1, 1, 1}));
  EXPECT_EQ(CryptObjectsAliveSince(before), (CryptObjects{1, 1, 1}));
  CloseProductDatabase();
  EXPECT_EQ(CryptObjectsAliveSince(before), (CryptObjects{0, 0, 0}));
}

TEST_F(ProtectedFieldOfRecord, NoValidRecordRefuses) {
  char text[16];
  std::strcpy(text, "keep");
  EXPECT_EQ(GetProtectedProductField(text, sizeof text), 0);
  ASSERT_EQ(OpenProductDatabase(ShippedDatabasePath().c_str()), 1);
  ASSERT_EQ(SelectProductByDevice(0x5A01), 1);
  EXPECT_EQ(SelectProductByDevice(0x0BAD), 0);
  EXPECT_EQ(GetProtectedProductField(text, sizeof text), 0);
  EXPECT_STREQ(text, "keep");
}

TEST_F(ProtectedFieldOfRecord, BadFieldsOfARowStillDecodeWithoutOverrun) {
  std::string path = BuildDatabase("sealed.msi", [] {
    std::vector<Row> rows;
    const char* fields[] = {"", "8F2", "ZZ29", kKnownForm};
    int id = 1;
    for (const char* field : fields) {
      Row row = ValidRow(id, "0x" + std::to_string(id));
      row["Sealed"] = field;
      rows.push_back(row);
      ++id;
    }
    return rows;
  }());
  ASSERT_EQ(OpenProductDatabase(path.c_str()), 1);
  struct Case {
    uint16_t id;
    std::string text;
  } cases[] = {{1, ""}, {2, "K"}, {3, Decrypt("0029")}, {4, kKnownText}};
  for (const Case& c : cases) {
    ASSERT_EQ(SelectProductById(c.id), 1);
    char text[64];
    std::strcpy(text, "<untouched>");
    EXPECT_EQ(GetProtectedProductField(text, sizeof text), 1) << c.id;
    EXPECT_EQ(std::string(text), c.text) << c.id;
  }
  CloseProductDatabase();
  DeleteFileA(path.c_str());
}

// Every row of the shipped table deciphers to the plain text kept beside it in the sources.
TEST_F(ProtectedFieldOfRecord, EveryShippedRowOpensToItsPlainText) {
  std::map<int, std::string> plain;
  std::ifstream file(testing_support::ProgramDirectory() + "ChipPlainText.txt");
  ASSERT_TRUE(file.good());
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    plain[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
  }
  ASSERT_FALSE(plain.empty());

  // The table's ids, read apart from the library.
  std::vector<int> ids;
  {
    MSIHANDLE db = 0, view = 0, row = 0;
    ASSERT_EQ(MsiOpenDatabaseA(ShippedDatabasePath().c_str(), MSIDBOPEN_READONLY, &db), 0u);
    ASSERT_EQ(MsiDatabaseOpenViewA(db, "SELECT `Product` FROM `Chip`", &view), 0u);
    ASSERT_EQ(MsiViewExecute(view, 0), 0u);
    while (MsiViewFetch(view, &row) == ERROR_SUCCESS) {
      ids.push_back(MsiRecordGetInteger(row, 1));
      MsiCloseHandle(row);
    }
    MsiViewClose(view);
    MsiCloseHandle(view);
    MsiCloseHandle(db);
  }
  ASSERT_EQ(ids.size(), plain.size()) << "a row without its plain text, or a plain text without its row";

  ASSERT_EQ(OpenProductDatabase(ShippedDatabasePath().c_str()), 1);
  for (int id : ids) {
    ASSERT_TRUE(plain.count(id)) << id;
    ASSERT_EQ(SelectProductById(static_cast<uint16_t>(id)), 1) << id;
    for (int call = 0; call < 2; ++call) {  // the capability record asks twice
      char text[PRODUCT_LONG_TEXT_SIZE];
      text[0] = '\0';
      EXPECT_EQ(GetProtectedProductField(text, sizeof text), 1) << id;
      EXPECT_EQ(std::string(text), plain[id]) << id;
    }
  }
  EXPECT_TRUE(ReadErrorLog().empty());
}
