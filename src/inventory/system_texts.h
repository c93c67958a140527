// The texts the system facts are read from, parsed with no Windows header: they arrive
// from management instrumentation and the registry, and any program can change them.
#pragma once
#include <cstddef>
#include <cstdint>

// The processor identifier's two words: characters 1 to 8 the feature word, 9 to 16 the
// signature, each 8 hexadecimal digits read as an unsigned number. False when the text
// is too short or a character is not a hexadecimal digit.
bool ParseProcessorFeatures(const char* identifier, uint32_t* features);
bool ParseProcessorSignature(const char* identifier, uint32_t* signature);

// Family and model of a processor signature as the processor vendors define them: the
// extended family (bits 20 to 27) is added to base family 15, and the extended model
// (bits 16 to 19) is the model's high nibble for base families 6 and 15. Other
// signatures give their base fields (bits 8 to 11 and 4 to 7).
uint32_t ProcessorFamily(uint32_t signature);
uint32_t ProcessorModel(uint32_t signature);

// The first and second dot-separated components of a version text, each cut to its
// buffer (at least 1 byte each).
void SplitVersionText(const char* text, char* first, size_t firstSize, char* second, size_t secondSize);
// A memory size in bytes as decimal text, in whole MiB. False for a text that is not a
// non-negative decimal number of 64 bits.
bool MemorySizeInMiB(const char* text, uint64_t* mib);
// The number a decimal text begins with (0 when none), saturated at 0x7FFFFFFF: a stored
// number is signed, and a large one must neither turn negative nor become -1, the
// number that is never written.
uint32_t DecimalTextValue(const char* text);
// v, a digit, a point and a digit at the front.
bool IsFrameworkVersionName(const char* name);
