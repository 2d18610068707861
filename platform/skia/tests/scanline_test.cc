// The raster device's scan converter: shapes it can draw in cairo's place (fills,
// strokes of segments and of smooth closed curves) cover
// pixels as cairo covers them (within the render tests' tolerance of 8
// levels a channel), painting in parts paints what painting whole does,
// geometry away from the pixels or beyond the grid paints nothing there, and
// one contour covers as it does beside others.
#include "src/core/SkScanline.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/oval_knots.h"

namespace {

using skstub::FixedPoint;
using skstub::ScanConverter;
using skstub::ToFixed;

constexpr int kSize = 64;
constexpr int kTolerance = 8;  // as the render tests allow
constexpr double kCairoTolerance = 0.1;

FixedPoint Fixed(double x, double y) { return {ToFixed(x), ToFixed(y)}; }

// An outline given to cairo and to the scan converter alike.
struct Outline {
  const char* name;
  std::function<void(cairo_t*, ScanConverter*)> add;
  bool evenOdd = false;
  // A stroke: cairo strokes the segment, the converter its outline.
  bool stroke = false;
  // A stroked circle (centre, radius) of four cubics, when `ring`.
  bool ring = false;
  double circle[3] = {0, 0, 0};
  double width = 0;
  int cap = 0;
  double a[2] = {0, 0}, b[2] = {0, 0};
};

void Polygon(std::initializer_list<double> xy, cairo_t* cr, ScanConverter* scan) {
  const double* p = xy.begin();
  cairo_move_to(cr, p[0], p[1]);
  scan->moveTo(Fixed(p[0], p[1]));
  for (size_t i = 2; i + 1 < xy.size(); i += 2) {
    cairo_line_to(cr, p[i], p[i + 1]);
    scan->lineTo(Fixed(p[i], p[i + 1]));
  }
  cairo_close_path(cr);
  scan->close();
}

// A circle of four cubics.
void Circle(double cx, double cy, double r, cairo_t* cr, ScanConverter* scan) {
  const std::vector<FixedPoint> knots = skia_testing::OvalKnots(cr, cx, cy, r, r);
  scan->moveTo(knots[0]);
  for (int i = 0; i < 4; ++i) scan->cubicTo(knots[3 * i + 1], knots[3 * i + 2], knots[3 * i + 3], kCairoTolerance);
  scan->close();
}

// The circle of `o` as four cubics, given to cairo as a path and returned
// as the knots on the grid.
std::vector<FixedPoint> RingKnots(const Outline& o, cairo_t* cr) {
  return skia_testing::OvalKnots(cr, o.circle[0], o.circle[1], o.circle[2], o.circle[2]);
}

Outline Ring(const char* name, double cx, double cy, double r, double width) {
  Outline o{name, nullptr};
  o.ring = true;
  o.width = width;
  o.circle[0] = cx;
  o.circle[1] = cy;
  o.circle[2] = r;
  return o;
}

Outline Segment(const char* name, double x0, double y0, double x1, double y1, double width, int cap) {
  Outline o{name, nullptr};
  o.stroke = true;
  o.width = width;
  o.cap = cap;
  o.a[0] = x0;
  o.a[1] = y0;
  o.b[0] = x1;
  o.b[1] = y1;
  return o;
}

// Premultiplied BGRA pixels of kSize x kSize, filled with `background`.
std::vector<uint8_t> Pixels(uint32_t background) {
  std::vector<uint8_t> px(kSize * kSize * 4);
  for (size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &background, 4);
  return px;
}

// The largest difference of a channel between cairo's drawing and the scan
// converter's.
int LargestDifference(const Outline& o, uint32_t background, const uint8_t bgra[4], double alpha) {
  std::vector<uint8_t> theirs = Pixels(background), ours = Pixels(background);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(theirs.data(), CAIRO_FORMAT_ARGB32, kSize, kSize, kSize * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, bgra[2] / 255.0, bgra[1] / 255.0, bgra[0] / 255.0, alpha);
  ScanConverter scan;
  if (o.ring) {
    std::vector<FixedPoint> knots = RingKnots(o, cr);
    cairo_set_line_width(cr, o.width);
    cairo_stroke(cr);
    std::vector<FixedPoint> cw, ccw;
    EXPECT_TRUE(skstub::StrokeClosedCurves(knots.data(), 4, o.width, kCairoTolerance, &scan, &cw, &ccw));
  } else if (o.stroke) {
    cairo_set_line_width(cr, o.width);
    cairo_set_line_cap(cr, o.cap == 1   ? CAIRO_LINE_CAP_ROUND
                           : o.cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                        : CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, o.a[0], o.a[1]);
    cairo_line_to(cr, o.b[0], o.b[1]);
    cairo_stroke(cr);
    EXPECT_TRUE(
        skstub::StrokeSegment(Fixed(o.a[0], o.a[1]), Fixed(o.b[0], o.b[1]), o.width, o.cap, kCairoTolerance, &scan));
  } else {
    o.add(cr, &scan);
    cairo_set_fill_rule(cr, o.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // The colour as cairo premultiplies it.
  uint8_t pixel[4];
  for (int c = 0; c < 3; ++c) {
    pixel[c] = static_cast<uint8_t>(static_cast<uint16_t>(bgra[c] / 255.0 * alpha * 65535.0 + 0.5) >> 8);
  }
  pixel[3] = static_cast<uint8_t>(static_cast<uint16_t>(alpha * 65535.0 + 0.5) >> 8);
  scan.fill(o.evenOdd, SkIRect::MakeWH(kSize, kSize), pixel, ours.data(), kSize * 4);
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  return worst;
}

std::vector<Outline> FaceShapes() {
  std::vector<Outline> shapes;
  shapes.push_back({"dial", [](cairo_t* cr, ScanConverter* s) { Circle(32, 32, 29.3, cr, s); }});
  shapes.push_back({"hub", [](cairo_t* cr, ScanConverter* s) { Circle(32.5, 31.7, 4, cr, s); }});
  shapes.push_back({"small dot", [](cairo_t* cr, ScanConverter* s) { Circle(20.2, 40.6, 1.3, cr, s); }});
  shapes.push_back({"triangle", [](cairo_t* cr, ScanConverter* s) {
                      Polygon({2.3, 10.2, 60.7, 20.6, 5.1, 55.3}, cr, s);
                    }});
  shapes.push_back({"level and upright edges with a slanted one", [](cairo_t* cr, ScanConverter* s) {
                      Polygon({4, 4.5, 50.25, 4.5, 50.25, 40, 10, 60}, cr, s);
                    }});
  shapes.push_back({"sub-pixel sliver", [](cairo_t* cr, ScanConverter* s) {
                      Polygon({3, 3, 60, 30, 60, 30.2}, cr, s);
                    }});
  shapes.push_back({"edges along the box's sides", [](cairo_t* cr, ScanConverter* s) {
                      Polygon({0, 0, 64, 0.5, 63.5, 64, 0, 63}, cr, s);
                    }});
  Outline star{"pentagram, non-zero", [](cairo_t* cr, ScanConverter* s) {
                 Polygon({32, 3, 49.6, 56.5, 3.6, 23.5, 60.4, 23.5, 14.4, 56.5}, cr, s);
               }};
  shapes.push_back(star);
  shapes.push_back(Ring("dial ring", 32, 32, 29, 4));
  shapes.push_back(Ring("thin ring", 31.3, 32.6, 22.4, 1.2));
  shapes.push_back(Ring("wide ring", 32.5, 32, 24, 7.5));
  for (int angle = 5; angle < 360; angle += 37) {
    const double r = angle * M_PI / 180;
    const double x = 32 + 26 * std::sin(r), y = 32 - 26 * std::cos(r);
    shapes.push_back(Segment("round-capped hand", 32, 32, x, y, 3 + angle % 10, 1));
    shapes.push_back(Segment("butt-capped tick", 32 + 20 * std::sin(r), 32 - 20 * std::cos(r), x, y, 2 + angle % 5, 0));
    shapes.push_back(Segment("square-capped tick", 32 + 18 * std::sin(r), 32 - 18 * std::cos(r), x, y, 2, 2));
  }
  return shapes;
}

TEST(ScanConverter, CoversTheFaceShapesAsCairoDoes) {
  const uint8_t opaque[4] = {0xE8, 0x40, 0xFF, 0xFF};
  for (const Outline& o : FaceShapes()) {
    SCOPED_TRACE(o.name);
    EXPECT_LE(LargestDifference(o, 0, opaque, 1.0), kTolerance) << "on nothing";
    EXPECT_LE(LargestDifference(o, 0xFF302418, opaque, 1.0), kTolerance) << "on an opaque background";
    EXPECT_LE(LargestDifference(o, 0xFF302418, opaque, 0.6), kTolerance) << "translucent";
  }
}

// Even-odd fills (which the raster device leaves to cairo: they can differ
// from its pixels by a level more than the tolerance where edges cross)
// leave the pentagram's middle empty, non-zero ones fill it.
TEST(ScanConverter, EvenOddFillsLeaveOverlapsEmpty) {
  const uint8_t colour[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  for (bool evenOdd : {false, true}) {
    ScanConverter scan;
    scan.moveTo(Fixed(32, 3));
    const double points[][2] = {{49.6, 56.5}, {3.6, 23.5}, {60.4, 23.5}, {14.4, 56.5}};
    for (const auto& p : points) scan.lineTo(Fixed(p[0], p[1]));
    std::vector<uint8_t> px = Pixels(0);
    scan.fill(evenOdd, SkIRect::MakeWH(kSize, kSize), colour, px.data(), kSize * 4);
    auto alpha = [&](int x, int y) { return px[(y * kSize + x) * 4 + 3]; };
    EXPECT_EQ(alpha(32, 33), evenOdd ? 0 : 255) << evenOdd;
    EXPECT_EQ(alpha(32, 10), 255) << evenOdd;  // a tip
  }
}

TEST(ScanConverter, PaintingInPartsPaintsTheWhole) {
  const uint8_t colour[4] = {0x30, 0x40, 0xFF, 0xFF};
  for (const Outline& o : FaceShapes()) {
    SCOPED_TRACE(o.name);
    ScanConverter scan;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    auto build = [&] {
      scan.reset();
      if (o.ring) {
        std::vector<FixedPoint> knots = RingKnots(o, cr), cw, ccw;
        skstub::StrokeClosedCurves(knots.data(), 4, o.width, kCairoTolerance, &scan, &cw, &ccw);
      } else if (o.stroke) {
        skstub::StrokeSegment(Fixed(o.a[0], o.a[1]), Fixed(o.b[0], o.b[1]), o.width, o.cap, kCairoTolerance, &scan);
      } else {
        o.add(cr, &scan);
      }
    };
    std::vector<uint8_t> whole = Pixels(0xFF000000), parts = Pixels(0xFF000000);
    build();
    scan.fill(o.evenOdd, SkIRect::MakeWH(kSize, kSize), colour, whole.data(), kSize * 4);
    for (const SkIRect& part : {SkIRect::MakeLTRB(0, 0, 23, 37), SkIRect::MakeLTRB(23, 0, kSize, 37),
                                SkIRect::MakeLTRB(0, 37, 41, kSize), SkIRect::MakeLTRB(41, 37, kSize, kSize)}) {
      build();
      scan.fill(o.evenOdd, part, colour, parts.data(), kSize * 4);
    }
    EXPECT_EQ(whole, parts);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }
}

// Curves flattened again (the same curve, a copy of it moved by whole and by
// part pixels, at another tolerance, and more curves than are kept between
// them) cover what each covers drawn by a converter that drew nothing
// before.
TEST(ScanConverter, CurvesDrawnAgainCoverAsDrawnTheFirstTime) {
  const uint8_t colour[4] = {0x30, 0x40, 0xFF, 0xFF};
  struct Curve {
    double x, y, r, tolerance;
  };
  std::vector<Curve> curves = {{30, 31, 20, kCairoTolerance},   {30, 31, 20, 0.3},
                               {42, 31, 20, kCairoTolerance},   {30.3, 31.6, 20, kCairoTolerance},
                               {30, 31, 20.5, kCairoTolerance}, {30, 31, 20, kCairoTolerance}};
  for (int i = 0; i < 40; ++i) curves.push_back({32, 32, 4.0 + 0.7 * i, kCairoTolerance});
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  auto draw = [&](ScanConverter* scan, const Curve& c) {
    scan->reset();
    const std::vector<FixedPoint> knots = skia_testing::OvalKnots(cr, c.x, c.y, c.r, c.r * 0.8);
    scan->moveTo(knots[0]);
    for (int i = 0; i < 4; ++i) scan->cubicTo(knots[3 * i + 1], knots[3 * i + 2], knots[3 * i + 3], c.tolerance);
    scan->close();
    std::vector<uint8_t> px = Pixels(0xFF000000);
    scan->fill(false, SkIRect::MakeWH(kSize, kSize), colour, px.data(), kSize * 4);
    return px;
  };
  ScanConverter reused;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < curves.size(); ++i) {
      ScanConverter fresh;
      EXPECT_EQ(draw(&reused, curves[i]), draw(&fresh, curves[i])) << "curve " << i << ", round " << round;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
}

TEST(ScanConverter, GeometryAwayFromThePixelsOrBeyondTheGridPaintsNothingThere) {
  const uint8_t colour[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::vector<uint8_t> untouched = Pixels(0xFF000000);
  ScanConverter scan;
  struct Case {
    const char* name;
    std::initializer_list<double> xy;
  } cases[] = {
      {"left of the box", {-40, 2, -3, 10, -20, 60}},
      {"below the box", {2, 70, 60, 65, 30, 90}},
      {"far out", {1e7, 1e7, 2e7, 1e7, 1e7, 3e7}},
      {"between two sub-row samples", {10, 20.01, 50, 20.01, 50, 20.03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan.reset();
    const double* p = c.xy.begin();
    scan.moveTo(Fixed(p[0], p[1]));
    for (size_t i = 2; i + 1 < c.xy.size(); i += 2) scan.lineTo(Fixed(p[i], p[i + 1]));
    std::vector<uint8_t> px = untouched;
    scan.fill(false, SkIRect::MakeWH(kSize, kSize), colour, px.data(), kSize * 4);
    EXPECT_EQ(px, untouched);
  }
  // A triangle far beyond the grid's reach on every side covers the box.
  scan.reset();
  scan.moveTo(Fixed(-1e12, -1e12));
  scan.lineTo(Fixed(1e12, -1e12));
  scan.lineTo(Fixed(0, 1e12));
  std::vector<uint8_t> px = untouched;
  scan.fill(false, SkIRect::MakeLTRB(8, 8, 24, 24), colour, px.data(), kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
      ASSERT_EQ(px[(y * kSize + x) * 4], inside ? 0xFF : 0x00) << x << "," << y;
    }
  }
  EXPECT_EQ(ToFixed(std::nan("")), 0);
  EXPECT_EQ(ToFixed(1e300), ToFixed(1e10));
  EXPECT_EQ(ToFixed(-1e300), ToFixed(-1e10));
}

TEST(ScanConverter, StrokesWithoutLengthOrWidthAreLeftToCairo) {
  ScanConverter scan;
  // A closed contour with a corner, and one that does not end where it
  // starts.
  const std::vector<FixedPoint> corner = {Fixed(10, 10), Fixed(20, 10), Fixed(30, 10), Fixed(40, 10),
                                          Fixed(40, 20), Fixed(40, 30), Fixed(10, 10)};
  const std::vector<FixedPoint> open = {Fixed(10, 10), Fixed(20, 5), Fixed(30, 5), Fixed(40, 10)};
  std::vector<FixedPoint> cw, ccw;
  EXPECT_FALSE(skstub::StrokeClosedCurves(corner.data(), 2, 2, kCairoTolerance, &scan, &cw, &ccw));
  EXPECT_FALSE(skstub::StrokeClosedCurves(open.data(), 1, 2, kCairoTolerance, &scan, &cw, &ccw));
  scan.reset();
  EXPECT_FALSE(skstub::StrokeSegment(Fixed(3, 3), Fixed(3, 3), 4, 1, kCairoTolerance, &scan));
  EXPECT_FALSE(skstub::StrokeSegment(Fixed(3, 3), Fixed(9, 3), 0, 0, kCairoTolerance, &scan));
  EXPECT_FALSE(skstub::StrokeSegment(Fixed(3, 3), Fixed(9, 3), std::nan(""), 0, kCairoTolerance, &scan));
  EXPECT_TRUE(scan.bounds().isEmpty());
}

}  // namespace

namespace {

// Adds the polygon `xy` (pixel coordinates) to `scan` as one contour, in the
// order given or backwards.
void AddPolygon(const std::vector<double>& xy, bool backwards, ScanConverter* scan) {
  const size_t n = xy.size() / 2;
  auto at = [&](size_t i) {
    const size_t k = backwards ? n - 1 - i : i;
    return Fixed(xy[2 * k], xy[2 * k + 1]);
  };
  scan->moveTo(at(0));
  for (size_t i = 1; i < n; ++i) scan->lineTo(at(i));
  scan->close();
}

std::vector<double> Regular(int sides, double cx, double cy, double r, double turn) {
  std::vector<double> xy;
  for (int i = 0; i < sides; ++i) {
    const double a = turn + 2 * M_PI * i / sides;
    xy.push_back(cx + r * std::cos(a));
    xy.push_back(cy + r * std::sin(a));
  }
  return xy;
}

}  // namespace

// Outlines of one contour, convex or not (turning both ways, round twice,
// crossing themselves, doubling back), either way round, cover what each
// covers beside another contour (which lies below the pixels painted).
TEST(ScanConverter, OneContourCoversAsItDoesBesideAnother) {
  struct Shape {
    const char* name;
    std::function<void(ScanConverter*, bool)> add;
  };
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  auto polygon = [](std::vector<double> xy) {
    return [xy](ScanConverter* scan, bool backwards) { AddPolygon(xy, backwards, scan); };
  };
  const std::vector<Shape> shapes = {
      {"triangle", polygon({3.3, 2.1, 50.7, 9.6, 20.2, 58.9})},
      {"heptagon", polygon(Regular(7, 31.37, 30.81, 24.6, 0.3))},
      {"square turned", polygon(Regular(4, 32.5, 31.25, 30, 0.52))},
      {"upright square", polygon({8, 8, 40, 8, 40, 40, 8, 40})},
      {"sliver", polygon({1.2, 30.1, 62.7, 31.4, 62.9, 31.6, 1.1, 30.3})},
      {"wider than the pixels", polygon({-20.5, 10.3, 90.2, 4.1, 70.6, 50.2, -10.4, 60.7})},
      {"points along its sides", polygon({10, 10, 30, 10, 50, 10, 50, 30, 50, 50, 10, 50})},
      {"turning both ways", polygon({5, 5, 60, 5, 30, 20, 60, 58, 5, 58})},
      {"star crossing itself", polygon(
                                   [] {
                                     std::vector<double> five = Regular(5, 32, 32, 28, 0.1), star;
                                     for (int i = 0; i < 5; ++i) {
                                       star.push_back(five[2 * (2 * i % 5)]);
                                       star.push_back(five[2 * (2 * i % 5) + 1]);
                                     }
                                     return star;
                                   }())},
      {"round twice", polygon([] {
         std::vector<double> twice = Regular(6, 32, 32, 25, 0.2), again = Regular(6, 32.3, 31.6, 18, 0.25);
         twice.insert(twice.end(), again.begin(), again.end());
         return twice;
       }())},
      {"doubling back", polygon({10, 10, 50, 10, 50, 50, 50, 20, 50, 55, 10, 50})},
      {"circle", [&](ScanConverter* scan, bool backwards) {
         std::vector<FixedPoint> knots = skia_testing::OvalKnots(cr, 30.4, 33.7, 27.2, 19.6);
         if (backwards) std::reverse(knots.begin(), knots.end());
         scan->moveTo(knots[0]);
         for (int i = 0; i < 4; ++i) scan->cubicTo(knots[3 * i + 1], knots[3 * i + 2], knots[3 * i + 3], kCairoTolerance);
         scan->close();
       }},
      {"segment with round caps",
       [](ScanConverter* scan, bool backwards) {
         FixedPoint a = Fixed(9.3, 50.2), b = Fixed(52.6, 12.9);
         if (backwards) std::swap(a, b);
         skstub::StrokeSegment(a, b, 9.5, 1, kCairoTolerance, scan);
       }},
      {"segment with square caps", [](ScanConverter* scan, bool backwards) {
         FixedPoint a = Fixed(12.1, 12.7), b = Fixed(47.6, 40.2);
         if (backwards) std::swap(a, b);
         skstub::StrokeSegment(a, b, 6.25, 2, kCairoTolerance, scan);
       }}};
  const uint8_t opaque[4] = {0x30, 0x40, 0xFF, 0xFF}, translucent[4] = {0x20, 0x10, 0x48, 0x80};
  for (const Shape& shape : shapes) {
    for (bool backwards : {false, true}) {
      for (bool evenOdd : {false, true}) {
        for (const uint8_t* colour : {opaque, translucent}) {
          SCOPED_TRACE(testing::Message()
                       << shape.name << (backwards ? ", backwards" : "") << (evenOdd ? ", even-odd" : "")
                       << (colour == opaque ? "" : ", translucent"));
          ScanConverter scan;
          std::vector<uint8_t> alone = Pixels(0x80402010), beside = alone;
          shape.add(&scan, backwards);
          scan.fill(evenOdd, SkIRect::MakeWH(kSize, kSize), colour, alone.data(), kSize * 4);
          scan.reset();
          shape.add(&scan, backwards);
          AddPolygon({10, kSize + 10.5, 50, kSize + 12, 30, kSize + 30}, false, &scan);
          scan.fill(evenOdd, SkIRect::MakeWH(kSize, kSize), colour, beside.data(), kSize * 4);
          EXPECT_EQ(alone, beside);
          EXPECT_NE(alone, Pixels(0x80402010));
        }
      }
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
}

// Outlines filled again by one converter (the same, moved by whole pixels
// and by part of one, under other boxes, more of them than it keeps, and
// one converter's outline changed between fills) paint what a converter
// that filled nothing before paints.
TEST(ScanConverter, OutlinesFilledAgainPaintAsFilledTheFirstTime) {
  struct Fill {
    std::vector<double> xy;
    double dx, dy;
    bool evenOdd;
    SkIRect box;
    const uint8_t* colour;
  };
  const uint8_t opaque[4] = {0x30, 0x40, 0xFF, 0xFF}, translucent[4] = {0x20, 0x10, 0x48, 0x80};
  const SkIRect whole = SkIRect::MakeWH(kSize, kSize), part = SkIRect::MakeLTRB(7, 12, 40, 51);
  const std::vector<double> heptagon = Regular(7, 22.37, 20.81, 16.6, 0.3);
  const std::vector<double> arrow = {4.2, 4.7, 40.1, 20.3, 4.9, 36.6, 15.5, 20.1};
  const std::vector<double> star = {20, 2, 31, 38, 2, 15, 38, 15, 9, 38};
  std::vector<Fill> fills;
  for (int round = 0; round < 3; ++round) {
    fills.push_back({heptagon, 0, 0, false, whole, opaque});
    fills.push_back({heptagon, 13, 7, false, whole, opaque});
    fills.push_back({heptagon, 13.5, 7, false, whole, opaque});
    fills.push_back({heptagon, 12.97, 7, false, whole, opaque});
    fills.push_back({heptagon, 13, 7.3, false, whole, opaque});
    fills.push_back({heptagon, 0, 0, false, part, translucent});
    fills.push_back({arrow, 3, 20, false, whole, translucent});
    fills.push_back({star, 0, 0, false, whole, opaque});
    fills.push_back({star, 0, 0, true, whole, opaque});
    fills.push_back({star, 20, 21, true, part, opaque});
  }
  // More outlines than are kept, then the first again.
  for (int i = 0; i < 20; ++i) fills.push_back({Regular(5, 30, 30, 5.0 + i, 0.1 * i), 0, 0, false, whole, opaque});
  fills.push_back(fills[0]);
  fills.push_back(fills[1]);
  ScanConverter reused;
  for (size_t i = 0; i < fills.size(); ++i) {
    const Fill& f = fills[i];
    std::vector<double> xy = f.xy;
    for (size_t k = 0; k < xy.size(); k += 2) {
      xy[k] += f.dx;
      xy[k + 1] += f.dy;
    }
    ScanConverter fresh;
    std::vector<uint8_t> again = Pixels(0x80402010), first = again;
    for (auto [scan, px] : {std::pair{&reused, &again}, std::pair{&fresh, &first}}) {
      scan->reset();
      AddPolygon(xy, false, scan);
      scan->fill(f.evenOdd, f.box, f.colour, px->data(), kSize * 4);
    }
    EXPECT_EQ(again, first) << "fill " << i;
  }
  // Painted in parts after it was kept, it paints the whole.
  std::vector<uint8_t> scratch = Pixels(0xFF000000), parts = scratch;
  for (int n = 0; n < 3; ++n) {
    reused.reset();
    AddPolygon(heptagon, false, &reused);
    reused.fill(false, whole, opaque, scratch.data(), kSize * 4);
  }
  reused.fill(false, SkIRect::MakeLTRB(0, 0, 23, 37), opaque, parts.data(), kSize * 4);
  reused.fill(false, SkIRect::MakeLTRB(23, 0, kSize, 37), opaque, parts.data(), kSize * 4);
  reused.fill(false, SkIRect::MakeLTRB(0, 37, kSize, kSize), opaque, parts.data(), kSize * 4);
  std::vector<uint8_t> once = Pixels(0xFF000000);
  ScanConverter fresh;
  AddPolygon(heptagon, false, &fresh);
  fresh.fill(false, whole, opaque, once.data(), kSize * 4);
  EXPECT_EQ(parts, once);
}

// Coverage asked again of outlines one converter covered before (rings
// with sampled rows as strokes give them, a heptagon moved by whole pixels
// and by part of one, over the whole and over a part, more outlines than
// are kept, then the first again) is what a fresh converter covers.
TEST(ScanConverter, OutlinesCoveredAgainGiveTheirFirstCoverage) {
  struct Cover {
    int shape;  // 0 ring, 1 heptagon
    double dx, dy;
    SkIRect area;
  };
  const SkIRect whole = SkIRect::MakeWH(kSize, kSize), part = SkIRect::MakeLTRB(9, 14, 41, 50);
  auto add = [](const Cover& c, ScanConverter* scan) {
    scan->reset();
    if (c.shape == 1) {
      std::vector<double> xy = Regular(7, 22.37 + c.dx, 20.81 + c.dy, 16.6, 0.3);
      AddPolygon(xy, false, scan);
      return;
    }
    for (const double r : {20.0, 15.5}) {
      FixedPoint p[5];
      for (int i = 0; i < 5; ++i) {
        const double a = 0.4 + i * 2 * M_PI / 5;
        p[i] = Fixed(31.3 + c.dx + r * std::cos(a), 30.7 + c.dy + r * 0.8 * std::sin(a));
      }
      scan->moveTo(p[0]);
      for (int i = 1; i < 5; ++i) scan->lineTo(r == 20.0 ? p[i] : p[5 - i]);
      scan->close();
    }
    for (int y : {14, 30, 45}) scan->sampleRow(static_cast<int32_t>(y + c.dy));
    scan->nestInFirst();
  };
  std::vector<Cover> covers;
  for (int round = 0; round < 4; ++round) {
    covers.push_back({0, 0, 0, whole});
    covers.push_back({0, 2, 1, whole});
    covers.push_back({0, 0, 0, part});
    covers.push_back({1, 0, 0, whole});
    covers.push_back({1, 3, 2, part});
    covers.push_back({1, 3.4, 2, whole});
  }
  for (int i = 0; i < 20; ++i) covers.push_back({1, 0.05 * i, 0, whole});
  covers.push_back(covers[0]);
  covers.push_back(covers[3]);
  ScanConverter reused;
  std::vector<uint8_t> scratch;
  for (size_t i = 0; i < covers.size(); ++i) {
    ScanConverter fresh;
    add(covers[i], &fresh);
    SkIRect area = fresh.bounds();
    ASSERT_TRUE(area.intersect(covers[i].area));
    std::vector<uint8_t> first(static_cast<size_t>(area.width()) * area.height(), 0);
    fresh.cover(false, area, first.data(), area.width());
    add(covers[i], &reused);
    size_t stride = 0;
    const uint8_t* again = reused.coverage(false, area, &scratch, &stride);
    std::vector<uint8_t> rows;
    for (int y = 0; y < area.height(); ++y)
      rows.insert(rows.end(), again + y * stride, again + y * stride + area.width());
    EXPECT_EQ(rows, first) << "cover " << i;
  }
}

namespace {

// The coverage of a ring of two turned convex polygons (the inner one run
// the other way) over `area`, after `prepare` has had its say.
std::vector<uint8_t> RingCoverage(double turn, double inset, const SkIRect& area,
                                  const std::function<void(ScanConverter*)>& prepare) {
  ScanConverter scan;
  scan.reset();
  const int n = 5;
  for (const double r : {20.0, 20.0 - inset}) {
    FixedPoint points[n];
    for (int i = 0; i < n; ++i) {
      const double a = turn + i * 2 * M_PI / n;
      points[i] = Fixed(32.3 + r * std::cos(a), 31.7 + r * 0.8 * std::sin(a));
    }
    scan.moveTo(points[0]);
    if (r == 20.0) {
      for (int i = 1; i < n; ++i) scan.lineTo(points[i]);
    } else {
      for (int i = n - 1; i > 0; --i) scan.lineTo(points[i]);
    }
    scan.close();
  }
  prepare(&scan);
  std::vector<uint8_t> mask(static_cast<size_t>(area.width()) * area.height(), 0);
  scan.cover(false, area, mask.data(), area.width());
  return mask;
}

}  // namespace

// A convex ring covered edge by edge (its inner contour declared nested in
// the outer) covers every pixel as the crossings cover it; a row asked to be
// sampled changes no coverage outside that row, nor the bounds, and within
// it less than a sub-row's share of a pixel.
TEST(ScanConverter, NestedRingsAndSampledRowsCoverAsTheCrossingsDo) {
  const SkIRect area = SkIRect::MakeWH(kSize, kSize);
  for (const double turn : {0.1, 0.7, 1.3}) {
    for (const double inset : {2.5, 6.0}) {
      SCOPED_TRACE("turn " + std::to_string(turn) + " inset " + std::to_string(inset));
      const auto crossings = RingCoverage(turn, inset, area, [](ScanConverter* s) { s->close(); });
      const auto nested = RingCoverage(turn, inset, area, [](ScanConverter* s) { s->nestInFirst(); });
      EXPECT_EQ(nested, crossings);
      SkIRect bounds, sampledBounds;
      const int rows[] = {15, 16, 31, 44};
      const auto sampled = RingCoverage(turn, inset, area, [&](ScanConverter* s) {
        bounds = s->bounds();
        for (int y : rows) s->sampleRow(y);
        s->sampleRow(-30);  // beyond the outline: nothing
        sampledBounds = s->bounds();
        s->nestInFirst();
      });
      EXPECT_EQ(sampledBounds, bounds);
      int changed = 0;
      for (int y = 0; y < kSize; ++y) {
        const bool asked = std::find(std::begin(rows), std::end(rows), y) != std::end(rows);
        for (int x = 0; x < kSize; ++x) {
          const int d = std::abs(sampled[y * kSize + x] - crossings[y * kSize + x]);
          if (!asked) {
            EXPECT_EQ(d, 0) << x << ", " << y;
          } else {
            // Sampled or stepped whole, a row's pixels differ by less than
            // a sub-row's share (255 / 15).
            EXPECT_LT(d, 17) << x << ", " << y;
            changed += d != 0;
          }
        }
      }
      EXPECT_GT(changed, 0) << "sampling the rows changed nothing";
    }
  }
}

namespace {

// Premultiplied pixels of kSize x kSize that differ from one to the next, so
// that any difference of coverage shows in what is painted over them.
std::vector<uint8_t> Patterned() {
  std::vector<uint8_t> px(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = &px[(y * kSize + x) * 4];
      const auto a = static_cast<uint8_t>(40 + (x * 7 + y * 3) % 216);
      p[0] = static_cast<uint8_t>(a * x / kSize);
      p[1] = static_cast<uint8_t>(a * y / kSize);
      p[2] = static_cast<uint8_t>(a / 2);
      p[3] = a;
    }
  }
  return px;
}

}  // namespace

// One convex contour covered by walking its two sides paints and covers
// every pixel as the sweep of any outline does: squares turned through a
// right angle, slivers, upright and level sides, shapes smaller than a
// pixel, shapes reaching beyond the pixels or the box painted, either way
// round, opaque and translucent.
TEST(ScanConverter, ConvexContoursWalkedCoverAsTheSweepDoes) {
  std::vector<std::pair<std::string, std::vector<double>>> shapes;
  for (int step = 0; step < 48; ++step) {
    const double turn = step * (M_PI / 2) / 48;
    shapes.push_back({"square turned " + std::to_string(step), Regular(4, 31.3 + step * 0.013, 30.8, 21.2, turn)});
  }
  for (const double turn : {0.0, 0.001, 0.4, M_PI / 4, 1.2}) {
    shapes.push_back({"small square " + std::to_string(turn), Regular(4, 10.5, 50.25, 2.9, turn)});
    shapes.push_back({"sub-pixel square " + std::to_string(turn), Regular(4, 20.4, 20.7, 0.31, turn)});
  }
  for (const double turn : {0.05, 0.3, 0.6, 1.1}) {
    // Their right corners in the last few columns of the whole box and of
    // the box from 13 to 37.
    shapes.push_back({"square by the right side " + std::to_string(turn), Regular(4, 41.9, 31.2, 20.6, turn)});
    shapes.push_back({"square by the box's right side " + std::to_string(turn), Regular(4, 24.6, 28.3, 11.8, turn)});
  }
  shapes.push_back({"sliver across", {1.2, 30.1, 62.7, 31.4, 62.9, 31.6, 1.1, 30.3}});
  shapes.push_back({"sliver down", {30.1, 1.2, 31.4, 62.7, 31.5, 62.9, 30.2, 1.1}});
  shapes.push_back({"hair-thin sliver", {2, 10, 60, 50, 60.01, 50.02}});
  shapes.push_back({"upright square", {8, 8, 40, 8, 40, 40, 8, 40}});
  shapes.push_back({"upright, fractions", {8.3, 7.9, 40.6, 7.9, 40.6, 41.2, 8.3, 41.2}});
  shapes.push_back({"trapezoid", {10.5, 12.25, 50.75, 12.25, 58.1, 44.6, 3.3, 44.6}});
  shapes.push_back({"level top, point below", {6.2, 5.5, 57.9, 5.5, 30.1, 60.3}});
  shapes.push_back({"triangle in a pixel", {20.1, 20.2, 20.8, 20.3, 20.4, 20.9}});
  shapes.push_back({"heptagon", Regular(7, 31.37, 30.81, 24.6, 0.3)});
  shapes.push_back({"many sides", Regular(40, 32.2, 31.9, 27.3, 0.05)});
  shapes.push_back({"points along its sides", {10, 10, 30, 10, 50, 10, 50, 30, 50, 50, 10, 50}});
  shapes.push_back({"beyond the pixels", {-20.5, 10.3, 90.2, -4.1, 70.6, 80.2, -10.4, 60.7}});
  shapes.push_back({"beyond the left", Regular(4, -3.2, 30.3, 16.1, 0.3)});
  shapes.push_back({"beyond the right", Regular(5, 66.7, 20.9, 12.6, 0.7)});
  shapes.push_back({"beyond the top and bottom", {20.3, -30.1, 44.6, -25.2, 40.2, 95.8, 18.7, 90.1}});
  const uint8_t opaque[4] = {0x30, 0x40, 0xFF, 0xFF}, translucent[4] = {0x20, 0x10, 0x48, 0x80};
  const SkIRect boxes[] = {SkIRect::MakeWH(kSize, kSize), SkIRect::MakeLTRB(13, 9, 37, 46),
                           SkIRect::MakeLTRB(29, 0, 30, kSize)};
  const std::vector<uint8_t> background = Patterned();
  int covered = 0;
  for (const auto& [name, xy] : shapes) {
    for (bool backwards : {false, true}) {
      for (const SkIRect& box : boxes) {
        SCOPED_TRACE(testing::Message() << name << (backwards ? ", backwards" : "") << ", box " << box.fLeft << ","
                                        << box.fTop << "," << box.fRight << "," << box.fBottom);
        std::vector<uint8_t> walked[2], swept[2], walkedMask, sweptMask;
        for (bool walk : {true, false}) {
          ScanConverter scan;
          scan.setConvexWalk(walk);
          AddPolygon(xy, backwards, &scan);
          std::vector<uint8_t>* px = walk ? walked : swept;
          for (int c = 0; c < 2; ++c) {
            px[c] = background;
            scan.fill(c == 1, box, c == 0 ? opaque : translucent, px[c].data(), kSize * 4);
          }
          // Coverage written into a mask leaves what it does not cover.
          std::vector<uint8_t>& mask = walk ? walkedMask : sweptMask;
          mask.assign(static_cast<size_t>(box.width()) * box.height(), 7);
          scan.cover(false, box, mask.data(), box.width());
        }
        EXPECT_EQ(walked[0], swept[0]);
        EXPECT_EQ(walked[1], swept[1]);
        EXPECT_EQ(walkedMask, sweptMask);
        covered += walked[0] != background;
      }
    }
  }
  // Most of the shapes paint something in most of the boxes.
  EXPECT_GT(covered, static_cast<int>(shapes.size()) * 4);
}
