// Font bytes from outside: a typeface made over them, with every font query
// of the renderer (axes, metrics, text to glyphs, kerning, advances through
// the glyph cache). Seeds: the tests' variable font as make_variable_font.py
// writes it, whole and cut.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "log_capture.h"
#include "lumet/font.h"
#include "lumet/glyph_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumet::testing::LogCapture* mute = new lumet::testing::LogCapture();
  (void)mute;
  std::vector<uint8_t> bytes(data, data + size);
  lumet::SkTypeface typeface = lumet::SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  if (!typeface.isValid()) return 0;
  lumet::SkFont font(&typeface, 16);
  font.setWeight(700);
  font.setWidth(150);
  lumet::SkFontMetrics metrics;
  font.getMetrics(&metrics);
  const char text[] = "AV\xF0\x9F\x98\x80 x";
  lumet::SkGlyphID glyphs[16];
  int count = font.textToGlyphs(text, sizeof text - 1, lumet::SkTextEncoding::kUTF8, glyphs, 16);
  int32_t adjustments[16];
  font.getKerningPairAdjustments(glyphs, count, adjustments);
  for (int i = 0; i < count; ++i) lumet::SkFontPriv::GetGlyphAdvance(font, glyphs[i]);
  // The next input's typeface must not find this one's face or glyphs.
  lumet::FreeTypeState::Instance().releaseFace();
  lumet::ClearGlobalGlyphCache();
  return 0;
}
