// Stroke outlines: caps, joins, curves and storage that runs out.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "log_capture.h"
#include "lumet/geometry.h"
#include "lumet/stroker.h"

namespace lumet {
namespace {

// Strokes small paths whose outlines can be worked out by hand and checks the points and verbs
// that come out. A test builds its input in a Source and passes it to Outline::stroke, which
// rewinds the result path and refills it through an SkPathProxy. Both structs lay their path over
// their own arrays, so the result is read straight from points and verbs, up to the path's counts.
// The default width of 2 puts each side 1 away from the source line. The last test drives an
// IncrementalStroker through its proxy instead.
struct Outline {
  uint8_t verbs[200];
  SkPoint points[400];
  SkPath path{verbs, 200, points, 400};
  uint8_t scratchVerbs[50];
  SkPoint scratchPoints[75];

  void stroke(const SkPath& src, uint32_t cap, uint32_t join, float width = 2,
              float miterLimit = 4) {
    SkPaint paint;
    paint.strokeWidth = width;
    paint.miterLimit = miterLimit;
    paint.flags = (cap << 1) | (join << 3) | (1u << 5);
    // One Outline serves several strokes in a test; points left from an earlier one would spoil
    // the counts and the has() checks that expect a point to be absent.
    path.rewind();
    SkPathProxy sink(&path);
    SkPathStroker::strokePath(src, paint, &sink, scratchVerbs, 50, scratchPoints, 75);
  }
  // Looks at stored points, so control points of curves match too, not just points on the outline.
  // The tolerance applies to each axis separately.
  bool has(SkPoint p, float tolerance = 1e-4f) const {
    for (int i = 0; i < path.countPoints(); ++i) {
      if (fabsf(points[i].fX - p.fX) <= tolerance && fabsf(points[i].fY - p.fY) <= tolerance)
        return true;
    }
    return false;
  }
  float maxX() const {
    float m = -1e9f;
    for (int i = 0; i < path.countPoints(); ++i) m = fmaxf(m, points[i].fX);
    return m;
  }
};

struct Source {
  uint8_t verbs[16];
  SkPoint points[32];
  SkPath path{verbs, 16, points, 32};
};

TEST(StrokerTest, CapsOfAStraightLine) {
  Source src;
  src.path.moveTo({0, 0});
  src.path.lineTo({10, 0});
  Outline out;

  // Points are listed in drawing order: along y = -1, the end cap, back along y = 1, then the
  // start cap. A square cap (2) reaches half the width further, to x = 11 and x = -1.
  struct Case {
    uint32_t cap;
    std::vector<SkPoint> points;  // the outline up to its close's line back
  } cases[] = {
      {0, {{0, -1}, {10, -1}, {10, 1}, {0, 1}}},
      {2, {{0, -1}, {10, -1}, {11, -1}, {11, 1}, {10, 1}, {0, 1}, {-1, 1}, {-1, -1}}},
  };
  for (const Case& c : cases) {
    out.stroke(src.path, c.cap, 0);
    ASSERT_EQ(out.path.countPoints(), static_cast<int>(c.points.size()) + 1) << "cap " << c.cap;
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_FLOAT_EQ(out.points[i].fX, c.points[i].fX) << "cap " << c.cap << " point " << i;
      EXPECT_FLOAT_EQ(out.points[i].fY, c.points[i].fY) << "cap " << c.cap << " point " << i;
    }
    EXPECT_EQ(out.verbs[0], kMove);
    EXPECT_EQ(out.verbs[out.path.countVerbs() - 1], kClose);
    EXPECT_EQ(out.path.countContours(), 1);
  }

  // Round caps: half circles of radius 1 around each end.
  out.stroke(src.path, 1, 0);
  int cubics = 0;
  for (int i = 0; i < out.path.countVerbs(); ++i) cubics += out.verbs[i] == kCubic;
  // Each half circle is two quarter arcs, which meet at the cap's middle.
  EXPECT_EQ(cubics, 4);
  EXPECT_TRUE(out.has({11, 0}, 1e-4f)) << "the end cap's middle";
  EXPECT_TRUE(out.has({-1, 0}, 1e-4f)) << "the start cap's middle";
  SkPath::Iter iter(out.path);
  SkPoint pts[4];
  for (int verb = iter.next(pts); verb != kDone; verb = iter.next(pts)) {
    if (verb != kCubic) continue;
    // Only arc ends are measured: those beyond x = 5 belong to the cap around (10, 0), the others
    // to the one around (0, 0).
    SkPoint centre{pts[3].fX > 5 ? 10.0f : 0.0f, 0};
    EXPECT_NEAR(hypotf(pts[3].fX - centre.fX, pts[3].fY - centre.fY), 1, 1e-5);
  }
}

TEST(StrokerTest, JoinsByKindAndAngle) {
  Source corner;
  corner.path.moveTo({0, 0});
  corner.path.lineTo({10, 0});
  corner.path.lineTo({10, 10});
  Outline out;
  out.stroke(corner.path, 0, 0);  // miter, limit 4
  // The outer sides run along y = -1 and x = 11 and meet here. The miter is 1 / sin(45°), about
  // 1.41 half widths long, well under the limit of 4.
  EXPECT_TRUE(out.has({11, -1})) << "the miter point";
  out.stroke(corner.path, 0, 1);  // bevel
  EXPECT_FALSE(out.has({11, -1}));
  EXPECT_TRUE(out.has({10, -1}));
  EXPECT_TRUE(out.has({11, 0}));
  out.stroke(corner.path, 0, 2);  // round: a quarter arc between the two offsets
  EXPECT_FALSE(out.has({11, -1}));
  int cubics = 0;
  for (int i = 0; i < out.path.countVerbs(); ++i) cubics += out.verbs[i] == kCubic;
  EXPECT_EQ(cubics, 1);
  EXPECT_TRUE(out.has({11, 0}));

  // A turn of 170 degrees is beyond the miter limit: a bevel.
  Source sharp;
  // The angle left between the segments is 10 degrees, so a miter would be 1 / sin(5°), about 11.5
  // half widths long, with its tip near x = 21.4. The bevel stays near x = 10.17.
  const float a = 170 * 3.14159265f / 180;
  sharp.path.moveTo({0, 0});
  sharp.path.lineTo({10, 0});
  sharp.path.lineTo({10 + 10 * cosf(a), 10 * sinf(a)});
  out.stroke(sharp.path, 0, 0);
  EXPECT_LT(out.maxX(), 10 + 1.01f) << "no far miter point";

  // Collinear points: no join geometry at the middle.
  Source straight;
  straight.path.moveTo({0, 0});
  straight.path.lineTo({5, 0});
  straight.path.lineTo({10, 0});
  out.stroke(straight.path, 0, 0);
  // One line with these caps gives 5 points; the middle point adds just one offset on each side.
  EXPECT_EQ(out.path.countPoints(), 7) << "two points per side, the line back";
}

TEST(StrokerTest, ContoursCurvesAndDegenerateInput) {
  Outline out;
  Source square;
  square.path.moveTo({0, 0});
  square.path.lineTo({10, 0});
  square.path.lineTo({10, 10});
  square.path.lineTo({0, 10});
  square.path.close();
  out.stroke(square.path, 0, 0);
  EXPECT_EQ(out.path.countContours(), 2) << "the outer ring and the inner one reversed";
  EXPECT_TRUE(out.has({-1, -1})) << "mitred outer corners";
  // These are ends of the vertical edges moved inwards by 1, not the inner square's corners such
  // as (9, 1).
  EXPECT_TRUE(out.has({1, 10})) << "the inner side";
  EXPECT_TRUE(out.has({9, 0}));

  Source nothing;
  nothing.path.moveTo({3, 3});
  nothing.path.lineTo({3, 3});
  nothing.path.moveTo({4, 4});
  // Square caps would show as a dot if a contour without length were given any.
  out.stroke(nothing.path, 2, 0);
  EXPECT_TRUE(out.path.isEmpty());

  // A quadratic that doubles back turns round at its extreme point.
  const SkPoint back[3] = {{0, 0}, {5, 0}, {2, 0}};
  EXPECT_EQ(SkGeometry::classifyQuad(back), 3);
  // Here x(t) = 10t - 8t², which turns where 10 - 16t = 0, at t = 0.625, giving x = 6.25 - 3.125 =
  // 3.125.
  EXPECT_FLOAT_EQ(SkGeometry::quadFindMaxCurvature(back), 0.625f);
  Source quad;
  quad.path.moveTo(back[0]);
  quad.path.quadTo(back[1], back[2]);
  out.stroke(quad.path, 0, 0);
  EXPECT_TRUE(out.has({3.125f, -1}));
  EXPECT_TRUE(out.has({3.125f, 1}));
  EXPECT_NEAR(out.maxX(), 4.125f, 0.35f) << "a round turn of radius 1 around (3.125, 0)";

  // A curve's outline stays at half the width from it.
  Source curve;
  curve.path.moveTo({0, 0});
  curve.path.cubicTo({0, 40}, {60, 40}, {60, 0});
  out.stroke(curve.path, 0, 0, 4);
  ASSERT_GT(out.path.countVerbs(), 4);
  // Brute-force distance to the nearest of 2001 samples. They lie at most 0.09 apart on this
  // curve, so sampling adds little to the 0.3 tolerance.
  auto distanceToCurve = [&](SkPoint p) {
    float best = 1e9f;
    for (int i = 0; i <= 2000; ++i) {
      SkPoint c = SkGeometry::cubicEval(curve.points, i / 2000.0f, nullptr);
      best = fminf(best, hypotf(c.fX - p.fX, c.fY - p.fY));
    }
    return best;
  };
  SkPath::Iter iter(out.path);
  SkPoint pts[4];
  int quads = 0;
  for (int verb = iter.next(pts); verb != kDone; verb = iter.next(pts)) {
    if (verb != kQuad) continue;
    ++quads;
    // The end and the middle of each quad are tested, since a poor fit could touch the right
    // distance at its ends and still stray between them.
    EXPECT_NEAR(distanceToCurve(pts[2]), 2, 0.3f);
    EXPECT_NEAR(distanceToCurve(SkGeometry::quadEval(pts, 0.5f, nullptr)), 2, 0.3f);
  }
  EXPECT_GE(quads, 2);

  // Too little storage truncates the outline and writes nothing past it.
  uint8_t fewVerbs[4];
  SkPoint fewPoints[5];
  SkPath small(fewVerbs, 4, fewPoints, 5);
  SkPaint paint;
  paint.strokeWidth = 2;
  SkPathProxy smallSink(&small);
  // Both the result path and the scratch storage are too small here: the outer ring alone needs a
  // move, four edges and a close.
  SkPathStroker::strokePath(square.path, paint, &smallSink, out.scratchVerbs, 2, out.scratchPoints,
                            2);
  EXPECT_LE(small.countVerbs(), 4);
  EXPECT_LE(small.countPoints(), 5);
  SkPathSize outline, scratch;
  SkPathStroker::estimateSize(square.path, &outline, &scratch);
  EXPECT_EQ(outline.segments, 100);
  EXPECT_EQ(scratch.points, 75);
}

TEST(StrokerTest, AProxyStrokesWhatItIsGivenAndAnswersNoQueries) {
  // Must exist before the proxy calls, whose messages it is to collect.
  testing::LogCapture log;
  Outline out;
  SkPathProxy sink(&out.path);
  SkPaint paint;
  paint.strokeWidth = 2;
  IncrementalStroker stroker(paint, &sink, out.scratchVerbs, 50, out.scratchPoints, 75);
  IncrementalStrokerProxy proxy(&stroker);
  proxy.moveTo({0, 0});
  proxy.lineTo({10, 0});
  SkPoint untouched{-3, -3};
  EXPECT_FALSE(proxy.getLastPt(&untouched));
  EXPECT_EQ(untouched.fX, -3);
  EXPECT_TRUE(log.Contains("Unsupported: getLastPt on stroker proxy object"));
  EXPECT_FALSE(proxy.empty());
  proxy.arcTo({0, 0, 1, 1}, 0, 90, false);
  EXPECT_TRUE(log.Contains("Unsupported: arcTo on stroker proxy object"));
  stroker.finish();
  // Both points belong to the outline with butt as well as square caps, so the refused calls above
  // have not disturbed the line.
  EXPECT_TRUE(out.has({10, 1}));
  EXPECT_TRUE(out.has({0, -1}));
}

}  // namespace
}  // namespace lumet
