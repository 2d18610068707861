// Text from outside: the first byte picks one of the four encodings, the
// rest is the text, turned into glyph ids in small batches and measured.
// Seeds (text_corpus): short texts in each encoding, written by
// make_text_seeds.py.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "log_capture.h"
#include "lumet/font.h"
#include "lumet/glyph_cache.h"
#include "lumet/path.h"

namespace {

struct Font {
  std::vector<uint8_t> bytes;
  lumet::SkTypeface typeface;
  Font() {
    FILE* f = fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    if (f != nullptr) {
      uint8_t buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
      fclose(f);
    }
    typeface = lumet::SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumet::testing::LogCapture* mute = new lumet::testing::LogCapture();
  static Font* font = new Font();
  (void)mute;
  if (size == 0 || !font->typeface.isValid()) return 0;
  auto encoding = static_cast<lumet::SkTextEncoding>(data[0] & 3);
  lumet::SkFont skFont(&font->typeface, 14);
  // A copy of exactly the text's bytes, so reading past it is caught.
  std::vector<uint8_t> text(data + 1, data + size);
  lumet::SkGlyphID glyphs[8];
  size_t at = 0;
  while (at < text.size()) {
    size_t consumed = 0;
    int n = skFont.textToGlyphs(text.data() + at, text.size() - at, encoding, glyphs, 8, &consumed);
    if (n <= 0 || consumed == 0) break;
    at += consumed;
  }
  lumet::SkRect bounds;
  lumet::SkFontPriv::MeasureText(skFont, text.data(), text.size(), encoding, &bounds);
  return 0;
}
