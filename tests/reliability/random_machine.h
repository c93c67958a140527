// Random machines drawn from one seed: PCI functions with configuration spaces within the
// PCI rules, host-vendor boards at random places with random register values and video
// BIOS images (built in either table format, or raw random bytes), companion chips with
// random EEPROM contents and behaviours, chipset functions, bridges and other functions.
// The same seed always builds the same machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim_machine.h"

// A small, fast generator whose sequence is the same on every build (splitmix64).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  uint32_t Below(uint32_t n);  // 0 to n - 1 (0 for n 0)
  uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  uint8_t Byte() { return static_cast<uint8_t>(Next()); }
  uint16_t Word() { return static_cast<uint16_t>(Next()); }
  std::vector<uint8_t> Bytes(size_t count);
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

// What was built, in a line per part, for the report of a failing machine.
struct RandomMachineSummary {
  std::vector<std::string> parts;
  std::string Text() const;
};

// Builds a random machine into an empty one. Its views are guarded: a read one byte
// before or past any view faults.
RandomMachineSummary BuildRandomMachine(SimMachine& machine, Random& random);

// A random 64 KB video BIOS image: built with either table format and random tables,
// texts and words (some pointing at the image's end), then a few random bytes changed;
// or raw random bytes.
std::vector<uint8_t> RandomBiosImage(Random& random);
