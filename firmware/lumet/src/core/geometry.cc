// Curve geometry for the stroker.
#include "lumet/geometry.h"

#include <math.h>

namespace lumet {
namespace SkGeometry {

namespace {
// Evaluates, splits, classifies and offsets quadratic curves and evaluates cubics, treating points
// as vectors. quadUnitNormal turns an end's unit tangent by rotate90, and tillerHansonOffset moves
// both ends along these normals and places the new control point with intersectLines. The error
// functions compare the gap between two curves with a wanted distance. Nothing is kept between
// calls, and degenerate input leads to a zero vector, a false result or a fallback point.
SkPoint Sub(SkPoint a, SkPoint b) { return {a.fX - b.fX, a.fY - b.fY}; }
SkPoint Add(SkPoint a, SkPoint b) { return {a.fX + b.fX, a.fY + b.fY}; }
SkPoint Mul(SkPoint a, float s) { return {a.fX * s, a.fY * s}; }
float Dot(SkPoint a, SkPoint b) { return a.fX * b.fX + a.fY * b.fY; }
float Cross(SkPoint a, SkPoint b) { return a.fX * b.fY - a.fY * b.fX; }
float Length(SkPoint a) { return sqrtf(Dot(a, a)); }
bool Tiny(SkPoint a) { return fabsf(a.fX) < kNearlyZero && fabsf(a.fY) < kNearlyZero; }
SkPoint Lerp(SkPoint a, SkPoint b, float t) { return Add(a, Mul(Sub(b, a), t)); }
// A zero vector stays zero instead of being divided by its length; tillerHansonOffset checks for
// that case.
SkPoint Unit(SkPoint a) {
  float l = Length(a);
  return l > 0 ? Mul(a, 1 / l) : SkPoint{0, 0};
}
}  // namespace

SkPoint quadEval(const SkPoint q[3], float t, SkPoint* tangent) {
  if (tangent != nullptr)
    *tangent = Mul(Add(Mul(Sub(q[1], q[0]), 1 - t), Mul(Sub(q[2], q[1]), t)), 2);
  return Lerp(Lerp(q[0], q[1], t), Lerp(q[1], q[2], t), t);
}

SkPoint cubicTangent(const SkPoint c[4], float t) {
  // With the control point on the end the derivative is zero there, so the direction comes from
  // the next point that differs. This result is not scaled by 3, so only its direction is
  // comparable.
  if (t == 0 && c[0].fX == c[1].fX && c[0].fY == c[1].fY) {
    bool alsoSecond = c[2].fX == c[0].fX && c[2].fY == c[0].fY;
    return Sub(alsoSecond ? c[3] : c[2], c[0]);
  }
  if (t == 1 && c[3].fX == c[2].fX && c[3].fY == c[2].fY) {
    bool alsoFirst = c[1].fX == c[3].fX && c[1].fY == c[3].fY;
    return Sub(c[3], alsoFirst ? c[0] : c[1]);
  }
  float u = 1 - t;
  SkPoint d = Add(Add(Mul(Sub(c[1], c[0]), u * u), Mul(Sub(c[2], c[1]), 2 * t * u)),
                  Mul(Sub(c[3], c[2]), t * t));
  return Mul(d, 3);
}

SkPoint cubicEval(const SkPoint c[4], float t, SkPoint* tangent) {
  if (tangent != nullptr) *tangent = cubicTangent(c, t);
  SkPoint ab = Lerp(c[0], c[1], t), bc = Lerp(c[1], c[2], t), cd = Lerp(c[2], c[3], t);
  return Lerp(Lerp(ab, bc, t), Lerp(bc, cd, t), t);
}

void quadSplit(const SkPoint q[3], float t, SkPoint first[3], SkPoint second[3]) {
  SkPoint a = Lerp(q[0], q[1], t), b = Lerp(q[1], q[2], t), m = Lerp(a, b, t);
  // Both halves are complete before anything is written, so either output may be the input array.
  const SkPoint f[3] = {q[0], a, m}, s[3] = {m, b, q[2]};
  for (int i = 0; i < 3; ++i) {
    first[i] = f[i];
    second[i] = s[i];
  }
}

SkPoint quadUnitNormal(const SkPoint q[3], float t, SkPoint* unitTangent) {
  SkPoint tangent;
  if (t == 0) {
    tangent = Sub(q[1], q[0]);
  } else if (t == 1) {
    tangent = Sub(q[2], q[1]);
  } else {
    quadEval(q, t, &tangent);
  }
  // A control point on an end gives no direction there, so the chord stands in. If the ends
  // coincide too, tangent and normal are zero.
  if (Tiny(tangent)) tangent = Sub(q[2], q[0]);
  SkPoint u = Unit(tangent);
  if (unitTangent != nullptr) *unitTangent = u;
  return rotate90(u);
}

// Treats both as endless lines, so the crossing may lie behind p0. From (0, 0) along (1, 0) and
// from (2, -1) along (0, 1), d is 1 and h is 2, giving (2, 0). Parallel lines return false and
// leave out unwritten.
bool intersectLines(SkPoint p0, SkPoint d0, SkPoint p1, SkPoint d1, SkPoint* out) {
  float d = d0.fX * d1.fY - d1.fX * d0.fY;
  if (d == 0) return false;
  float h = (d1.fX * (p0.fY - p1.fY) - d1.fY * (p0.fX - p1.fX)) / d;
  *out = Add(p0, Mul(d0, h));
  return true;
}

float quadMeasureError(const SkPoint a[3], const SkPoint b[3], float t, float distance) {
  return fabsf(Length(Sub(quadEval(a, t, nullptr), quadEval(b, t, nullptr))) - distance);
}

float cubicMeasureError(const SkPoint cubic[4], const SkPoint quad[3], float tc, float tq,
                        float distance) {
  return fabsf(Length(Sub(cubicEval(cubic, tc, nullptr), quadEval(quad, tq, nullptr))) - distance);
}

int cubicFindInflections(const SkPoint c[4], float out[2]) {
  SkPoint a = Sub(c[1], c[0]);
  SkPoint b = Add(Sub(c[2], Mul(c[1], 2)), c[0]);
  SkPoint d = Sub(Add(c[3], Mul(Sub(c[1], c[2]), 3)), c[0]);
  // Coefficients of the cross product of first and second derivative, as qa t² + qb t + qc.
  float qa = Cross(b, d), qb = Cross(a, d), qc = Cross(a, b);
  if (fabsf(qa) < kNearlyZero) return 0;
  float disc = qb * qb - 4 * qa * qc;
  if (disc < 0) return 0;
  float root = sqrtf(disc);
  float r[2] = {(-qb - root) / (2 * qa), (-qb + root) / (2 * qa)};
  // A negative qa puts the larger root first; sorting keeps the output ascending.
  if (r[0] > r[1]) {
    float swap = r[0];
    r[0] = r[1];
    r[1] = swap;
  }
  int n = 0;
  for (float t : r) {
    if (t >= 0 && t <= 1 && (n == 0 || t != out[0])) out[n++] = t;
  }
  return n;
}

// Returns 0 for a real curve, 1 for a point, 2 for a straight run and 3 for a line that doubles
// back. The points (0, 0), (4, 0), (1, 0) have legs (4, 0) and (-3, 0), whose negative dot product
// gives 3. The cross product is compared relative to both lengths, so the test does not depend on
// scale.
int classifyQuad(const SkPoint q[3]) {
  SkPoint a = Sub(q[1], q[0]), b = Sub(q[2], q[1]);
  bool tinyA = Tiny(a), tinyB = Tiny(b);
  if (tinyA && tinyB) return 1;
  if (tinyA || tinyB) return 2;
  if (fabsf(Cross(a, b)) > kNearlyZero * Length(a) * Length(b)) return 0;
  return Dot(a, b) > 0 ? 2 : 3;
}

bool isDegenLine(const SkPoint q[3]) {
  int c = classifyQuad(q);
  return c == 2 || c == 3;
}

// Finds t where the derivative is perpendicular to its own change, then clamps it to the curve.
// For (0, 0), (4, 0), (1, 0) this is 28 / 49, about 0.57, where the line turns back. Evenly spaced
// points have no such place and give 0.
float quadFindMaxCurvature(const SkPoint q[3]) {
  SkPoint a = Sub(q[1], q[0]);
  SkPoint b = Add(Sub(q[0], Mul(q[1], 2)), q[2]);
  float bb = Dot(b, b);
  if (bb == 0) return 0;
  float t = -Dot(a, b) / bb;
  return t < 0 ? 0 : t > 1 ? 1 : t;
}

void tillerHansonOffset(const SkPoint q[3], float distance, SkPoint out[3]) {
  SkPoint u0, u1;
  SkPoint n0 = quadUnitNormal(q, 0, &u0), n1 = quadUnitNormal(q, 1, &u1);
  float l0 = Length(n0), l1 = Length(n1);
  SkPoint q0 = l0 > 0 ? Add(q[0], Mul(n0, distance / l0)) : q[0];
  SkPoint q2 = l1 > 0 ? Add(q[2], Mul(n1, distance / l1)) : q[2];
  SkPoint q1;
  // Parallel end tangents have no crossing, so the midpoint of the moved ends serves as control
  // point.
  if (!intersectLines(q0, u0, q2, u1, &q1)) q1 = Lerp(q0, q2, 0.5f);
  out[0] = q0;
  out[1] = q1;
  out[2] = q2;
}

}  // namespace SkGeometry
}  // namespace lumet
