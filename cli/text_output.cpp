/*
 * Buffers ANSI code page text for one standard stream and writes it in the form that stream takes.
 * Write appends to a pending string. Flush turns each line feed into CR LF, widens the text to
 * UTF-16 and sends it with WriteConsoleW to a console, or as UTF-8 bytes through WriteFile to
 * anything else. WriteBytes flushes first, so raw bytes follow any earlier text in order. Fail and
 * Warn flush Out before writing to Err, so the two streams appear in the order they were printed.
 */
#include "text_output.h"

#include <vector>

namespace {
// Enough to keep a whole tree print to a few writes without holding it all.
constexpr size_t FLUSH_SIZE = 32 * 1024;

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call, with no buffer, returns the count of UTF-16 units; the second fills a string
  // of exactly that size. Empty text returns early because a zero-length conversion fails.
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
  return text;
}

std::string WithLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    // A carriage return goes before each line feed, so "a\nb" becomes "a\r\nb".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
}  // namespace

std::string AnsiToUtf8(const std::string& ansiText) { return WideToUtf8(AnsiToWide(ansiText)); }

TextOutput::TextOutput(DWORD standardHandle) : handle_(GetStdHandle(standardHandle)) {
  DWORD mode = 0;
  // A console answers its mode; a file, a pipe or no stream at all does not.
  console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
}

TextOutput::~TextOutput() { Flush(); }

void TextOutput::Write(const std::string& ansiText) {
  pending_ += ansiText;
  // Text waits until 32 KB is pending, so a long listing goes out in a few large writes.
  if (pending_.size() >= FLUSH_SIZE) Flush();
}

void TextOutput::Flush() {
  if (pending_.empty()) return;
  std::wstring wide = AnsiToWide(WithLineEnds(pending_));
  // Pending text is cleared before the write, so text that fails to go out is dropped rather than
  // tried again on the next Flush.
  pending_.clear();
  if (console_) {
    const wchar_t* next = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      // At most 8192 UTF-16 units go out per call. The loop moves on by the count actually written
      // and stops, dropping the rest, when a call fails or writes nothing, so it cannot spin.
      DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
      if (!WriteConsoleW(handle_, next, chunk, &written, nullptr) || written == 0) return;
      next += written;
      left -= written;
    }
    return;
  }
  std::string utf8 = WideToUtf8(wide);
  Put(utf8.data(), utf8.size());
}

void TextOutput::WriteBytes(const std::string& bytes) {
  Flush();
  Put(bytes.data(), bytes.size());
}

void TextOutput::Put(const char* bytes, size_t length) {
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
  while (length > 0) {
    DWORD written = 0;
    // Same loop as the console path, with chunks of at most 1 MiB for WriteFile.
    DWORD chunk = length > (1u << 20) ? (1u << 20) : static_cast<DWORD>(length);
    if (!WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    length -= written;
  }
}

TextOutput& Out() {
  // Built on first use and destroyed at normal exit, when its destructor flushes whatever text is
  // still pending.
  static TextOutput out(STD_OUTPUT_HANDLE);
  return out;
}

TextOutput& Err() {
  static TextOutput err(STD_ERROR_HANDLE);
  return err;
}

void Fail(const std::string& ansiText) {
  // Whatever was printed before the reason comes first.
  Out().Flush();
  Err().Write("gfxinv: " + ansiText + "\n");
  Err().Flush();
}

void Warn(const std::string& ansiText) {
  Out().Flush();
  Err().Write("gfxinv: warning: " + ansiText + "\n");
  Err().Flush();
}
