// PCI configuration dumps in the text form a Linux PCI lister prints with -xxx or -xxxx:
// per function a description line ("00:0a.0 VGA compatible controller: ...", with or
// without a "0000:" domain prefix), indented detail lines when it was verbose, then hex
// lines ("00: 3c 1e 03 5a ...", 16 bytes each) and a blank line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PciDumpFunction {
  uint16_t domain = 0;  // the lister's -D prefix; 0 without one
  uint8_t bus = 0, device = 0, function = 0;
  uint8_t config[256] = {};
  int line = 0;  // the description line, counted from 1
};

struct PciDumpError {
  int line = 0;  // 0: the dump as a whole
  std::string message;
};

// Reads every function of a dump, of every PCI domain. A 4096-byte dump keeps its first 256 bytes; shorter
// dumps (64 or 128 bytes: what the lister shows without privileges) are refused.
bool ParseLspciDump(const std::string& text, std::vector<PciDumpFunction>& functions, PciDumpError& error);

// "BB:DD.F" (hex bus and device, function 0 to 7), with an optional "0000:" domain.
bool ParsePciAddress(const std::string& text, uint8_t& bus, uint8_t& device, uint8_t& function);
std::string FormatPciAddress(uint8_t bus, uint8_t device, uint8_t function);

// One function as the lister prints it with -xxx (256 bytes) or -xxxx (4096, the bytes past
// 256 zero), the description line first and a blank line after.
std::string FormatLspciFunction(uint8_t bus, uint8_t device, uint8_t function, const uint8_t config[256],
                                const std::string& description, bool domain = false, bool extended = false);
