// Writes the bios_tables target's seeds, made by the simulated machine's image builder:
//   build/fuzz/fuzz_seeds fuzz/corpus/bios_tables
// Each seed is the target's 8-byte header of board facts, then an image cut after its
// last non-zero byte (so its last table ends where the image does).
#include <cstdio>
#include <string>
#include <vector>

#include "bios_builder.h"

namespace {
const std::vector<uint8_t> DATA8 = {1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint8_t> DATA12 = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
constexpr uint16_t INFO_MULTIMEDIA_FAMILY6 = 0x38;
constexpr uint16_t INFO_MULTIMEDIA_OTHERS = 0x46;

bool WriteSeed(const std::string& directory, const char* name, uint16_t family, bool bootDisplay,
               const BiosImageBuilder& builder) {
  std::vector<uint8_t> image = builder.bytes();
  while (!image.empty() && image.back() == 0) image.pop_back();
  std::vector<uint8_t> seed = {static_cast<uint8_t>(family), static_cast<uint8_t>(family >> 8),
                               static_cast<uint8_t>(bootDisplay ? 1 : 0), 0, 0, 0, 0, 0};
  seed.insert(seed.end(), image.begin(), image.end());
  std::string path = directory + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(seed.data(), 1, seed.size(), file) == seed.size();
  return std::fclose(file) == 0 && written;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = true;

  BiosImageBuilder olderRev0(BiosFormat::Older);
  olderRev0.AddMultimediaTableRev0(DATA8, INFO_MULTIMEDIA_OTHERS);
  ok &= WriteSeed(dir, "older-family2-mmedia-rev0", 2, true, olderRev0);

  BiosImageBuilder olderRev1(BiosFormat::Older);
  olderRev1.AddMultimediaTableRev1(DATA12, INFO_MULTIMEDIA_OTHERS);
  ok &= WriteSeed(dir, "older-family3-mmedia-rev1", 3, true, olderRev1);

  BiosImageBuilder family6(BiosFormat::Older, 0x200, 5);
  family6.AddMultimediaTableRev1(DATA12, INFO_MULTIMEDIA_FAMILY6);
  family6.SetDeviceIdFromBios(0x5A33);
  family6.AddTvTable(1, DATA8);
  ok &= WriteSeed(dir, "older-family6-mmedia-tv-deviceid", 6, true, family6);
  ok &= WriteSeed(dir, "older-family6-secondary", 6, false, family6);

  BiosImageBuilder newer(BiosFormat::Newer);
  newer.AddMultimediaTableNew(DATA12);
  newer.AddTvTable(2, DATA8);
  ok &= WriteSeed(dir, "newer-family6-mmt-tv", 6, true, newer);

  BiosImageBuilder newerHigh(BiosFormat::Newer, 0x1F80);
  newerHigh.AddTvTable(1, DATA8);
  ok &= WriteSeed(dir, "newer-family6-high-info-table", 6, true, newerHigh);

  if (!ok) std::fprintf(stderr, "fuzz_seeds: could not write the seeds into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
