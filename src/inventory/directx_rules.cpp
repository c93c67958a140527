/*
 * Rules for the DirectX release, testable with any file-version reader: a table of rows, each
 * naming a file, its minimum version and the release it marks. DirectXReleaseFromFiles reads each
 * file through the caller's reader and context, walks the rows in order so that the last row that
 * holds sets the release, and then lets the presence of the DirectX 9 file make it 9.0. The other
 * functions turn a release into a normalized letter, a packed number, a release number and a text.
 */
#include "inventory/directx_rules.h"

#include <cstring>

#include "support/text_util.h"

namespace {
#define RELEASE_TEXT_FORMAT "%u.%u"

// One release row. A row with a second threshold compares by the version's first part:
// 4 against the first threshold, 5 against the second, any other first part not at all.
struct ReleaseRow {
  const char* fileName;
  uint64_t threshold;
  uint64_t thresholdFor5;  // 0: the row compares the whole version with threshold
  uint32_t major;
  uint32_t minor;
  char letter;
};

constexpr uint64_t V(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return MakeVersion64(a, b, c, d); }

const ReleaseRow RELEASE_ROWS[] = {
    {"ddraw.dll", V(4, 2, 0, 95), 0, 1, 0, ' '},
    {"ddraw.dll", V(4, 3, 0, 1096), 0, 2, 0, ' '},
    {"ddraw.dll", V(4, 4, 0, 68), 0, 3, 0, ' '},
    {"d3drg8x.dll", V(4, 4, 0, 70), 0, 3, 0, 'a'},
    {"ddraw.dll", V(4, 5, 0, 155), 0, 5, 0, ' '},
    {"ddraw.dll", V(4, 6, 0, 318), 0, 6, 0, ' '},
    {"ddraw.dll", V(4, 6, 0, 436), 0, 6, 1, ' '},
    {"dplayx.dll", V(4, 6, 3, 518), 0, 6, 1, 'a'},
    {"ddraw.dll", V(4, 7, 0, 700), 0, 7, 0, ' '},
    {"dinput.dll", V(4, 7, 0, 716), 0, 7, 0, 'a'},
    {"ddraw.dll", V(4, 8, 0, 400), V(5, 1, 2258, 400), 8, 0, ' '},
    {"d3d8.dll", V(4, 8, 1, 881), V(5, 1, 2600, 881), 8, 1, ' '},
    {"d3d8.dll", V(4, 8, 1, 901), V(5, 1, 2600, 901), 8, 1, 'a'},
    {"mpg2splt.ax", V(6, 3, 1, 885), 0, 8, 1, 'b'},
    {"dpnet.dll", V(4, 9, 0, 134), V(5, 2, 3677, 134), 8, 2, ' '},
};
// Its presence alone means DirectX 9.0.
const char DIRECTX_9_FILE[] = "d3d9.dll";

bool RowHolds(const ReleaseRow& row, uint64_t version) {
  if (row.thresholdFor5 == 0) return CompareVersion64(version, row.threshold) >= 0;
  switch (version >> 48) {
    case 4:
      return CompareVersion64(version, row.threshold) >= 0;
    case 5:
      return CompareVersion64(version, row.thresholdFor5) >= 0;
    default:
      return false;
  }
}
}  // namespace

// The version is reset before each read so that a failed read leaves nothing behind, and an
// unreadable file skips every row of its run.
DirectXRelease DirectXReleaseFromFiles(FileVersionReader readVersion, void* context) {
  DirectXRelease release;
  bool found = false;
  const char* lastFile = nullptr;
  bool readable = false;
  uint64_t version = 0;
  for (const ReleaseRow& row : RELEASE_ROWS) {
    // Names are compared as text, since equal literals need not share one address.
    if (!lastFile || std::strcmp(lastFile, row.fileName) != 0) {
      lastFile = row.fileName;
      version = 0;
      readable = readVersion(row.fileName, &version, context);
    }
    if (readable && RowHolds(row, version)) {
      release.major = row.major;
      release.minor = row.minor;
      release.letter = row.letter;
      found = true;
    }
  }
  uint64_t unused = 0;
  // The DirectX 9 file is tried after every row, and its presence alone wins over whatever the
  // rows found.
  if (readVersion(DIRECTX_9_FILE, &unused, context)) return DirectXRelease{9, 0, NO_RELEASE_LETTER};
  return found ? release : DirectXRelease{};
}

char NormalizeReleaseLetter(char letter) {
  if (letter == '\0') return NO_RELEASE_LETTER;
  // The arithmetic relies on A to Z being contiguous, as in ASCII.
  if (letter >= 'A' && letter <= 'Z') return static_cast<char>(letter - 'A' + 'a');
  return letter;
}

uint32_t ReleaseLetterIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return static_cast<uint32_t>(letter - 'a' + 1);
  return 0;
}

uint32_t PackDirectXRelease(const DirectXRelease& release) {
  // The minor number has 8 bits of its own: a larger one must not run into the major's.
  return release.major << 16 | (release.minor & 0xFFu) << 8 | ReleaseLetterIndex(release.letter);
}

// 9.0 gives 0x09000000; the letter plays no part.
uint32_t DirectXReleaseNumber(const DirectXRelease& release) { return release.major << 24 | release.minor; }

void FormatDirectXRelease(const DirectXRelease& release, char* text, size_t size) {
  // With size 0 nothing is written, not even a terminator.
  if (size == 0) return;
  FormatText(text, size, RELEASE_TEXT_FORMAT, release.major, release.minor);
  // 6.1a is written as "6.1" and then "a" is appended; a blank or '\0' letter adds nothing.
  if (release.letter != NO_RELEASE_LETTER && release.letter != '\0') {
    const char letter[2] = {release.letter, '\0'};
    AppendText(text, size, letter);
  }
}
