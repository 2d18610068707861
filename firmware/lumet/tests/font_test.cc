// Typefaces, fonts and their queries through the FreeType state, text to
// glyphs, kerning and the glyph caches.
#include <gtest/gtest.h>
#include <stdio.h>
#include "log_capture.h"

#include <vector>

#include "lumet/font.h"
#include "lumet/glyph_cache.h"

namespace lumet {
namespace {

constexpr char kPlainFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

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
  void SetUp() override {
    bytes_ = ReadFile(LUMET_TEST_FONT);
    ASSERT_FALSE(bytes_.empty());
    typeface_ = SkTypeface::MakeFromTTF(bytes_.data(), bytes_.size(), 0);
    ASSERT_TRUE(typeface_.isValid());
  }
  // The bytes go with the fixture: no face may stay open over them.
  void TearDown() override { FreeTypeState::Instance().releaseFace(); }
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
  const struct {
    void (SkFont::*set)(uint16_t);
    uint16_t (SkFont::*get)() const;
    uint16_t value, stored;
  } cases[] = {{&SkFont::setWidth, &SkFont::width, 300, 200},
               {&SkFont::setWidth, &SkFont::width, 10, 50},
               {&SkFont::setWidth, &SkFont::width, 120, 120},
               {&SkFont::setWeight, &SkFont::weight, 1000, 900},
               {&SkFont::setRoundness, &SkFont::roundness, 500, 100},
               {&SkFont::setOpticalSize, &SkFont::opticalSize, 2, 8}};
  for (const auto& c : cases) {
    (font.*c.set)(c.value);
    EXPECT_EQ((font.*c.get)(), c.stored) << c.value;
  }

  std::vector<uint8_t> plain = ReadFile(kPlainFont);
  SkTypeface fixed = SkTypeface::MakeFromTTF(plain.data(), plain.size(), 0);
  ASSERT_TRUE(fixed.isValid());
  EXPECT_EQ(fixed.axes(), 0);
  EXPECT_NE(fixed.id(), typeface_.id());
  SkFont other(&fixed, 10);
  testing::LogCapture log;
  other.setWidth(150);
  other.setRoundness(5);
  other.setOpticalSize(20);
  EXPECT_EQ(other.width(), 100) << "unchanged";
  char expected[64];
  snprintf(expected, sizeof expected, "Unable to setRoundness for typeface (%u)", fixed.id());
  EXPECT_TRUE(log.Contains(expected));
  snprintf(expected, sizeof expected, "Unable to setOpticalSize for typeface (%u)", fixed.id());
  EXPECT_TRUE(log.Contains(expected));
}

TEST_F(VariableFontTest, MetricsUseTheTypographicValuesWhenTheFontAsks) {
  SkFont font(&typeface_, 10);
  SkFontMetrics m;
  ASSERT_TRUE(font.getMetrics(&m));
  EXPECT_FLOAT_EQ(m.ascent, -8);
  EXPECT_FLOAT_EQ(m.descent, 2);
  EXPECT_FLOAT_EQ(m.leading, 1);
  EXPECT_FLOAT_EQ(m.avgCharWidth, 5.5f);
  EXPECT_FLOAT_EQ(m.maxCharWidth, 7);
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
  const uint16_t utf16[] = {'A', 'V', 0xD83D, 0xDE00};
  const uint32_t utf32[] = {'A', 'V', 0x1F600};
  const uint16_t ids[] = {1, 2, 3};
  const struct {
    const void* text;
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
  EXPECT_EQ(font.textToGlyphs(utf8, sizeof utf8 - 1, SkTextEncoding::kUTF8, glyphs, 2), 2)
      << "capacity";
  EXPECT_EQ(font.textToGlyphs(utf8, sizeof utf8 - 2, SkTextEncoding::kUTF8, glyphs, 8), 2)
      << "a cut sequence ends";
  const char stray[] =
      "\xF8"
      "A";
  ASSERT_EQ(font.textToGlyphs(stray, 2, SkTextEncoding::kUTF8, glyphs, 8), 2);
  EXPECT_EQ(glyphs[0], 0) << "a stray byte is one unknown character";
  EXPECT_EQ(glyphs[1], 1);
}

TEST_F(VariableFontTest, KerningComesInWholePixels) {
  SkFont font(&typeface_, 100);
  const SkGlyphID pair[] = {1, 2, 1};
  int32_t adjustments[2] = {99, 99};
  ASSERT_TRUE(font.getKerningPairAdjustments(pair, 3, adjustments));
  EXPECT_EQ(adjustments[0], -8);
  EXPECT_EQ(adjustments[1], 0);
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
  EXPECT_EQ(state.GetWrappedFreeTypeFace(typeface_), nullptr) << "no longer active";
  state.releaseFace();
  EXPECT_EQ(FT_Done_Face(external), 0) << "still open";
}

TEST_F(VariableFontTest, AdvancesComeFromTheGlobalGlyphCache) {
  ConstructGlobalGlyphCache();
  GlobalGlyphCache& cache = GlyphCacheProvider::get();
  EXPECT_EQ(cache.main().capacity(), kGlobalGlyphCacheBytes);
  EXPECT_EQ(cache.overflow().capacity(), 9000u);
  SkFont font(&typeface_, 10);
  EXPECT_FLOAT_EQ(SkFontPriv::GetGlyphAdvance(font, 1), 6);
  EXPECT_FLOAT_EQ(SkFontPriv::GetGlyphAdvance(font, 2), 5);
  EXPECT_EQ(cache.main().count(), 2);
  EXPECT_FLOAT_EQ(SkFontPriv::GetGlyphAdvance(font, 1), 6);
  EXPECT_EQ(cache.main().count(), 2) << "found, not rendered again";
  SkGlyphInfo info;
  SkPaint paint;
  paint.flags = 1;
  ASSERT_TRUE(cache.getGlyphInfo(font, paint, 1, false, &info));
  EXPECT_GE(info.width, 5) << "the box from 50 to 550 units";
  EXPECT_LE(info.width, 6);
  EXPECT_EQ(info.height, 7);
  ASSERT_NE(info.image, nullptr);
  EXPECT_EQ(info.image[3 * info.width + 2], 255) << "inside the box";
  font.setSubpixel(SkFont::kSubpixelOn);
  font.setSize(10.5f);
  EXPECT_NEAR(SkFontPriv::GetGlyphAdvance(font, 1), 6.3f, 1e-3);

  // 128 entries in the main cache; unpinned ones simply leave, and a glyph
  // that left is rendered again.
  font.setSize(2);
  for (uint16_t weight = 100; weight < 230; ++weight) {
    font.setWeight(weight);
    SkFontPriv::GetGlyphAdvance(font, 2);
  }
  EXPECT_EQ(cache.main().count(), 128);
  EXPECT_EQ(cache.overflow().count(), 0);
  font.setSize(10);
  font.setWeight(400);
  font.setSubpixel(0);
  ASSERT_TRUE(cache.getGlyphInfo(font, paint, 1, false, &info, {.pin = true}));
  EXPECT_TRUE(cache.hasPinnedEntries());
  cache.unpinAllEntries();
  EXPECT_FALSE(cache.hasPinnedEntries());
  ClearGlobalGlyphCache();
  EXPECT_EQ(cache.main().count(), 0);
  EXPECT_EQ(cache.overflow().count(), 0);
  EXPECT_EQ(cache.main().capacity(), kGlobalGlyphCacheBytes);
}

}  // namespace
}  // namespace lumet
