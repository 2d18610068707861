// Paths' contour bookkeeping and views, arcs, matrices and the save stack.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "log_capture.h"
#include "lumet/canvas.h"
#include "lumet/matrix.h"
#include "lumet/paint.h"
#include "lumet/path.h"
#include "lumet/property.h"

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
  // Closing appends the start point again as the end of its line, which is why three added points
  // become four.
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
  // The last point is the end of the line added after the close, (0, 10). After a rewind there is
  // no point to give, and the same call returns false.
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
  // This point and verbs[8] lie one slot past the capacities passed to the path, so a write beyond
  // its limits would change them without leaving the arrays.
  points[5] = guard;
  verbs[8] = 0xEE;
  SkPath path(verbs, 8, points, 5);
  ASSERT_TRUE(path.moveTo({0, 0}));
  ASSERT_TRUE(path.lineTo({1, 0}));
  ASSERT_TRUE(path.lineTo({1, 1}));
  // Three of five points are taken and a cubic needs three more. The check comes before any write,
  // so both counts stay at 3 and the path remains usable.
  EXPECT_FALSE(path.cubicTo({2, 2}, {3, 3}, {4, 4}));
  EXPECT_EQ(path.countVerbs(), 3);
  EXPECT_EQ(path.countPoints(), 3);
  EXPECT_TRUE(log.Contains("Cannot append verb to path."));
  // A quad needs exactly the two points left. After it the line is refused for want of a point,
  // although four verb slots are still free.
  EXPECT_TRUE(path.quadTo({2, 2}, {3, 3}));
  EXPECT_FALSE(path.lineTo({5, 5}));
  EXPECT_EQ(points[5].fX, guard.fX);
  EXPECT_EQ(verbs[8], 0xEE);

  // The view reads the same arrays the path filled: three verbs and the quad make four. Neither
  // adding a line nor rewinding may change its counts.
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
  // For a sweep of s degrees the handle length on a unit circle is 4/3 tan(s/4); 90 degrees gives
  // tan(22.5) = 0.4142 and k = 0.5523.
  const float k = 4.0f / 3.0f * tanf(22.5f * kPi / 180);
  EXPECT_NEAR(k, 0.5523f, 1e-4);
  // The start point (1, 0) is not part of the output: the three points are two controls and the
  // end. Positive angles turn from +x towards +y.
  const SkPoint expected[3] = {{1, k}, {k, 1}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c[i].fX, expected[i].fX, 1e-5) << i;
    EXPECT_NEAR(c[i].fY, expected[i].fY, 1e-5) << i;
  }
  // One cubic covers at most 90 degrees. Beyond that all three points come out as zero, so longer
  // sweeps need the overload with a callback, which splits them.
  SkPathUtils::cubicApproxArc(unit, 0, 90.5f, c);
  for (const SkPoint& p : c) EXPECT_TRUE(p.fX == 0 && p.fY == 0);

  struct Sweeps {
    std::vector<float> sweeps;
  } seen;
  SkPathUtils::cubicApproxArc(unit, 0, 200, &seen,
                              [](void* ctx, float sweep, SkPoint, SkPoint, SkPoint) {
                                // The lambda captures nothing and finds its vector through ctx. A
                                // sweep of 200 arrives as 90, 90 and the remaining 20.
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
  // The oval's centre is (10, 5) with radii 10 and 5, so 90 degrees ends at (10, 10). The path
  // stored only the cubic's three points, which makes the end points[2].
  EXPECT_NEAR(points[2].fX, 10, 1e-5);
  EXPECT_NEAR(points[2].fY, 10, 1e-5);
  ASSERT_TRUE(path.arcTo(oval, 180, 10, false));
  // The path ended at (10, 10) and the new arc starts at (0, 5), so a line joins them and takes
  // points[3]. Passing true as the last argument gives a move instead, at verbs[3] after the
  // second cubic.
  EXPECT_EQ(verbs[1], kLine);
  EXPECT_NEAR(points[3].fX, 0, 1e-5);
  ASSERT_TRUE(path.arcTo(oval, 0, 10, true));
  EXPECT_EQ(verbs[3], kMove);

  // Each full turn after the first starts with a line to its (same) start
  // point, as any arc appended to a path with verbs does.
  struct Case {
    float sweep;
    int cubics, lines;
    // 730 degrees is two full turns of four cubics and a rest of 10 degrees in one more, nine in
    // all, with a line before the second turn and before the rest. A single turn of exactly 360
    // needs no line.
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
  // Floats near 360 are about 0.00003 apart, so this literal is stored as exactly 360.
  EXPECT_TRUE(ArcPath::isFullCircle(360.000001f));
  EXPECT_FALSE(ArcPath::isFullCircle(359));
}

TEST(MatrixTest, RotationsConcatAndMapping) {
  SkMatrix r = SkMatrix::MakeRotation(90);
  const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  // The comparison is exact: a cosine of 90 degrees computed in float would leave a tiny remainder
  // instead of 0.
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
  // Row 0 of a times column 1 of b is 2 * 1 + 0 * 1 + 0 * 3 = 2. A full product would give 0.5 and
  // 3.5 in the last row.
  EXPECT_EQ(c[1], 2);
  EXPECT_EQ(c[6], 0) << "the perspective row is dropped";
  EXPECT_EQ(c[7], 0);
  EXPECT_EQ(c[8], 1);

  SkMatrix t;
  t.preScale(2, 3);
  t.preTranslate(1, 1);
  // The call made last acts on the point first: (0, 0) moves to (1, 1) and is then scaled to (2,
  // 3).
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
  // The matrix maps x to 2x + 10 and y to 4y, so its inverse takes (12, 8) back to (1, 2).
  SkPoint p = m.mapXY(12, 8);
  EXPECT_FLOAT_EQ(p.fX, 1);
  EXPECT_FLOAT_EQ(p.fY, 2);
  SkMatrix singular;
  singular[0] = 0;
  EXPECT_FALSE(singular.invert());
  EXPECT_EQ(singular[0], 0) << "unchanged";
  EXPECT_EQ(singular[4], 1);

  // -1.7 becomes -1 and not -2, as adding one half and cutting towards zero does. 1e20 is limited
  // to 2147483520, the largest float below 2^31, before it becomes an int.
  SkIRect r = SkRect{1.5f, -1.7f, 3.2f, 1e20f}.round();
  EXPECT_EQ(r.fLeft, 2);
  EXPECT_EQ(r.fTop, -1);
  EXPECT_EQ(r.fRight, 3);
  EXPECT_EQ(r.fBottom, 2147483520);
  SkIRect a{0, 0, 10, 10};
  EXPECT_TRUE(a.intersect({5, 5, 20, 20}));
  EXPECT_EQ(a.fLeft, 5);
  EXPECT_EQ(a.fRight, 10);
  // An intersection that comes out empty returns false and leaves the rectangle as it was, so a
  // still holds 5 to 10 on both axes.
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
    // Each pass moves by one before it saves, so the stored x offsets are 1 to 32 and each restore
    // can be told from the others.
    state.matrix().preTranslate(1, 0);
    state.save();
  }
  EXPECT_EQ(stack.count(), 32);
  state.matrix().preTranslate(100, 0);  // at 132
  state.save();                         // the 33rd: refused
  EXPECT_TRUE(log.Contains("Canvas save stack is full; save ignored."));
  EXPECT_EQ(stack.count(), 32);
  // A refused save still has to be counted. Otherwise this restore would take the state of an
  // outer save, and every later pair would be off by one.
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

// A canvas that draws nothing: its state is all there is to see.
class StateCanvas : public SkCanvas {
 public:
  using SkCanvas::SkCanvas;
  // These bodies are empty, so whatever a test sees on this canvas comes from the base class's
  // handling of matrix and saves.
  void drawRect(const SkRect&, const SkPaint&) override {}
  void drawPath(const SkPath&, const SkPaint&) override {}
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
};

TEST(CanvasTest, TheMatrixIsSavedOnTheStateStorage) {
  SkCanvasStateStack storage;
  StateCanvas canvas({100, 100, 4, 0}, &storage);
  canvas.translate(10, 20);
  canvas.save();
  EXPECT_EQ(storage.count(), 1);
  canvas.scale(2, 3);
  canvas.rotate(90);
  // The rotation turns (1, 0) into (0, 1), the scale makes that (0, 3) and the translation moves
  // it to (10, 23).
  SkPoint p = canvas.totalMatrix().mapXY(1, 0);
  EXPECT_FLOAT_EQ(p.fX, 10);
  EXPECT_FLOAT_EQ(p.fY, 23);
  canvas.restore();
  EXPECT_EQ(canvas.totalMatrix()[0], 1);
  EXPECT_EQ(canvas.totalMatrix()[5], 20);
  EXPECT_EQ(storage.count(), 0);

  // Without storage of its own, a canvas keeps 32 states.
  testing::LogCapture log;
  StateCanvas own({10, 10, 4, 0});
  for (int i = 0; i < 33; ++i) own.save();
  EXPECT_TRUE(log.Contains("Canvas save stack is full; save ignored."));
  // The first restore answers the refused 33rd save, the next 32 empty the stack, and only the
  // 34th has no partner and is logged.
  for (int i = 0; i < 34; ++i) own.restore();
  EXPECT_TRUE(log.Contains("Canvas restore without a matching save; ignored."));
  EXPECT_TRUE(own.totalMatrix().isIdentity());
}

TEST(CanvasTest, RoundRectRadiiKeepTheirProportionsWhenClamped) {
  struct Case {
    SkRect rect;
    float rx, ry, wantX, wantY;
  } cases[] = {
      {{0, 0, 10, 40}, 10, 10, 5, 5}, {{0, 0, 100, 100}, 10, 20, 10, 20},
      {{0, 0, 10, 40}, 10, 0, 5, 0},  {{0, 0, 20, 20}, 40, 20, 10, 5},
      {{0, 0, 20, 20}, -4, 4, 0, 0},
  };
  for (const Case& c : cases) {
    float rx = c.rx, ry = c.ry;
    // Both radii shrink by one common factor until each fits half its side: 40 by 20 in a 20 by 20
    // rectangle is scaled by 10 / 40 to 10 by 5. A negative radius makes both zero.
    SkCanvas::clampRoundRectAxes(c.rect, &rx, &ry);
    EXPECT_FLOAT_EQ(rx, c.wantX) << c.rx << " " << c.ry;
    EXPECT_FLOAT_EQ(ry, c.wantY) << c.rx << " " << c.ry;
  }
  float rx = 50;
  // Without a second radius nothing is clamped, although 50 is far more than half the width.
  SkCanvas::clampRoundRectAxes({0, 0, 10, 10}, &rx, nullptr);
  EXPECT_EQ(rx, 50);
}

TEST(MatrixTest, MapRectGivesTheBoundsOfTheMappedCorners) {
  SkMatrix flip;
  flip[0] = -2;
  flip[2] = 100;
  flip[4] = 0.5f;
  // x becomes 100 - 2x, so 10 maps to 80 and 20 to 60: the edges have to be sorted again after a
  // mirroring.
  SkRect r = flip.mapRect({10, 10, 20, 30});
  EXPECT_EQ(r.fLeft, 60);
  EXPECT_EQ(r.fRight, 80);
  EXPECT_EQ(r.fTop, 5);
  EXPECT_EQ(r.fBottom, 15);
  SkMatrix turn = SkMatrix::MakeRotation(45);
  // All four corners count. The two on the diagonal, (0, 0) and (10, 10), both land at x = 0 and
  // would give a box without width.
  r = turn.mapRect({0, 0, 10, 10});
  EXPECT_NEAR(r.fLeft, -7.0710678f, 1e-4);
  EXPECT_NEAR(r.fRight, 7.0710678f, 1e-4);
  EXPECT_NEAR(r.fTop, 0, 1e-4);
  EXPECT_NEAR(r.fBottom, 14.142136f, 1e-4);
}

TEST(BitmapTest, IdsComeFromOneCounterThatMovesPastExplicitIds) {
  uint8_t pixel = 0;
  SkBitmap a(&pixel, 1, 1, 1, 1, 0);
  SkBitmap b(&pixel, 1, 1, 1, 1, 0);
  EXPECT_NE(a.id, 0u);
  // The ids are consecutive only because no other bitmap takes one between these two
  // constructions.
  EXPECT_EQ(b.id, a.id + 1);
  SkBitmap fixed(&pixel, 1, 1, 1, 1, 0, 1000000);
  EXPECT_EQ(fixed.id, 1000000u);
  SkBitmap next(&pixel, 1, 1, 1, 1, 0);
  EXPECT_GE(next.id, 1000001u);
  EXPECT_EQ(SkBitmap().id, 0u);
}

TEST(PropertyTest, NumbersWidenByTheirTypes) {
  struct Case {
    Property p;
    long long want;
    bool number;
  } cases[] = {
      {Property::MakeFloat(-2.7f), -2, true},
      {Property::Make(Property::kU8, 0x1FF), 255, true},
      {Property::Make(Property::kI8, 0xFF), -1, true},
      {Property::Make(Property::kI16, 0x8000), -32768, true},
      {Property::Make(Property::kU32, 0xFFFFFFFFu), 4294967295LL, true},
      {Property::Make(Property::kI32, 0xFFFFFFFEu), -2, true},
      {Property::Make(Property::kI64, ~0ull), -1, true},
      {Property::Make(Property::kBool, 0x101), 1, false},
      {Property::Make(static_cast<Property::Type>(10), 5), 0, false},
      {Property::MakeFloat(1e30f), INT64_MAX, true},
  };
  for (const Case& c : cases) {
    // Integers are cut to the type's width first and then extended by its sign: 0x1FF as kU8 is
    // 255, 0x8000 as kI16 is -32768. Floats lose their fraction and stop at the limits, since a
    // plain cast of 1e30 would be undefined. An unknown type counts as 0.
    EXPECT_EQ(c.p.toNumber<long long>(), c.want) << c.p.type;
    EXPECT_EQ(c.p.isAnyNumber(), c.number) << c.p.type;
  }
  EXPECT_TRUE(Property::MakeFloat(1.5f).isFloat());
  EXPECT_EQ(Property::MakeFloat(1.5f).toNumber<float>(), 1.5f);
  EXPECT_EQ(Property::Make(Property::kI8, 0xFE).toNumber<float>(), -2.0f);
}

}  // namespace
}  // namespace lumet
