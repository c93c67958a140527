/*
 * Holds the helpers every board decoder shares. The pure part copies and searches BIOS image bytes
 * without reading past image.size or past the output buffer. The Win32 part formats a number with
 * its translator and writes it under a name, and finds the row that answers a describer's query by
 * leaf name. It also hands out the current board's BIOS view and multimedia-table copy, and trims
 * the stored value text for describers.
 */
#include "decoders/decoder_framework.h"

#include <cstring>

// ---- pure ----

size_t CopyBiosText(const BiosImage& image, uint32_t offset, size_t maxChars, char* out, size_t outSize) {
  // With no output room nothing is written, not even a terminator.
  if (outSize == 0) return 0;
  size_t length = 0;
  // When maxChars does not fit below outSize nothing is copied, but the empty string is still
  // written. This keeps the terminator in bounds, as with 19 characters into 20 bytes.
  if (ImageHas(image, offset, 0) && maxChars < outSize) {
    size_t available = image.size - offset;
    while (length < maxChars && length < available && !EndsBiosText(image.bytes[offset + length])) {
      out[length] = static_cast<char>(image.bytes[offset + length]);
      ++length;
    }
  }
  out[length] = '\0';
  return length;
}

size_t CopyImageString(const BiosImage& image, uint32_t offset, size_t maxChars, char* out, size_t outSize) {
  if (outSize == 0) return 0;
  size_t length = 0;
  if (ImageHas(image, offset, 0)) {
    size_t available = image.size - offset;
    // length + 1 < outSize keeps room for the terminator whatever maxChars is.
    while (length < maxChars && length + 1 < outSize && length < available && image.bytes[offset + length] != 0) {
      out[length] = static_cast<char>(image.bytes[offset + length]);
      ++length;
    }
  }
  out[length] = '\0';
  return length;
}

int FindMarker(const char* text, size_t length, const char* marker) {
  size_t markerLength = std::strlen(marker);
  // An empty marker, or one longer than the text, is never found.
  if (markerLength == 0 || markerLength > length) return -1;
  for (size_t i = 0; i + markerLength <= length; ++i) {
    if (std::memcmp(text + i, marker, markerLength) == 0) return static_cast<int>(i);
  }
  return -1;
}

uint32_t DigitNibbles(const char* text, size_t length) {
  uint32_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    // "1.2.3" gives 0x123. Past eight digits the oldest nibbles are shifted out of the 32 bits.
    if (text[i] >= '0' && text[i] <= '9') value = value << 4 | static_cast<uint32_t>(text[i] & 0xF);
  }
  return value;
}

// ---- Win32 edge ----
#ifndef GFXINV_PURE_ONLY
#include "board/board.h"
#include "frame/value_query.h"
#include "registry/registry_output.h"
#include "support/text_util.h"

void WriteDecodedValue(const char* name, int32_t number, Translator translator) {
  if (number == NO_VALUE) return;
  char text[DECODER_TEXT_SIZE] = "";
  FormatInfoValue(translator, number, text, sizeof text);
  WriteInfoValue(name, text, number);
}

void WriteIndexedValue(const char* format, unsigned n, const char* leaf, int32_t number, Translator translator) {
  char name[DECODER_TEXT_SIZE];
  if (!FormatText(name, sizeof name, format, n, leaf)) return;  // a cut name would be another value
  WriteDecodedValue(name, number, translator);
}

void WriteDecodedText(const char* name, const char* text, int32_t number) { WriteInfoValue(name, text, number); }

int LookupByName(const LookupRow* rows, unsigned rowCount, const char* valuePath, int32_t number, char* text,
                 unsigned size) {
  for (unsigned i = 0; i < rowCount; ++i) {
    if (!LeafNameEquals(valuePath, rows[i].name)) continue;
    // An answer function takes precedence over the translator, and the first matching row ends the
    // search.
    if (rows[i].answer) {
      rows[i].answer(number, text, size);
    } else {
      FormatInfoValue(rows[i].translator, number, text, size);
    }
    return 0;
  }
  return 255;
}

BiosImage CurrentBiosImage() {
  BiosImage image;
  image.bytes = boardContext.biosImage;
  // Any present image is seen as exactly BIOS_VIEW_SIZE bytes. A null pointer gives an empty
  // image.
  image.size = image.bytes ? BIOS_VIEW_SIZE : 0;
  return image;
}

const uint8_t* CurrentMultimediaTable(size_t& length) {
  if (multimediaTableVersion == 1) {
    length = sizeof multimediaTable1;
    return multimediaTable1;
  }
  length = sizeof multimediaTable2;
  return multimediaTable2;
}

void CopyStoredTextCut(char* text, unsigned size, StoredTextCut cut) {
  if (size == 0) return;
  // This cut hands the whole text to CopyStoredText.
  if (cut == StoredTextCut::LAST_PARENTHESIS) {
    CopyStoredText(text, size);
    return;
  }
  // The search is bounded to the buffer, and a text without the cut character is copied whole.
  size_t length = BoundedLength(valueBuffer, VALUE_BUFFER_SIZE - 1);
  const char* end = cut == StoredTextCut::FIRST_PARENTHESIS
                        ? static_cast<const char*>(std::memchr(valueBuffer, '(', length))
                        : std::strrchr(valueBuffer, ' ');
  if (end) length = static_cast<size_t>(end - valueBuffer);
  // VALUE_TEXT_FORMAT puts one blank between the text and its number.
  if (cut == StoredTextCut::FIRST_PARENTHESIS && end && length > 0 && valueBuffer[length - 1] == ' ') --length;
  // For example, "ABC (12)" cut at its first parenthesis gives length 4, then 3 without the blank,
  // so "ABC". Anything longer than size - 1 is shortened.
  if (length >= size) length = size - 1;
  std::memcpy(text, valueBuffer, length);
  text[length] = '\0';
}
#endif
