// Arcs and squircles as cubics.
#include <math.h>

#include "lumet/path.h"

namespace lumet {
namespace SkPathUtils {

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTiny = 1.0f / 4096.0f;

SkPoint UnitSquircle(float a) {
  float c = cosf(a), s = sinf(a);
  float r = powf(c * c * c * c + s * s * s * s, 0.25f);
  return {c / r, s / r};
}

// The squircle's tangent at a point, toward growing angle, unit length.
SkPoint Tangent(SkPoint p) {
  SkPoint t{-p.fY * p.fY * p.fY, p.fX * p.fX * p.fX};
  float len = hypotf(t.fX, t.fY);
  return len > 0 ? SkPoint{t.fX / len, t.fY / len} : SkPoint{0, 0};
}
}  // namespace

void CubicApproxArc(const SkRect& oval, float start, float sweep, SkPathInterface* path) {
  if (path == nullptr || sweep == 0 || !isfinite(sweep) || !isfinite(start)) return;
  float cx = (oval.fLeft + oval.fRight) / 2, cy = (oval.fTop + oval.fBottom) / 2;
  float rx = (oval.fRight - oval.fLeft) / 2, ry = (oval.fBottom - oval.fTop) / 2;
  float direction = sweep > 0 ? 1.0f : -1.0f;
  float remaining = fabsf(sweep);
  float angle = start;
  for (int piece = 0; piece < 4 && remaining > 0; ++piece) {
    float span = remaining > 90 ? 90 : remaining;
    remaining -= span;
    float a0 = angle * kPi / 180, a1 = (angle + direction * span) * kPi / 180;
    float k = 4.0f / 3.0f * tanf((a1 - a0) / 4);
    SkPoint p0{cosf(a0), sinf(a0)}, p3{cosf(a1), sinf(a1)};
    SkPoint p1{p0.fX - k * p0.fY, p0.fY + k * p0.fX}, p2{p3.fX + k * p3.fY, p3.fY - k * p3.fX};
    auto map = [&](SkPoint p) { return SkPoint{cx + rx * p.fX, cy + ry * p.fY}; };
    path->cubicTo(map(p1), map(p2), map(p3));
    angle += direction * span;
  }
}

void ApproxUnitSquircle(float angle, float delta, SkPoint out[4]) {
  SkPoint p0 = UnitSquircle(angle), p3 = UnitSquircle(angle + delta), m = UnitSquircle(angle + delta / 2);
  SkPoint t0 = Tangent(p0), t1 = Tangent(p3);
  // B(1/2) = (p0 + p3) / 2 + 3/8 (a t0 - b t1) = m.
  SkPoint rhs{(m.fX - (p0.fX + p3.fX) / 2) * 8 / 3, (m.fY - (p0.fY + p3.fY) / 2) * 8 / 3};
  float det = t0.fX * -t1.fY - (-t1.fX) * t0.fY;
  float a, b;
  if (fabsf(det) > 1e-6f) {
    a = (rhs.fX * -t1.fY - (-t1.fX) * rhs.fY) / det;
    b = (t0.fX * rhs.fY - rhs.fX * t0.fY) / det;
  } else {
    // Parallel tangents: equal lengths along them.
    SkPoint d{t0.fX - t1.fX, t0.fY - t1.fY};
    float dd = d.fX * d.fX + d.fY * d.fY;
    a = b = dd > 0 ? (rhs.fX * d.fX + rhs.fY * d.fY) / dd : 0;
  }
  out[0] = p0;
  out[1] = {p0.fX + a * t0.fX, p0.fY + a * t0.fY};
  out[2] = {p3.fX - b * t1.fX, p3.fY - b * t1.fY};
  out[3] = p3;
}

void ApproxSquircle(SkPoint center, float radius, float start, float sweep, SkPathInterface* path,
                    float largestStep) {
  if (path == nullptr || fabsf(radius) < kTiny || fabsf(sweep) < kTiny || !isfinite(sweep)) return;
  float step = fabsf(largestStep);
  if (!(step > 0)) return;
  if (sweep > 360) sweep = 360;
  if (sweep < -360) sweep = -360;
  float total = sweep * kPi / 180;
  int n = static_cast<int>(ceilf(fabsf(total) / step));
  if (n < 1) n = 1;
  float delta = total / n;
  float angle = start * kPi / 180;
  auto map = [&](SkPoint p) { return SkPoint{center.fX + radius * p.fX, center.fY + radius * p.fY}; };
  for (int i = 0; i < n; ++i) {
    SkPoint c[4];
    ApproxUnitSquircle(angle + i * delta, delta, c);
    if (i == 0) path->moveTo(map(c[0]));
    path->cubicTo(map(c[1]), map(c[2]), map(c[3]));
  }
}

}  // namespace SkPathUtils
}  // namespace lumet
