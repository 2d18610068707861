// Pictures of text: "12:34" from the glyph cache's masks, and the same
// text's outlines bent onto a circle and filled with cairo, each compared
// with its checked-in reference. VEK_UPDATE_REFERENCE=1 rewrites them.
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "lumet/canvas.h"
#include "lumet/circular_text.h"
#include "lumet/font.h"
#include "lumet/glyph_cache.h"
#include "lumet/text_blob.h"
#include "picture_compare.h"
#include "read_file.h"

namespace lumet {
namespace {

// The tests need this font installed; without it ReadFile returns no bytes and SetUp fails before
// a test body runs.
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using testing::ReadFile;

// Fills paths with cairo, black on white; everything else is not drawn.
class CairoCanvas : public SkCanvas {
 public:
  explicit CairoCanvas(cairo_t* cr) : SkCanvas({520, 520, 5, 0}), cr_(cr) {}
  void save() override {}
  void restore() override {}
  void drawRect(const SkRect&, const SkPaint&) override {}
  // Replays the path's verbs into cairo and fills the result at once. For a line or a curve p[0]
  // is the point the segment starts from, so the new points begin at p[1]; only a move takes its
  // target from p[0]. The paint is ignored, and the fill is black whatever it holds.
  void drawPath(const SkPath& path, const SkPaint&) override {
    cairo_new_path(cr_);
    SkPath::Iter iter(path);
    SkPoint p[4];
    for (int verb = iter.next(p); verb != kDone; verb = iter.next(p)) {
      switch (verb) {
        case kMove:
          cairo_move_to(cr_, p[0].fX, p[0].fY);
          break;
        case kLine:
          cairo_line_to(cr_, p[1].fX, p[1].fY);
          break;
        case kQuad:
          // Cairo has no quadratic curve, so the quad is raised to the same curve as a cubic, each
          // control point lying two thirds of the way from an end to the quad's control. For (0,
          // 0), (3, 3), (6, 0) the controls become (2, 2) and (4, 2).
          cairo_curve_to(cr_, p[0].fX + 2.0 / 3 * (p[1].fX - p[0].fX),
                         p[0].fY + 2.0 / 3 * (p[1].fY - p[0].fY),
                         p[2].fX + 2.0 / 3 * (p[1].fX - p[2].fX),
                         p[2].fY + 2.0 / 3 * (p[1].fY - p[2].fY), p[2].fX, p[2].fY);
          break;
        case kCubic:
          cairo_curve_to(cr_, p[1].fX, p[1].fY, p[2].fX, p[2].fY, p[3].fX, p[3].fY);
          break;
        case kClose:
          cairo_close_path(cr_);
          break;
        default:
          break;
      }
    }
    // The rule has to be set before the fill, since it decides whether inner contours, such as the
    // hole in a 4, stay open.
    cairo_set_fill_rule(
        cr_, path.fillType() == kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_fill(cr_);
    ++paths;
  }
  void drawBitmap(const SkBitmap&, float, float, const SkPaint&) override {}
  void drawBitmapRect(const SkBitmap&, const SkIRect&, const SkRect&, const SkPaint&,
                      const SkSamplingOptions&) override {}
  void drawBitmapRectWithTint(const SkBitmap&, const SkIRect&, const SkRect&, const SkPaint&,
                              RGBA_8888, const SkSamplingOptions&) override {}
  void drawLine(float, float, float, float, const SkPaint&) override {}
  void drawCircle(float, float, float, const SkPaint&) override {}
  void drawRoundRect(const SkRect&, float, float, const SkPaint&) override {}
  void drawSimpleText(const void*, size_t, SkTextEncoding, float, float, const SkFont&,
                      const SkPaint&) override {}
  void drawTextBlob(const SkTextBlob&, float, float, const SkPaint&) override {}
  void drawArcImpl(const SkRect&, float, float, bool, const SkPaint&) override {}
  // Counts drawPath calls, so a test can tell how many outlines arrived.
  int paths = 0;

 private:
  cairo_t* cr_;
};

// A new ARGB32 surface is transparent with all bytes zero, which the comparison would count as
// ink; painting it white first makes only the glyphs dark. The caller destroys the surface.
cairo_surface_t* WhiteSurface(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = ReadFile(kFont);
    ASSERT_FALSE(bytes_.empty());
    typeface_ = SkTypeface::MakeFromTTF(bytes_.data(), bytes_.size(), 0);
    ASSERT_TRUE(typeface_.isValid());
    ConstructGlobalGlyphCache();
  }
  // Runs before the fixture's members are destroyed, so the shared FreeType state lets go of its
  // face while the font bytes still exist.
  void TearDown() override { FreeTypeState::Instance().releaseFace(); }
  // A member rather than a local of SetUp, and declared before typeface_, so the bytes outlive the
  // typeface made from them.
  std::vector<uint8_t> bytes_;
  SkTypeface typeface_;
};

TEST_F(PictureTest, TimeFromTheGlyphCachesMasks) {
  SkFont font(&typeface_, 48);
  SkGlyphID glyphs[5];
  ASSERT_EQ(font.textToGlyphs("12:34", 5, SkTextEncoding::kUTF8, glyphs, 5), 5);
  cairo_surface_t* surface = WhiteSurface(180, 64);
  // Cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
  // after they have been changed.
  cairo_surface_flush(surface);
  uint8_t* pixels = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  SkPaint paint;
  paint.flags = 1;
  float x = 10, baseline = 52;
  for (SkGlyphID g : glyphs) {
    SkGlyphInfo info;
    ASSERT_TRUE(GlyphCacheProvider::get().getGlyphInfo(font, paint, g, false, &info));
    for (int row = 0; row < info.height; ++row) {
      for (int col = 0; col < info.width; ++col) {
        // The pen is cut to a whole pixel for each glyph while x keeps its fraction, so rounding
        // does not add up along the line. Rows grow downward and top is measured up from the
        // baseline: with a top of 35 the first row lands at 52 - 35 = 17.
        int px = static_cast<int>(x) + info.left + col,
            py = static_cast<int>(baseline) - info.top + row;
        if (px < 0 || py < 0 || px >= 180 || py >= 64 || info.image == nullptr) continue;
        // The mask holds coverage, so 255 turns into black and 0 into white.
        uint8_t v = static_cast<uint8_t>(255 - info.image[row * info.width + col]);
        uint8_t* p = pixels + py * stride + px * 4;
        // Keeping the darker value stops the pale edge of one glyph's box from erasing its
        // neighbour. The fourth byte, alpha on little-endian machines, stays opaque.
        p[0] = p[1] = p[2] = v < p[0] ? v : p[0];
      }
    }
    x += info.advance;
  }
  cairo_surface_mark_dirty(surface);
  CompareWithReference(surface, "time_from_cache.png");
  cairo_surface_destroy(surface);
}

TEST_F(PictureTest, TimeBentOntoACircle) {
  SkFont font(&typeface_, 40);
  SkGlyphID glyphs[5];
  ASSERT_EQ(font.textToGlyphs("12:34", 5, SkTextEncoding::kUTF8, glyphs, 5), 5);
  SkPoint positions[5];
  float x = 0;
  for (int i = 0; i < 5; ++i) {
    positions[i] = {x, 0};
    // Each glyph starts where the advances before it end, so after the loop x is the width of the
    // whole line, which the blob's right bound has to match within 6 pixels.
    x += SkFontPriv::GetGlyphAdvance(font, glyphs[i]);
  }
  SkTextBlob blob = SkTextBlob::MakeFromPosText(glyphs, 5, positions, font);
  EXPECT_NEAR(blob.bounds().fRight, x, 6);
  cairo_surface_t* surface = WhiteSurface(520, 520);
  cairo_t* cr = cairo_create(surface);
  CairoCanvas canvas(cr);
  SkPaint paint;
  paint.flags = 1;
  // Centred on the top of the dial (-90 degrees), tops outward.
  SkCircularText::drawCircularText(&canvas, blob, paint, {260, 260}, 200, -3.14159265f / 2,
                                   SkCircularText::kCenter, SkCircularText::kOutside, 0);
  // One path per glyph: the colon's two dots arrive together.
  EXPECT_EQ(canvas.paths, 5);
  cairo_destroy(cr);
  CompareWithReference(surface, "time_on_circle.png");
  cairo_surface_destroy(surface);
}

TEST(TextBlobDeathTest, BoundsOfTransformedGlyphsAreFatal) {
  SkFont font;
  SkGlyphID glyph = 1;
  SkRSXform xform{1, 0, 0, 0};
  // With a count of zero there are no positions to read, and the bounds are an empty rectangle at
  // the origin.
  SkTextBlob none = SkTextBlob::MakeFromPosText(&glyph, 0, nullptr, font);
  SkRect b = none.bounds();
  EXPECT_EQ(b.fLeft, 0);
  EXPECT_EQ(b.fRight, 0);
  SkTextBlob blob = SkTextBlob::MakeFromRSXform(&glyph, 1, &xform, font);
  EXPECT_TRUE(SkTextBlobPriv::IsRSXform(blob));
  // The transform is the identity, yet asking for bounds still ends the process. EXPECT_DEATH runs
  // the call in a child process, so this one carries on.
  EXPECT_DEATH(blob.bounds(), "");
}

}  // namespace
}  // namespace lumet
