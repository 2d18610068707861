// Paths and their builder.
#include "include/core/SkPath.h"

#include <algorithm>
#include <cmath>

#include "include/core/SkPathBuilder.h"

namespace {

// Stores a path as three streams: verbs, the points they consume and one weight per conic. Shape
// calls such as addRect and addRRect reduce to moves, lines, cubic arcs and closes. The drawing
// verbs first call injectMoveToIfNeeded, so a contour built through them begins with a move, and
// fLastMoveToIndex remembers where that move's point lies. Iter walks the streams in step without
// bounds checks, which is why FromStored verifies the counts before it accepts stored data.
// computeTightBounds reads the path through Iter and finds where curves turn.
int PointsOf(SkPathVerb verb) {
  switch (verb) {
    case SkPathVerb::kMove:
    case SkPathVerb::kLine:
      return 1;
    case SkPathVerb::kQuad:
    case SkPathVerb::kConic:
      return 2;
    case SkPathVerb::kCubic:
      return 3;
    case SkPathVerb::kClose:
      return 0;
  }
  return 0;
}

// Angle 0 is the right edge. As y grows downwards on screen, a rising angle runs clockwise: a
// quarter turn lands on the bottom edge.
SkPoint OnOval(const SkRect& oval, float radians) {
  float rx = oval.width() / 2, ry = oval.height() / 2;
  return {oval.centerX() + rx * std::cos(radians), oval.centerY() + ry * std::sin(radians)};
}

// Extremes of a quadratic or cubic along one axis, widening [lo, hi].
void QuadExtent(float a, float b, float c, float* lo, float* hi) {
  // The derivative is zero at t = (a - b) / (a - 2b + c). With a = 0, b = 10, c = 0 that is -10 /
  // -20 = 0.5, where the curve reaches 5, not 10. A zero denominator means a constant slope, hence
  // no inner extreme.
  float den = a - 2 * b + c;
  if (den != 0) {
    float t = (a - b) / den;
    // The ends are left out because computeTightBounds has already counted the end points.
    if (t > 0 && t < 1) {
      float u = 1 - t, v = u * u * a + 2 * u * t * b + t * t * c;
      *lo = std::min(*lo, v);
      *hi = std::max(*hi, v);
    }
  }
}

void CubicExtent(float a, float b, float c, float d, float* lo, float* hi) {
  // Derivative / 3: A t^2 + B t + C.
  float A = -a + 3 * b - 3 * c + d, B = 2 * (a - 2 * b + c), C = b - a;
  float roots[2];
  int n = 0;
  // Without a t^2 term the quadratic formula would divide by about zero, so the linear equation is
  // solved. For 0, 10, 10, 0: A = 0, B = -20, C = 10, giving t = 0.5 and an extreme of 7.5.
  if (std::fabs(A) < 1e-12f) {
    if (B != 0) roots[n++] = -C / B;
  } else {
    float disc = B * B - 4 * A * C;
    // With a negative discriminant the slope never changes sign, so the curve's ends are its
    // extremes on this axis.
    if (disc >= 0) {
      float s = std::sqrt(disc);
      roots[n++] = (-B + s) / (2 * A);
      roots[n++] = (-B - s) / (2 * A);
    }
  }
  for (int i = 0; i < n; ++i) {
    float t = roots[i];
    if (t > 0 && t < 1) {
      float u = 1 - t;
      float v = u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
      *lo = std::min(*lo, v);
      *hi = std::max(*hi, v);
    }
  }
}

}  // namespace

// The add calls return a reference to the temporary, so these factories hand back a copy made
// before it dies.
SkPath SkPath::Rect(const SkRect& rect, SkPathDirection dir) { return SkPath().addRect(rect, dir); }
SkPath SkPath::Oval(const SkRect& oval, SkPathDirection dir) { return SkPath().addOval(oval, dir); }
SkPath SkPath::Circle(SkScalar x, SkScalar y, SkScalar r, SkPathDirection dir) {
  return SkPath().addCircle(x, y, r, dir);
}
SkPath SkPath::RRect(const SkRRect& rrect, SkPathDirection dir) { return SkPath().addRRect(rrect, dir); }
SkPath SkPath::Line(SkPoint a, SkPoint b) { return SkPath().moveTo(a).lineTo(b); }
SkPath SkPath::Polygon(const SkPoint pts[], int count, bool isClosed) { return SkPath().addPoly(pts, count, isClosed); }

bool SkPath::isFinite() const {
  for (const SkPoint& p : fPoints) {
    if (!p.isFinite()) return false;
  }
  return true;
}

// An index outside the stored points yields (0, 0), which looks the same as a real point at the
// origin.
SkPoint SkPath::getPoint(int index) const {
  if (index < 0 || index >= countPoints()) return {0, 0};
  return fPoints[static_cast<size_t>(index)];
}

// The result tells an empty path from one that ends at the origin, as both set last to (0, 0).
// Pass null to ask just whether there is a point.
bool SkPath::getLastPt(SkPoint* last) const {
  if (fPoints.empty()) {
    if (last != nullptr) *last = {0, 0};
    return false;
  }
  if (last != nullptr) *last = fPoints.back();
  return true;
}

// Takes in control points as well, so a curve's box may be larger than the one from
// computeTightBounds.
SkRect SkPath::getBounds() const { return SkRect::MakeBounds(fPoints.data(), countPoints()); }

SkRect SkPath::computeTightBounds() const {
  if (fPoints.empty()) return SkRect::MakeEmpty();
  // Seeded from a real point; starting from zeros would pull the origin into the box.
  float l = fPoints[0].fX, t = fPoints[0].fY, r = l, b = t;
  Iter it(*this);
  SkPoint pts[4];
  for (Verb v = it.next(pts); v != kDone_Verb; v = it.next(pts)) {
    int n = v == kMove_Verb                       ? 1
            : v == kLine_Verb                     ? 2
            : v == kQuad_Verb || v == kConic_Verb ? 3
            : v == kCubic_Verb                    ? 4
                                                  : 0;
    // pts[0] of a drawing verb is the previous pen position, already counted as an earlier end or
    // move. A close has n = 0, as it joins two counted points.
    int first = v == kMove_Verb ? 0 : 1;
    for (int i = first; i < n; ++i) {
      // Control points of curves only count through the curve's extremes.
      if ((v == kQuad_Verb || v == kConic_Verb) && i == 1) continue;
      if (v == kCubic_Verb && (i == 1 || i == 2)) continue;
      l = std::min(l, pts[i].fX);
      r = std::max(r, pts[i].fX);
      t = std::min(t, pts[i].fY);
      b = std::max(b, pts[i].fY);
    }
    if (v == kQuad_Verb) {
      QuadExtent(pts[0].fX, pts[1].fX, pts[2].fX, &l, &r);
      QuadExtent(pts[0].fY, pts[1].fY, pts[2].fY, &t, &b);
    } else if (v == kConic_Verb) {
      // The rational curve, sampled.
      float w = it.conicWeight();
      // The 31 inner samples make conic bounds approximate. For the quarter circle (1, 0), (1, 1),
      // (0, 1) with w = 0.7071, k = 16 gives den = 0.8536 and x = 0.6036 / 0.8536 = 0.7071.
      for (int k = 1; k < 32; ++k) {
        float s = k / 32.0f, u = 1 - s, den = u * u + 2 * w * u * s + s * s;
        float x = (u * u * pts[0].fX + 2 * w * u * s * pts[1].fX + s * s * pts[2].fX) / den;
        float y = (u * u * pts[0].fY + 2 * w * u * s * pts[1].fY + s * s * pts[2].fY) / den;
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = std::max(b, y);
      }
    } else if (v == kCubic_Verb) {
      CubicExtent(pts[0].fX, pts[1].fX, pts[2].fX, pts[3].fX, &l, &r);
      CubicExtent(pts[0].fY, pts[1].fY, pts[2].fY, pts[3].fY, &t, &b);
    }
  }
  return SkRect::MakeLTRB(l, t, r, b);
}

SkPath& SkPath::reset() {
  fVerbs.clear();
  fPoints.clear();
  fWeights.clear();
  // -1 says that no move is stored; injectMoveToIfNeeded and addPath test for it.
  fLastMoveToIndex = -1;
  return *this;
}

// Must run before a drawing verb is pushed. After a close the pen is back at the contour's start,
// so moveTo(5, 5), lineTo(9, 5), close, lineTo(9, 9) stores a second move to (5, 5) ahead of the
// last line.
void SkPath::injectMoveToIfNeeded() {
  if (fVerbs.empty()) {
    moveTo(0, 0);
  } else if (fVerbs.back() == SkPathVerb::kClose) {
    SkPoint p = fLastMoveToIndex >= 0 ? fPoints[static_cast<size_t>(fLastMoveToIndex)] : SkPoint{0, 0};
    moveTo(p);
  }
}

SkPath& SkPath::moveTo(SkScalar x, SkScalar y) {
  // Read before the push, when the count equals the index the new point will get.
  fLastMoveToIndex = countPoints();
  fVerbs.push_back(SkPathVerb::kMove);
  fPoints.push_back({x, y});
  return *this;
}

SkPath& SkPath::lineTo(SkScalar x, SkScalar y) {
  injectMoveToIfNeeded();
  fVerbs.push_back(SkPathVerb::kLine);
  fPoints.push_back({x, y});
  return *this;
}

SkPath& SkPath::quadTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2) {
  injectMoveToIfNeeded();
  fVerbs.push_back(SkPathVerb::kQuad);
  fPoints.push_back({x1, y1});
  fPoints.push_back({x2, y2});
  return *this;
}

SkPath& SkPath::conicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar w) {
  // The form !(w > 0) catches NaN along with zero and negative weights; the control point is then
  // dropped.
  if (!(w > 0) || !std::isfinite(w)) return lineTo(x2, y2);
  // At weight 1 the denominator u^2 + 2us + s^2 equals 1, so the curve is a plain quad and needs
  // no stored weight.
  if (w == 1) return quadTo(x1, y1, x2, y2);
  injectMoveToIfNeeded();
  fVerbs.push_back(SkPathVerb::kConic);
  fPoints.push_back({x1, y1});
  fPoints.push_back({x2, y2});
  // Iter takes one weight per conic verb, so this push has to stay paired with the kConic above.
  fWeights.push_back(w);
  return *this;
}

SkPath& SkPath::cubicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar x3, SkScalar y3) {
  injectMoveToIfNeeded();
  fVerbs.push_back(SkPathVerb::kCubic);
  fPoints.push_back({x1, y1});
  fPoints.push_back({x2, y2});
  fPoints.push_back({x3, y3});
  return *this;
}

SkPath& SkPath::close() {
  // Closing an empty or already closed path changes nothing, so two close verbs never follow each
  // other here.
  if (!fVerbs.empty() && fVerbs.back() != SkPathVerb::kClose) fVerbs.push_back(SkPathVerb::kClose);
  return *this;
}

// Adds an elliptical arc as cubics of at most about 90 degrees. Non-finite input adds nothing.
// With startContour false the arc continues the current contour.
void SkPath::appendArc(const SkRect& oval, SkScalar startDeg, SkScalar sweepDeg, bool startContour) {
  if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg) || !oval.isFinite()) return;
  sweepDeg = std::max(-360.0f, std::min(360.0f, sweepDeg));
  float start = SkDegreesToRadians(startDeg);
  SkPoint p0 = OnOval(oval, start);
  SkPoint last;
  // The comparison with the last point is exact, so even a rounding difference adds a short
  // joining line. After a close the line is needed even if the points match, because lineTo is
  // what reopens the contour.
  if (startContour) {
    moveTo(p0);
  } else if (!getLastPt(&last) || last != p0 || fVerbs.back() == SkPathVerb::kClose) {
    lineTo(p0);
  }
  if (sweepDeg == 0) return;
  // The small bias stops rounding from adding a piece at exact multiples: 360 gives 4 and 90 gives
  // 1, while 100 gives 2. A tiny sweep can come out as 0, hence the floor of 1 that keeps the
  // division below valid.
  int n = static_cast<int>(std::ceil(std::fabs(sweepDeg) / 90.0f - 1e-4f));
  if (n < 1) n = 1;
  float step = SkDegreesToRadians(sweepDeg) / static_cast<float>(n);
  float rx = oval.width() / 2, ry = oval.height() / 2;
  // Length of the control arms relative to the radii. A 90 degree piece gives 4/3 * tan(22.5
  // degrees) = 0.5523, so on the unit circle (1, 0) gets the control point (1, 0.5523). A negative
  // sweep makes k negative, which turns the arms round.
  float k = 4.0f / 3.0f * std::tan(step / 4);
  for (int i = 0; i < n; ++i) {
    float a0 = start + step * static_cast<float>(i);
    // The last piece ends at the full sweep, computed directly, so that rounding in step does not
    // add up.
    float a1 = i + 1 == n ? start + SkDegreesToRadians(sweepDeg) : a0 + step;
    SkPoint e0 = OnOval(oval, a0), e1 = OnOval(oval, a1);
    SkPoint c1{e0.fX - k * rx * std::sin(a0), e0.fY + k * ry * std::cos(a0)};
    SkPoint c2{e1.fX + k * rx * std::sin(a1), e1.fY - k * ry * std::cos(a1)};
    cubicTo(c1, c2, e1);
  }
}

SkPath& SkPath::arcTo(const SkRect& oval, SkScalar startAngle, SkScalar sweepAngle, bool forceMoveTo) {
  if (oval.width() < 0 || oval.height() < 0) return *this;
  bool startContour = forceMoveTo || fVerbs.empty();
  appendArc(oval, startAngle, sweepAngle, startContour);
  return *this;
}

SkPath& SkPath::addArc(const SkRect& oval, SkScalar startAngle, SkScalar sweepAngle) {
  if (oval.isEmpty() || sweepAngle == 0) return *this;
  // A full turn becomes a closed oval that starts at angle 0, whatever startAngle was.
  if (std::fabs(sweepAngle) >= 360) {
    return addOval(oval, sweepAngle > 0 ? SkPathDirection::kCW : SkPathDirection::kCCW);
  }
  appendArc(oval, startAngle, sweepAngle, true);
  return *this;
}

SkPath& SkPath::addRect(const SkRect& rect, SkPathDirection dir, unsigned start) {
  SkPoint corners[4] = {
      {rect.fLeft, rect.fTop}, {rect.fRight, rect.fTop}, {rect.fRight, rect.fBottom}, {rect.fLeft, rect.fBottom}};
  // 3 is -1 modulo 4, which walks backwards without a negative index: from corner 1 it visits 0,
  // 3, 2.
  int step = dir == SkPathDirection::kCW ? 1 : 3;
  int i = static_cast<int>(start % 4);
  moveTo(corners[i]);
  for (int k = 0; k < 3; ++k) {
    i = (i + step) % 4;
    lineTo(corners[i]);
  }
  return close();
}

SkPath& SkPath::addOval(const SkRect& oval, SkPathDirection dir) {
  SkRect o = oval.makeSorted();
  appendArc(o, 0, dir == SkPathDirection::kCW ? 360.0f : -360.0f, true);
  return close();
}

SkPath& SkPath::addCircle(SkScalar x, SkScalar y, SkScalar radius, SkPathDirection dir) {
  // Refuses NaN as well as zero and negative radii.
  if (!(radius > 0)) return *this;
  return addOval(SkRect::MakeLTRB(x - radius, y - radius, x + radius, y + radius), dir);
}

SkPath& SkPath::addRRect(const SkRRect& rrect, SkPathDirection dir) {
  const SkRect& r = rrect.rect();
  if (rrect.isEmpty()) return *this;
  if (rrect.isRect()) return addRect(r, dir);
  if (rrect.isOval()) return addOval(r, dir);
  SkVector ul = rrect.radii(SkRRect::kUpperLeft_Corner), ur = rrect.radii(SkRRect::kUpperRight_Corner);
  SkVector lr = rrect.radii(SkRRect::kLowerRight_Corner), ll = rrect.radii(SkRRect::kLowerLeft_Corner);
  // Clockwise from the end of the upper-left corner; the fill is the same in
  // either direction.
  moveTo(r.fLeft + ul.fX, r.fTop);
  lineTo(r.fRight - ur.fX, r.fTop);
  // The arc's box is twice the corner radii. For a 100 by 50 rect at the origin with radii of 10,
  // the line ends at (90, 0), and the box 80..100 by 0..20 starts its arc there at 270 degrees and
  // ends it at (100, 10).
  if (ur.fX > 0)
    appendArc(SkRect::MakeLTRB(r.fRight - 2 * ur.fX, r.fTop, r.fRight, r.fTop + 2 * ur.fY), 270, 90, false);
  lineTo(r.fRight, r.fBottom - lr.fY);
  if (lr.fX > 0) {
    appendArc(SkRect::MakeLTRB(r.fRight - 2 * lr.fX, r.fBottom - 2 * lr.fY, r.fRight, r.fBottom), 0, 90, false);
  }
  lineTo(r.fLeft + ll.fX, r.fBottom);
  if (ll.fX > 0) {
    appendArc(SkRect::MakeLTRB(r.fLeft, r.fBottom - 2 * ll.fY, r.fLeft + 2 * ll.fX, r.fBottom), 90, 90, false);
  }
  lineTo(r.fLeft, r.fTop + ul.fY);
  if (ul.fX > 0) appendArc(SkRect::MakeLTRB(r.fLeft, r.fTop, r.fLeft + 2 * ul.fX, r.fTop + 2 * ul.fY), 180, 90, false);
  return close();
}

SkPath& SkPath::addPoly(const SkPoint pts[], int count, bool closePath) {
  if (count <= 0) return *this;
  moveTo(pts[0]);
  for (int i = 1; i < count; ++i) lineTo(pts[i]);
  if (closePath) close();
  return *this;
}

SkPath& SkPath::addPath(const SkPath& src, const SkMatrix& matrix) {
  // A full copy is made before anything is inserted, so src may be this same path.
  SkPath mapped = src.makeTransform(matrix);
  int base = countPoints();
  fVerbs.insert(fVerbs.end(), mapped.fVerbs.begin(), mapped.fVerbs.end());
  fPoints.insert(fPoints.end(), mapped.fPoints.begin(), mapped.fPoints.end());
  fWeights.insert(fWeights.end(), mapped.fWeights.begin(), mapped.fWeights.end());
  // Shifts the index into the joined point list: with 4 points already here, a move at index 0
  // becomes 4. base has to be read before the insert.
  if (mapped.fLastMoveToIndex >= 0) fLastMoveToIndex = base + mapped.fLastMoveToIndex;
  return *this;
}

// dst may be this path. Otherwise its old content is replaced before the points are mapped in
// place.
void SkPath::transform(const SkMatrix& matrix, SkPath* dst) const {
  if (dst == nullptr) return;
  if (dst != this) *dst = *this;
  matrix.mapPoints(dst->fPoints.data(), dst->countPoints());
}

// Accepts streams that Iter can walk without running past the points or weights. Move, line,
// conic, close needs 1 + 1 + 2 + 0 = 4 points and 1 weight. out is written after the last check,
// so a refusal leaves it untouched.
bool SkPath::FromStored(const std::vector<SkPathVerb>& verbs, const std::vector<SkPoint>& points,
                        const std::vector<SkScalar>& weights, SkPathFillType fillType, SkPath* out) {
  size_t needPoints = 0, needWeights = 0;
  int lastMove = -1;
  for (size_t i = 0; i < verbs.size(); ++i) {
    SkPathVerb v = verbs[i];
    if (static_cast<int>(v) > static_cast<int>(SkPathVerb::kClose)) return false;
    // Every contour starts with a move.
    if (i == 0 && v != SkPathVerb::kMove) return false;
    if (i > 0 && verbs[i - 1] == SkPathVerb::kClose && v != SkPathVerb::kMove) return false;
    // needPoints does not yet include this verb, so it is the index of the move's own point.
    if (v == SkPathVerb::kMove) lastMove = static_cast<int>(needPoints);
    if (v == SkPathVerb::kConic) ++needWeights;
    needPoints += static_cast<size_t>(PointsOf(v));
  }
  if (needPoints != points.size() || needWeights != weights.size()) return false;
  if (static_cast<int>(fillType) < 0 || static_cast<int>(fillType) > 3) return false;
  out->fVerbs = verbs;
  out->fPoints = points;
  out->fWeights = weights;
  out->fFillType = fillType;
  out->fLastMoveToIndex = lastMove;
  return true;
}

void SkPath::Iter::setPath(const SkPath& path, bool forceClose) {
  // The path is borrowed: it has to outlive the iterator, which reads its vectors again on each
  // call.
  fPath = &path;
  fVerb = fPoint = fWeightIndex = 0;
  fLast = fMove = {0, 0};
  fForceClose = forceClose;
  fNeedClose = false;
}

// Fills pts from the pen position onwards, so a line yields 2 points and a cubic 4.
SkPath::Verb SkPath::Iter::next(SkPoint pts[4]) {
  if (fPath == nullptr) return kDone_Verb;
  const auto& verbs = fPath->fVerbs;
  const auto& points = fPath->fPoints;
  if (fVerb >= verbs.size()) {
    // Clearing fNeedClose makes this added close appear once; the next call returns kDone_Verb.
    if (fForceClose && fNeedClose) {
      fNeedClose = false;
      pts[0] = fLast;
      pts[1] = fMove;
      fLast = fMove;
      return kClose_Verb;
    }
    return kDone_Verb;
  }
  SkPathVerb v = verbs[fVerb];
  // A new move ends an open contour. fVerb is not advanced, so the next call returns the move
  // itself.
  if (v == SkPathVerb::kMove && fForceClose && fNeedClose) {
    fNeedClose = false;
    pts[0] = fLast;
    pts[1] = fMove;
    fLast = fMove;
    return kClose_Verb;
  }
  ++fVerb;
  switch (v) {
    case SkPathVerb::kMove:
      pts[0] = fMove = fLast = points[fPoint++];
      fNeedClose = true;
      return kMove_Verb;
    case SkPathVerb::kLine:
      // The old pen position has to be copied out before the next statement overwrites fLast.
      pts[0] = fLast;
      pts[1] = fLast = points[fPoint++];
      return kLine_Verb;
    case SkPathVerb::kQuad:
      pts[0] = fLast;
      pts[1] = points[fPoint++];
      pts[2] = fLast = points[fPoint++];
      return kQuad_Verb;
    case SkPathVerb::kConic:
      pts[0] = fLast;
      pts[1] = points[fPoint++];
      pts[2] = fLast = points[fPoint++];
      fWeight = fPath->fWeights[fWeightIndex++];
      return kConic_Verb;
    case SkPathVerb::kCubic:
      pts[0] = fLast;
      pts[1] = points[fPoint++];
      pts[2] = points[fPoint++];
      pts[3] = fLast = points[fPoint++];
      return kCubic_Verb;
    case SkPathVerb::kClose:
      pts[0] = fLast;
      pts[1] = fMove;
      fLast = fMove;
      fNeedClose = false;
      return kClose_Verb;
  }
  return kDone_Verb;
}
