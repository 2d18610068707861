// The stroker's segment bands and its memory of segments.
#include <gtest/gtest.h>
#include <math.h>

#include "lumet/stroker.h"

namespace lumet {
namespace {

TEST(StrokerTest, SegmentsBecomeClosedBandsOfTheWidth) {
  uint8_t verbs[400];
  SkPoint points[400];
  SkPath out(verbs, 400, points, 400);
  IncrementalStroker stroker(&out, 4);
  EXPECT_TRUE(stroker.empty());
  EXPECT_TRUE(IncrementalStroker(nullptr, 4).empty());

  const SkPoint line[2] = {{0, 0}, {10, 0}};
  ASSERT_TRUE(stroker.strokeSegment(kLine, line));
  EXPECT_FALSE(stroker.empty());
  ASSERT_EQ(out.countVerbs(), 6);  // move, three lines, the line back, close
  EXPECT_EQ(out.points()[0].fY, 2);
  EXPECT_EQ(out.points()[1].fX, 10);
  EXPECT_EQ(out.points()[2].fY, -2);

  // A curve is cut into straight bands whose ends lie on it.
  out.reset();
  const SkPoint quad[3] = {{0, 0}, {50, 100}, {100, 0}};
  ASSERT_TRUE(stroker.strokeSegment(kQuad, quad));
  int bands = out.countContours();
  EXPECT_GT(bands, 4);
  EXPECT_LE(bands, 256);
  for (int i = 0; i < out.countPoints(); i += 5) {
    float cx = (out.points()[i].fX + out.points()[i + 3].fX) / 2,
          cy = (out.points()[i].fY + out.points()[i + 3].fY) / 2;
    float t = cx / 100;  // x = 100 t, y = 200 t (1 - t) on this curve
    EXPECT_NEAR(cy, 200 * t * (1 - t), 0.3f) << i;
  }
  out.reset();
  const SkPoint cubic[4] = {{0, 0}, {0, 50}, {100, 50}, {100, 0}};
  ASSERT_TRUE(stroker.strokeSegment(kCubic, cubic));
  EXPECT_GT(out.countContours(), 4);
  EXPECT_FALSE(stroker.strokeSegment(kClose, cubic));

  // Output that does not fit fails.
  uint8_t fewVerbs[3];
  SkPoint fewPoints[3];
  SkPath small(fewVerbs, 3, fewPoints, 3);
  IncrementalStroker tight(&small, 2);
  EXPECT_FALSE(tight.strokeLine(line));
}

TEST(StrokerTest, RemembersThePreviousAndFirstSegments) {
  IncrementalStroker stroker(nullptr, 2);
  const SkPoint a[2] = {{0, 0}, {1, 0}}, b[3] = {{1, 0}, {2, 1}, {3, 0}};
  stroker.segmentAdded(kLine, 2, a);
  stroker.segmentAdded(kQuad, 3, b);
  EXPECT_EQ(stroker.first().verb, kLine);
  EXPECT_EQ(stroker.previous().verb, kQuad);
  EXPECT_EQ(stroker.previous().points[2].fX, 3);
  stroker.beginContour();
  stroker.segmentAdded(kQuad, 3, b);
  EXPECT_EQ(stroker.first().verb, kQuad) << "a new contour";
}

}  // namespace
}  // namespace lumet
