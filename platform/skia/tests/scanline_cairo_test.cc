// The scan converter against cairo on many seeded random shapes: polygons,
// closed curves, circles and ovals, stroked segments with each cap and
// stroked rings, at sub-pixel positions and of sizes from slivers to the
// surface, under random whole-pixel clips (cairo drawing as the raster
// device has it draw under them), over transparent, opaque and translucent
// backgrounds. The converter must paint what cairo paints on every pixel
// cairo covers wholly or leaves untouched (but for the level or two of a
// sliver of coverage cairo rounds away), and within a few levels on the
// pixels the shape's edges cross, where the two sample a row apart.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "src/core/SkScanline.h"
#include "tests/oval_knots.h"

namespace {

using skstub::FixedPoint;
using skstub::ScanConverter;
using skstub::ToFixed;

constexpr int kSize = 96;
constexpr double kCairoTolerance = 0.1;

FixedPoint Fixed(double x, double y) { return {ToFixed(x), ToFixed(y)}; }

enum Kind { kPolygon, kCurves, kOval, kButt, kRound, kSquare, kRing, kKinds };
const char* const kNames[kKinds] = {
    "polygon", "closed curves", "circle or oval", "segment, butt caps", "segment, round caps", "segment, square caps",
    "ring"};

struct Case {
  std::vector<uint8_t> theirs, ours;
  // The background, and the colour painted over it at full coverage.
  uint8_t bg[4] = {0, 0, 0, 0}, full[4] = {0, 0, 0, 0};
  bool drawn = true;  // false when the converter declines the shape
};

// Adds a random case of `kind` to cairo and the converter (or its stroker).
class Shapes {
 public:
  explicit Shapes(uint32_t seed) : rng_(seed) {}

  double U(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int I(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // A size from slivers to the surface, spread over the scales.
  double Size() { return std::exp(U(std::log(0.3), std::log(kSize * 0.9))); }
  // A coordinate at a sub-pixel position, quantised the way the device's
  // caller sees floats.
  double Coord(double lo, double hi) { return static_cast<float>(U(lo, hi)); }

  Case Draw(Kind kind) {
    Case c;
    // Background: transparent, opaque or translucent (premultiplied).
    uint32_t bg = 0;
    const int bgKind = I(0, 2);
    if (bgKind > 0) {
      const int a = bgKind == 1 ? 255 : I(1, 254);
      bg = static_cast<uint32_t>(a) << 24;
      for (int s = 0; s < 3; ++s) bg |= static_cast<uint32_t>(I(0, a)) << (8 * s);
    }
    c.theirs.resize(kSize * kSize * 4);
    for (size_t i = 0; i < c.theirs.size(); i += 4) std::memcpy(&c.theirs[i], &bg, 4);
    c.ours = c.theirs;
    std::memcpy(c.bg, &bg, 4);
    // Colour, opaque or translucent.
    const double rgba[4] = {U(0, 1), U(0, 1), U(0, 1), I(0, 1) ? 1.0 : U(0.02, 1)};
    // A whole-pixel clip, often the whole surface.
    int cx0 = 0, cy0 = 0, cx1 = kSize, cy1 = kSize;
    if (I(0, 2) > 0) {
      cx0 = I(0, kSize - 1);
      cx1 = I(cx0 + 1, kSize);
      cy0 = I(0, kSize - 1);
      cy1 = I(cy0 + 1, kSize);
    }
    {
      std::memcpy(c.full, &bg, 4);
      cairo_surface_t* one = cairo_image_surface_create_for_data(c.full, CAIRO_FORMAT_ARGB32, 1, 1, 4);
      cairo_t* o = cairo_create(one);
      cairo_set_source_rgba(o, rgba[0], rgba[1], rgba[2], rgba[3]);
      cairo_paint(o);
      cairo_destroy(o);
      cairo_surface_destroy(one);
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(c.theirs.data(), CAIRO_FORMAT_ARGB32, kSize, kSize, kSize * 4);
    cairo_t* cr = cairo_create(surface);
    // As the raster device draws with cairo under a whole-pixel clip: cairo
    // gets the clip's rows, and the pixels beside the clip are put back.
    cairo_rectangle(cr, 0, cy0, kSize, cy1 - cy0);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    ScanConverter scan;
    const double margin = 1;
    switch (kind) {
      case kPolygon: {
        const int n = I(3, 8);
        const double s = Size();
        const double ox = Coord(margin, kSize - margin - s), oy = Coord(margin, kSize - margin - s);
        for (int i = 0; i < n; ++i) {
          const double x = Coord(ox, ox + s), y = Coord(oy, oy + s);
          if (i == 0) {
            cairo_move_to(cr, x, y);
            scan.moveTo(Fixed(x, y));
          } else {
            cairo_line_to(cr, x, y);
            scan.lineTo(Fixed(x, y));
          }
        }
        cairo_close_path(cr);
        scan.close();
        cairo_fill(cr);
        break;
      }
      case kCurves: {
        const int n = I(1, 4);
        const double s = Size();
        const double ox = Coord(margin, kSize - margin - s), oy = Coord(margin, kSize - margin - s);
        auto P = [&] { return std::pair<double, double>(Coord(ox, ox + s), Coord(oy, oy + s)); };
        auto [x, y] = P();
        cairo_move_to(cr, x, y);
        scan.moveTo(Fixed(x, y));
        for (int i = 0; i < n; ++i) {
          auto [x1, y1] = P();
          auto [x2, y2] = P();
          auto [x3, y3] = P();
          cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
          scan.cubicTo(Fixed(x1, y1), Fixed(x2, y2), Fixed(x3, y3), kCairoTolerance);
        }
        cairo_close_path(cr);
        scan.close();
        cairo_fill(cr);
        break;
      }
      case kOval:
      case kRing: {
        const double w = kind == kRing ? U(0.3, 8) : 0;
        const double rx = Size() / 2, ry = I(0, 1) ? rx : Size() / 2;
        const double mx = rx + w / 2 + margin, my = ry + w / 2 + margin;
        if (2 * mx >= kSize || 2 * my >= kSize) {
          c.drawn = false;
          break;
        }
        const double x = Coord(mx, kSize - mx), y = Coord(my, kSize - my);
        const std::vector<FixedPoint> knots = skia_testing::OvalKnots(cr, x, y, rx, ry);
        if (kind == kOval) {
          scan.moveTo(knots[0]);
          for (int i = 0; i < 4; ++i)
            scan.cubicTo(knots[3 * i + 1], knots[3 * i + 2], knots[3 * i + 3], kCairoTolerance);
          scan.close();
          cairo_fill(cr);
        } else {
          cairo_set_line_width(cr, w);
          cairo_stroke(cr);
          std::vector<FixedPoint> cw, ccw;
          c.drawn = skstub::StrokeClosedCurves(knots.data(), 4, w, kCairoTolerance, &scan, &cw, &ccw);
        }
        break;
      }
      case kButt:
      case kRound:
      case kSquare: {
        const double w = std::min(U(0.3, 12), Size());
        const double len = Size();
        const double ang = U(0, 2 * M_PI);
        const double m = w + margin;
        const double x0 = Coord(m, kSize - m), y0 = Coord(m, kSize - m);
        double x1 = static_cast<float>(x0 + len * std::cos(ang)), y1 = static_cast<float>(y0 + len * std::sin(ang));
        x1 = std::clamp(x1, m, kSize - m);
        y1 = std::clamp(y1, m, kSize - m);
        const int cap = kind - kButt;
        cairo_set_line_width(cr, w);
        cairo_set_line_cap(cr, cap == 1   ? CAIRO_LINE_CAP_ROUND
                               : cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                          : CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
        const FixedPoint a = Fixed(x0, y0), b = Fixed(x1, y1);
        // The device gives level and upright butt and square segments to cairo.
        c.drawn =
            !(cap != 1 && (a.x == b.x || a.y == b.y)) && skstub::StrokeSegment(a, b, w, cap, kCairoTolerance, &scan);
        break;
      }
      default:
        break;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    for (int y = cy0; y < cy1; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (x < cx0 || x >= cx1) std::memcpy(&c.theirs[(y * kSize + x) * 4], &bg, 4);
      }
    }
    if (c.drawn) {
      uint8_t pixel[4];
      auto toByte = [](double v) { return static_cast<uint8_t>(static_cast<uint16_t>(v * 65535.0 + 0.5) >> 8); };
      pixel[0] = toByte(rgba[2] * rgba[3]);
      pixel[1] = toByte(rgba[1] * rgba[3]);
      pixel[2] = toByte(rgba[0] * rgba[3]);
      pixel[3] = toByte(rgba[3]);
      scan.fill(false, SkIRect::MakeLTRB(cx0, cy0, cx1, cy1), pixel, c.ours.data(), kSize * 4);
    }
    return c;
  }

 private:
  std::mt19937 rng_;
};

struct Tally {
  int cases = 0, declined = 0, differing = 0;
  int pixels = 0, edgeWorst = 0;        // pixels differing, and by how much at most
  int solidPixels = 0, solidWorst = 0;  // of those, pixels cairo left or covered whole
};

Tally RunCases(Kind kind, int count, uint32_t seed) {
  Shapes shapes(seed);
  Tally t;
  for (int i = 0; i < count; ++i) {
    Case c = shapes.Draw(kind);
    ++t.cases;
    if (!c.drawn) {
      ++t.declined;
      continue;
    }
    bool differs = false;
    for (size_t k = 0; k < c.ours.size(); k += 4) {
      int d = 0;
      for (int j = 0; j < 4; ++j) d = std::max(d, std::abs(c.ours[k + j] - c.theirs[k + j]));
      if (d == 0) continue;
      differs = true;
      ++t.pixels;
      if (std::memcmp(&c.theirs[k], c.bg, 4) == 0 || std::memcmp(&c.theirs[k], c.full, 4) == 0) {
        ++t.solidPixels;
        t.solidWorst = std::max(t.solidWorst, d);
      } else {
        t.edgeWorst = std::max(t.edgeWorst, d);
      }
    }
    if (differs) ++t.differing;
  }
  return t;
}

constexpr int kCases = 1500;

class ScanConverterAgainstCairo : public ::testing::TestWithParam<int> {};

// Levels a pixel may differ from cairo's: one an edge crosses, and one
// cairo leaves or covers whole (a sliver of coverage it rounds away).
constexpr int kEdgeLevels = 12;
constexpr int kSolidLevels = 2;

TEST_P(ScanConverterAgainstCairo, PaintsCairosPixelsButOnEdgesWithinAFewLevels) {
  const Kind kind = static_cast<Kind>(GetParam());
  const Tally t = RunCases(kind, kCases, 1234u + 77u * GetParam());
  std::printf(
      "%-22s cases %d declined %d differing %d (pixels %d, worst %d; of them left or covered whole %d, worst %d)\n",
      kNames[kind], t.cases, t.declined, t.differing, t.pixels, t.edgeWorst, t.solidPixels, t.solidWorst);
  EXPECT_LE(t.edgeWorst, kEdgeLevels) << kNames[kind];
  EXPECT_LE(t.solidWorst, kSolidLevels) << kNames[kind];
  // Such pixels are rare: a sliver of an edge now and then.
  EXPECT_LE(t.solidPixels * 50, t.pixels) << kNames[kind];
  EXPECT_LT(t.declined, t.cases) << "the converter declined every " << kNames[kind];
}

// cairo's coverage of the pixel an edge from (2 + f0/256, 0) to
// (2 + f1/256, 1) crosses, bounding a shape to its right, against the
// converter's. The row's area to the right of the edge, a = 256 - (f0 + f1)/2
// in 256ths, sets it: an upright edge alone in the row covers a (255 at
// most), a slanted one a * 255/256 rounded, except an edge that slants left
// by 15 to 29 steps of the grid (or that plus a multiple of 30) in the row,
// which cairo covers a level more. The converter matches all but that class.
uint8_t CairoRowAlpha(int f0, int f1) {
  uint8_t px[16 * 2 * 4] = {};
  cairo_surface_t* s = cairo_image_surface_create_for_data(px, CAIRO_FORMAT_ARGB32, 16, 2, 16 * 4);
  cairo_t* cr = cairo_create(s);
  cairo_move_to(cr, 2 + f0 / 256.0, 0);
  cairo_line_to(cr, 10, 0);
  cairo_line_to(cr, 10, 1);
  cairo_line_to(cr, 2 + f1 / 256.0, 1);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return px[2 * 4 + 3];
}

uint8_t ConverterRowAlpha(int f0, int f1) {
  uint8_t px[16 * 2 * 4] = {};
  ScanConverter scan;
  scan.moveTo({512 + f0, 0});
  scan.lineTo({10 * 256, 0});
  scan.lineTo({10 * 256, 256});
  scan.lineTo({512 + f1, 256});
  scan.close();
  const uint8_t white[4] = {255, 255, 255, 255};
  scan.fill(false, SkIRect::MakeWH(16, 2), white, px, 16 * 4);
  return px[2 * 4 + 3];
}

TEST(CairoCoverage, OfOneRowFollowsItsAreaButForEdgesSlantingLeftByFifteenToTwentyNineSteps) {
  EXPECT_EQ(CairoRowAlpha(100, 100), 156);  // upright: a
  EXPECT_EQ(CairoRowAlpha(0, 0), 255);
  EXPECT_EQ(CairoRowAlpha(100, 102), 154);  // a = 155, slanted: 154.4
  EXPECT_EQ(CairoRowAlpha(102, 100), 154);
  EXPECT_EQ(CairoRowAlpha(100, 120), 145);  // a = 146: 145.4
  EXPECT_EQ(CairoRowAlpha(120, 100), 146);  // left by 20: a level more
  EXPECT_EQ(CairoRowAlpha(135, 100), 138);  // left by 35: a = 138.5, 137.96
  int differing = 0, outside = 0;
  for (int f0 = 0; f0 < 256; f0 += 3) {
    for (int f1 = 0; f1 < 256; f1 += 2) {
      const bool leftByFifteenToTwentyNine = f1 < f0 && (f0 - f1) % 30 >= 15;
      if (CairoRowAlpha(f0, f1) == ConverterRowAlpha(f0, f1)) continue;
      ++differing;
      if (!leftByFifteenToTwentyNine) ++outside;
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(differing, 0) << "cairo now covers the left-slanting class as the converter does";
}

// A comb of slanted teeth puts hundreds of crossings in each sub-row, more
// than the converter sorts one by one; it still paints what cairo paints.
TEST(ScanConverterAgainstCairoMany, ACombOfManyTeethPerRow) {
  std::vector<uint8_t> theirs(kSize * kSize * 4, 0), ours(kSize * kSize * 4, 0);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(theirs.data(), CAIRO_FORMAT_ARGB32, kSize, kSize, kSize * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  ScanConverter scan;
  constexpr int kTeeth = 200;
  const double step = (kSize - 4.0) / kTeeth;
  auto point = [&](double x, double y, bool first) {
    if (first) {
      cairo_move_to(cr, x, y);
      scan.moveTo(Fixed(x, y));
    } else {
      cairo_line_to(cr, x, y);
      scan.lineTo(Fixed(x, y));
    }
  };
  point(2, kSize - 2.3, true);
  for (int i = 0; i < kTeeth; ++i) {
    const double x = 2 + i * step;
    point(x + step * 0.3, 1.7, false);
    point(x + step * 0.55, 1.7, false);
    point(x + step * 0.85, kSize - 10.4, false);
  }
  point(kSize - 2, kSize - 2.3, false);
  cairo_close_path(cr);
  scan.close();
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  const uint8_t white[4] = {255, 255, 255, 255};
  scan.fill(false, SkIRect::MakeWH(kSize, kSize), white, ours.data(), kSize * 4);
  int worst = 0, solid = 0;
  for (size_t k = 0; k < ours.size(); k += 4) {
    int d = 0;
    for (int j = 0; j < 4; ++j) d = std::max(d, std::abs(ours[k + j] - theirs[k + j]));
    worst = std::max(worst, d);
    if (theirs[k + 3] == 0 || theirs[k + 3] == 255) solid = std::max(solid, d);
  }
  EXPECT_LE(worst, kEdgeLevels);
  EXPECT_LE(solid, kSolidLevels);
  // The comb covers most of its rows, and cairo agrees.
  EXPECT_GT(theirs[(kSize / 2 * kSize + kSize / 2) * 4 + 3], 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScanConverterAgainstCairo, ::testing::Range(0, static_cast<int>(kKinds)));

}  // namespace
