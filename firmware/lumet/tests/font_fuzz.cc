// Font bytes from outside: a typeface made over them, with every font query
// of the renderer (axes, metrics, text to glyphs, kerning, advances through
// the glyph cache), and the first glyphs of the face each measured,
// rasterised into the glyph cache, outlined into bounded storage and
// stroked. Seeds: the tests' variable font as make_variable_font.py writes
// it, whole and cut.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "log_capture.h"
#include "lumet/font.h"
#include "lumet/glyph_cache.h"
#include "lumet/path.h"
#include "lumet/stroker.h"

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
  lumet::SkRect bounds;
  lumet::SkFontPriv::MeasureText(font, text, sizeof text - 1, lumet::SkTextEncoding::kUTF8,
                                 &bounds);

  FT_Face face = lumet::FreeTypeState::Instance().activateFont(font);
  long faceGlyphs = face != nullptr ? face->num_glyphs : 0;
  static uint8_t verbs[350], strokeVerbs[100], scratchVerbs[50];
  static lumet::SkPoint points[350], strokePoints[150], scratchPoints[75];
  lumet::SkPaint paint;
  paint.flags = 1 | (1u << 1) | (2u << 3) | (1u << 5);  // round caps and joins, stroked
  paint.strokeWidth = 2;
  for (long g = 0; g < faceGlyphs && g < 48; ++g) {
    auto glyph = static_cast<lumet::SkGlyphID>(g);
    lumet::SkGlyphInfo info;
    lumet::GlyphCacheProvider::get().getGlyphInfo(font, paint, glyph, false, &info);
    lumet::SkPath outline(verbs, 350, points, 350);
    lumet::SkFontPriv::GetGlyphAsPath(font, glyph, 350, 350, &outline, nullptr);
    lumet::SkPath stroke(strokeVerbs, 100, strokePoints, 150);
    lumet::SkPathProxy sink(&stroke);
    lumet::SkPathStroker::strokePath(outline, paint, &sink, scratchVerbs, 50, scratchPoints, 75);
  }
  // The next input's typeface must not find this one's face or glyphs.
  lumet::FreeTypeState::Instance().releaseFace();
  lumet::ClearGlobalGlyphCache();
  return 0;
}
