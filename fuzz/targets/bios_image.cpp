// Video BIOS images: the table search and every decoder of the image, over one image of
// any size and content with the board facts they depend on, as a board collection runs
// them (the search first; its device id correction, format and multimedia table feed the
// decoders).
//
// Input: a 32-byte header of board facts, then the image.
//   0  family code (word)
//   2  flags: bit 0, the board is the boot display; bit 1, its registers are mapped
//   3  revision id
//   4  image length (word): the image ends there when that is shorter than the rest of
//      the input (0: the whole rest), so that two bytes move the image's end anywhere
//   6  device id (word)
//   8  the product's short code (signed word; 0: none)
//  10  16 bytes the board's registers read from (offset modulo 13, four bytes)
//  26  multimedia features the tuner left (for the summary)
//  27  subsystem id (word, for the summary of a board without mapped registers), then
//      reserved
#include <cstring>

#include "board/bios_tables.h"
#include "board/board.h"
#include "decoders/audio.h"
#include "decoders/bios_identity.h"
#include "decoders/memory.h"
#include "decoders/multimedia_summary.h"
#include "decoders/tuner.h"
#include "decoders/video_input.h"
#include "decoders/video_out.h"
#include "fuzz_target.h"

namespace {
constexpr size_t HEADER_SIZE = 32;
constexpr size_t REGISTER_BYTES = 16;

// The register readers are plain functions: they read the input being run.
uint8_t registerBytes[REGISTER_BYTES];

uint32_t ReadRegister32(uint16_t offset) {
  uint32_t value;
  std::memcpy(&value, registerBytes + offset % (REGISTER_BYTES - 3), sizeof value);
  return value;
}

uint16_t ReadRegister16(uint16_t offset) { return static_cast<uint16_t>(ReadRegister32(offset)); }

bool Within(const BiosImage& image, const uint8_t* copy, size_t length) {
  for (size_t at = 0; at + length <= image.size; ++at) {
    if (std::memcmp(image.bytes + at, copy, length) == 0) return true;
  }
  return false;
}

// A field the decoders filled with a BIOS text: terminated inside, no text end within.
template <size_t N>
bool IsBiosText(const char (&field)[N]) {
  const void* end = std::memchr(field, '\0', N);
  if (!end) return false;
  for (const char* p = field; p != end; ++p) {
    if (EndsBiosText(static_cast<uint8_t>(*p))) return false;
  }
  return true;
}

void CheckTables(const BiosImage& image, const BiosTables& found, uint16_t family, bool bootDisplay) {
  FUZZ_CHECK(found.multimediaTableVersion <= 2);
  // Only the boot display's tables are read, and only the newer layout has a TV table.
  if (!bootDisplay) FUZZ_CHECK(found.multimediaTableVersion == 0 && found.tvTablePresent == 0);
  if (found.tvTablePresent) FUZZ_CHECK(family == FAMILY_NEW_LAYOUT && std::memcmp(found.tvTable, "$TV", 3) == 0);
  // Every table copied is bytes of the image.
  if (found.multimediaTableVersion == 1) FUZZ_CHECK(Within(image, found.multimediaTable1, MULTIMEDIA_TABLE1_SIZE));
  if (found.multimediaTableVersion == 2) FUZZ_CHECK(Within(image, found.multimediaTable2, MULTIMEDIA_TABLE2_SIZE));
  if (found.deviceIdFromBios) FUZZ_CHECK(!found.newBiosFormat);

  // The bounded accessors the decoders use, at every information-table word.
  uint32_t info;
  if (InfoTableOffset(image, info)) {
    FUZZ_CHECK(info < image.size);
    for (uint16_t word = 0; word < 0x80; word += 2) {
      uint32_t table;
      if (InfoSubTable(image, word, table)) FUZZ_CHECK(table > 0 && table < image.size);
    }
  }
}

void CheckIdentity(const BiosIdentityInputs& in) {
  BiosIdentity identity;
  int written = GetBiosIdentity(in, identity);
  if (!written) {
    // Only an empty image, or a family-6 older-format table of another revision.
    FUZZ_CHECK(in.image.size == 0 || (in.family == FAMILY_NEW_LAYOUT && !in.newBiosFormat));
    return;
  }
  FUZZ_CHECK(IsBiosText(identity.nameText) && IsBiosText(identity.markedText) && IsBiosText(identity.imageText));
  FUZZ_CHECK(identity.hasMultimediaTable == 0 || identity.hasMultimediaTable == 1);
  FUZZ_CHECK(identity.hexCode >= -1 && identity.hexCode <= 0xFFFF);
  MarkedTextDigits(identity.markedText);

  // A version text anywhere in the image: its minor part has three digits.
  uint32_t version = ParseVersionText(in.image.bytes, in.image.size);
  FUZZ_CHECK((version & 0xFFF) <= 999 && (version >> 12) <= 9);
}

void CheckMemory(const MemoryInputs& in) {
  MemoryFacts facts = ComputeMemoryFacts(in);
  FUZZ_CHECK(facts.count >= -1 && facts.count <= static_cast<int32_t>(MEMORY_ENTRY_SLOTS));
  for (const MemoryConfigEntry& entry : facts.entries) {
    FUZZ_CHECK(std::memchr(entry.text, '\0', sizeof entry.text) != nullptr);
  }
  char code[5];
  size_t codeLength = CopyBiosMemoryCode(in.image, code);
  FUZZ_CHECK(codeLength <= 4 && std::strlen(code) == codeLength);
  MarkedText<MEMORY_FIELD_SIZE> typeText;
  ReadMemoryTypeText(in.image, typeText.text);
  FUZZ_CHECK(typeText.Terminated());
}
// The multimedia table's decoders, on the copy the search made and on every shorter
// piece of it (bytes a table does not hold are absent, never read).
void CheckMultimedia(const BiosTables& found) {
  uint8_t version = found.multimediaTableVersion;
  const uint8_t* copy = version == 1 ? found.multimediaTable1 : found.multimediaTable2;
  size_t full = version == 1 ? sizeof found.multimediaTable1 : sizeof found.multimediaTable2;
  for (size_t length = 0; length <= full; ++length) {
    std::vector<char> table = ExactCopy(copy, length);
    const uint8_t* bytes = length > 0 ? reinterpret_cast<const uint8_t*>(table.data()) : nullptr;
    TunerFacts tuner = ComputeTunerFacts(version, bytes, length);
    FUZZ_CHECK(tuner.code >= -1 && tuner.code <= 0xFF && tuner.input >= -1 && tuner.input <= 7);
    FUZZ_CHECK(tuner.flag >= -1 && tuner.flag <= 1);
    FUZZ_CHECK(!tuner.written || tuner.type != -1);
    int32_t option = TunerOptionField(version, bytes, length);
    FUZZ_CHECK(option >= -1 && option <= 0x30);
    AudioFacts audio = ComputeAudioFacts(version, bytes, length);
    FUZZ_CHECK(audio.flagA >= -1 && audio.flagA <= 1 && audio.flagB >= -1 && audio.flagB <= 1);
    FUZZ_CHECK(audio.flagC >= -1 && audio.flagC <= 1 && audio.config != 0 && audio.extra != 0);
    if (version == 0) FUZZ_CHECK(tuner.code == -1 && audio.type == -1 && option == -1);
    const uint8_t* tv = found.tvTablePresent ? found.tvTable : nullptr;
    VideoInputFacts input = ComputeVideoInputFacts(version, bytes, length, tv, sizeof found.tvTable);
    FUZZ_CHECK(input.written == (input.decoder != -1) && input.decoder != 6 && input.decoder != 7);
    FUZZ_CHECK(input.decoder <= 15 && input.clocks <= 15 && input.clockCode <= 7);
    for (const VideoInputSlot& slot : input.inputs) FUZZ_CHECK(slot.type == -1 || (slot.type >= 1 && slot.type <= 3));
    int32_t extra = VideoExtraCode(version, bytes, length);
    FUZZ_CHECK(extra == -1 || (extra >= 1 && extra <= 3));
  }
}

// The video output and the summary's output kind, from the image and the copies.
void CheckVideoOut(const BiosImage& image, const BiosTables& found, uint16_t family, const OutputKindInputs& kindIn,
                   uint8_t features, uint16_t subsystemId, bool registersMapped) {
  VideoOutInputs in;
  in.family = family;
  in.newFormat = found.newBiosFormat != 0;
  in.image = image;
  in.tvTablePresent = found.tvTablePresent != 0;
  in.tvTable = found.tvTable;
  in.multimediaTableVersion = found.multimediaTableVersion;
  in.multimediaTable1 = found.multimediaTable1;
  in.readRegister = ReadRegister32;
  VideoOutFacts out = ComputeVideoOutFacts(in);
  FUZZ_CHECK(out.written == (out.type != -1) && out.type <= 4 && out.mode <= 3 && out.connector <= 3);
  FUZZ_CHECK(out.code == -1 || (out.code == 0x54 && out.type != -1));
  FUZZ_CHECK(out.sense >= -1 && out.sense <= 1 && out.present >= -1 && out.present <= 1);
  uint8_t kind = ComputeOutputKind(kindIn);
  FUZZ_CHECK(kind <= 4 || kind == NO_OUTPUT_KIND);
  MultimediaSummaryInputs summaryIn;
  summaryIn.features = features;
  summaryIn.registersMapped = registersMapped;
  summaryIn.subsystemId = subsystemId;
  summaryIn.pciDeviceId = kindIn.deviceId;
  summaryIn.multimediaTableVersion = found.multimediaTableVersion;
  MultimediaSummary summary = ComputeMultimediaSummary(kind, summaryIn);
  FUZZ_CHECK(summary.tableRead == (found.multimediaTableVersion != 0 ? 1 : 0));
  FUZZ_CHECK(summary.tunerGroup >= -1 && summary.tunerGroup <= 7);
}
}  // namespace

GFXINV_FUZZ_TARGET(bios_image, data, size) {
  FuzzInput input(data, size);
  uint16_t family = input.Word();
  uint8_t flags = input.Byte();
  uint8_t revision = input.Byte();
  size_t length = input.Word();
  uint16_t deviceId = input.Word();
  int16_t shortCode = static_cast<int16_t>(input.Word());
  if (size < HEADER_SIZE) return;
  std::memcpy(registerBytes, data + 10, REGISTER_BYTES);
  bool bootDisplay = (flags & 1) != 0;
  bool registersMapped = (flags & 2) != 0;

  // The image in an allocation of its own size: a read past its end is a read past the
  // allocation.
  size_t rest = size - HEADER_SIZE;
  std::vector<char> bytes = ExactCopy(data + HEADER_SIZE, length != 0 && length < rest ? length : rest);
  BiosImage image;
  image.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
  image.size = bytes.size();

  BiosTables found = SearchBiosTables(image, family, bootDisplay);
  CheckTables(image, found, family, bootDisplay);
  CheckMultimedia(found);
  if (found.deviceIdFromBios) deviceId = found.biosDeviceId;

  BiosIdentityInputs identity{};
  identity.image = image;
  identity.newBiosFormat = found.newBiosFormat != 0;
  identity.family = family;
  identity.deviceId = deviceId;
  identity.revisionId = revision;
  identity.productShortCode = shortCode;
  identity.readRegister32 = ReadRegister32;
  identity.readRegister16 = ReadRegister16;
  CheckIdentity(identity);

  MemoryInputs memory{};
  memory.family = family;
  memory.deviceId = deviceId;
  memory.registersMapped = registersMapped;
  memory.readRegister = ReadRegister32;
  memory.image = image;
  CheckMemory(memory);

  OutputKindInputs kind;
  kind.family = family;
  kind.newFormat = found.newBiosFormat != 0;
  kind.image = image;
  kind.revisionLow = static_cast<uint8_t>(revision & 7);
  kind.deviceId = deviceId;
  uint16_t subsystemId = static_cast<uint16_t>(data[27] | data[28] << 8);
  CheckVideoOut(image, found, family, kind, data[26], subsystemId, registersMapped);
}
