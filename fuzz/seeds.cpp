// Writes the bios_image target's seeds, made by the simulated machine's image builder:
//   build/fuzz/fuzz_seeds fuzz/corpus/bios_image
// Each seed is the target's 32-byte header of board facts (see targets/bios_image.cpp;
// image length 0: the whole rest), then an image cut after its last non-zero byte (so
// its last table ends where the image does).
#include <cstdio>
#include <string>
#include <vector>

#include "bios_builder.h"

namespace {
const std::vector<uint8_t> DATA8 = {1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint8_t> DATA12 = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
// Words of the information table and of the newer format's data table list.
constexpr uint16_t INFO_LIST = 0x20;  // the newer format's list; the older's device id
constexpr uint16_t INFO_TV = 0x32;
constexpr uint16_t INFO_MULTIMEDIA_FAMILY6 = 0x38;
constexpr uint16_t INFO_MULTIMEDIA_OTHERS = 0x46;
constexpr uint16_t INFO_FEATURE_PAIR = 0x5E;
constexpr uint16_t LIST_MULTIMEDIA = 0x08;
constexpr uint16_t LIST_TV = 0x14;
// Compact images: the information table at 0x50, tables from 0x100 on, so that most of
// a seed's bytes are bytes the search reads.
constexpr uint16_t COMPACT_INFO = 0x50;

std::vector<uint8_t> Join(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The board facts of a seed.
struct Facts {
  uint16_t family;
  bool bootDisplay = true;
  uint16_t deviceId = 0;
  uint8_t revision = 0;
  bool registersMapped = false;
  uint32_t registers = 0;  // the registers read this value (at most offsets)
};

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t word) {
  bytes[at] = static_cast<uint8_t>(word);
  bytes[at + 1] = static_cast<uint8_t>(word >> 8);
}

bool WriteSeed(const std::string& directory, const char* name, const Facts& facts, const BiosImageBuilder& builder) {
  std::vector<uint8_t> image = builder.bytes();
  while (!image.empty() && image.back() == 0) image.pop_back();
  std::vector<uint8_t> seed(32, 0);
  PutWord(seed, 0, facts.family);
  seed[2] = static_cast<uint8_t>((facts.bootDisplay ? 1 : 0) | (facts.registersMapped ? 2 : 0));
  seed[3] = facts.revision;
  PutWord(seed, 6, facts.deviceId);
  for (size_t i = 0; i < 16; ++i) seed[10 + i] = static_cast<uint8_t>(facts.registers >> (8 * (i % 4)));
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

  // The builder's own layout (tables from 0x1000 on).
  BiosImageBuilder newer(BiosFormat::Newer);
  newer.AddMultimediaTableNew(DATA12);
  newer.AddTvTable(2, DATA8);
  ok &= WriteSeed(dir, "newer-family6-mmt-tv", Facts{6}, newer);

  // Output information tables: the newer format's through the data table list, the
  // older format's revision 1 with its standards word.
  BiosImageBuilder newerOutput(BiosFormat::Newer);
  newerOutput.AddTvTable(2, DATA8);
  newerOutput.AddOutputTable({0x00, 0x00, 0x00, 0x00, 0x24});
  ok &= WriteSeed(dir, "newer-family6-output", Facts{6}, newerOutput);
  BiosImageBuilder olderOutput(BiosFormat::Older, COMPACT_INFO);
  olderOutput.AddOutputTable({0x01, 0x00, 0x02, 0x06});
  olderOutput.SetInfoWord(0x30, 0x0049);
  ok &= WriteSeed(dir, "older-family2-output", Facts{2}, olderOutput);

  BiosImageBuilder olderRev0(BiosFormat::Older, COMPACT_INFO);
  olderRev0.SetBytes(0x100, Join({'M', 'M', 'E', 'D', 'I', 'A', 0, 8}, DATA8));
  olderRev0.SetInfoWord(INFO_MULTIMEDIA_OTHERS, 0x108);
  ok &= WriteSeed(dir, "older-family2-mmedia-rev0", Facts{2}, olderRev0);

  BiosImageBuilder olderRev1(BiosFormat::Older, COMPACT_INFO);
  olderRev1.SetBytes(0x100, Join({1, 12}, DATA12));
  olderRev1.SetInfoWord(INFO_MULTIMEDIA_OTHERS, 0x102);
  ok &= WriteSeed(dir, "older-family3-mmedia-rev1", Facts{3}, olderRev1);

  BiosImageBuilder family6(BiosFormat::Older, COMPACT_INFO, 5);
  family6.SetBytes(0x100, Join({1, 12}, DATA12));
  family6.SetInfoWord(INFO_MULTIMEDIA_FAMILY6, 0x102);
  family6.SetBytes(0x110, {0x00, 0x02});
  family6.SetInfoWord(INFO_FEATURE_PAIR, 0x110);
  family6.SetInfoWord(INFO_LIST, 0x5A33);
  family6.SetBytes(0x120, Join({'$', 'T', 'V', 1}, DATA8));
  family6.SetInfoWord(INFO_TV, 0x120);
  ok &= WriteSeed(dir, "older-family6-mmedia-tv-deviceid", Facts{6}, family6);
  ok &= WriteSeed(dir, "older-family6-secondary", Facts{6, false}, family6);

  BiosImageBuilder compactNewer(BiosFormat::Older, COMPACT_INFO);
  compactNewer.SetBytes(COMPACT_INFO + 4, {'Z', 'E', 'P', 'H'});
  compactNewer.SetInfoWord(INFO_LIST, 0xE0);
  compactNewer.SetBytes(0x100, Join({0x01, 0x00, 0x14, 0x00, '$', 'M', 'M', 'T'}, DATA12));
  compactNewer.SetWord(0xE0 + LIST_MULTIMEDIA, 0x100);
  compactNewer.SetBytes(0x120, Join({'$', 'T', 'V', 2}, DATA8));
  compactNewer.SetWord(0xE0 + LIST_TV, 0x120);
  ok &= WriteSeed(dir, "newer-family6-compact", Facts{6}, compactNewer);

  // The identity and memory decoders' texts, in the builder's layout.
  BiosImageBuilder olderTexts(BiosFormat::Older, 0x200, 2);
  olderTexts.AddInfoText(0x12, "A2 PCI BIOS 2.104 BLD0412 (C)\r\n");
  olderTexts.AddInfoText(0x14, "MEM 008 C=34123-45;C=1412345;C=997a8;C:200|C:9");
  olderTexts.SetText(0x50, "A2-PCI-0412 rest");
  ok &= WriteSeed(dir, "older-family2-identity-memory", Facts{2, true, 0x5A0A, 0x80, true, 0x3}, olderTexts);

  BiosImageBuilder family6Texts(BiosFormat::Older, 0x200, 5);
  family6Texts.SetInfoBytes(2, {0x0A, 0x0B, 0x0C, 0x0D});
  family6Texts.AddNameText("  \r\nC1-AGP-64 more", " xHC=1a2F");
  family6Texts.AddInfoText(0x14, "MEM 064 GD3A C=45100-50;C:123|C=46101-45;");
  ok &= WriteSeed(dir, "older-family6-identity-memory", Facts{6, true, 0x5A0F, 0x11, true, 0x00700000},
                  family6Texts);

  BiosImageBuilder newerTexts(BiosFormat::Newer);
  newerTexts.SetNewerVersion(0x02011A05);
  newerTexts.SetText(0x80, "BLD0733");
  newerTexts.SetText(0x50, "C1-AGP-0733");
  newerTexts.AddNameText("NAME", " HC=12AB");
  newerTexts.SetMemoryTypePieces({"C1", "064", "GDDR3-Samsung-Hynix-Qimonda", "tail"});
  ok &= WriteSeed(dir, "newer-family6-identity-memory", Facts{6, true, 0x5A0E, 0x01, true, 0x07000000}, newerTexts);

  if (!ok) std::fprintf(stderr, "fuzz_seeds: could not write the seeds into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
