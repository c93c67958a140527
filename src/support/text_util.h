// Bounded text helpers: every copy and format is cut to its buffer and terminated.
#pragma once
#include <cstdarg>
#include <cstddef>

// Copies src into dst (size bytes, terminator included). Returns false when src was cut.
bool CopyText(char* dst, size_t size, const char* src);
// Appends src to the text in dst. Returns false when src was cut.
bool AppendText(char* dst, size_t size, const char* src);
// MinGW's compilers check formats against the C99 printf the library is built with;
// clang (the native fuzz tree) knows that form only as printf.
#if defined(__clang__)
#define TEXT_FORMAT_CHECK(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define TEXT_FORMAT_CHECK(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#endif

// Formats into dst. Returns false when the result was cut (or size is 0).
bool FormatText(char* dst, size_t size, const char* format, ...) TEXT_FORMAT_CHECK(3, 4);
bool FormatTextV(char* dst, size_t size, const char* format, va_list args);
// Length of a text, looking at most at max characters (never reads past max).
size_t BoundedLength(const char* text, size_t max);
// Letter-case-insensitive equality of two ASCII texts.
bool TextEqualsNoCase(const char* a, const char* b);
// Does text begin with prefix (exact, letter case included)?
bool StartsWith(const char* text, const char* prefix);
