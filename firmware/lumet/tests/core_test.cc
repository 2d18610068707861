// Paths' contour bookkeeping and views, arcs, matrices and the save stack.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "log_capture.h"
#include "lumet/matrix.h"
#include "lumet/path.h"

namespace lumet {
namespace {

constexpr float kPi = 3.14159265358979f;

TEST(PathTest, CloseDrawsBackAndLinesAfterACloseStartAContour) {
  uint8_t verbs[8];
  SkPoint points[8];
  SkPath path(verbs, 8, points, 8);
  path.moveTo({0, 0});
  path.lineTo({10, 0});
  path.lineTo({10, 10});
  path.close();
  // The close's line back is a verb of its own: move, line, line, line, close.
  EXPECT_EQ(path.countPoints(), 4);
  EXPECT_EQ(path.countVerbs(), 5);
  EXPECT_EQ(points[3].fX, 0);
  EXPECT_EQ(points[3].fY, 0);
  EXPECT_EQ(path.countContours(), 1);
  path.lineTo({0, 10});
  EXPECT_EQ(path.countContours(), 2) << "no move verb, yet a new contour from the same point";
  SkPoint p;
  ASSERT_TRUE(path.getLastPt(&p));
  EXPECT_EQ(p.fY, 10);
  ASSERT_TRUE(path.getFirstContourPt(&p));
  EXPECT_EQ(p.fX, 0);
  path.rewind();
  EXPECT_TRUE(path.isEmpty());
  EXPECT_FALSE(path.getLastPt(&p));
}

TEST(PathTest, NothingIsWrittenPastTheStorageOrIntoAView) {
  testing::LogCapture log;
  // Room for 8 verbs but only 5 points: a cubic with two point slots left
  // writes nothing at all.
  uint8_t verbs[9] = {};
  SkPoint points[6] = {};
  const SkPoint guard{-7, -7};
  points[5] = guard;
  verbs[8] = 0xEE;
  SkPath path(verbs, 8, points, 5);
  ASSERT_TRUE(path.moveTo({0, 0}));
  ASSERT_TRUE(path.lineTo({1, 0}));
  ASSERT_TRUE(path.lineTo({1, 1}));
  EXPECT_FALSE(path.cubicTo({2, 2}, {3, 3}, {4, 4}));
  EXPECT_EQ(path.countVerbs(), 3);
  EXPECT_EQ(path.countPoints(), 3);
  EXPECT_TRUE(log.Contains("Cannot append verb to path."));
  EXPECT_TRUE(path.quadTo({2, 2}, {3, 3}));
  EXPECT_FALSE(path.lineTo({5, 5}));
  EXPECT_EQ(points[5].fX, guard.fX);
  EXPECT_EQ(verbs[8], 0xEE);

  SkPath view = SkPath::MakeView(verbs, path.countVerbs(), points, path.countPoints(), 1);
  EXPECT_EQ(view.countVerbs(), 4);
  EXPECT_FALSE(view.lineTo({9, 9}));
  view.rewind();
  EXPECT_EQ(view.countVerbs(), 4) << "a view is read-only";
}

TEST(ArcTest, OneCubicPerQuarterTurnAtMost) {
  const SkRect unit{-1, -1, 1, 1};
  SkPoint c[3];
  SkPathUtils::cubicApproxArc(unit, 0, 90, c);
  const float k = 4.0f / 3.0f * tanf(22.5f * kPi / 180);
  EXPECT_NEAR(k, 0.5523f, 1e-4);
  const SkPoint expected[3] = {{1, k}, {k, 1}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c[i].fX, expected[i].fX, 1e-5) << i;
    EXPECT_NEAR(c[i].fY, expected[i].fY, 1e-5) << i;
  }
  SkPathUtils::cubicApproxArc(unit, 0, 90.5f, c);
  for (const SkPoint& p : c) EXPECT_TRUE(p.fX == 0 && p.fY == 0);

  struct Sweeps {
    std::vector<float> sweeps;
  } seen;
  SkPathUtils::cubicApproxArc(unit, 0, 200, &seen, [](void* ctx, float sweep, SkPoint, SkPoint, SkPoint) {
    static_cast<Sweeps*>(ctx)->sweeps.push_back(sweep);
  });
  EXPECT_EQ(seen.sweeps, (std::vector<float>{90, 90, 20}));
}

TEST(ArcTest, ArcToMovesOrLinesToTheStartAndLongSweepsGoRoundFully) {
  uint8_t verbs[32];
  SkPoint points[96];
  SkPath path(verbs, 32, points, 96);
  const SkRect oval{0, 0, 20, 10};
  ASSERT_TRUE(path.arcTo(oval, 0, 90, false));
  EXPECT_EQ(path.countVerbs(), 1) << "an empty path gets neither a move nor a line";
  EXPECT_NEAR(points[2].fX, 10, 1e-5);
  EXPECT_NEAR(points[2].fY, 10, 1e-5);
  ASSERT_TRUE(path.arcTo(oval, 180, 10, false));
  EXPECT_EQ(verbs[1], kLine);
  EXPECT_NEAR(points[3].fX, 0, 1e-5);
  ASSERT_TRUE(path.arcTo(oval, 0, 10, true));
  EXPECT_EQ(verbs[3], kMove);

  // Each full turn after the first starts with a line to its (same) start
  // point, as any arc appended to a path with verbs does.
  struct Case {
    float sweep;
    int cubics, lines;
    float endDegrees;
  } cases[] = {{730, 9, 2, 10}, {-730, 9, 2, -10}, {360, 4, 0, 0}, {45, 1, 0, 45}};
  for (const Case& c : cases) {
    path.rewind();
    ASSERT_TRUE(ArcPath::arcTo(&path, {-1, -1, 1, 1}, 0, c.sweep, true)) << c.sweep;
    EXPECT_EQ(path.countContours(), 1) << c.sweep;
    EXPECT_EQ(path.countVerbs(), 1 + c.lines + c.cubics) << c.sweep;
    int cubics = 0;
    for (int i = 0; i < path.countVerbs(); ++i) cubics += verbs[i] == kCubic;
    EXPECT_EQ(cubics, c.cubics) << c.sweep;
    SkPoint end;
    ASSERT_TRUE(path.getLastPt(&end));
    EXPECT_NEAR(end.fX, cosf(c.endDegrees * kPi / 180), 1e-4) << c.sweep;
    EXPECT_NEAR(end.fY, sinf(c.endDegrees * kPi / 180), 1e-4) << c.sweep;
  }
  EXPECT_TRUE(ArcPath::isFullCircle(360.000001f));
  EXPECT_FALSE(ArcPath::isFullCircle(359));
}

TEST(MatrixTest, RotationsConcatAndMapping) {
  SkMatrix r = SkMatrix::MakeRotation(90);
  const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i], expected[i]) << i;
  SkPoint p = r.mapXY(1, 0);
  EXPECT_EQ(p.fX, 0);
  EXPECT_EQ(p.fY, 1);

  SkMatrix a, b;
  a[0] = 2;
  a[6] = 0.5f;
  b[1] = 1;
  b[7] = 3;
  SkMatrix c;
  c.setConcat(a, b);
  EXPECT_EQ(c[1], 2);
  EXPECT_EQ(c[6], 0) << "the perspective row is dropped";
  EXPECT_EQ(c[7], 0);
  EXPECT_EQ(c[8], 1);

  SkMatrix t;
  t.preScale(2, 3);
  t.preTranslate(1, 1);
  p = t.mapXY(0, 0);
  EXPECT_EQ(p.fX, 2);
  EXPECT_EQ(p.fY, 3);
  EXPECT_TRUE(SkMatrix().isIdentity());
  EXPECT_FALSE(t.isIdentity());
}

TEST(MatrixTest, InverseAndRectangles) {
  SkMatrix m;
  m[0] = 2;
  m[2] = 10;
  m[4] = 4;
  ASSERT_TRUE(m.invert());
  SkPoint p = m.mapXY(12, 8);
  EXPECT_FLOAT_EQ(p.fX, 1);
  EXPECT_FLOAT_EQ(p.fY, 2);
  SkMatrix singular;
  singular[0] = 0;
  EXPECT_FALSE(singular.invert());
  EXPECT_EQ(singular[0], 0) << "unchanged";
  EXPECT_EQ(singular[4], 1);

  SkIRect r = SkRect{1.5f, -1.7f, 3.2f, 1e20f}.round();
  EXPECT_EQ(r.fLeft, 2);
  EXPECT_EQ(r.fTop, -1);
  EXPECT_EQ(r.fRight, 3);
  EXPECT_EQ(r.fBottom, 2147483520);
  SkIRect a{0, 0, 10, 10};
  EXPECT_TRUE(a.intersect({5, 5, 20, 20}));
  EXPECT_EQ(a.fLeft, 5);
  EXPECT_EQ(a.fRight, 10);
  EXPECT_FALSE(a.intersect({0, 0, 0, 5})) << "empty";
  EXPECT_FALSE(a.intersect({11, 0, 20, 5})) << "apart";
  EXPECT_EQ(a.fLeft, 5);
  SkRect f{0, 0, 10, 10};
  EXPECT_FALSE(f.intersect({3, 3, 3, 9}));
  EXPECT_EQ(f.fRight, 10);
  EXPECT_TRUE(f.intersect({-5, 2, 4, 20}));
  EXPECT_EQ(f.fRight, 4);
  EXPECT_EQ(f.fTop, 2);
}

TEST(SaveStackTest, ThirtyTwoStatesAndUnbalancedCallsChangeNothing) {
  testing::LogCapture log;
  SkCanvasStateStack stack;
  SkCanvasMatrixState state(&stack);
  for (int i = 0; i < 32; ++i) {
    state.matrix().preTranslate(1, 0);
    state.save();
  }
  EXPECT_EQ(stack.count(), 32);
  state.matrix().preTranslate(100, 0);  // at 132
  state.save();                         // the 33rd: refused
  EXPECT_TRUE(log.Contains("Canvas save stack is full; save ignored."));
  EXPECT_EQ(stack.count(), 32);
  state.restore();  // balances the refused save: the matrix stays
  EXPECT_EQ(state.matrix()[2], 132);
  state.restore();
  EXPECT_EQ(state.matrix()[2], 32);
  for (int i = 0; i < 31; ++i) state.restore();
  EXPECT_EQ(state.matrix()[2], 1);
  EXPECT_EQ(stack.count(), 0);
  state.restore();  // nothing saved: ignored
  EXPECT_TRUE(log.Contains("Canvas restore without a matching save; ignored."));
  EXPECT_EQ(state.matrix()[2], 1);
}

}  // namespace
}  // namespace lumet
