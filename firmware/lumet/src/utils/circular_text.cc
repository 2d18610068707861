// Outlines bent onto a circle.
#include "lumet/circular_text.h"

#include <math.h>

namespace lumet {

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr int kMaxDepth = 7;

SkPoint Lerp(SkPoint a, SkPoint b, float t) {
  return {a.fX + (b.fX - a.fX) * t, a.fY + (b.fY - a.fY) * t};
}

SkPoint CubicAt(const SkPoint c[4], float t) {
  float u = 1 - t;
  float a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
  return {a * c[0].fX + b * c[1].fX + d * c[2].fX + e * c[3].fX,
          a * c[0].fY + b * c[1].fY + d * c[2].fY + e * c[3].fY};
}

void SplitHalf(const SkPoint c[4], SkPoint left[4], SkPoint right[4]) {
  SkPoint ab = Lerp(c[0], c[1], 0.5f), bc = Lerp(c[1], c[2], 0.5f), cd = Lerp(c[2], c[3], 0.5f);
  SkPoint abc = Lerp(ab, bc, 0.5f), bcd = Lerp(bc, cd, 0.5f), mid = Lerp(abc, bcd, 0.5f);
  left[0] = c[0];
  left[1] = ab;
  left[2] = abc;
  left[3] = mid;
  right[0] = mid;
  right[1] = bcd;
  right[2] = cd;
  right[3] = c[3];
}
}  // namespace

float determineStartAngle(float angle, float span, SkCircularText::Alignment alignment,
                          SkCircularText::Placement placement) {
  if (placement == SkCircularText::kOutside) span = -span;
  if (alignment == SkCircularText::kEnd) angle += span;
  if (alignment == SkCircularText::kCenter) angle += span / 2;
  return fmodf(fmodf(angle, kTwoPi) + kTwoPi, kTwoPi);
}

SkPoint CircleWarper::map(SkPoint p) const {
  float s = placement_ == SkCircularText::kOutside ? 1.0f : -1.0f;
  float theta = start_ + s * p.fX / radius_;
  float rho = radius_ - s * p.fY;
  return {center_.fX + rho * cosf(theta), center_.fY + rho * sinf(theta)};
}

float CircleWarper::cubicError(const SkPoint src[4], const SkPoint mapped[4]) const {
  float worst = 0;
  static constexpr float kAt[3] = {0.25f, 0.5f, 0.75f};
  for (float t : kAt) {
    SkPoint exact = map(CubicAt(src, t)), approx = CubicAt(mapped, t);
    float dx = exact.fX - approx.fX, dy = exact.fY - approx.fY;
    float d2 = dx * dx + dy * dy;
    if (d2 > worst) worst = d2;
  }
  return worst;
}

bool CircleWarper::warpCubic(const SkPoint cubic[4], int depth, SkPath* dst) {
  // The mapped control points keep the tangent directions: each control
  // leg is carried over by the map's local linear part at its end point.
  float s = placement_ == SkCircularText::kOutside ? 1.0f : -1.0f;
  auto mapLeg = [&](SkPoint at, SkPoint leg) {
    float theta = start_ + s * at.fX / radius_;
    float rho = radius_ - s * at.fY;
    float c = cosf(theta), si = sinf(theta);
    // d/dx: (rho s / R)(-sin, cos); d/dy: -s (cos, sin).
    float k = rho * s / radius_;
    return SkPoint{leg.fX * k * -si + leg.fY * -s * c, leg.fX * k * c + leg.fY * -s * si};
  };
  auto same = [](SkPoint a, SkPoint b) { return a.fX == b.fX && a.fY == b.fY; };
  if ((same(cubic[0], cubic[1]) && (same(cubic[2], cubic[3]) || same(cubic[2], cubic[0]))) ||
      (same(cubic[1], cubic[2]) && same(cubic[2], cubic[3]))) {
    // No tangent to carry over: every point is mapped.
    SkPoint mapped[4] = {map(cubic[0]), map(cubic[1]), map(cubic[2]), map(cubic[3])};
    if (depth <= kMaxDepth && cubicError(cubic, mapped) > tolerance2_) {
      SkPoint left[4], right[4];
      SplitHalf(cubic, left, right);
      bool ok = warpCubic(left, depth + 1, dst);
      return warpCubic(right, depth + 1, dst) && ok;
    }
    return dst->cubicTo(mapped[1], mapped[2], mapped[3]);
  }
  SkPoint m0 = map(cubic[0]), m3 = map(cubic[3]);
  SkPoint l0 = mapLeg(cubic[0], {cubic[1].fX - cubic[0].fX, cubic[1].fY - cubic[0].fY});
  SkPoint l3 = mapLeg(cubic[3], {cubic[2].fX - cubic[3].fX, cubic[2].fY - cubic[3].fY});
  SkPoint mapped[4] = {m0, {m0.fX + l0.fX, m0.fY + l0.fY}, {m3.fX + l3.fX, m3.fY + l3.fY}, m3};
  if (depth <= kMaxDepth && cubicError(cubic, mapped) > tolerance2_) {
    SkPoint left[4], right[4];
    SplitHalf(cubic, left, right);
    bool ok = warpCubic(left, depth + 1, dst);
    return warpCubic(right, depth + 1, dst) && ok;
  }
  return dst->cubicTo(mapped[1], mapped[2], mapped[3]);
}

bool CircleWarper::apply(const SkPath& src, SkPath* dst, float tolerance) {
  dst->rewind();
  tolerance2_ = tolerance * tolerance;
  SkPath::Iter iter(src);
  SkPoint pts[4];
  bool ok = true;
  for (;;) {
    int verb = iter.next(pts);
    switch (verb) {
      case kMove:
        ok = dst->moveTo(map(pts[0])) && ok;
        break;
      case kLine: {
        const SkPoint cubic[4] = {pts[0], Lerp(pts[0], pts[1], 1.0f / 3),
                                  Lerp(pts[0], pts[1], 2.0f / 3), pts[1]};
        ok = warpCubic(cubic, 0, dst) && ok;
        break;
      }
      case kQuad: {
        const SkPoint cubic[4] = {pts[0], Lerp(pts[1], pts[0], 1.0f / 3),
                                  Lerp(pts[1], pts[2], 1.0f / 3), pts[2]};
        ok = warpCubic(cubic, 0, dst) && ok;
        break;
      }
      case kCubic:
        ok = warpCubic(pts, 0, dst) && ok;
        break;
      case kClose:
        // Back to the contour's start along the circle, then closed.
        if (pts[0].fX != pts[1].fX || pts[0].fY != pts[1].fY) {
          const SkPoint cubic[4] = {pts[0], Lerp(pts[0], pts[1], 1.0f / 3),
                                    Lerp(pts[0], pts[1], 2.0f / 3), pts[1]};
          ok = warpCubic(cubic, 0, dst) && ok;
        }
        ok = dst->close() && ok;
        break;
      case kDone:
        return ok;
      default:
        break;
    }
  }
}

}  // namespace lumet
