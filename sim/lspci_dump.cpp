/*
 * Reads and writes PCI configuration dumps in the lister's text form. ParseLspciDump takes the
 * text one line at a time. AddressAtStart tells apart description lines, which open a function,
 * indented detail lines, which are skipped, and hex lines, whose bytes go into the newest
 * function's config. A function ends at a blank line, at the next description line or at the end
 * of the text, and each time Finish checks how many bytes it got. FormatLspciFunction writes one
 * function back in a form the parser reads again.
 */
#include "lspci_dump.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
// The bytes a function keeps; also the size of a -xxx dump.
constexpr size_t CONFIG_SIZE = 256;
// The largest dump accepted, that of -xxxx; its bytes past CONFIG_SIZE are checked but dropped.
constexpr size_t EXTENDED_SIZE = 4096;
constexpr size_t BYTES_PER_LINE = 16;

// The value of one hex digit, 0 to 15, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// n hex digits at text[at], as a number; -1 when they are not all hex digits.
long HexField(const std::string& text, size_t at, size_t n) {
  // A field that would run past the text reads as not hex, so callers can probe short lines
  // without checking their length first.
  if (at + n > text.size()) return -1;
  long value = 0;
  for (size_t i = 0; i < n; ++i) {
    int digit = HexDigit(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The address at the start of a description line; the length it takes, 0 when none.
// Without a place for the domain, only domain 0000 is an address.
size_t AddressAtStart(const std::string& line, uint8_t& bus, uint8_t& device, uint8_t& function,
                      uint16_t* domain = nullptr) {
  size_t at = 0;
  long domainNumber = 0;
  // "0000:00:0a.0" is 12 characters with colons at 4 and 7; a line of that shape is read with its
  // domain, and the rest is parsed from position 5.
  if (line.size() >= 12 && line[4] == ':' && line[7] == ':' && HexField(line, 0, 4) >= 0) {
    domainNumber = HexField(line, 0, 4);
    // ParsePciAddress passes no domain, so there "0001:00:0a.0" is no address while "0000:00:0a.0"
    // is.
    if (domainNumber != 0 && !domain) return 0;
    at = 5;
  }
  long b = HexField(line, at, 2), d = HexField(line, at + 3, 2), f = HexField(line, at + 6, 1);
  // The digit fields are tested before the separators, so a line too short for them fails before
  // line[at + 2] or line[at + 5] is read. Device and function must fit the 5 and 3 bits of a
  // device-function number.
  if (b < 0 || d < 0 || f < 0 || line[at + 2] != ':' || line[at + 5] != '.' || d > 0x1F || f > 7) return 0;
  size_t end = at + 7;
  // The address must end at a blank or at the line's end, so "00:0a.01" is refused. "00:0a.0 VGA"
  // gives 7, and "0000:00:0a.0 VGA" gives 12.
  if (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) return 0;
  if (domain) *domain = static_cast<uint16_t>(domainNumber);
  bus = static_cast<uint8_t>(b);
  device = static_cast<uint8_t>(d);
  function = static_cast<uint8_t>(f);
  return end;
}

// Records where and why, and returns false so that callers can write return Fail(...).
bool Fail(PciDumpError& error, int line, const std::string& message) {
  error.line = line;
  error.message = message;
  return false;
}

// Ends the function being read: its dump must be whole.
bool Finish(std::vector<PciDumpFunction>& functions, size_t bytes, PciDumpError& error) {
  // Nothing is open yet, as with blank lines at the start.
  if (functions.empty()) return true;
  const PciDumpFunction& f = functions.back();
  std::string where = FormatPciAddress(f.bus, f.device, f.function);
  if (bytes == CONFIG_SIZE || bytes == EXTENDED_SIZE) return true;
  // The message names the function by its description line, not by the line where its dump
  // stopped.
  if (bytes == 0) return Fail(error, f.line, where + " has no hex dump (the lister prints one with -xxx)");
  if (bytes == 64 || bytes == 128) {
    return Fail(error, f.line,
                where + " holds only " + std::to_string(bytes) +
                    " bytes: without privileges the lister shows the standard header only; run it as root with -xxx");
  }
  return Fail(error, f.line, where + " holds " + std::to_string(bytes) + " bytes, not 256 or 4096");
}
}  // namespace

// The length must be nonzero and cover the whole text, so trailing text such as "01:00.0x", or a
// blank after the address, is refused.
bool ParsePciAddress(const std::string& text, uint8_t& bus, uint8_t& device, uint8_t& function) {
  size_t length = AddressAtStart(text, bus, device, function);
  return length != 0 && length == text.size();
}

std::string FormatPciAddress(uint8_t bus, uint8_t device, uint8_t function) {
  char text[16];
  // The function is masked to 0 to 7 so it stays one digit; "ff:ff.7" is the longest result.
  std::snprintf(text, sizeof text, "%02x:%02x.%u", bus, device, function & 7u);
  return text;
}

bool ParseLspciDump(const std::string& text, std::vector<PciDumpFunction>& functions, PciDumpError& error) {
  // On failure, functions keeps what was read before the bad line.
  functions.clear();
  size_t bytes = 0;       // of the function being read
  bool inDevice = false;  // a description line was read and no blank line since
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) {
      // A second blank line in a row checks the same count again, and it has already passed.
      if (!Finish(functions, bytes, error)) return false;
      inDevice = false;
      continue;
    }
    uint8_t bus, device, function;
    uint16_t domain = 0;
    if (AddressAtStart(line, bus, device, function, &domain)) {
      // A description line that follows hex lines with no blank line between them still closes the
      // previous function.
      if (inDevice && !Finish(functions, bytes, error)) return false;
      // Duplicates are looked for across the whole dump; the domain appears in the message only
      // when it is not 0000.
      for (const PciDumpFunction& f : functions) {
        if (f.domain == domain && f.bus == bus && f.device == device && f.function == function) {
          char prefix[8] = "";
          if (domain) std::snprintf(prefix, sizeof prefix, "%04x:", domain);
          return Fail(error, lineNumber, "two functions at " + std::string(prefix) + FormatPciAddress(bus, device, function));
        }
      }
      functions.emplace_back();
      functions.back().domain = domain;
      functions.back().bus = bus;
      functions.back().device = device;
      functions.back().function = function;
      functions.back().line = lineNumber;
      bytes = 0;
      inDevice = true;
      continue;
    }
    // The line is not empty here, and an address at its start has already been ruled out.
    if (std::isspace(static_cast<unsigned char>(line[0]))) {
      if (!inDevice) return Fail(error, lineNumber, "a detail line outside a function");
      continue;  // what a verbose listing says about the function: the hex lines say it all
    }
    // A hex line: the offset of its first byte, a colon, 16 bytes.
    size_t colon = line.find(':');
    // Offsets have two digits up to "f0" and three past 0xFF, as FormatLspciFunction writes them
    // up to "ff0".
    long offset = (colon == 2 || colon == 3) ? HexField(line, 0, colon) : -1;
    if (offset < 0) return Fail(error, lineNumber, "neither a function's description line nor a hex line");
    if (!inDevice) return Fail(error, lineNumber, "a hex line before any function's description line");
    // Hex lines must follow each other without gaps: after two lines, which make 32 bytes, the
    // next must start "20:".
    if (static_cast<size_t>(offset) != bytes) {
      char expected[8];
      std::snprintf(expected, sizeof expected, "%02zx", bytes);
      return Fail(error, lineNumber, std::string("hex line at offset ") + line.substr(0, colon) + " where " + expected +
                                         " comes next");
    }
    if (bytes >= EXTENDED_SIZE) return Fail(error, lineNumber, "more than 4096 bytes");
    size_t at = colon + 1;
    // Byte i sits at colon + 1 + 3 * i as a blank and two digits, as in "00: 3c 1e ...".
    for (size_t i = 0; i < BYTES_PER_LINE; ++i, at += 3) {
      long value = (at < line.size() && line[at] == ' ') ? HexField(line, at + 1, 2) : -1;
      if (value < 0) return Fail(error, lineNumber, "a hex line needs 16 bytes, two hex digits each after a blank");
      // Bytes past CONFIG_SIZE are checked like the others but not stored.
      if (bytes + i < CONFIG_SIZE) functions.back().config[bytes + i] = static_cast<uint8_t>(value);
    }
    // The stripped line must end right after its sixteenth byte.
    if (at != line.size()) return Fail(error, lineNumber, "more than 16 bytes on a hex line");
    bytes += BYTES_PER_LINE;
  }
  // A function still open at the end of the text is checked; when none is open, CONFIG_SIZE stands
  // in as a count that passes.
  if (!Finish(functions, inDevice ? bytes : CONFIG_SIZE, error)) return false;
  if (functions.empty()) return Fail(error, 0, "no function in the dump");
  return true;
}

// 256 bytes give 16 hex lines, "00:" to "f0:", and 4096 give 256 lines up to "ff0:". The trailing
// blank line ends the function for ParseLspciDump. With domain set, the prefix is always "0000:".
std::string FormatLspciFunction(uint8_t bus, uint8_t device, uint8_t function, const uint8_t config[256],
                                const std::string& description, bool domain, bool extended) {
  std::string text = (domain ? "0000:" : "") + FormatPciAddress(bus, device, function) + " " + description + "\n";
  size_t size = extended ? EXTENDED_SIZE : CONFIG_SIZE;
  char item[8];
  for (size_t i = 0; i < size; ++i) {
    if (i % BYTES_PER_LINE == 0) {
      std::snprintf(item, sizeof item, "%02zx:", i);
      text += item;
    }
    std::snprintf(item, sizeof item, " %02x", i < CONFIG_SIZE ? config[i] : 0);
    text += item;
    if (i % BYTES_PER_LINE == BYTES_PER_LINE - 1) text += '\n';
  }
  return text + "\n";
}
