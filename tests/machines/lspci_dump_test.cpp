// PCI configuration dumps in the lister's text form: every form it prints is read, and
// a dump that cannot stand for a whole configuration space is refused with its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lspci_dump.h"

namespace {
// A configuration space whose every byte differs from its neighbours.
std::vector<uint8_t> Pattern(uint8_t seed) {
  // Byte i is i × 5 + seed modulo 256: with seed 1 the bytes run 1, 6, 11, and byte 52 wraps to 5.
  std::vector<uint8_t> config(256);
  for (size_t i = 0; i < config.size(); ++i) config[i] = static_cast<uint8_t>(i * 5 + seed);
  return config;
}

// Every function carries the same description; domain and extended select the -D and -xxxx forms
// that the cases below name.
std::string Dump(uint8_t bus, uint8_t device, uint8_t function, uint8_t seed, bool domain = false, bool extended = false) {
  return FormatLspciFunction(bus, device, function, Pattern(seed).data(), "VGA compatible controller: Device 1e3c:5a0e",
                             domain, extended);
}

// The first lines of a dump, up to and including line n (counted from 1).
std::string FirstLines(const std::string& text, int n) {
  size_t at = 0;
  // at ends just past the n-th newline, so the cut keeps that line with its line end.
  for (int i = 0; i < n && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}
}  // namespace

TEST(LspciDump, ReadsEveryFormTheListerPrints) {
  std::string crlf;
  // Every LF becomes CRLF; the case below then drops the final CRLF.
  for (char c : Dump(0, 0x1F, 3, 9)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string extended = Dump(1, 0, 0, 3, false, true);
  // +6 steps over the newline, the "100:" offset and a space to reach that line's first byte.
  extended.replace(extended.find("\n100: 00") + 6, 2, "7e");  // past 256: not kept, not in the way
  // In the -v case, the dump's own description line is dropped and replaced by one followed by
  // tab-indented detail lines.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<uint8_t>> locations;  // bus, device, function of each function, in order
    std::vector<uint8_t> seeds;
  } cases[] = {
      {"-xxx", Dump(0, 0x0A, 0, 1) + Dump(2, 4, 7, 2), {{0, 0x0A, 0}, {2, 4, 7}}, {1, 2}},
      {"-D -xxx: domain prefix", Dump(0, 0x0A, 0, 1, true) + Dump(0x80, 0x1F, 1, 2, true), {{0, 0x0A, 0}, {0x80, 0x1F, 1}}, {1, 2}},
      {"-xxxx: 4096 bytes keep their first 256", extended, {{1, 0, 0}}, {3}},
      {"-v -xxx: detail lines between description and hex",
       "01:00.0 VGA compatible controller: Device 1e3c:5a0e (rev a1)\n\tSubsystem: Device 1e3c:2000\n"
       "\tMemory at d8000000 (32-bit, prefetchable) [size=128M]\n" + Dump(1, 0, 0, 4).substr(Dump(1, 0, 0, 4).find('\n') + 1),
       {{1, 0, 0}}, {4}},
      {"CRLF line ends, no blank line at the end", crlf.substr(0, crlf.size() - 2), {{0, 0x1F, 3}}, {9}},
      {"upper-case hex", "00:0A.0 VGA\n" + [] {
         // The whole hex body is upper-cased, offsets included, behind a description naming
         // 00:0A.0.
         std::string hex = Dump(0, 0, 0, 5).substr(Dump(0, 0, 0, 5).find('\n') + 1);
         for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return hex;
       }(),
       {{0, 0x0A, 0}}, {5}},
  };
  for (const Case& c : cases) {
    std::vector<PciDumpFunction> functions;
    PciDumpError error;
    ASSERT_TRUE(ParseLspciDump(c.text, functions, error)) << c.name << ": line " << error.line << ": " << error.message;
    ASSERT_EQ(functions.size(), c.locations.size()) << c.name;
    for (size_t i = 0; i < functions.size(); ++i) {
      EXPECT_EQ(functions[i].bus, c.locations[i][0]) << c.name;
      EXPECT_EQ(functions[i].device, c.locations[i][1]) << c.name;
      EXPECT_EQ(functions[i].function, c.locations[i][2]) << c.name;
      // Only the first 256 bytes are compared, which is all a function keeps.
      EXPECT_EQ(std::vector<uint8_t>(functions[i].config, functions[i].config + 256), Pattern(c.seeds[i])) << c.name;
    }
  }
}

// A dump of a machine with several PCI domains: each function keeps its domain, and one
// address may stand in two domains.
TEST(LspciDump, FunctionsKeepTheirDomain) {
  std::string otherDomain = Dump(0, 0x0A, 0, 2, true);
  // The first four characters are the domain, so 0000 becomes 001a.
  otherDomain.replace(0, 4, "001a");
  std::vector<PciDumpFunction> functions;
  PciDumpError error;
  ASSERT_TRUE(ParseLspciDump(Dump(0, 0x0A, 0, 1, true) + otherDomain, functions, error)) << error.message;
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].domain, 0);
  EXPECT_EQ(functions[1].domain, 0x1A);
  EXPECT_EQ(functions[1].device, 0x0A);
  EXPECT_EQ(std::vector<uint8_t>(functions[1].config, functions[1].config + 256), Pattern(2));

  EXPECT_FALSE(ParseLspciDump(Dump(0, 0x0A, 0, 1, true) + otherDomain + otherDomain, functions, error));
  EXPECT_EQ(error.line, 37);
  EXPECT_EQ(error.message, "two functions at 001a:00:0a.0");
}

TEST(LspciDump, RefusesDumpsThatAreNotWholeConfigurationSpaces) {
  std::string whole = Dump(0, 0x0A, 0, 1);
  std::string second = Dump(0, 0x0B, 0, 2);
  std::string gap = whole;
  gap.erase(gap.find("\n30:") + 1, 16 * 3 + 4);  // the 0x30 line is missing
  std::string shortLine = whole;
  shortLine.erase(shortLine.find("\n50:") + 4 + 3 * 15, 3);  // 15 bytes on the 0x50 line
  std::string longLine = whole;
  longLine.insert(longLine.find("\n50:") + 4 + 3 * 16, " 00");
  std::string badDigit = whole;
  badDigit[badDigit.find("\n70:") + 5] = 'g';
  // Five lines hold 4 hex lines, so 64 bytes; nine hold 128; twelve hold 11 hex lines, so 176
  // bytes.
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* message;  // a part of the message
  } cases[] = {
      {"-x without privileges: 64 bytes", FirstLines(whole, 5) + "\n" + second, 1, "only 64 bytes"},
      {"a CardBus bridge's 128 bytes", FirstLines(whole, 9), 1, "only 128 bytes"},
      {"a description line and no hex", "00:0a.0 VGA compatible controller\n\n" + second, 1, "has no hex dump"},
      {"a cut dump", FirstLines(whole, 12), 1, "holds 176 bytes, not 256 or 4096"},
      {"a missing line", gap, 5, "where 30 comes next"},
      {"15 bytes on a line", shortLine, 7, "needs 16 bytes"},
      {"17 bytes on a line", longLine, 7, "more than 16 bytes"},
      {"not a hex digit", badDigit, 9, "needs 16 bytes"},
      {"a hex line before any function", whole.substr(whole.find('\n') + 1), 1, "before any function"},
      {"two dumps of one function", whole + Dump(0, 0x0A, 0, 7), 19, "two functions at 00:0a.0"},
      {"a device number past 31", "00:20.0 VGA\n" + whole.substr(whole.find('\n') + 1), 1, "before any function"},
      {"a shell prompt", "$ lspci -xxx\n" + whole, 1, "neither"},
      {"nothing", "\n\n", 0, "no function"},
  };
  for (const Case& c : cases) {
    std::vector<PciDumpFunction> functions;
    PciDumpError error;
    EXPECT_FALSE(ParseLspciDump(c.text, functions, error)) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name << ": " << error.message;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.name << ": " << error.message;
    EXPECT_EQ(error.message.find('\n'), std::string::npos) << c.name;
  }
  // The privileges message says what to do.
  std::vector<PciDumpFunction> functions;
  PciDumpError error;
  ParseLspciDump(FirstLines(whole, 5), functions, error);
  EXPECT_NE(error.message.find("run it as root with -xxx"), std::string::npos) << error.message;
}

TEST(LspciDump, AddressesReadAsTheListerWritesThem) {
  // Addresses take two hex digits per field in either case, with an optional 0000 domain, a device
  // up to 1f and a function up to 7; any other domain, a short field or trailing text is refused.
  struct Case {
    const char* text;
    bool valid;
    uint8_t bus, device, function;
  } cases[] = {
      {"01:00.0", true, 1, 0, 0},     {"0000:ff:1f.7", true, 0xFF, 0x1F, 7}, {"00:0A.1", true, 0, 0x0A, 1},
      {"00:20.0", false, 0, 0, 0},    {"00:00.8", false, 0, 0, 0},           {"0001:00:00.0", false, 0, 0, 0},
      {"1:0.0", false, 0, 0, 0},      {"01:00.0 ", false, 0, 0, 0},          {"", false, 0, 0, 0},
      {"01:00", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Outputs start as 0xEE and are checked only for accepted addresses.
    uint8_t bus = 0xEE, device = 0xEE, function = 0xEE;
    EXPECT_EQ(ParsePciAddress(c.text, bus, device, function), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(bus, c.bus) << c.text;
    EXPECT_EQ(device, c.device) << c.text;
    EXPECT_EQ(function, c.function) << c.text;
  }
}
