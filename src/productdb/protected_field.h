// The protected field of the product record: hexadecimal text of an RC4-sealed text,
// keyed by the MD5 of a pass phrase through the system's cryptographic provider.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstdint>

#include "productdb/field_hex.h"

// Part of the contract with whoever fills the database: rows are sealed with this
// phrase (without terminator) by the same provider, whose default RC4 key is 128 bits.
#define FIELD_PASS_PHRASE "Gx7-rowSeal"  // at most 11 characters
#define CRYPT_PROVIDER_NAME MS_STRONG_PROV_A  // at most 43 characters

// The deciphered protected text of the loaded product record; 1 when the record is valid
// and the text was deciphered, else 0 with the output untouched.
int GetProtectedProductField(char* output, unsigned size);
// Releases the key GetProtectedProductField keeps (the database's close does it).
void ReleaseProtectedFieldKey();

// Deciphers a hexadecimal field with the key of passPhrase. False, with the output
// untouched, when the provider fails, the text is too long for the working buffer, or
// the deciphering itself fails.
bool DecryptProductField(const char* hexText, const char* passPhrase, char* output, unsigned size);

// Seals a plain text into its hexadecimal form with the key of passPhrase (the
// maintainers' way of adding rows). False when the provider fails or the form does not
// fit output.
bool SealProductField(const char* plainText, const char* passPhrase, char* output, unsigned size);

// The two halves that work with a derived key (any key the caller holds).
bool DecipherHexField(HCRYPTKEY key, const char* hexText, char* output, unsigned size);
bool SealTextToHex(HCRYPTKEY key, const char* plainText, char* output, unsigned size);

