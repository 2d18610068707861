// Outlines bent onto a circle and the start angle of circular text.
#include <gtest/gtest.h>
#include <math.h>

#include "lumet/circular_text.h"

namespace lumet {
namespace {

constexpr float kPi = 3.14159265358979f;

// x is a distance along the baseline, so 50 on radius 100 is 0.5 radians, even for a point raised
// off the baseline. A negative y lies above the baseline: it adds to the radius outside and takes
// from it inside, where the angle also runs backwards.
TEST(CircularTextTest, PointsMapOntoTheCircleByPlacement) {
  struct Case {
    SkCircularText::Placement placement;
    SkPoint in;
    float radius, angle;
  } cases[] = {
      {SkCircularText::kOutside, {0, 0}, 100, 0},
      {SkCircularText::kOutside, {50, 0}, 100, 0.5f},
      {SkCircularText::kOutside, {50, -10}, 110, 0.5f},
      {SkCircularText::kInside, {50, -10}, 90, -0.5f},
      {SkCircularText::kInside, {0, 0}, 100, 0},
  };
  for (const Case& c : cases) {
    CircleWarper warper({0, 0}, 100, 0, c.placement);
    SkPoint p = warper.map(c.in);
    EXPECT_NEAR(p.fX, c.radius * cosf(c.angle), 1e-4) << c.in.fX << "," << c.in.fY;
    EXPECT_NEAR(p.fY, c.radius * sinf(c.angle), 1e-4) << c.in.fX << "," << c.in.fY;
  }
  // Centring inside adds half the width: 6 + 0.5 = 6.5, brought back below one turn. Ending
  // outside subtracts the full width: 1 - 0.5 = 0.5.
  EXPECT_NEAR(determineStartAngle(6.0f, 1, SkCircularText::kCenter, SkCircularText::kInside),
              6.5f - 2 * kPi, 1e-5);
  EXPECT_NEAR(determineStartAngle(1.0f, 0.5f, SkCircularText::kEnd, SkCircularText::kOutside), 0.5f,
              1e-5);
}

TEST(CircularTextTest, WarpedSegmentsFollowTheArc) {
  // A baseline of length pi R becomes a half circle.
  uint8_t verbs[2], outVerbs[600];
  // Three points for each verb, as many as a cubic adds.
  SkPoint points[2], outPoints[1800];
  SkPath src(verbs, 2, points, 2);
  src.moveTo({0, 0});
  src.lineTo({kPi * 100, 0});
  SkPath dst(outVerbs, 600, outPoints, 1800);
  CircleWarper warper({200, 200}, 100, 0, SkCircularText::kOutside);
  ASSERT_TRUE(warper.apply(src, &dst, 0.25f));
  ASSERT_GT(dst.countVerbs(), 1);
  SkPath::Iter iter(dst);
  SkPoint pts[4];
  int verb;
  float worst = 0;
  while ((verb = iter.next(pts)) != kDone) {
    if (verb != kCubic) continue;
    // Evaluates each cubic at nine values of t; steps of 1/8 are exact in float, so t = 1 is
    // reached.
    for (float t = 0; t <= 1; t += 0.125f) {
      float u = 1 - t;
      float x = u * u * u * pts[0].fX + 3 * u * u * t * pts[1].fX + 3 * u * t * t * pts[2].fX +
                t * t * t * pts[3].fX;
      float y = u * u * u * pts[0].fY + 3 * u * u * t * pts[1].fY + 3 * u * t * t * pts[2].fY +
                t * t * t * pts[3].fY;
      worst = fmaxf(worst, fabsf(hypotf(x - 200, y - 200) - 100));
    }
  }
  EXPECT_LT(worst, 0.5f);
  SkPoint end;
  ASSERT_TRUE(dst.getLastPt(&end));
  // Half a turn from (300, 200) about the centre (200, 200) ends at (100, 200).
  EXPECT_NEAR(end.fX, 100, 1e-3);
  EXPECT_NEAR(end.fY, 200, 1e-3);

  // A tolerance that cannot be met stops at 256 cubics for the segment.
  ASSERT_TRUE(warper.apply(src, &dst, 0));
  // The 1 is the opening move.
  EXPECT_LE(dst.countVerbs(), 1 + 256);
  EXPECT_GT(dst.countVerbs(), 1 + 128);
  // Too little room fails without writing past it.
  uint8_t fewVerbs[4];
  SkPoint fewPoints[10];
  SkPath small(fewVerbs, 4, fewPoints, 10);
  // A move and three cubics take 4 verbs and 1 + 3 * 3 = 10 points, which fills both arrays
  // exactly before the next cubic fails.
  EXPECT_FALSE(warper.apply(src, &small, 0));
  EXPECT_EQ(small.countVerbs(), 4);
}

}  // namespace
}  // namespace lumet
