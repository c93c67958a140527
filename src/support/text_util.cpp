/*
 * Bounded helpers that always terminate their output and report a cut; AppendText finds the end of
 * dst with BoundedLength and copies after it.
 */
#include "support/text_util.h"

#include <cstdio>
#include <cstring>

bool CopyText(char* dst, size_t size, const char* src) {
  if (size == 0) return false;
  size_t i = 0;
  for (; src && src[i] && i + 1 < size; ++i) dst[i] = src[i];
  dst[i] = '\0';
  // A null src writes an empty text and counts as fully copied.
  return !src || src[i] == '\0';
}

bool AppendText(char* dst, size_t size, const char* src) {
  if (size == 0) return false;
  // At most size - 1, so a byte stays for the terminator even when dst holds no terminator.
  size_t used = BoundedLength(dst, size - 1);
  return CopyText(dst + used, size - used, src);
}

bool FormatTextV(char* dst, size_t size, const char* format, va_list args) {
  if (size == 0) return false;
  int n = vsnprintf(dst, size, format, args);
  dst[size - 1] = '\0';
  // vsnprintf returns the full length it needed: five characters into size 5 give n = 5, which is
  // reported as cut.
  return n >= 0 && static_cast<size_t>(n) < size;
}

bool FormatText(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool fitted = FormatTextV(dst, size, format, args);
  va_end(args);
  return fitted;
}

size_t BoundedLength(const char* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool TextEqualsNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
