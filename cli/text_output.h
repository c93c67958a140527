// Human text of gfxinv.exe. The library's texts are in the ANSI code page; people read
// them on a console (written as UTF-16, so every character shows whatever the console's
// code page) or through a file or pipe (written as UTF-8, what other programs expect).
// Machine formats (JSON, .reg) bypass this and go out as their bytes stand.
#pragma once
#include <windows.h>

#include <string>

class TextOutput {
 public:
  explicit TextOutput(DWORD standardHandle);
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Text in the ANSI code page; "\n" becomes a line end of the platform.
  void Write(const std::string& ansiText);
  void Flush();
  // The bytes as they stand (a machine format), after any pending text.
  void WriteBytes(const std::string& bytes);
  bool IsConsole() const { return console_; }

 private:
  void Put(const char* bytes, size_t length);
  HANDLE handle_;
  bool console_ = false;
  std::string pending_;  // ANSI text not yet written
};

TextOutput& Out();  // standard output
TextOutput& Err();  // standard error

// One line on standard error: "gfxinv: " and the text.
void Fail(const std::string& ansiText);
void Warn(const std::string& ansiText);

// ANSI code page text as UTF-8 (the form JSON and a pipe carry).
std::string AnsiToUtf8(const std::string& ansiText);
