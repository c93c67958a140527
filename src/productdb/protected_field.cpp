#include "productdb/protected_field.h"

#include <cstring>
#include <optional>

#include "productdb/product_record.h"
#include "support/text_util.h"
// Last: in the tests' build it counts the CryptoAPI objects made and destroyed below.
#include "support/counted_crypt.h"

static_assert(sizeof FIELD_PASS_PHRASE - 1 <= 11, "pass phrase: at most 11 characters");
static_assert(sizeof CRYPT_PROVIDER_NAME - 1 <= 43, "provider name: at most 43 characters");

namespace {

// The context, hash and key of one call, released in reverse order whatever step fails.
class FieldKey {
 public:
  explicit FieldKey(const char* passPhrase) {
    if (!CryptAcquireContextA(&provider, nullptr, CRYPT_PROVIDER_NAME, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
      provider = 0;
      return;
    }
    if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
      hash = 0;
      return;
    }
    const char* phrase = passPhrase ? passPhrase : "";
    if (!CryptHashData(hash, reinterpret_cast<const BYTE*>(phrase), static_cast<DWORD>(std::strlen(phrase)), 0)) {
      return;
    }
    // Flags 0: the provider's default key length, no salt.
    if (!CryptDeriveKey(provider, CALG_RC4, hash, 0, &key)) key = 0;
  }
  FieldKey(const FieldKey&) = delete;
  FieldKey& operator=(const FieldKey&) = delete;
  ~FieldKey() {
    if (hash) CryptDestroyHash(hash);
    if (key) CryptDestroyKey(key);
    if (provider) CryptReleaseContext(provider, 0);
  }
  HCRYPTKEY get() const { return key; }

 private:
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  HCRYPTKEY key = 0;
};

}  // namespace

bool DecipherHexField(HCRYPTKEY key, const char* hexText, char* output, unsigned size) {
  if (!output || size == 0) return false;
  uint8_t work[FIELD_WORK_BUFFER_SIZE];
  size_t count = 0;
  if (!DecodeFieldHex(hexText, work, count)) return false;
  DWORD dataLength = static_cast<DWORD>(count);
  // A failed deciphering leaves the caller's buffer as it was and says so: the caller
  // must not take an old text for this field's.
  if (!CryptDecrypt(key, 0, TRUE, 0, work, &dataLength)) return false;
  if (dataLength > count) return false;
  work[dataLength] = 0;
  CopyText(output, size, reinterpret_cast<const char*>(work));
  return true;
}

bool SealTextToHex(HCRYPTKEY key, const char* plainText, char* output, unsigned size) {
  size_t length = BoundedLength(plainText, FIELD_WORK_BUFFER_SIZE);
  if (length >= FIELD_WORK_BUFFER_SIZE || !output || size < 2 * length + 1) return false;
  uint8_t work[FIELD_WORK_BUFFER_SIZE];
  std::memcpy(work, plainText, length);
  DWORD dataLength = static_cast<DWORD>(length);
  if (!CryptEncrypt(key, 0, TRUE, 0, work, &dataLength, sizeof work) || dataLength != length) return false;
  return HexEncode(work, length, output, size);
}

bool DecryptProductField(const char* hexText, const char* passPhrase, char* output, unsigned size) {
  FieldKey key(passPhrase);
  return key.get() && DecipherHexField(key.get(), hexText ? hexText : "", output, size);
}

bool SealProductField(const char* plainText, const char* passPhrase, char* output, unsigned size) {
  FieldKey key(passPhrase);
  return key.get() && SealTextToHex(key.get(), plainText ? plainText : "", output, size);
}

namespace {
// The key of FIELD_PASS_PHRASE, derived on first use and kept until the database closes:
// deriving it costs far more than deciphering a field, and describers decipher on every
// call. Each field is still deciphered afresh.
std::optional<FieldKey> fieldKey;
}  // namespace

int GetProtectedProductField(char* output, unsigned size) {
  if (!productRecordValid) return 0;
  if (!fieldKey || !fieldKey->get()) fieldKey.emplace(FIELD_PASS_PHRASE);
  return fieldKey->get() && DecipherHexField(fieldKey->get(), productRecord.protectedText, output, size) ? 1 : 0;
}

void ReleaseProtectedFieldKey() { fieldKey.reset(); }
