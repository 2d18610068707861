// Typefaces, fonts and their queries through the FreeType state, text to
// glyphs, kerning and the glyph caches.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include "log_capture.h"

#include <algorithm>
#include <vector>

#include "lumet/cmap_cache.h"
#include "lumet/font.h"
#include "lumet/glyph_cache.h"
#include "lumet/path.h"

namespace lumet {
namespace {

constexpr char kPlainFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Any failure to open the file shows only as an empty vector, so tests check the result for bytes
// or check that the typeface made from them is valid.
std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// The tests' variable font: 'A' (glyph 1) 600 units wide, 'V' (2) 500,
// U+1F600 (3) 700, A-V kerned by -80, 1000 units per em.
class VariableFontTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the bodies can use typeface_
  // without checking it again. TearDown still runs.
  void SetUp() override {
    bytes_ = ReadFile(LUMET_TEST_FONT);
    ASSERT_FALSE(bytes_.empty());
    typeface_ = SkTypeface::MakeFromTTF(bytes_.data(), bytes_.size(), 0);
    ASSERT_TRUE(typeface_.isValid());
  }
  // The bytes go with the fixture: no face may stay open over them.
  void TearDown() override { FreeTypeState::Instance().releaseFace(); }
  // The typeface is made over these bytes without an owner of its own, so they stay declared
  // before typeface_ and are destroyed after it.
  std::vector<uint8_t> bytes_;
  SkTypeface typeface_;
};

TEST_F(VariableFontTest, AxisSettersClampToTheTypefacesRanges) {
  EXPECT_EQ(typeface_.axes(), SkTypeface::kWeightAxis | SkTypeface::kWidthAxis |
                                  SkTypeface::kRoundnessAxis | SkTypeface::kOpticalSizeAxis);
  SkFont font(&typeface_, 10);
  EXPECT_EQ(font.weight(), 400);
  EXPECT_EQ(font.width(), 100);
  EXPECT_EQ(font.opticalSize(), 12);
  // Each row holds a setter and its getter as member pointers. One font goes through all the rows,
  // which works because every row sets its axis anew before reading it. Widths are held within 50
  // to 200, so 300 is stored as 200 and 10 as 50.
  const struct {
    void (SkFont::*set)(uint16_t);
    uint16_t (SkFont::*get)() const;
    uint16_t value, stored;
  } cases[] = {{&SkFont::setWidth, &SkFont::width, 300, 200},
               {&SkFont::setWidth, &SkFont::width, 10, 50},
               {&SkFont::setWidth, &SkFont::width, 120, 120},
               {&SkFont::setWeight, &SkFont::weight, 1000, 900},
               {&SkFont::setWeight, &SkFont::weight, 1200, 900},
               {&SkFont::setRoundness, &SkFont::roundness, 500, 100},
               {&SkFont::setOpticalSize, &SkFont::opticalSize, 2, 8}};
  for (const auto& c : cases) {
    (font.*c.set)(c.value);
    EXPECT_EQ((font.*c.get)(), c.stored) << c.value;
  }

  std::vector<uint8_t> plain = ReadFile(kPlainFont);
  SkTypeface fixed = SkTypeface::MakeFromTTF(plain.data(), plain.size(), 0);
  ASSERT_TRUE(fixed.isValid());
  // A font file without variation axes gives an empty mask. The setters called below then leave
  // the font as it was and log the typeface's id.
  EXPECT_EQ(fixed.axes(), 0);
  EXPECT_NE(fixed.id(), typeface_.id());
  SkFont other(&fixed, 10);
  testing::LogCapture log;
  other.setWidth(150);
  other.setRoundness(5);
  other.setOpticalSize(20);
  EXPECT_EQ(other.width(), 100) << "unchanged";
  char expected[64];
  // The id is assigned at run time, so the expected message has to be formatted here rather than
  // written out.
  snprintf(expected, sizeof expected, "Unable to setRoundness for typeface (%u)", fixed.id());
  EXPECT_TRUE(log.Contains(expected));
  snprintf(expected, sizeof expected, "Unable to setOpticalSize for typeface (%u)", fixed.id());
  EXPECT_TRUE(log.Contains(expected));
}

TEST_F(VariableFontTest, MetricsUseTheTypographicValuesWhenTheFontAsks) {
  SkFont font(&typeface_, 10);
  SkFontMetrics m;
  ASSERT_TRUE(font.getMetrics(&m));
  // y grows downwards, so the ascent above the baseline is negative. At size 10 one pixel is 100
  // units: 5.5 and 7 stand for 550 and 700 units, the latter the advance of the widest glyph.
  EXPECT_FLOAT_EQ(m.ascent, -8);
  EXPECT_FLOAT_EQ(m.descent, 2);
  EXPECT_FLOAT_EQ(m.leading, 1);
  EXPECT_FLOAT_EQ(m.avgCharWidth, 5.5f);
  EXPECT_FLOAT_EQ(m.maxCharWidth, 7);
  // A missing output, a typeface without a face and bytes cut to their first 100 are all reported
  // by a return value, and none of them stops the process.
  EXPECT_FALSE(font.getMetrics(nullptr));
  SkTypeface none;
  EXPECT_FALSE(SkFont(&none, 10).getMetrics(&m));
  EXPECT_FALSE(SkTypeface::MakeFromTTF(bytes_.data(), 100, 0).isValid())
      << "a cut file holds no face";
}

TEST_F(VariableFontTest, TextBecomesGlyphsInEveryEncoding) {
  SkFont font(&typeface_, 10);
  SkGlyphID glyphs[8];
  const char utf8[] = "AV\xF0\x9F\x98\x80";
  // The surrogate pair gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, the same character as the
  // four UTF-8 bytes above.
  const uint16_t utf16[] = {'A', 'V', 0xD83D, 0xDE00};
  const uint32_t utf32[] = {'A', 'V', 0x1F600};
  const uint16_t ids[] = {1, 2, 3};
  const struct {
    const void* text;
    // Lengths are in bytes in every encoding, not in units: the four UTF-16 units are passed as 8.
    // Only the UTF-8 literal has a terminator to take off.
    size_t length;
    SkTextEncoding encoding;
  } cases[] = {{utf8, sizeof utf8 - 1, SkTextEncoding::kUTF8},
               {utf16, sizeof utf16, SkTextEncoding::kUTF16},
               {utf32, sizeof utf32, SkTextEncoding::kUTF32},
               {ids, sizeof ids, SkTextEncoding::kGlyphID}};
  for (const auto& c : cases) {
    ASSERT_EQ(font.textToGlyphs(c.text, c.length, c.encoding, glyphs, 8), 3)
        << static_cast<int>(c.encoding);
    EXPECT_EQ(glyphs[0], 1);
    EXPECT_EQ(glyphs[1], 2);
    EXPECT_EQ(glyphs[2], 3);
  }
  // The result is the number of glyphs written, not the number the text would need, so a short
  // buffer simply ends the conversion.
  EXPECT_EQ(font.textToGlyphs(utf8, sizeof utf8 - 1, SkTextEncoding::kUTF8, glyphs, 2), 2)
      << "capacity";
  // Leaving out one byte more keeps three of the four bytes of the last character. It yields no
  // glyph at all, not even glyph 0.
  EXPECT_EQ(font.textToGlyphs(utf8, sizeof utf8 - 2, SkTextEncoding::kUTF8, glyphs, 8), 2)
      << "a cut sequence ends";
  // The literal is split because 'A' is also a hexadecimal digit: written together, the escape
  // would swallow it.
  const char stray[] =
      "\xF8"
      "A";
  ASSERT_EQ(font.textToGlyphs(stray, 2, SkTextEncoding::kUTF8, glyphs, 8), 2);
  // Glyph 0 is the font's missing glyph. Only the one bad byte is consumed, so the 'A' after it is
  // still found.
  EXPECT_EQ(glyphs[0], 0) << "a stray byte is one unknown character";
  EXPECT_EQ(glyphs[1], 1);
}

TEST_F(VariableFontTest, CutPairsEndTheTextAndUnknownEncodingsAreFatal) {
  SkFont font(&typeface_, 10);
  SkGlyphID glyphs[4];
  const uint16_t cut[] = {'A', 0xD83D};
  EXPECT_EQ(font.textToGlyphs(cut, sizeof cut, SkTextEncoding::kUTF16, glyphs, 4), 1)
      << "a high surrogate as the last unit yields nothing";
  const uint16_t odd[] = {1, 2};
  // Three bytes hold one whole two-byte id; the second id is cut and must not be read.
  EXPECT_EQ(font.textToGlyphs(odd, 3, SkTextEncoding::kGlyphID, glyphs, 4), 1)
      << "the odd byte is ignored";
  EXPECT_DEATH(font.textToGlyphs("A", 1, static_cast<SkTextEncoding>(4), glyphs, 4), "");
  // Mappings come from the character-map cache once made.
  EXPECT_EQ(font.mapChar('V'), 2);
  // The key is the typeface's id together with the character, so equal characters of two typefaces
  // don't share an entry.
  ASSERT_NE(CMapCacheProvider::get().lookup({typeface_.id(), 'V'}), nullptr);
}

// The box of the points of a glyph's outline (x from the left, y down).
SkRect OutlineBox(const SkFont& font, SkGlyphID glyph, float* advance) {
  static uint8_t verbs[64];
  static SkPoint points[64];
  SkPath path(verbs, 64, points, 64);
  SkRect box{1e9f, 1e9f, -1e9f, -1e9f};
  if (!SkFontPriv::GetGlyphAsPath(font, glyph, 64, 64, &path, advance)) return box;
  for (int i = 0; i < path.countPoints(); ++i) {
    box.fLeft = std::min(box.fLeft, path.points()[i].fX);
    box.fTop = std::min(box.fTop, path.points()[i].fY);
    box.fRight = std::max(box.fRight, path.points()[i].fX);
    box.fBottom = std::max(box.fBottom, path.points()[i].fY);
  }
  return box;
}

TEST_F(VariableFontTest, SizesBelowOnePixelAreScaledAndRepeatingAFontCostsNothing) {
  FreeTypeState& state = FreeTypeState::Instance();
  // Everything below is compared with this unhinted outline at size 100, scaled by c.size / 100.
  SkFont reference(&typeface_, 100);
  reference.setHinting(1);
  float referenceAdvance = 0;
  const SkRect big = OutlineBox(reference, 1, &referenceAdvance);
  ASSERT_NEAR(referenceAdvance, 60, 1.0 / 64) << "'A' is 600 units of 1000";
  // Below one pixel per em the face is scaled at the 26.6 size asked for and
  // the transform makes up the rest; from one pixel up there is none.
  const struct {
    float size;
    FT_F26Dot6 charSize;  // the scale in effect, 26.6
    double transform;
  } cases[] = {{0.3f, 19, 0.3 / (19.0 / 64)},
               {0.5f, 32, 1},
               {0.99f, 63, 0.99 / (63.0 / 64)},
               {12, 768, 1},
               {1, 64, 1}};
  for (const auto& c : cases) {
    for (uint8_t hinting : {SkFont::kHintingNormal, uint8_t{1}}) {
      SkFont font(&typeface_, c.size);
      font.setHinting(hinting);
      FT_Face face = state.activateFont(font);
      ASSERT_NE(face, nullptr);
      // The scale is FreeType's 16.16 factor from font units to 26.6 pixels, so comparing it tells
      // which size the face was really set to.
      EXPECT_EQ(face->size->metrics.x_scale, FT_DivFix(c.charSize, face->units_per_EM)) << c.size;
      EXPECT_EQ(face->size->metrics.y_scale, face->size->metrics.x_scale) << c.size;
      FT_Matrix m;
      FT_Get_Transform(face, &m, nullptr);
      // Made from the face's 16.16 scale (1245 for 19 at 1000 units per em):
      // 1.01067 for 0.3.
      EXPECT_NEAR(m.xx / 65536.0, c.transform, 2.5e-4) << c.size;
      EXPECT_EQ(m.yy, m.xx) << c.size;
      EXPECT_EQ(m.xy, 0);
      EXPECT_EQ(m.yx, 0);
      // The count is taken right after an activation and compared before the outline is loaded, so
      // only the repeated call can change it.
      uint32_t calls = state.activationCalls();
      EXPECT_EQ(state.activateFont(font), face);
      EXPECT_EQ(state.activationCalls(), calls) << "the same font again makes no FreeType call";

      // The outline, hinted or not, at exactly the font's size (within the
      // 26.6 grid), and its advance: below one pixel per em glyphs load
      // unhinted, so the advance is not rounded to a whole pixel.
      float advance = 0;
      SkRect box = OutlineBox(font, 1, &advance);
      const float k = c.size / 100;
      EXPECT_NEAR(box.fRight - box.fLeft, (big.fRight - big.fLeft) * k, 2.0 / 64) << c.size;
      EXPECT_NEAR(box.fBottom - box.fTop, (big.fBottom - big.fTop) * k, 2.0 / 64) << c.size;
      // At 1 and 12 pixels with normal hinting the advance may be rounded to a whole pixel, so
      // that combination is left out.
      if (c.size < 1 || hinting != SkFont::kHintingNormal) {
        EXPECT_NEAR(advance, 0.6f * c.size, 1.0 / 64) << c.size;
      }
      // With subpixel positioning on, the advance has to be exact to a thousandth of a pixel,
      // finer than the 26.6 step of 1/64, whatever the hinting.
      font.setSubpixel(SkFont::kSubpixelOn);
      ASSERT_TRUE(state.getAdvance(font, 1, &advance));
      EXPECT_NEAR(advance, 0.6f * c.size, 1e-3) << c.size;
    }
  }
}

TEST(PlainFontTest, GlyphOutlinesAndMeasuring) {
  std::vector<uint8_t> bytes = ReadFile(kPlainFont);
  ASSERT_FALSE(bytes.empty());
  SkTypeface typeface = SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  ASSERT_TRUE(typeface.isValid());
  EXPECT_EQ(typeface.axes(), 0) << "no variation axes";
  SkFont font(&typeface, 40);
  {
    testing::LogCapture log;
    uint16_t weight = font.weight();
    font.setWeight(700);
    EXPECT_EQ(font.weight(), weight);
    EXPECT_TRUE(log.Contains("Unable to setWeight for typeface"));
  }
  SkRect bounds;
  float width = SkFontPriv::MeasureText(font, "12:34", 5, SkTextEncoding::kUTF8, &bounds);
  // A digit is 1303 and the colon 690 of 2048 units, about 115.3 pixels for the five at size 40.
  // The tolerance of 5 leaves room for advances rounded to whole pixels.
  EXPECT_NEAR(width, 4 * 40 * 1303 / 2048.0f + 40 * 690 / 2048.0f, 5);  // digits and the colon
  EXPECT_LT(bounds.fTop, -25);
  EXPECT_GE(bounds.fBottom, 0);
  SkRect empty;
  EXPECT_EQ(SkFontPriv::MeasureText(font, "", 0, SkTextEncoding::kUTF8, &empty), 0);
  // Empty text gives a width of 0 and an inverted box, not one at the origin, so left greater than
  // right is the sign that nothing was measured.
  EXPECT_GT(empty.fLeft, empty.fRight);

  // '8' has three contours; a budget that runs short keeps what fitted.
  SkGlyphID eight = font.mapChar('8');
  uint8_t verbs[350];
  SkPoint points[350];
  SkPath path(verbs, 350, points, 350);
  float advance = 0;
  ASSERT_TRUE(SkFontPriv::GetGlyphAsPath(font, eight, 350, 350, &path, &advance));
  EXPECT_EQ(path.countContours(), 3);
  EXPECT_NEAR(advance, 40 * 1303 / 2048.0f, 1);
  for (int i = 0; i < path.countPoints(); ++i)
    EXPECT_LE(points[i].fY, 1) << "y down: above the baseline";
  testing::LogCapture log;
  // This path writes into the same arrays as the one above, whose contents are lost from here on;
  // all checks on the first path are already done.
  SkPath small(verbs, 350, points, 350);
  // Running out of budget is logged but still counts as success, and the part of the outline that
  // fitted stays in the path, with both counts below the limits given.
  ASSERT_TRUE(SkFontPriv::GetGlyphAsPath(font, eight, 6, 8, &small, nullptr));
  EXPECT_LE(small.countVerbs(), 5);
  EXPECT_LE(small.countPoints(), 7);
  EXPECT_TRUE(log.Contains("can't retrieve glyph"));

  // Stroked through the bounded scratch into the output.
  SkPaint stroke;
  stroke.strokeWidth = 2;
  // Only the stroke bit is set, which leaves cap, join and the other fields at zero.
  stroke.flags = 1u << 5;
  uint8_t sverbs[2000];
  // Three points per verb is the most a path can need, when every verb is a cubic, so the verbs
  // run out no later than the points.
  SkPoint spoints[6000];
  SkPath stroked(sverbs, 2000, spoints, 6000);
  SkPathProxy sink(&stroked);
  ASSERT_TRUE(loadStrokedGlyph(font, eight, stroke, 350, 350, &sink, &advance));
  EXPECT_EQ(stroked.countContours(), 3) << "one outline around each open contour";
  float top = 0, bottom = 0;
  for (int i = 0; i < stroked.countPoints(); ++i) {
    top = std::min(top, spoints[i].fY);
    bottom = std::max(bottom, spoints[i].fY);
  }
  // The stroke is 2 wide and adds one pixel outside the outline, so the top moves further up and
  // the bottom passes below the baseline.
  EXPECT_LT(top, -28);
  EXPECT_GT(bottom, 0.5f) << "the stroke reaches below the baseline";
  SkPath none(sverbs, 2000, spoints, 6000);
  SkPathProxy noneSink(&none);
  // The same budget of 6 verbs and 8 points gave a partial outline above, but a stroke around a
  // partial outline is refused.
  EXPECT_FALSE(loadStrokedGlyph(font, eight, stroke, 6, 8, &noneSink, nullptr))
      << "budget too small";
  // The open face reads from the local bytes, so it has to be released before they go out of
  // scope.
  FreeTypeState::Instance().releaseFace();
}

// The cache's masks come from the span rasteriser writing into the record;
// they match what FreeType renders into a bitmap of its own, up to
// rounding.
TEST(PlainFontTest, CachedMasksMatchFreeTypesBitmaps) {
  std::vector<uint8_t> bytes = ReadFile(kPlainFont);
  ASSERT_FALSE(bytes.empty());
  SkTypeface typeface = SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  SkFont font(&typeface, 24);
  SkPaint paint;
  paint.flags = 1;
  // An empty cache makes sure that each mask below is rendered in this test and not left over from
  // an earlier one.
  ClearGlobalGlyphCache();
  for (char c : {'8', 'g', '.'}) {
    SCOPED_TRACE(c);
    SkGlyphID glyph = font.mapChar(static_cast<uint32_t>(c));
    SkGlyphInfo info;
    ASSERT_TRUE(GlyphCacheProvider::get().getGlyphInfo(font, paint, glyph, false, &info));
    ASSERT_NE(info.image, nullptr);
    // The same font is activated again, so FreeType loads the glyph with the size and transform
    // the cache used.
    FT_Face face = FreeTypeState::Instance().activateFont(font);
    ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    // The sizes have to match before the loops run, because the bitmap's width is also used to
    // step through the cache's mask.
    ASSERT_EQ(info.width, b.width);
    ASSERT_EQ(info.height, b.rows);
    EXPECT_EQ(info.left, face->glyph->bitmap_left);
    EXPECT_EQ(info.top, face->glyph->bitmap_top);
    int differing = 0;
    for (unsigned y = 0; y < b.rows; ++y) {
      for (unsigned x = 0; x < b.width; ++x) {
        // The cache's rows are packed at the glyph's width, while FreeType's rows are pitch bytes
        // apart and may be padded.
        int d = std::abs(info.image[y * b.width + x] -
                         b.buffer[y * static_cast<unsigned>(b.pitch) + x]);
        differing += d > 4;  // the rasteriser's rounding differs by a few levels
      }
    }
    EXPECT_EQ(differing, 0);
  }
  // The masks are dropped and the face closed while the font's bytes still exist.
  ClearGlobalGlyphCache();
  FreeTypeState::Instance().releaseFace();
}

TEST_F(VariableFontTest, KerningComesInWholePixels) {
  SkFont font(&typeface_, 100);
  const SkGlyphID pair[] = {1, 2, 1};
  // The slots start at 99, so one that was never written would not pass for an adjustment of 0.
  // Three glyphs make two pairs.
  int32_t adjustments[2] = {99, 99};
  ASSERT_TRUE(font.getKerningPairAdjustments(pair, 3, adjustments));
  // -80 of 1000 units at size 100 is -8 pixels; 'V' followed by 'A' has no entry and gives 0.
  EXPECT_EQ(adjustments[0], -8);
  EXPECT_EQ(adjustments[1], 0);
  // With no glyphs there is nothing to write, so a null output is accepted.
  EXPECT_TRUE(font.getKerningPairAdjustments(pair, 0, nullptr));
  SkTypeface none;
  EXPECT_FALSE(SkFont(&none, 10).getKerningPairAdjustments(pair, 2, adjustments));
}

TEST_F(VariableFontTest, TheFreeTypeStateKeepsOneActiveFace) {
  FreeTypeState& state = FreeTypeState::Instance();
  SkFont font(&typeface_, 10);
  FT_Face face = state.activateFont(font);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(state.GetWrappedFreeTypeFace(typeface_), face);
  EXPECT_EQ(state.activateFont(font), face) << "the same typeface keeps its face";

  // A typeface over a face opened elsewhere draws with that face, which the
  // state never closes.
  FreeTypeState own;
  ASSERT_NE(own.library(), nullptr);
  FT_Face external = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(own.library(), bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0,
                               &external),
            0);
  SkTypeface wrapped = SkTypeface::MakeFromFace(external);
  EXPECT_EQ(wrapped.axes(), typeface_.axes());
  EXPECT_EQ(state.GetWrappedFreeTypeFace(wrapped), external);
  EXPECT_EQ(state.activateFont(SkFont(&wrapped, 20)), external);
  // Only the active typeface has a face to hand out. Activating the wrapped one replaced the
  // first, so the lookup gives null until that is activated again.
  EXPECT_EQ(state.GetWrappedFreeTypeFace(typeface_), nullptr) << "no longer active";
  state.releaseFace();
  // A result of 0 means that the handle was still valid. The face is closed here, before own and
  // its library are destroyed.
  EXPECT_EQ(FT_Done_Face(external), 0) << "still open";
}

TEST_F(VariableFontTest, AdvancesComeFromTheGlobalGlyphCache) {
  ConstructGlobalGlyphCache();
  GlobalGlyphCache& cache = GlyphCacheProvider::get();
  EXPECT_EQ(cache.main().capacity(), kGlobalGlyphCacheBytes);
  EXPECT_EQ(cache.overflow().capacity(), 9000u);
  SkFont font(&typeface_, 10);
  // 600 and 500 units at size 10 are 6 and 5 pixels. Each glyph asked for adds one entry to the
  // main cache, and the repeated query below adds none.
  EXPECT_FLOAT_EQ(SkFontPriv::GetGlyphAdvance(font, 1), 6);
  EXPECT_FLOAT_EQ(SkFontPriv::GetGlyphAdvance(font, 2), 5);
  EXPECT_EQ(cache.main().count(), 2);
  EXPECT_FLOAT_EQ(SkFontPriv::GetGlyphAdvance(font, 1), 6);
  EXPECT_EQ(cache.main().count(), 2) << "found, not rendered again";
  SkGlyphInfo info;
  SkPaint paint;
  paint.flags = 1;
  ASSERT_TRUE(cache.getGlyphInfo(font, paint, 1, false, &info));
  // At size 10 the box runs from 0.5 to 5.5, which touches six columns, or five once hinting moves
  // the edges; 700 units make seven rows.
  EXPECT_GE(info.width, 5) << "the box from 50 to 550 units";
  EXPECT_LE(info.width, 6);
  EXPECT_EQ(info.height, 7);
  ASSERT_NE(info.image, nullptr);
  // Row 3, column 2 is well away from every edge, so it is fully covered.
  EXPECT_EQ(info.image[3 * info.width + 2], 255) << "inside the box";
  font.setSubpixel(SkFont::kSubpixelOn);
  font.setSize(10.5f);
  // 0.6 * 10.5 is 6.3, a fraction that survives only with subpixel positioning on.
  EXPECT_NEAR(SkFontPriv::GetGlyphAdvance(font, 1), 6.3f, 1e-3);

  // 128 entries in the main cache; unpinned ones simply leave, and a glyph
  // that left is rendered again.
  font.setSize(2);
  // Each weight is a key of its own, so these 130 requests exceed the 128 entries and the oldest
  // have to go. Nothing is pinned, so none of them moves to the overflow cache.
  for (uint16_t weight = 100; weight < 230; ++weight) {
    font.setWeight(weight);
    SkFontPriv::GetGlyphAdvance(font, 2);
  }
  EXPECT_EQ(cache.main().count(), 128);
  EXPECT_EQ(cache.overflow().count(), 0);
  font.setSize(10);
  font.setWeight(400);
  font.setSubpixel(0);
  // A pinned entry is marked until unpinAllEntries is called; the cache reports whether there is
  // one, which the next checks see before and after.
  ASSERT_TRUE(cache.getGlyphInfo(font, paint, 1, false, &info, {.pin = true}));
  EXPECT_TRUE(cache.hasPinnedEntries());
  cache.unpinAllEntries();
  EXPECT_FALSE(cache.hasPinnedEntries());
  ClearGlobalGlyphCache();
  EXPECT_EQ(cache.main().count(), 0);
  EXPECT_EQ(cache.overflow().count(), 0);
  // Clearing drops the entries of both caches but leaves the main cache's capacity as it was.
  EXPECT_EQ(cache.main().capacity(), kGlobalGlyphCacheBytes);
}

}  // namespace
}  // namespace lumet
