// The raster side of the stand-in: real pixels from cairo, pixel layouts,
// paths, matrices, pictures and their serialized form, PNG, text.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/core/SkCanvas.h"
#include "include/core/SkFont.h"
#include "include/core/SkFontMgr.h"
#include "include/core/SkImage.h"
#include "include/core/SkM44.h"
#include "include/core/SkPath.h"
#include "include/core/SkPicture.h"
#include "include/core/SkPictureRecorder.h"
#include "include/core/SkRRect.h"
#include "include/core/SkSurface.h"
#include "include/core/SkTextBlob.h"
#include "include/effects/SkGradientShader.h"
#include "include/encode/SkPngEncoder.h"
#include "include/ports/SkFontMgr_empty.h"
#include "src/core/SkPixelsPriv.h"

namespace {

// Draws on in-memory surfaces and checks the pixels, along with the path, matrix, picture, PNG and
// font types that feed such drawing. Many tests draw through a canvas and read single pixels back
// against a colour worked out by hand. Others draw the same shape straight with cairo, or by a
// second route through the canvas, and compare the two buffers byte by byte. Those comparisons
// also count the pixels that changed, so that two empty drawings cannot pass as equal.
sk_sp<SkSurface> MakeSurface(int w = 32, int h = 32) {
  return SkSurfaces::Raster(SkImageInfo::Make(w, h, kRGBA_8888_SkColorType, kPremul_SkAlphaType));
}

// Reads one pixel unpremultiplied, so a half-transparent red compares as full red with alpha 0x80
// and not as a darkened red. The bytes go through floats in 0 to 1 and back, which returns the
// same 8-bit values.
SkColor At(const sk_sp<SkSurface>& surface, int x, int y) {
  SkColor4f c;
  uint8_t px[4];
  EXPECT_TRUE(surface->readPixels(SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kUnpremul_SkAlphaType), px, 4, x, y));
  c = {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
  return c.toSkColor();
}

// Anti-aliasing is on unless the caller turns it off.
SkPaint Fill(SkColor color, bool aa = true) {
  SkPaint p;
  p.setColor(color);
  p.setAntiAlias(aa);
  return p;
}

TEST(Raster, ShapesCoverTheirInsideAndNotTheirOutside) {
  sk_sp<SkSurface> s = MakeSurface();
  SkCanvas* c = s->getCanvas();
  c->clear(SK_ColorWHITE);
  c->drawRect(SkRect::MakeLTRB(4, 4, 12, 12), Fill(SK_ColorRED));
  c->drawOval(SkRect::MakeLTRB(16, 0, 32, 16), Fill(SK_ColorBLUE));
  SkPaint stroke = Fill(SK_ColorGREEN);
  stroke.setStyle(SkPaint::kStroke_Style);
  // The stroke is centred on its line: width 4 around y = 24 covers rows 22 to 25, so row 23 is
  // green and row 27 is still white.
  stroke.setStrokeWidth(4);
  c->drawLine(0, 24, 32, 24, stroke);
  EXPECT_EQ(At(s, 8, 8), SK_ColorRED);
  EXPECT_EQ(At(s, 3, 3), SK_ColorWHITE);
  EXPECT_EQ(At(s, 12, 8), SK_ColorWHITE);  // right edge is exclusive
  EXPECT_EQ(At(s, 24, 8), SK_ColorBLUE);
  // The oval is a circle of radius 8 around (24, 8). This pixel's nearest corner, (18, 2), is
  // about 8.5 away, so it has no coverage at all.
  EXPECT_EQ(At(s, 17, 1), SK_ColorWHITE);  // outside the oval's curve
  EXPECT_EQ(At(s, 10, 23), SK_ColorGREEN);
  EXPECT_EQ(At(s, 10, 27), SK_ColorWHITE);
}

TEST(Raster, AntiAliasedEdgesBlend) {
  sk_sp<SkSurface> s = MakeSurface(8, 8);
  s->getCanvas()->clear(SK_ColorBLACK);
  // The right edge at 5.5 covers half of column 5, so white over black should give about 128
  // there; the bounds of 100 and 160 leave room for how coverage is sampled.
  s->getCanvas()->drawRect(SkRect::MakeLTRB(2, 2, 5.5f, 6), Fill(SK_ColorWHITE));
  SkColor half = At(s, 5, 3);
  EXPECT_GT(SkColorGetR(half), 100u);
  EXPECT_LT(SkColorGetR(half), 160u);
  // Without anti-aliasing a pixel is in or out.
  s->getCanvas()->clear(SK_ColorBLACK);
  s->getCanvas()->drawRect(SkRect::MakeLTRB(2, 2, 5.5f, 6), Fill(SK_ColorWHITE, false));
  SkColor edge = At(s, 5, 3);
  // The edge runs exactly through the pixel's centre, so either side is accepted, but no blend of
  // the two.
  EXPECT_TRUE(edge == SK_ColorWHITE || edge == SK_ColorBLACK);
}

TEST(Raster, MatrixAndSaveRestore) {
  sk_sp<SkSurface> s = MakeSurface();
  SkCanvas* c = s->getCanvas();
  c->clear(SK_ColorWHITE);
  EXPECT_EQ(c->getSaveCount(), 1);
  // save returns the count from before the call, which is 1 on a new canvas.
  EXPECT_EQ(c->save(), 1);
  c->translate(16, 16);
  c->scale(2, 2);
  // The matrix calls apply to the shape last first: local (4, 4) is scaled to (8, 8), then moved
  // to (24, 24).
  c->drawRect(SkRect::MakeWH(4, 4), Fill(SK_ColorRED));  // (16,16)-(24,24)
  // The turn happens in local space, before the scale and the move. Local (x, y) ends at (16 - 2y,
  // 16 + 2x), which puts the square to the left of the red one.
  c->rotate(90);
  c->drawRect(SkRect::MakeWH(4, 4), Fill(SK_ColorBLUE));  // (8,16)-(16,24)
  c->restore();
  // One restore undoes the translate, the scale and the rotate, since all three came after the
  // same save.
  EXPECT_TRUE(c->getLocalToDevice() == SkM44());
  EXPECT_EQ(At(s, 20, 20), SK_ColorRED);
  EXPECT_EQ(At(s, 12, 20), SK_ColorBLUE);
  EXPECT_EQ(At(s, 20, 12), SK_ColorWHITE);
  c->restore();  // below the first level: ignored
  EXPECT_EQ(c->getSaveCount(), 1);
}

// A one-colour stroke paints what the same stroke paints with a shader of
// that colour (masked through its coverage), up to rounding: under a clip
// on whole pixels and under one with anti-aliased edges, hairlines, wide
// and curved strokes, opaque and translucent.
TEST(Raster, SolidStrokesPaintAsTheirCoverageMaskedWithTheColour) {
  const SkColor colours[] = {SK_ColorBLACK, 0xFF2080C0, 0x80FF4000};
  const SkRect clips[] = {SkRect::MakeLTRB(2, 3, 60, 58), SkRect::MakeLTRB(2.5f, 3.25f, 59.5f, 57.75f)};
  for (const SkColor colour : colours) {
    for (const SkRect& clip : clips) {
      // Draws the whole scene on a fresh surface, with the colour either set on the paint or
      // supplied by a gradient shader, and returns the premultiplied RGBA bytes.
      auto draw = [&](bool shaded) {
        sk_sp<SkSurface> s = MakeSurface(64, 64);
        SkCanvas* c = s->getCanvas();
        c->clear(0xFFF0E0D0);
        c->clipRect(clip, true);
        SkPaint p = Fill(colour);
        p.setStyle(SkPaint::kStroke_Style);
        if (shaded) {
          const SkPoint pts[2] = {{0, 0}, {64, 64}};
          // The paint's alpha modulates the shader's opaque colour.
          const SkColor stops[2] = {colour | 0xFF000000, colour | 0xFF000000};
          // Both stops hold the same colour, so where the gradient starts and ends has no effect.
          // For 0x80FF4000 the stops are 0xFFFF4000 and the paint's own alpha of 0x80 makes the
          // stroke translucent.
          p.setShader(SkGradientShader::MakeLinear(pts, stops, nullptr, 2, SkTileMode::kClamp));
        }
        // Width 0 is the hairline. The offset keeps the three lines apart: they start at y = 10,
        // 18 and 38.
        for (float width : {0.0f, 1.0f, 3.5f}) {
          p.setStrokeWidth(width);
          c->drawLine(0, 10 + 8 * width, 64, 20 + 8 * width, p);
        }
        p.setStrokeWidth(2.5f);
        p.setStrokeCap(SkPaint::kRound_Cap);
        // The right end at 70 lies beyond the 64-pixel surface, so the curve also crosses the
        // clip's edge.
        c->drawOval(SkRect::MakeLTRB(10.3f, 30.6f, 70, 61), p);
        std::vector<uint8_t> px(64 * 64 * 4);
        EXPECT_TRUE(s->readPixels(SkImageInfo::Make(64, 64, kRGBA_8888_SkColorType, kPremul_SkAlphaType), px.data(),
                                  64 * 4, 0, 0));
        return px;
      };
      const std::vector<uint8_t> solid = draw(false), shaded = draw(true);
      int largest = 0, touched = 0;
      for (size_t i = 0; i < solid.size(); ++i) {
        largest = std::max(largest, std::abs(solid[i] - shaded[i]));
        // Compares each byte with the background 0xFFF0E0D0 as it lies in RGBA order: F0, E0, D0,
        // FF.
        touched += solid[i] != (i % 4 == 0 ? 0xF0 : i % 4 == 1 ? 0xE0 : i % 4 == 2 ? 0xD0 : 0xFF);
      }
      EXPECT_LE(largest, 1) << std::hex << colour << std::dec << ", clip " << clip.fLeft;
      // Equal buffers would also result if neither version drew anything; this rules that out.
      EXPECT_GT(touched, 400);
    }
  }
}

// One-colour strokes the device hands to cairo (a pen turned and scaled,
// aliased or anti-aliased, each cap and join, opaque and translucent) on
// BGRA and RGBA pixels: every byte as cairo stroking the same path straight
// onto the same background.
TEST(Raster, TurnedSolidStrokesPaintWhatCairoStrokingThemPaints) {
  constexpr int kW = 96, kH = 96;
  const SkColor colours[] = {0xFF1060A0, 0x80FF4000};
  // Pairs each canvas cap and join with cairo's own, so both sides stroke with the same pen.
  struct Pen {
    SkPaint::Cap cap;
    SkPaint::Join join;
    cairo_line_cap_t cairoCap;
    cairo_line_join_t cairoJoin;
  };
  const Pen pens[] = {{SkPaint::kButt_Cap, SkPaint::kMiter_Join, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
                      {SkPaint::kRound_Cap, SkPaint::kRound_Join, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND},
                      {SkPaint::kSquare_Cap, SkPaint::kBevel_Join, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_BEVEL}};
  // A closed polygon, an open run of a line and a curve, and a circle of
  // four curves.
  SkPath path;
  path.moveTo(6, 8);
  path.lineTo(40, 12);
  path.lineTo(20, 30);
  path.close();
  path.moveTo(4, 44);
  path.lineTo(24, 40);
  path.cubicTo(34, 30, 44, 60, 54, 44);
  // The control-point distance with which a cubic curve approximates a quarter circle of radius
  // 12. The four curves below run around the centre (34, 20).
  constexpr float k = 0.5522847f * 12;
  path.moveTo(46, 20);
  path.cubicTo(46, 20 + k, 34 + k, 32, 34, 32);
  path.cubicTo(34 - k, 32, 22, 20 + k, 22, 20);
  path.cubicTo(22, 20 - k, 34 - k, 8, 34, 8);
  path.cubicTo(34 + k, 8, 46, 20 - k, 46, 20);
  path.close();
  for (const SkColor colour : colours) {
    for (const Pen& pen : pens) {
      for (const bool aa : {false, true}) {
        for (const float degrees : {17.0f, 40.0f}) {
          // Both byte orders must give the same picture, so the cairo side swaps red and blue for
          // RGBA instead of converting afterwards.
          for (const SkColorType type : {kBGRA_8888_SkColorType, kRGBA_8888_SkColorType}) {
            SCOPED_TRACE(::testing::Message() << std::hex << colour << std::dec << " cap " << pen.cap << " aa " << aa
                                              << " turned " << degrees << " rgba " << (type == kRGBA_8888_SkColorType));
            sk_sp<SkSurface> s = SkSurfaces::Raster(SkImageInfo::Make(kW, kH, type, kPremul_SkAlphaType));
            SkCanvas* canvas = s->getCanvas();
            canvas->clear(0xFF204060);
            canvas->translate(40, 6);
            canvas->rotate(degrees);
            canvas->scale(1.3f, 1.3f);
            SkPaint paint = Fill(colour, aa);
            paint.setStyle(SkPaint::kStroke_Style);
            paint.setStrokeWidth(3);
            paint.setStrokeCap(pen.cap);
            paint.setStrokeJoin(pen.join);
            canvas->drawPath(path, paint);
            // Taken from the canvas and not rebuilt from the three calls, so cairo strokes under
            // exactly the same numbers.
            const SkMatrix m = canvas->getTotalMatrix();
            std::vector<uint8_t> ours(kW * kH * 4);
            // Read in the surface's own layout and alpha type, so the bytes are compared without a
            // conversion in between.
            ASSERT_TRUE(s->readPixels(SkImageInfo::Make(kW, kH, type, kPremul_SkAlphaType), ours.data(), kW * 4, 0, 0));

            cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
            cairo_t* cr = cairo_create(target);
            // On RGBA pixels red and blue swapped: cairo's B, G, R, A bytes
            // then read as the surface's.
            const bool swap = type == kRGBA_8888_SkColorType;
            cairo_set_source_rgb(cr, (swap ? 0x60 : 0x20) / 255.0, 0x40 / 255.0, (swap ? 0x20 : 0x60) / 255.0);
            cairo_paint(cr);
            cairo_matrix_t cm;
            // The canvas matrix is stored row by row while cairo takes its coefficients column by
            // column: scale x, skew y, skew x, scale y, then the translation. That is why the
            // indices run 0, 3, 1, 4, 2, 5.
            cairo_matrix_init(&cm, m[0], m[3], m[1], m[4], m[2], m[5]);
            cairo_set_matrix(cr, &cm);
            SkPath::Iter it(path, false);
            SkPoint p[4];
            // For lines and curves p[0] repeats the point where the pen already stands, so the new
            // points start at p[1]. A move has its target in p[0].
            for (SkPath::Verb verb; (verb = it.next(p)) != SkPath::kDone_Verb;) {
              if (verb == SkPath::kMove_Verb) cairo_move_to(cr, p[0].fX, p[0].fY);
              if (verb == SkPath::kLine_Verb) cairo_line_to(cr, p[1].fX, p[1].fY);
              if (verb == SkPath::kCubic_Verb) cairo_curve_to(cr, p[1].fX, p[1].fY, p[2].fX, p[2].fY, p[3].fX, p[3].fY);
              if (verb == SkPath::kClose_Verb) cairo_close_path(cr);
            }
            cairo_set_antialias(cr, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
            // The width is in local units and is scaled by the matrix in force at the stroke: 3
            // times 1.3 gives about 3.9 pixels.
            cairo_set_line_width(cr, 3);
            cairo_set_line_cap(cr, pen.cairoCap);
            cairo_set_line_join(cr, pen.cairoJoin);
            // cairo starts with a limit of 10 and the paint with 4. Without this line the sharp
            // mitred corners could come out differently.
            cairo_set_miter_limit(cr, 4);
            const SkColor4f c = SkColor4f::FromColor(colour);
            // cairo takes the colour unpremultiplied and multiplies by alpha itself, so the
            // translucent colour is passed with its channels as they are.
            cairo_set_source_rgba(cr, swap ? c.fB : c.fR, c.fG, swap ? c.fR : c.fB, c.fA);
            cairo_stroke(cr);
            cairo_destroy(cr);
            // cairo may hold back drawing; it must be flushed before the pixels are read directly.
            cairo_surface_flush(target);
            const uint8_t* theirs = cairo_image_surface_get_data(target);
            // cairo chooses the row length itself, so its rows are stepped by this stride while
            // ours are packed at kW * 4.
            const int stride = cairo_image_surface_get_stride(target);
            int differ = 0, changed = 0;
            for (int y = 0; y < kH; ++y) {
              for (int x = 0; x < kW * 4; ++x) {
                const int b = theirs[y * stride + x];
                differ += ours[y * kW * 4 + x] != b;
                // Looks at the first byte of each pixel, which holds the background's blue 0x60,
                // or its red 0x20 when the channels are swapped. A pixel with another value there
                // was touched by the stroke.
                changed += x % 4 == 0 && b != (swap ? 0x20 : 0x60);
              }
            }
            cairo_surface_destroy(target);
            // Counted on cairo's picture alone; together with no differing byte it shows that the
            // canvas drew the stroke too.
            EXPECT_GT(changed, 300);
            EXPECT_EQ(differ, 0);
          }
        }
      }
    }
  }
}

TEST(Raster, ClipsIntersectAndCutOut) {
  sk_sp<SkSurface> s = MakeSurface();
  SkCanvas* c = s->getCanvas();
  c->clear(SK_ColorWHITE);
  c->save();
  c->clipRect(SkRect::MakeLTRB(0, 0, 16, 32));
  // Cuts a 4 by 4 hole out of the clip left by the line above, with hard edges.
  c->clipRect(SkRect::MakeLTRB(4, 4, 8, 8), SkClipOp::kDifference, false);
  // The bounds are the box around the clip. A hole inside it does not make the box smaller.
  EXPECT_EQ(c->getDeviceClipBounds(), SkIRect::MakeLTRB(0, 0, 16, 32));
  // A rectangle is rejected when it misses the clip's box, which ends at x = 16. The next one
  // starts at 10 and overlaps it.
  EXPECT_TRUE(c->quickReject(SkRect::MakeLTRB(20, 0, 30, 10)));
  EXPECT_FALSE(c->quickReject(SkRect::MakeLTRB(10, 0, 30, 10)));
  c->drawPaint(Fill(SK_ColorRED));
  c->restore();
  EXPECT_EQ(At(s, 2, 2), SK_ColorRED);
  EXPECT_EQ(At(s, 5, 5), SK_ColorWHITE);
  EXPECT_EQ(At(s, 20, 2), SK_ColorWHITE);
  // clear replaces inside the clip only and ignores the matrix.
  c->clipIRect(SkIRect::MakeLTRB(0, 0, 4, 4));
  // If clear followed the matrix, a move by 100 would push it off the 32-pixel surface and (1, 1)
  // would stay red.
  c->translate(100, 100);
  c->clear(SK_ColorBLUE);
  EXPECT_EQ(At(s, 1, 1), SK_ColorBLUE);
  EXPECT_EQ(At(s, 6, 1), SK_ColorRED);
}

TEST(Raster, BlendModes) {
  sk_sp<SkSurface> s = MakeSurface(4, 4);
  SkCanvas* c = s->getCanvas();
  // Colours are unpremultiplied ARGB. For source-over, red at alpha 0x80 adds 0x80 of red and
  // leaves 0x7F of the blue, with alpha full. For modulate, channels multiply: 0x80 times 0xFF
  // gives 0x80, 0x80 times 0x80 gives 0x40, and anything times 0 gives 0.
  struct Case {
    SkBlendMode mode;
    SkColor src, dst, expect;
  } cases[] = {
      {SkBlendMode::kSrcOver, 0x80FF0000, SK_ColorBLUE, 0xFF80007F},
      {SkBlendMode::kSrc, 0x80FF0000, SK_ColorBLUE, 0x80FF0000},
      {SkBlendMode::kClear, SK_ColorRED, SK_ColorBLUE, 0x00000000},
      {SkBlendMode::kModulate, 0xFF808080, 0xFFFF8000, 0xFF804000},
      {SkBlendMode::kDstIn, 0x80000000, SK_ColorGREEN, 0x8000FF00},
  };
  for (const Case& k : cases) {
    c->clear(k.dst);
    SkPaint p = Fill(k.src);
    p.setBlendMode(k.mode);
    c->drawRect(SkRect::MakeLTRB(1, 1, 3, 3), p);
    SkColor got = At(s, 2, 2);
    // Compares blue, green, red and alpha one at a time with two levels of slack, because blending
    // and the step back to unpremultiplied colour both round.
    for (int shift : {0, 8, 16, 24}) {
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((k.expect >> shift) & 0xFF), 2)
          << SkBlendMode_Name(k.mode) << " shift " << shift;
    }
    // The corner lies outside the shape. Modes such as source and clear must replace or erase
    // under the shape and leave the rest as it was.
    EXPECT_EQ(At(s, 0, 0), k.dst) << "outside the shape " << SkBlendMode_Name(k.mode);
  }
}

TEST(Raster, LinearAndRadialGradients) {
  sk_sp<SkSurface> s = MakeSurface(100, 10);
  SkPoint pts[2] = {{0, 0}, {100, 0}};
  SkColor colors[2] = {SK_ColorRED, SK_ColorBLUE};
  SkPaint p;
  // Without a position array the colours are spread evenly. Both ends lie on y = 0, so the colour
  // depends on x alone.
  p.setShader(SkGradientShader::MakeLinear(pts, colors, nullptr, 2, SkTileMode::kClamp));
  s->getCanvas()->drawPaint(p);
  EXPECT_GT(SkColorGetR(At(s, 1, 5)), 240u);
  EXPECT_GT(SkColorGetB(At(s, 98, 5)), 240u);
  // The centre of pixel 50 is at 50.5 of 100, so red and blue are each close to half.
  SkColor mid = At(s, 50, 5);
  EXPECT_NEAR(static_cast<int>(SkColorGetR(mid)), 128, 8);
  EXPECT_NEAR(static_cast<int>(SkColorGetB(mid)), 128, 8);
  // Paint alpha scales the shader.
  p.setAlphaf(0.5f);
  // The background has to be transparent here: over the opaque gradient from before, the alpha
  // read back would stay 255.
  s->getCanvas()->clear(SK_ColorTRANSPARENT);
  s->getCanvas()->drawPaint(p);
  EXPECT_NEAR(static_cast<int>(SkColorGetA(At(s, 1, 5))), 128, 2);

  sk_sp<SkSurface> r = MakeSurface(21, 21);
  // The centre (10.5, 10.5) is the middle of pixel (10, 10), which is therefore red. The corner
  // pixel is about 14 away, past the radius of 10, and takes the last colour through clamping.
  p.setShader(SkGradientShader::MakeRadial({10.5f, 10.5f}, 10, colors, nullptr, 2, SkTileMode::kClamp));
  // The paint is used again and still carries the alpha of 0.5 from above.
  p.setAlphaf(1);
  r->getCanvas()->drawPaint(p);
  EXPECT_GT(SkColorGetR(At(r, 10, 10)), 240u);
  EXPECT_GT(SkColorGetB(At(r, 0, 0)), 240u);
  // A gradient with a single colour is refused with null.
  EXPECT_EQ(SkGradientShader::MakeLinear(pts, colors, nullptr, 1, SkTileMode::kClamp), nullptr);
}

// Gradient strokes of outlines that cover little of their box (apart
// rectangles, a ring, turned and scaled) over an opaque background: every
// pixel as cairo stroking the same path with the gradient as its source,
// within a level (but for a few edge pixels).
TEST(Raster, GradientStrokesPaintWhatCairoStrokingWithTheGradientPaints) {
  constexpr int kW = 160, kH = 200;
  const SkColor colors[3] = {SK_ColorRED, SK_ColorGREEN, SK_ColorBLUE};
  // Holds the same gradient twice. The function returns a new cairo pattern without colour stops;
  // the loop below adds the stops and destroys it.
  struct Shader {
    const char* name;
    sk_sp<SkShader> shader;
    cairo_pattern_t* (*pattern)();
  };
  const Shader shaders[] = {
      {"radial", SkGradientShader::MakeRadial({30, 40}, 50, colors, nullptr, 3, SkTileMode::kClamp),
       [] { return cairo_pattern_create_radial(30, 40, 0, 30, 40, 50); }},
      {"linear",
       SkGradientShader::MakeLinear(std::array<SkPoint, 2>{{{0, 0}, {70, 10}}}.data(), colors, nullptr, 3,
                                    SkTileMode::kMirror),
       [] {
         // Reflect is cairo's counterpart of mirror tiling. The radial pattern sets nothing
         // because cairo gradients extend their end colours by default, which matches clamping.
         cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 70, 10);
         cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT);
         return p;
       }},
  };
  for (const Shader& sh : shaders) {
    for (float degrees : {0.0f, 10.0f, 33.0f}) {
      SCOPED_TRACE(std::string(sh.name) + " turned " + std::to_string(degrees));
      SkPath path;
      path.addRect(SkRect::MakeXYWH(4, 6, 16, 16));
      path.addRect(SkRect::MakeXYWH(36, 50, 10, 30));
      path.addOval(SkRect::MakeXYWH(8, 60, 20, 26));
      // The pen is 2.5 times 1.9, or 4.75 pixels wide, and both sides apply the scale through
      // their matrix.
      const float width = 2.5f, scale = 1.9f;
      // BGRA is the order in which cairo's ARGB32 pixels lie in memory on a little-endian machine,
      // so the bytes line up without a swap.
      sk_sp<SkSurface> s = SkSurfaces::Raster(SkImageInfo::Make(kW, kH, kBGRA_8888_SkColorType, kPremul_SkAlphaType));
      SkCanvas* canvas = s->getCanvas();
      canvas->clear(0xFF202020);
      canvas->translate(70, 12);
      canvas->rotate(degrees);
      canvas->scale(scale, scale);
      SkPaint paint;
      paint.setAntiAlias(true);
      paint.setStyle(SkPaint::kStroke_Style);
      paint.setStrokeWidth(width);
      paint.setShader(sh.shader);
      canvas->drawPath(path, paint);
      std::vector<uint8_t> ours(kW * kH * 4);
      ASSERT_TRUE(s->readPixels(SkImageInfo::Make(kW, kH, kBGRA_8888_SkColorType, kPremul_SkAlphaType), ours.data(),
                                kW * 4, 0, 0));

      cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
      cairo_t* cr = cairo_create(target);
      cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
      cairo_paint(cr);
      cairo_translate(cr, 70, 12);
      // cairo takes radians, the canvas degrees.
      cairo_rotate(cr, degrees * M_PI / 180);
      cairo_scale(cr, scale, scale);
      cairo_rectangle(cr, 4, 6, 16, 16);
      cairo_rectangle(cr, 36, 50, 10, 30);
      cairo_save(cr);
      // Makes the oval from a unit circle: the box at (8, 60), 20 by 26, has its centre at (18,
      // 73) and radii 10 and 13.
      cairo_translate(cr, 18, 73);
      cairo_scale(cr, 10, 13);
      // Without a new sub-path the arc would be joined to the preceding rectangle by a straight
      // line, which would be stroked too.
      cairo_new_sub_path(cr);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_close_path(cr);
      // Path points are fixed as they are added, so the oval keeps its shape. The pen is shaped by
      // the matrix at the stroke and must not be stretched by 10 and 13.
      cairo_restore(cr);
      cairo_set_line_width(cr, width);
      cairo_pattern_t* pattern = sh.pattern();
      const double stops[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      // Stops at 0, 0.5 and 1 are the even spread that the canvas gradient uses when it is given
      // no positions.
      for (int i = 0; i < 3; ++i)
        cairo_pattern_add_color_stop_rgb(pattern, i / 2.0, stops[i][0], stops[i][1], stops[i][2]);
      // cairo ties a pattern to the matrix in force when it becomes the source, so this has to
      // follow the translate, rotate and scale.
      cairo_set_source(cr, pattern);
      cairo_stroke(cr);
      // The context holds its own reference to the source, so the test gives up its reference
      // before the context is destroyed.
      cairo_pattern_destroy(pattern);
      cairo_destroy(cr);
      cairo_surface_flush(target);
      const uint8_t* theirs = cairo_image_surface_get_data(target);
      const int stride = cairo_image_surface_get_stride(target);
      // The two flatten the path apart, so a few pixels its edges cross
      // may differ by a few levels.
      int differ = 0, far = 0, changed = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW * 4; ++x) {
          const int a = ours[y * kW * 4 + x], b = theirs[y * stride + x];
          // These counters work on bytes and not on pixels, so one edge pixel can add up to four.
          differ += std::abs(a - b) > 1;
          far += std::abs(a - b) > 8;
          // The alpha byte is left out: it is 0xFF across the opaque background and would count as
          // changed everywhere.
          changed += b != 0x20 && (x % 4) != 3;
        }
      }
      cairo_surface_destroy(target);
      EXPECT_GT(changed, 1000);
      // Up to eight bytes may be more than one level off, and none may be more than eight levels
      // off.
      EXPECT_LE(differ, 8);
      EXPECT_EQ(far, 0);
    }
  }
}

// Gradient fills and strokes of convex polygons (a rectangle, a pentagon)
// on a turned, evenly scaled canvas, which the device covers and shades
// itself, against cairo drawing the same: pixels the shape covers wholly
// (by cairo's coverage) within a level (the gradient's rounding), those its
// edges cross within a few.
TEST(Raster, ConvexGradientShapesPaintWhatCairoPaints) {
  constexpr int kW = 120, kH = 120;
  // The middle colour is translucent, so the gradient varies in alpha as well as in colour and
  // mistakes in premultiplying show up.
  const SkColor colors[3] = {0xFFFF2000, 0xB000C040, 0xFF2040FF};
  const float positions[3] = {0, 0.35f, 1};
  struct Shader {
    const char* name;
    sk_sp<SkShader> shader;
    cairo_pattern_t* (*pattern)();
  };
  // The same ends as in the linear cairo pattern below; the two must be changed together.
  const SkPoint ends[2] = {{-10, -4}, {30, 20}};
  const Shader shaders[] = {
      {"radial", SkGradientShader::MakeRadial({8, 6}, 26, colors, positions, 3, SkTileMode::kClamp),
       [] { return cairo_pattern_create_radial(8, 6, 0, 8, 6, 26); }},
      {"linear", SkGradientShader::MakeLinear(ends, colors, positions, 3, SkTileMode::kClamp),
       [] { return cairo_pattern_create_linear(-10, -4, 30, 20); }},
  };
  // The outlines are given around the origin, so they turn about their middle when the canvas
  // moves the origin to (60.3, 58.6).
  struct Shape {
    const char* name;
    std::vector<std::array<float, 2>> points;
  };
  const Shape shapes[] = {
      {"rectangle", {{-12, -9}, {14, -9}, {14, 11}, {-12, 11}}},
      {"pentagon", {{0, -16}, {15, -5}, {9, 13}, {-9, 13}, {-15, -5}}},
  };
  for (const Shader& sh : shaders) {
    for (const Shape& shape : shapes) {
      for (const bool stroke : {false, true}) {
        for (const float degrees : {7.0f, 33.0f, 71.0f}) {
          SCOPED_TRACE(std::string(sh.name) + " " + shape.name + (stroke ? " stroked" : " filled") + " turned " +
                       std::to_string(degrees));
          const float scale = 2.1f, width = 3.2f, alpha = 0.8f;
          SkPath path;
          path.moveTo(shape.points[0][0], shape.points[0][1]);
          for (size_t i = 1; i < shape.points.size(); ++i) path.lineTo(shape.points[i][0], shape.points[i][1]);
          path.close();
          sk_sp<SkSurface> s =
              SkSurfaces::Raster(SkImageInfo::Make(kW, kH, kBGRA_8888_SkColorType, kPremul_SkAlphaType));
          SkCanvas* canvas = s->getCanvas();
          // The background is translucent, so blending has to get the resulting alpha right too,
          // and that byte is compared as well.
          canvas->clear(0xC0203040);
          canvas->translate(60.3f, 58.6f);
          canvas->rotate(degrees);
          canvas->scale(scale, scale);
          SkPaint paint;
          paint.setAntiAlias(true);
          paint.setShader(sh.shader);
          paint.setAlphaf(alpha);
          if (stroke) {
            paint.setStyle(SkPaint::kStroke_Style);
            paint.setStrokeWidth(width);
          }
          canvas->drawPath(path, paint);
          std::vector<uint8_t> ours(kW * kH * 4);
          ASSERT_TRUE(s->readPixels(SkImageInfo::Make(kW, kH, kBGRA_8888_SkColorType, kPremul_SkAlphaType), ours.data(),
                                    kW * 4, 0, 0));

          // cairo: the same shape into the pixels, and its coverage alone.
          cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
          // An alpha-only surface, which starts out empty. Drawing the shape on it in opaque black
          // leaves each pixel's coverage, 0 to 255.
          cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
          for (cairo_surface_t* surface : {target, coverage}) {
            cairo_t* cr = cairo_create(surface);
            if (surface == target) {
              cairo_set_source_rgba(cr, 0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0, 0xC0 / 255.0);
              // The source operator stores the translucent background as it is, like the canvas's
              // clear. The shape itself must blend, so the operator goes back to over before it is
              // drawn.
              cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
              cairo_paint(cr);
              cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            }
            cairo_translate(cr, 60.3f, 58.6f);
            cairo_rotate(cr, degrees * M_PI / 180);
            cairo_scale(cr, scale, scale);
            cairo_move_to(cr, shape.points[0][0], shape.points[0][1]);
            for (size_t i = 1; i < shape.points.size(); ++i) cairo_line_to(cr, shape.points[i][0], shape.points[i][1]);
            cairo_close_path(cr);
            cairo_pattern_t* pattern = sh.pattern();
            for (int i = 0; i < 3; ++i) {
              const SkColor c = colors[i];
              // cairo has no separate paint alpha here, so it is multiplied into the stops: the
              // middle one becomes 0xB0 / 255 times 0.8, about 0.55.
              cairo_pattern_add_color_stop_rgba(pattern, positions[i], SkColorGetR(c) / 255.0, SkColorGetG(c) / 255.0,
                                                SkColorGetB(c) / 255.0, SkColorGetA(c) / 255.0 * alpha);
            }
            if (surface == target) {
              cairo_set_source(cr, pattern);
            } else {
              // Opaque colour makes the stored alpha equal to the coverage; the gradient's own
              // alpha would lower it and make inner pixels look like edges.
              cairo_set_source_rgba(cr, 0, 0, 0, 1);
            }
            // Destroyed on both passes, whether or not it became the source. Where it did, the
            // context still holds a reference.
            cairo_pattern_destroy(pattern);
            if (stroke) {
              cairo_set_line_width(cr, width);
              cairo_stroke(cr);
            } else {
              cairo_fill(cr);
            }
            cairo_destroy(cr);
            cairo_surface_flush(surface);
          }
          const uint8_t* theirs = cairo_image_surface_get_data(target);
          const uint8_t* covered = cairo_image_surface_get_data(coverage);
          const int stride = cairo_image_surface_get_stride(target),
                    coverageStride = cairo_image_surface_get_stride(coverage);
          int whole = 0, wholeWorst = 0, edge = 0, edgeWorst = 0, edgeFar = 0;
          for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
              const uint8_t c = covered[y * coverageStride + x];
              // The largest difference among the pixel's four channels.
              int d = 0;
              for (int k = 0; k < 4; ++k)
                d = std::max(d, std::abs(ours[(y * kW + x) * 4 + k] - theirs[y * stride + x * 4 + k]));
              // Pixels with no coverage are compared as strictly as full ones, so paint spilling
              // outside the shape fails. Just the fully covered ones are counted in whole.
              if (c == 255 || c == 0) {
                wholeWorst = std::max(wholeWorst, d);
                whole += c == 255;
              } else {
                edgeWorst = std::max(edgeWorst, d);
                edgeFar += d > 2;
                ++edge;
              }
            }
          }
          cairo_surface_destroy(target);
          cairo_surface_destroy(coverage);
          std::printf("%s: whole %d (worst %d), edge %d (worst %d, more than 2 levels %d)\n",
                      ::testing::UnitTest::GetInstance()->current_test_info()->name(), whole, wholeWorst, edge,
                      edgeWorst, edgeFar);
          // The filled rectangle is 26 by 20 units at scale 2.1, about 2290 pixels. A stroke
          // covers fewer pixels wholly, hence the lower bound.
          EXPECT_GT(whole, stroke ? 300 : 1000);
          EXPECT_LE(wholeWorst, 1);
          EXPECT_LE(edgeWorst, 12);
          // Most edge pixels are within two levels.
          EXPECT_LE(edgeFar * 16, edge) << edgeFar << " of " << edge << " edge pixels more than 2 levels off";
        }
      }
    }
  }
}

TEST(Raster, ImagesDrawScaledAndAlphaOnlyImagesTakeThePaintColour) {
  // Four texels row by row: red, green, then blue, white.
  uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  sk_sp<SkImage> image = SkImages::RasterFromPixmap(
      SkPixmap(SkImageInfo::Make(2, 2, kRGBA_8888_SkColorType, kPremul_SkAlphaType), rgba, 8), nullptr, nullptr);
  ASSERT_TRUE(image);
  sk_sp<SkSurface> s = MakeSurface(8, 8);
  // Each texel grows to a 4 by 4 block, and the points checked lie inside the blocks, away from
  // where they meet.
  s->getCanvas()->drawImageRect(image, SkRect::MakeWH(8, 8), SkSamplingOptions());
  EXPECT_EQ(At(s, 1, 1), SK_ColorRED);
  EXPECT_EQ(At(s, 6, 1), SK_ColorGREEN);
  EXPECT_EQ(At(s, 1, 6), SK_ColorBLUE);
  // A source rectangle picks one texel.
  s->getCanvas()->drawImageRect(image, SkRect::MakeLTRB(1, 1, 2, 2), SkRect::MakeWH(8, 8), SkSamplingOptions(), nullptr,
                                SkCanvas::kStrict_SrcRectConstraint);
  EXPECT_EQ(At(s, 0, 0), SK_ColorWHITE);

  // Coverage by rows: 255, 0, then 128, 255. The image has no colour of its own, so the paint's
  // red shows through it.
  uint8_t alpha[4] = {255, 0, 128, 255};
  sk_sp<SkImage> mask = SkImages::RasterFromPixmap(SkPixmap(SkImageInfo::MakeA8(2, 2), alpha, 2), nullptr, nullptr);
  s->getCanvas()->clear(SK_ColorTRANSPARENT);
  SkPaint red = Fill(SK_ColorRED);
  red.setAlphaf(0.5f);
  s->getCanvas()->drawImageRect(mask, SkRect::MakeWH(8, 8), SkSamplingOptions(), &red);
  // The colour is compared with its alpha forced to full, since the alpha itself is the paint's
  // 0.5 and is checked on the next line.
  EXPECT_EQ(SkColorSetA(At(s, 1, 1), 0xFF), SK_ColorRED);
  EXPECT_NEAR(static_cast<int>(SkColorGetA(At(s, 1, 1))), 128, 1);
  // Coverage 0 leaves the transparent background, whatever the paint's alpha.
  EXPECT_EQ(SkColorGetA(At(s, 6, 1)), 0u);
}

TEST(Raster, StrictSourceRectanglesOutsideTheImageDrawNothing) {
  uint8_t rgba[4] = {255, 0, 0, 255};
  sk_sp<SkImage> image = SkImages::RasterFromPixmap(
      SkPixmap(SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType), rgba, 4), nullptr, nullptr);
  ASSERT_TRUE(image);
  sk_sp<SkSurface> s = MakeSurface(8, 8);
  s->getCanvas()->clear(SK_ColorWHITE);
  // One source lies just past the single texel. The other has coordinates far outside the range of
  // int, which must not wrap round into the image.
  for (SkRect src : {SkRect::MakeLTRB(3, 3, 5, 5), SkRect::MakeLTRB(-4e34f, -4e34f, -1e34f, -1e34f)}) {
    s->getCanvas()->drawImageRect(image, src, SkRect::MakeWH(8, 8), SkSamplingOptions(), nullptr,
                                  SkCanvas::kStrict_SrcRectConstraint);
    EXPECT_EQ(At(s, 4, 4), SK_ColorWHITE);
  }
  // Overlapping the image, it draws.
  s->getCanvas()->drawImageRect(image, SkRect::MakeLTRB(0, 0, 1, 1), SkRect::MakeWH(8, 8), SkSamplingOptions(), nullptr,
                                SkCanvas::kStrict_SrcRectConstraint);
  // Shows that the white results above come from the source rectangle and not from an image that
  // cannot draw.
  EXPECT_EQ(At(s, 4, 4), SK_ColorRED);
}

TEST(Raster, AtlasSpritesModulatedByTheirColours) {
  uint8_t rgba[2 * 1 * 4] = {255, 255, 255, 255, 255, 0, 0, 255};
  sk_sp<SkImage> atlas = SkImages::RasterFromPixmap(
      SkPixmap(SkImageInfo::Make(2, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType), rgba, 8), nullptr, nullptr);
  sk_sp<SkSurface> s = MakeSurface(8, 8);
  // The first two values are the scaled cosine and sine: 4 and 0 mean four times the size without
  // a turn. The last two place the sprite, so the 1 by 1 texels become 4 by 4 blocks at (0, 0) and
  // (4, 4).
  SkRSXform xforms[2] = {SkRSXform::Make(4, 0, 0, 0), SkRSXform::Make(4, 0, 4, 4)};
  SkRect tex[2] = {SkRect::MakeLTRB(0, 0, 1, 1), SkRect::MakeLTRB(1, 0, 2, 1)};
  SkColor colors[2] = {SK_ColorGREEN, SK_ColorWHITE};
  s->getCanvas()->drawAtlas(atlas.get(), xforms, tex, colors, 2, SkBlendMode::kModulate, SkSamplingOptions(), nullptr,
                            nullptr);
  EXPECT_EQ(At(s, 1, 1), SK_ColorGREEN);  // white sprite times green
  EXPECT_EQ(At(s, 6, 6), SK_ColorRED);    // red sprite times white
  // Belongs to neither block, so the atlas draw must leave it transparent.
  EXPECT_EQ(SkColorGetA(At(s, 6, 1)), 0u);
}

TEST(Pixels, LayoutsConvertBothWays) {
  // Full and zero exist in each of these layouts, so red and blue must come back nearly exact.
  // Green at one half falls between the steps of the narrow layouts.
  const SkColor4f color = {1.0f, 0.5f, 0.0f, 1.0f};
  for (SkColorType ct : {kRGBA_8888_SkColorType, kBGRA_8888_SkColorType, kRGB_565_SkColorType, kARGB_4444_SkColorType,
                         kRGB_888x_SkColorType}) {
    SkImageInfo info = SkImageInfo::Make(3, 2, ct, kPremul_SkAlphaType);
    std::vector<uint8_t> pixels(info.computeMinByteSize());
    SkPixmap pixmap(info, pixels.data(), info.minRowBytes());
    ASSERT_TRUE(pixmap.erase(color)) << ct;
    // The last pixel of the last row, which is right only if erase and the reader agree on the row
    // length.
    SkColor4f back = pixmap.getColor4f(2, 1);
    EXPECT_NEAR(back.fR, 1.0f, 0.01f) << ct;
    // The coarsest layout has four bits for green, steps of 1/15 or about 0.067, and the tolerance
    // covers one such step.
    EXPECT_NEAR(back.fG, 0.5f, 0.07f) << ct;
    EXPECT_NEAR(back.fB, 0.0f, 0.01f) << ct;
  }
  // Premultiplied to unpremultiplied.
  uint8_t premul[4] = {64, 0, 0, 128};
  uint8_t straight[4];
  SkPixmap src(SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType), premul, 4);
  ASSERT_TRUE(src.readPixels(SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kUnpremul_SkAlphaType), straight, 4));
  // 64 of alpha 128 is one half: 64 * 255 / 128 = 127.5, which rounds to 128.
  EXPECT_EQ(straight[0], 128);
  EXPECT_EQ(straight[3], 128);
  // Row bytes too small, unknown layouts, rectangles off the pixels.
  uint8_t out[16];
  // Two pixels need eight bytes in a row and four are offered. The third call fails because x = 1
  // is already past the one-pixel source.
  EXPECT_FALSE(src.readPixels(SkImageInfo::Make(2, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType), out, 4));
  EXPECT_FALSE(src.readPixels(SkImageInfo::Make(1, 1, kUnknown_SkColorType, kPremul_SkAlphaType), out, 4));
  EXPECT_FALSE(src.readPixels(SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType), out, 4, 1, 0));
  // Four pixels need 16 bytes in a row, so a pixmap with 8 gives no image.
  EXPECT_EQ(
      SkImages::RasterFromPixmap(
          SkPixmap(SkImageInfo::Make(4, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType), premul, 8), nullptr, nullptr),
      nullptr);
}

TEST(Surfaces, WrappedPixelsReceiveTheDrawing) {
  // RGBA pixels are not cairo's layout: the surface draws into its own copy
  // and stores every draw back.
  std::vector<uint8_t> pixels(4 * 4 * 4, 0);
  sk_sp<SkSurface> s =
      SkSurfaces::WrapPixels(SkImageInfo::Make(4, 4, kRGBA_8888_SkColorType, kPremul_SkAlphaType), pixels.data(), 16);
  ASSERT_TRUE(s);
  s->getCanvas()->drawRect(SkRect::MakeLTRB(0, 0, 2, 4), Fill(SK_ColorRED, false));
  // Read straight after the draw, with no flush or snapshot between: the caller's memory must
  // already be up to date.
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[3], 255);
  // The alpha of pixel 3 in the first row, to the right of the rectangle, is still zero.
  EXPECT_EQ(pixels[3 * 4 + 3], 0);
  // Taken before the clear, so the snapshot must keep its red although the surface moves on to
  // blue.
  sk_sp<SkImage> snapshot = s->makeImageSnapshot();
  s->getCanvas()->clear(SK_ColorBLUE);
  SkPixmap snap;
  snapshot->peekPixels(&snap);
  EXPECT_EQ(snap.getColor(0, 0), SK_ColorRED);  // a snapshot keeps its pixels
  // Refused because rows of four pixels need 16 bytes and not 8.
  EXPECT_EQ(SkSurfaces::WrapPixels(SkImageInfo::MakeN32Premul(4, 4), pixels.data(), 8), nullptr);
}

// The 8888 layouts convert on bytes: every pair of layouts and alpha types
// gives exactly what the conversion through premultiplied floats gives.
TEST(Pixels, ByteConversionsMatchTheFloatConversion) {
  constexpr int kPixels = 256 * 4;
  std::vector<uint8_t> src(kPixels * 4);
  // The colour bytes are not held below alpha. Pixel 0 has alpha 0 with colours 11, 0 and 255, so
  // the byte path must agree with the floats even on premultiplied pixels no drawing would
  // produce.
  for (int i = 0; i < kPixels; ++i) {
    // Every alpha with assorted colour bytes, alpha 0 and 255 among them.
    src[4 * i + 0] = static_cast<uint8_t>(i * 37 + 11);
    src[4 * i + 1] = static_cast<uint8_t>(i * 101);
    src[4 * i + 2] = static_cast<uint8_t>(255 - i);
    src[4 * i + 3] = static_cast<uint8_t>(i % 256);
  }
  const SkColorType types[] = {kRGBA_8888_SkColorType, kBGRA_8888_SkColorType, kRGB_888x_SkColorType};
  const SkAlphaType alphas[] = {kPremul_SkAlphaType, kUnpremul_SkAlphaType, kOpaque_SkAlphaType};
  for (SkColorType sct : types) {
    for (SkAlphaType sat : alphas) {
      for (SkColorType dct : types) {
        for (SkAlphaType dat : alphas) {
          if (sct == dct && sat == dat) continue;  // copied as they are
          // All pixels form a single row, so the size of the buffer is also its row length.
          SkPixmap from(SkImageInfo::Make(kPixels, 1, sct, sat), src.data(), src.size());
          std::vector<uint8_t> got(src.size());
          ASSERT_TRUE(from.readPixels(SkImageInfo::Make(kPixels, 1, dct, dat), got.data(), got.size()));
          std::vector<uint8_t> want(src.size());
          for (int i = 0; i < kPixels; ++i) {
            // The reference route: each pixel is loaded into a premultiplied float colour and
            // stored again in the target layout.
            skstub::StorePixel(dct, dat, &want[4 * i], skstub::LoadPixel(sct, sat, &src[4 * i]));
          }
          ASSERT_EQ(got, want) << sct << "/" << sat << " -> " << dct << "/" << dat;
        }
      }
    }
  }
}

// A surface over pixels in another layout converts only the area a draw may
// touch: pixels elsewhere stay exactly as the caller left them.
TEST(Surfaces, WrappedPixelsOutsideADrawAreLeftAsTheyAre) {
  for (SkColorType ct : {kRGBA_8888_SkColorType, kRGB_565_SkColorType, kARGB_4444_SkColorType}) {
    SkImageInfo info = SkImageInfo::Make(8, 8, ct, kUnpremul_SkAlphaType);
    // 565 has no alpha bits, so its pixels can only be opaque.
    if (ct == kRGB_565_SkColorType) info = info.makeAlphaType(kOpaque_SkAlphaType);
    std::vector<uint8_t> pixels(info.computeMinByteSize());
    // Fills the memory with varied bytes, so a pixel that was converted and written back is likely
    // to show.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 29 + 3);
    sk_sp<SkSurface> s = SkSurfaces::WrapPixels(info, pixels.data(), info.minRowBytes());
    ASSERT_TRUE(s) << ct;
    std::vector<uint8_t> before = pixels;
    // The caller changes its pixels between draws; a later draw keeps that.
    pixels[info.minRowBytes() * 7] ^= 0xFF;
    // Flips the first byte of the last row in both buffers. A surface that stored its whole
    // earlier copy back would undo the caller's change and fail below.
    before[info.minRowBytes() * 7] ^= 0xFF;
    s->getCanvas()->save();
    s->getCanvas()->clipRect(SkRect::MakeLTRB(1, 1, 3, 3));
    s->getCanvas()->clear(SK_ColorRED);
    s->getCanvas()->restore();
    const int bpp = info.bytesPerPixel();
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const size_t at = y * info.minRowBytes() + x * bpp;
        // Columns and rows 0, 3 and 4 outside the square are not compared when the other
        // coordinate is 4 or less: the surface may convert a small margin around a draw, and that
        // may round.
        const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
        SkPixmap pm(info, pixels.data(), info.minRowBytes());
        if (inside) {
          EXPECT_EQ(pm.getColor(x, y), SK_ColorRED) << ct << " " << x << "," << y;
        } else if (x > 4 || y > 4) {
          // Well away from the drawn area: untouched.
          EXPECT_EQ(std::memcmp(&pixels[at], &before[at], bpp), 0) << ct << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(Paths, ArcsOvalsAndRoundRects) {
  SkPath oval = SkPath::Oval(SkRect::MakeLTRB(0, 0, 20, 10));
  // Tight bounds follow the curve itself and not its control points.
  SkRect tight = oval.computeTightBounds();
  EXPECT_NEAR(tight.fRight, 20, 1e-3);
  EXPECT_NEAR(tight.fBottom, 10, 1e-3);
  SkPath arc;
  // The sweep starts at (10, 0) and covers a quarter turn. The last argument forces a new contour,
  // so the path is one move and one curve.
  arc.arcTo(SkRect::MakeLTRB(-10, -10, 10, 10), 0, 90, true);
  SkPoint last;
  ASSERT_TRUE(arc.getLastPt(&last));
  EXPECT_NEAR(last.fX, 0, 1e-4);
  EXPECT_NEAR(last.fY, 10, 1e-4);  // clockwise on screen: +y
  EXPECT_EQ(arc.countVerbs(), 2);
  // Radii larger than the rectangle are scaled down together.
  SkRRect rr = SkRRect::MakeRectXY(SkRect::MakeWH(10, 40), 10, 10);
  // Two radii of 10 need 20 along a side of 10, so the radii are halved to 5.
  EXPECT_FLOAT_EQ(rr.radii(SkRRect::kUpperLeft_Corner).fX, 5);
  SkPath stored;
  // Rebuilding a path from its own verbs, points and weights must give an equal path.
  EXPECT_TRUE(SkPath::FromStored(oval.verbs(), oval.points(), oval.conicWeights(), oval.getFillType(), &stored));
  EXPECT_EQ(stored, oval);
  std::vector<SkPathVerb> bad = {SkPathVerb::kLine};
  // Refused: the line has its one point, but no move before it to start from.
  EXPECT_FALSE(SkPath::FromStored(bad, {{0, 0}}, {}, SkPathFillType::kWinding, &stored));
}

TEST(Rects, RoundingSaturatesAtTheIntRange) {
  // The far ends go to the limits of int, 2.4 becomes 2 by rounding and by rounding out, and the
  // NaN edge becomes 0.
  SkRect far = SkRect::MakeLTRB(-4e34f, 2.4f, 4e34f, std::nanf(""));
  EXPECT_EQ(far.round(), SkIRect::MakeLTRB(INT32_MIN, 2, INT32_MAX, 0));
  EXPECT_EQ(far.roundOut(), SkIRect::MakeLTRB(INT32_MIN, 2, INT32_MAX, 0));
  // A clip that far out, without anti-aliasing, still draws what lies inside.
  sk_sp<SkSurface> s = MakeSurface(8, 8);
  // Converting such edges to int directly is undefined in C++. Saturated, the clip spans the whole
  // surface and the rectangle appears.
  s->getCanvas()->clipRect(SkRect::MakeLTRB(-4e34f, -4e34f, 4e34f, 4e34f), false);
  s->getCanvas()->drawRect(SkRect::MakeWH(8, 8), Fill(SK_ColorRED));
  EXPECT_EQ(At(s, 4, 4), SK_ColorRED);
}

TEST(Matrices, FourByFourArithmetic) {
  SkM44 r = SkM44::Rotate({0, 0, 1}, SK_ScalarPI / 2);
  // A quarter turn about z takes the x axis to the y axis.
  SkV4 v = r.map(1, 0, 0, 1);
  EXPECT_NEAR(v.x, 0, 1e-6);
  EXPECT_NEAR(v.y, 1, 1e-6);
  // The right-hand factor applies first: (1, 1) is scaled to (2, 2), then moved to (5, 6).
  SkM44 m = SkM44::Translate(3, 4) * SkM44::Scale(2, 2);
  SkM44 inv;
  ASSERT_TRUE(m.invert(&inv));
  // A matrix times its inverse is the identity, so the point must come back as it went in.
  SkV4 back = (m * inv).map(5, 6, 0, 1);
  EXPECT_NEAR(back.x, 5, 1e-5);
  SkM44 zero = SkM44::Scale(0, 1);
  // Scaling x by 0 cannot be undone. A failed invert must leave its output alone, which the
  // filled-in matrix makes visible.
  SkM44 untouched = SkM44::Translate(9, 9);
  EXPECT_FALSE(zero.invert(&untouched));
  EXPECT_TRUE(untouched == SkM44::Translate(9, 9));
  // Drops the z row and column: scale 2 and move 3 in x, scale 2 and move 4 in y.
  EXPECT_EQ(m.asM33(), SkMatrix::MakeAll(2, 0, 3, 0, 2, 4, 0, 0, 1));
}

// Draws the same scene on any canvas.
void Scene(SkCanvas* c, const sk_sp<SkImage>& image) {
  c->clear(SK_ColorWHITE);
  c->save();
  c->translate(2, 2);
  // The clip is set after the move, so it covers (2, 2) to (22, 22) on the device and cuts off the
  // part of the red rectangle with negative coordinates.
  c->clipRect(SkRect::MakeLTRB(0, 0, 20, 20));
  c->drawRect(SkRect::MakeLTRB(-5, -5, 10, 10), Fill(SK_ColorRED));
  c->restore();
  SkPaint stroke = Fill(SK_ColorBLUE);
  stroke.setStyle(SkPaint::kStroke_Style);
  stroke.setStrokeWidth(3);
  c->drawCircle(20, 20, 6, stroke);
  c->drawImageRect(image, SkRect::MakeLTRB(24, 0, 32, 8), SkSamplingOptions());
}

sk_sp<SkImage> Checker() {
  // Static, so the pixels still exist after the function returns and the image may go on referring
  // to them. The null arguments mean no callback is asked for when it lets go.
  static uint8_t rgba[2 * 2 * 4] = {0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255};
  return SkImages::RasterFromPixmap(
      SkPixmap(SkImageInfo::Make(2, 2, kRGBA_8888_SkColorType, kPremul_SkAlphaType), rgba, 8), nullptr, nullptr);
}

// Returns the whole surface as packed premultiplied RGBA, whatever its own layout, so two surfaces
// can be compared with ==.
std::vector<uint8_t> Pixels(const sk_sp<SkSurface>& s) {
  std::vector<uint8_t> px(static_cast<size_t>(s->width()) * s->height() * 4);
  EXPECT_TRUE(s->readPixels(SkImageInfo::Make(s->width(), s->height(), kRGBA_8888_SkColorType, kPremul_SkAlphaType),
                            px.data(), static_cast<size_t>(s->width()) * 4, 0, 0));
  return px;
}

// A clear of the whole surface sets every pixel, whatever reached them since
// the last clear: draws, drawn under clips, written pixels, or pixels written
// through what peekPixels handed out; in each layout.
TEST(Surfaces, AClearSetsEveryPixelWhateverChangedItSinceTheLastClear) {
  // Each change dirties the surface in another way; the next clear has to cover it. The functions
  // capture nothing, so they fit a plain function pointer.
  struct Case {
    const char* name;
    void (*change)(SkSurface*);
  };
  const Case cases[] = {
      {"a rectangle drawn",
       [](SkSurface* s) { s->getCanvas()->drawRect(SkRect::MakeLTRB(3, 4, 9, 7), Fill(SK_ColorGREEN)); }},
      {"two shapes far apart",
       [](SkSurface* s) {
         s->getCanvas()->drawCircle(2, 2, 1.5f, Fill(SK_ColorGREEN));
         s->getCanvas()->drawRect(SkRect::MakeLTRB(20, 25, 31, 31), Fill(SK_ColorBLUE));
       }},
      {"a partial clear",
       [](SkSurface* s) {
         s->getCanvas()->save();
         s->getCanvas()->clipRect(SkRect::MakeLTRB(8, 8, 16, 16));
         s->getCanvas()->clear(SK_ColorGREEN);
         s->getCanvas()->restore();
       }},
      {"pixels written",
       [](SkSurface* s) {
         // Opaque green has equal red and blue, so the value reads the same in either byte order.
         const uint32_t green = 0xff00ff00;
         s->writePixels(SkPixmap(SkImageInfo::MakeN32Premul(1, 1), &green, 4), 30, 1);
       }},
      {"pixels written behind the surface",
       [](SkSurface* s) {
         SkPixmap px;
         ASSERT_TRUE(s->peekPixels(&px));
         // Fills row 12 through the raw pointer. No canvas call goes with it, so a clear that
         // looked just at recorded draws would miss this row.
         std::memset(static_cast<uint8_t*>(px.writable_addr()) + 12 * px.rowBytes(), 0x7f, px.rowBytes());
       }},
  };
  for (SkColorType type : {kRGBA_8888_SkColorType, kBGRA_8888_SkColorType}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (type == kRGBA_8888_SkColorType ? ", RGBA" : ", BGRA"));
      sk_sp<SkSurface> s = SkSurfaces::Raster(SkImageInfo::Make(32, 32, type, kPremul_SkAlphaType));
      ASSERT_TRUE(s);
      // The same clear each time, then another colour, then back.
      for (SkColor clear : {SK_ColorTRANSPARENT, SK_ColorTRANSPARENT, SK_ColorRED, SK_ColorRED, SK_ColorTRANSPARENT}) {
        s->getCanvas()->clear(clear);
        const std::vector<uint8_t> px = Pixels(s);
        // In premultiplied RGBA, red is 255, 0, 0, 255 and transparent is four zeros.
        const uint8_t want[4] = {static_cast<uint8_t>(clear == SK_ColorRED ? 255 : 0), 0, 0,
                                 static_cast<uint8_t>(clear == SK_ColorRED ? 255 : 0)};
        size_t wrong = 0;
        for (size_t i = 0; i < px.size(); ++i) wrong += px[i] != want[i % 4];
        EXPECT_EQ(wrong, 0u) << "after a clear to " << std::hex << clear;
        // The change comes after the check, so it is the next clear that must remove it. Repeated
        // colours in the list catch a clear that is skipped because the surface already had that
        // colour.
        c.change(s.get());
      }
    }
  }
}

TEST(Pictures, PlaybackAndSerializedFormReproduceTheDrawing) {
  sk_sp<SkImage> image = Checker();
  sk_sp<SkSurface> direct = MakeSurface();
  // The reference: the same calls made straight on a surface, with no picture between.
  Scene(direct->getCanvas(), image);

  SkPictureRecorder recorder;
  Scene(recorder.beginRecording(32, 32), image);
  sk_sp<SkPicture> picture = recorder.finishRecordingAsPicture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->cullRect(), SkRect::MakeWH(32, 32));
  sk_sp<SkSurface> played = MakeSurface();
  played->getCanvas()->drawPicture(picture);
  EXPECT_EQ(Pixels(played), Pixels(direct));
  // The scene's own save and restore must leave the playing canvas at the level it had.
  EXPECT_EQ(played->getCanvas()->getSaveCount(), 1);

  sk_sp<SkData> bytes = picture->serialize();
  ASSERT_TRUE(bytes);
  // The serialized form opens with an eight-byte mark.
  EXPECT_EQ(std::memcmp(bytes->data(), "vekpict1", 8), 0);
  sk_sp<SkPicture> read = SkPicture::MakeFromData(bytes.get());
  ASSERT_TRUE(read);
  sk_sp<SkSurface> replayed = MakeSurface();
  read->playback(replayed->getCanvas());
  // The image has to travel inside the bytes, because the picture read back is built from them
  // alone.
  EXPECT_EQ(Pixels(replayed), Pixels(direct));

  // Every prefix of the bytes is refused, as are bytes with a bad op code.
  for (size_t n = 0; n < bytes->size(); n += 7) EXPECT_EQ(SkPicture::MakeFromData(bytes->data(), n), nullptr) << n;
  // One byte too many is refused as well: reading must end exactly where the data ends.
  std::vector<uint8_t> tail(bytes->bytes(), bytes->bytes() + bytes->size());
  tail.push_back(0);
  EXPECT_EQ(SkPicture::MakeFromData(tail.data(), tail.size()), nullptr);
}

TEST(Pictures, OutOfRangeEnumeratorBytesAreRefused) {
  SkPictureRecorder recorder;
  SkPaint paint = Fill(SK_ColorRED);
  paint.setStyle(SkPaint::kStroke_Style);
  recorder.beginRecording(8, 8)->drawPaint(paint);
  sk_sp<SkData> bytes = recorder.finishRecordingAsPicture()->serialize();
  ASSERT_TRUE(bytes);
  // Header (magic, cull, no images, no typefaces), op count, op type and
  // length, then the op: matrix, colour, flags, style, cap, join.
  constexpr size_t kStyle = 8 + 16 + 4 + 4 + 4 + 4 + 4 + 64 + 16 + 1;
  // The offset adds up to 125: 32 for the header, 12 for the op count, type and length, 64 for the
  // matrix, 16 for the colour and 1 for the flags. Cap and join follow at 126 and 127.
  std::vector<uint8_t> good(bytes->bytes(), bytes->bytes() + bytes->size());
  ASSERT_GT(good.size(), kStyle + 2);
  // Guards the offset: if the layout moves, this fails before the loop changes bytes that mean
  // something else.
  ASSERT_EQ(good[kStyle], SkPaint::kStroke_Style);
  // The unchanged copy must read, or the refusals below would prove nothing.
  ASSERT_TRUE(SkPicture::MakeFromData(good.data(), good.size()));
  // Each of style, cap and join: the largest value reads, anything past it
  // is refused without ever being held as an enumerator.
  for (size_t field = kStyle; field < kStyle + 3; ++field) {
    // 3 is the first value past the largest; 0x80 and 0xFF would be negative if the byte were
    // taken as signed.
    for (uint8_t value : {uint8_t{3}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bad = good;
      bad[field] = value;
      EXPECT_EQ(SkPicture::MakeFromData(bad.data(), bad.size()), nullptr) << field << " " << int{value};
    }
    std::vector<uint8_t> last = good;
    last[field] = 2;
    EXPECT_TRUE(SkPicture::MakeFromData(last.data(), last.size())) << field;
  }
}

TEST(Pictures, RestoresNeverReachBelowThePlayback) {
  SkPictureRecorder recorder;
  SkCanvas* rc = recorder.beginRecording(8, 8);
  // Were this restore recorded and replayed as it stands, it would undo the caller's save.
  rc->restore();  // nothing to restore while recording
  rc->drawRect(SkRect::MakeWH(8, 8), Fill(SK_ColorRED));
  sk_sp<SkPicture> picture = recorder.finishRecordingAsPicture();
  sk_sp<SkSurface> s = MakeSurface(8, 8);
  // The caller's own level and matrix, which playback must hand back unchanged: count 2 and a move
  // by (1, 1).
  s->getCanvas()->save();
  s->getCanvas()->translate(1, 1);
  picture->playback(s->getCanvas());
  EXPECT_EQ(s->getCanvas()->getSaveCount(), 2);
  EXPECT_TRUE(s->getCanvas()->getLocalToDevice() == SkM44::Translate(1, 1));
  // The move leaves row 0 and column 0 uncovered; a pixel drawn here would mean the caller's
  // matrix had been lost.
  EXPECT_EQ(At(s, 0, 0), SK_ColorTRANSPARENT);
  EXPECT_EQ(At(s, 4, 4), SK_ColorRED);
}

TEST(Png, EncodesWhatDecodes) {
  sk_sp<SkSurface> s = MakeSurface(5, 3);
  // A translucent colour, so the trip also passes through unpremultiplied values, which is how PNG
  // stores them.
  s->getCanvas()->clear(0x80FF8000);
  SkDynamicMemoryWStream stream;
  SkPixmap pixmap;
  ASSERT_TRUE(s->peekPixels(&pixmap));
  // Leaves the choice of row filter to the encoder and sets the compression level to 6.
  ASSERT_TRUE(SkPngEncoder::Encode(&stream, pixmap, {SkPngEncoder::FilterFlag::kAll, 6}));
  sk_sp<SkData> png = stream.detachAsData();
  ASSERT_GT(png->size(), 8u);
  EXPECT_EQ(std::memcmp(png->bytes(), "\x89PNG", 4), 0);
  sk_sp<SkImage> decoded = SkImages::DeferredFromEncodedData(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width(), 5);
  EXPECT_EQ(decoded->height(), 3);
  SkPixmap dp;
  decoded->peekPixels(&dp);
  // The bottom right pixel of 5 by 3, which a wrong row length would miss.
  SkColor c = dp.getColor(4, 2);
  EXPECT_NEAR(static_cast<int>(SkColorGetA(c)), 0x80, 1);
  // Green gets one more level of slack than alpha: it was stored as about half of 0x80 and is
  // scaled up again, which doubles the rounding.
  EXPECT_NEAR(static_cast<int>(SkColorGetG(c)), 0x80, 2);
  EXPECT_EQ(SkImages::DeferredFromEncodedData(SkData::MakeWithCopy("not a png!", 10)), nullptr);
}

// The font must be installed at this path; without it the text test fails and is not skipped.
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(Text, GlyphsDrawTheirOutlines) {
  sk_sp<SkFontMgr> fonts = SkFontMgr_New_Custom_Empty();
  sk_sp<SkTypeface> face = fonts->makeFromFile(kFont);
  ASSERT_TRUE(face) << "the tests use " << kFont;
  // Data that is no font gives null and not a face without glyphs.
  EXPECT_EQ(fonts->makeFromData(SkData::MakeWithCopy("nope", 4)), nullptr);
  SkFont font(face, 40);
  SkGlyphID glyph = 0;
  ASSERT_EQ(font.textToGlyphs("I", 1, SkTextEncoding::kUTF8, &glyph, 1), 1);
  // Glyph 0 stands for a character the font does not have.
  EXPECT_NE(glyph, 0);
  SkFontMetrics metrics;
  font.getMetrics(&metrics);
  // y grows downwards, so what rises above the baseline is negative and what hangs below it is
  // positive.
  EXPECT_LT(metrics.fAscent, 0);
  EXPECT_GT(metrics.fDescent, 0);

  SkTextBlobBuilder builder;
  // The builder owns the run's arrays. Glyphs and positions have to be written before make turns
  // them into the blob.
  const auto& run = builder.allocRunPos(font, 1);
  run.glyphs[0] = glyph;
  // The pen stands at x = 10 with the baseline at y = 40. The blob is drawn at (0, 0), so these
  // are also the surface's coordinates.
  run.points()[0] = {10, 40};
  sk_sp<SkTextBlob> blob = builder.make();
  sk_sp<SkSurface> s = MakeSurface(48, 48);
  s->getCanvas()->clear(SK_ColorWHITE);
  s->getCanvas()->drawTextBlob(blob, 0, 0, Fill(SK_ColorBLACK));
  // The stem of the capital I stands a few pixels right of the pen.
  SkRect bounds;
  font.getBounds(&glyph, 1, &bounds, nullptr);
  // Bounds are relative to the pen, so the pen's 10 is added to find the column in the middle of
  // the stem.
  int stemX = 10 + static_cast<int>(bounds.centerX());
  // Row 30 is ten pixels above the baseline, within the letter's height; row 45 is below the
  // baseline and column 2 is left of the pen, so both stay white.
  EXPECT_EQ(At(s, stemX, 30), SK_ColorBLACK);
  EXPECT_EQ(At(s, stemX, 45), SK_ColorWHITE);
  EXPECT_EQ(At(s, 2, 30), SK_ColorWHITE);
}

}  // namespace
