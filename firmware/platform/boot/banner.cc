// Draws the device name as block letters in the log, and separately logs the hardware, software
// and application strings. The banner is built row by row, not letter by letter: for each of the
// five rows, the glyph of every drawn character is looked up again, that row's pixels go into a
// stack buffer, and the buffer is logged as one line. No state is kept between calls.
#define PW_LOG_MODULE_NAME "BOOT"

#include "boot/banner.h"

#include <cstddef>
#include <cstdint>

#include "boot/build_info.h"
#include "pw_log/log.h"

namespace vek::boot {
namespace {

constexpr int kRows = 5;
constexpr size_t kMaxLetters = 24;

// 3x5 glyphs, one row per entry, bit 2 = left column.
struct Glyph {
  char c;
  uint8_t rows[kRows];
};

// Each entry reads top to bottom: 'L' is {4, 4, 4, 4, 7}, a left column over a full bottom row.
// Only capitals are listed, since FindGlyph folds lower case first.
constexpr Glyph kFont[] = {
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}}, {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}},
    {'2', {6, 1, 2, 4, 7}}, {'3', {6, 1, 2, 1, 6}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 6, 1, 6}},
    {'6', {3, 4, 6, 5, 2}}, {'7', {7, 1, 2, 2, 2}}, {'8', {2, 5, 2, 5, 2}}, {'9', {2, 5, 3, 1, 6}},
    {'_', {0, 0, 0, 0, 7}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}},
};

const Glyph* FindGlyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kFont) {
    if (g.c == c) return &g;
  }
  return nullptr;  // drawn as a blank
}

}  // namespace

void PrintBootBanner() {
  const char* name = build::info::Device();
  for (int row = 0; row < kRows; ++row) {
    // A letter takes three pixels and a gap, so 24 letters fill 96 bytes and the last byte is left
    // for the NUL. Longer names are cut by the bound on i.
    char line[kMaxLetters * 4 + 1];
    size_t used = 0;
    for (size_t i = 0; name[i] != '\0' && i < kMaxLetters; ++i) {
      const Glyph* glyph = FindGlyph(name[i]);
      const uint8_t bits = glyph != nullptr ? glyph->rows[row] : 0;
      // Bit 2 goes first, so a row value of 6 (binary 110) prints as "## ".
      for (int column = 2; column >= 0; --column) line[used++] = (bits >> column) & 1 ? '#' : ' ';
      line[used++] = ' ';
    }
    while (used > 0 && line[used - 1] == ' ') --used;
    // Here used is 0 if no glyph has a pixel in this row, as in the top row of "-"; an empty line
    // is then logged.
    line[used] = '\0';
    PW_LOG_INFO("%s", line);
  }
}

void PrintVersion() {
  PW_LOG_INFO("Hardware Version: %s", build::info::TargetHw());
  PW_LOG_INFO("Software Version: %s", build::info::VersionString());
  PW_LOG_INFO("Application Name: %s", build::info::Application());
}

}  // namespace vek::boot
