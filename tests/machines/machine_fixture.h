// A scratch folder for the machine files, dumps and images a test writes, and the images
// of the built-in machine's boards for replaying them.
#pragma once
#include <string>
#include <vector>

#include "sim_machine.h"

namespace machine_testing {

// A folder of the test's own under the temporary folder, emptied and removed at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // The path of name in the folder; Write also creates the file.
  std::string Path(const std::string& name) const { return folder_ + name; }
  std::string Write(const std::string& name, const std::string& contents) const;
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::string folder_;
};

// The bytes of the fixed block at address in a machine (empty when there is none).
std::vector<uint8_t> FixedBlockBytes(const SimMachine& machine, uint32_t address);

// The dump of the built-in machine's functions and a companion chip, in the lister's text
// form, beside the test programs.
std::string DesktopDumpPath();
// Where the companion chip of that dump sits.
constexpr uint8_t DUMP_CHIP_BUS = 2;
constexpr uint8_t DUMP_CHIP_DEVFN = 4 << 3;

}  // namespace machine_testing
