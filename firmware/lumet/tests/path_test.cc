// Paths on caller storage, their measuring, arcs and squircles, UTF helpers
// and the renderer's fatal lines.
#include <gtest/gtest.h>
#include <math.h>
#include "log_capture.h"

#include <vector>

#include "lumet/log.h"
#include "lumet/paint.h"
#include "lumet/path.h"

namespace lumet {
namespace {

constexpr float kPi = 3.14159265358979f;

// Records what an approximation writes.
struct Recorder : SkPathInterface {
  void moveTo(SkPoint p) override { moves.push_back(p); }
  void cubicTo(SkPoint c1, SkPoint c2, SkPoint p) override { cubics.push_back({c1, c2, p}); }
  std::vector<SkPoint> moves;
  struct Cubic {
    SkPoint c1, c2, p;
  };
  std::vector<Cubic> cubics;
};

// The box is centred on the origin with radius 10, so each cubic's end point gives its angle
// through atan2f and its radius through hypotf, with no centre to subtract. The sweep of -200
// degrees has to come back as -90, -90 and a remainder of -20, every end lying on the circle.
TEST(PathUtilsTest, ArcsAreCutIntoQuarterTurnsInTheSweepDirection) {
  Recorder r;
  SkPathUtils::CubicApproxArc({-10, -10, 10, 10}, 0, -200, &r);
  ASSERT_EQ(r.cubics.size(), 3u);
  float angle = 0;
  const float expected[3] = {-90, -90, -20};
  for (int i = 0; i < 3; ++i) {
    float end = atan2f(r.cubics[i].p.fY, r.cubics[i].p.fX) * 180 / kPi;
    // remainderf folds the difference into -180 to 180, so the jump in atan2f at half a turn does
    // no harm. The second piece ends at 180 or -180 depending on rounding: from -90 that is a
    // difference of 270 or -90, and both fold to -90.
    float span = remainderf(end - angle, 360);
    EXPECT_NEAR(span, expected[i], 1e-3) << i;
    EXPECT_NEAR(hypotf(r.cubics[i].p.fX, r.cubics[i].p.fY), 10, 1e-4);
    angle = end;
  }
  Recorder full;
  SkPathUtils::CubicApproxArc({0, 0, 10, 10}, 0, 720, &full);
  EXPECT_EQ(full.cubics.size(), 4u) << "at most four pieces";
}

TEST(PathUtilsTest, SquirclesUseStepsOfAtMostTheLargestStep) {
  Recorder r;
  // The quarter turn is about 1.571 radians, and 1.571 / 0.5 = 3.14 rounds up to four cubics. With
  // centre (5, 5) and radius 10 the curve starts at (15, 5) and ends at (5, 15).
  SkPathUtils::ApproxSquircle({5, 5}, 10, 0, 90, &r, 0.5f);
  ASSERT_EQ(r.moves.size(), 1u);
  EXPECT_NEAR(r.moves[0].fX, 15, 1e-4);
  EXPECT_NEAR(r.moves[0].fY, 5, 1e-4);
  ASSERT_EQ(r.cubics.size(), 4u);
  EXPECT_NEAR(r.cubics.back().p.fX, 5, 1e-4);
  EXPECT_NEAR(r.cubics.back().p.fY, 15, 1e-4);
  // Every cubic passes through the squircle at its middle angle.
  SkPoint c[4];
  SkPathUtils::ApproxUnitSquircle(0.2f, 0.4f, c);
  // A cubic at t = 0.5 is (c0 + 3 c1 + 3 c2 + c3) / 8. The unit squircle satisfies x^4 + y^4 = 1,
  // which is what the next check tests at that point.
  SkPoint mid{(c[0].fX + 3 * c[1].fX + 3 * c[2].fX + c[3].fX) / 8,
              (c[0].fY + 3 * c[1].fY + 3 * c[2].fY + c[3].fY) / 8};
  EXPECT_NEAR(powf(mid.fX, 4) + powf(mid.fY, 4), 1, 1e-4);
  Recorder none;
  // A tiny radius and a tiny sweep each have to write nothing, not even the opening move. Both
  // calls share one recorder, so a single check covers them.
  SkPathUtils::ApproxSquircle({0, 0}, 1.0f / 8192, 0, 90, &none, 0.5f);
  SkPathUtils::ApproxSquircle({0, 0}, 10, 0, 1.0f / 8192, &none, 0.5f);
  EXPECT_TRUE(none.moves.empty() && none.cubics.empty());
}

struct Storage {
  uint8_t verbs[32];
  SkPoint points[64];
  // The path writes into this struct's own arrays, with room for 32 verbs and 64 points, so the
  // struct has to outlive each use of the path.
  SkPath path{verbs, 32, points, 64};
};

TEST(PathMeasureTest, AStraightLineMeasuresItsLength) {
  Storage s;
  s.path.moveTo({0, 0});
  s.path.lineTo({6, 8});
  // The sizes asked for here are exactly what the arrays below provide: one segment and two points
  // are enough for one line.
  SkPathSize size = SkPathMeasure::getStorageSize(s.path);
  EXPECT_EQ(size.segments, 1);
  EXPECT_EQ(size.points, 2);
  SkPathMeasureSegment segments[1];
  SkPoint points[2];
  SkPathMeasure measure(s.path, {segments, 1, points, 2});
  EXPECT_FLOAT_EQ(measure.getLength(), 10);
  EXPECT_EQ(measure.segmentCount(), 1);
  EXPECT_EQ(measure.pointCount(), 2);
  SkPoint pos, tan;
  // The line is the hypotenuse of a 6-8-10 triangle, so half its length lands on (3, 4) and the
  // unit tangent is (0.6, 0.8).
  ASSERT_TRUE(measure.getPosTan(5, &pos, &tan));
  EXPECT_NEAR(pos.fX, 3, 1e-5);
  EXPECT_NEAR(pos.fY, 4, 1e-5);
  EXPECT_NEAR(tan.fX, 0.6, 1e-5);
  EXPECT_FALSE(measure.getPosTan(5, nullptr, nullptr));
  Storage out;
  // An empty range is refused, while the range 0 to 5 below yields a move and a line ending at (3,
  // 4).
  EXPECT_FALSE(measure.getSegment(3, 3, &out.path));
  ASSERT_TRUE(measure.getSegment(0, 5, &out.path));
  EXPECT_EQ(out.path.countVerbs(), 2);
  EXPECT_NEAR(out.path.points()[1].fX, 3, 1e-5);
  SkPathSize need;
  ASSERT_TRUE(measure.getSegmentStorageSize(2, 7, &need));
  // For a piece of a path this field is 2 although the piece is a single line, which matches the
  // move and line verbs counted above.
  EXPECT_EQ(need.segments, 2);
  EXPECT_EQ(need.points, 2);
}

TEST(PathMeasureTest, CurvesContoursAndTooLittleStorage) {
  testing::LogCapture log;
  Storage s;
  s.path.moveTo({0, 0});
  s.path.cubicTo({0, 50}, {100, 50}, {100, 0});
  s.path.moveTo({0, 100});
  s.path.quadTo({50, 150}, {100, 100});
  SkPathSize size = SkPathMeasure::getStorageSize(s.path);
  // The cubic contour needs four points and the quad contour three. The answer is the larger, not
  // the sum of seven, because one contour is loaded at a time and the storage is reused.
  EXPECT_EQ(size.points, 4);
  EXPECT_GT(size.segments, 3);
  std::vector<SkPathMeasureSegment> segments(size.segments);
  std::vector<SkPoint> points(size.points);
  SkPathMeasure measure(s.path, {segments.data(), size.segments, points.data(), size.points});
  EXPECT_GT(measure.getLength(), 130);  // two chords to the top give 125
  EXPECT_LT(measure.getLength(), 150);
  SkPoint pos;
  ASSERT_TRUE(measure.getPosTan(measure.getLength() / 2, &pos, nullptr));
  // By symmetry half the length is t = 0.5, where x = (3 * 100 + 100) / 8 = 50 and y = (3 * 50 + 3
  // * 50) / 8 = 37.5.
  EXPECT_NEAR(pos.fX, 50, 0.5);
  EXPECT_NEAR(pos.fY, 37.5, 0.5);
  ASSERT_TRUE(measure.nextContour());
  // The quad's ends are 100 apart, so the bent curve has to be longer than that.
  EXPECT_GT(measure.getLength(), 100);
  EXPECT_FALSE(measure.nextContour());

  SkPathMeasureSegment one[1];
  SkPoint few[4];
  // The points suffice but one segment does not. Construction still completes, leaves a length of
  // 0 and reports the failure through the log.
  SkPathMeasure small(s.path, {one, 1, few, 4});
  EXPECT_EQ(small.getLength(), 0);
  EXPECT_TRUE(log.Contains("Cannot append segment to path measure storage."));
  EXPECT_TRUE(log.Contains("Insufficient storage provided for path measurement."));
  EXPECT_TRUE(log.Contains("Failed to load first contour in the path."));
  EXPECT_TRUE(log.AllFromLumet());
}

TEST(PathTest, VerbsThatDoNotFitAreSkippedAndLogged) {
  testing::LogCapture log;
  uint8_t verbs[3];
  SkPoint points[3];
  SkPath small(verbs, 3, points, 3);
  Storage s;
  s.path.moveTo({0, 0});
  s.path.lineTo({1, 0});
  s.path.conicTo({1, 1}, {0, 1});
  s.path.close();
  s.path.cubicTo({1, 1}, {2, 2}, {3, 3});
  small.addPath(s.path);
  EXPECT_EQ(small.countVerbs(), 3) << "move, line and the close's line back; close and conic are "
                                      "not copied, the cubic does not fit";
  EXPECT_EQ(small.countContours(), 1);
  EXPECT_TRUE(log.Contains("Cannot append verb to path."));
  EXPECT_FALSE(small.canAppendVerb(kCubic));
  // Three verbs and three points are used up by now, so even a line, which needs one of each, is
  // refused.
  EXPECT_FALSE(small.canAppendVerb(kLine));
}

TEST(UtfTest, LeadBytesAndSurrogates) {
  const struct {
    uint8_t lead;
    int bytes;
  } cases[] = {{0x41, 1}, {0xC3, 2}, {0xE2, 3}, {0xF0, 4}, {0xF8, 1}, {0x80, 1}};
  // 0xF8 and 0x80 cannot start a UTF-8 sequence and count as one byte, so a caller stepping by the
  // result still moves forward.
  for (const auto& c : cases) EXPECT_EQ(UTF8CodepointBytes(c.lead), c.bytes) << int{c.lead};
  EXPECT_TRUE(UTF16IsSurrogatePairStart(0xD800));
  EXPECT_TRUE(UTF16IsSurrogatePairStart(0xDBFF));
  EXPECT_FALSE(UTF16IsSurrogatePairStart(0xDC00));
}

TEST(ShaderTest, ATransformOnAShaderWithoutKindIsAFatalLineThatOnlyLogs) {
  testing::LogCapture log;
  SkShader shader;
  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The checks after this call run only because the fatal line returns here instead of ending the
  // process.
  shader.setTransform(m);
  EXPECT_TRUE(log.Contains("Setting transform on uninitialized shader!"));
  EXPECT_TRUE(log.Contains("sk_abort_handler(): Lumet unrecoverable error"));
}

}  // namespace
}  // namespace lumet
