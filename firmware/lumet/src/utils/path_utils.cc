// Arcs and squircles as cubics.
#include <math.h>

#include "lumet/path.h"

namespace lumet {
namespace SkPathUtils {

constexpr float kPi = 3.14159265358979323846f;

namespace {
// ApproxSquircle draws nothing when the radius or the sweep in degrees is smaller than this.
constexpr float kTiny = 1.0f / 4096.0f;

// Scales the direction (cos a, sin a) onto the curve x^4 + y^4 = 1 by dividing by the fourth root
// of c^4 + s^4. At a = pi/4 that sum is 0.5 and r about 0.841, giving (0.841, 0.841). The sum
// stays at 0.5 or more, so r is not zero.
SkPoint UnitSquircle(float a) {
  float c = cosf(a), s = sinf(a);
  float r = powf(c * c * c * c + s * s * s * s, 0.25f);
  return {c / r, s / r};
}

// The squircle's tangent at a point, toward growing angle, unit length.
SkPoint Tangent(SkPoint p) {
  // The curve's normal is (x^3, y^3); a quarter turn of it gives the tangent, so (1, 0) yields (0,
  // 1).
  SkPoint t{-p.fY * p.fY * p.fY, p.fX * p.fX * p.fX};
  float len = hypotf(t.fX, t.fY);
  return len > 0 ? SkPoint{t.fX / len, t.fY / len} : SkPoint{0, 0};
}
}  // namespace

// Angles are in degrees. The output holds two control points and the end point, but not the start.
// For a unit circle at the origin, start 0 and sweep 90 give k of about 0.552 and the points (1,
// 0.552), (0.552, 1) and (0, 1).
void cubicApproxArc(const SkRect& oval, float start, float sweep, SkPoint out[3]) {
  // The negated comparison also catches a NaN sweep, which "> 90" would let through.
  if (!(fabsf(sweep) <= 90)) {
    out[0] = out[1] = out[2] = SkPoint{0, 0};
    return;
  }
  float cx = (oval.fLeft + oval.fRight) / 2, cy = (oval.fTop + oval.fBottom) / 2;
  float rx = (oval.fRight - oval.fLeft) / 2, ry = (oval.fBottom - oval.fTop) / 2;
  float a = start * kPi / 180, b = sweep * kPi / 180;
  float k = 4.0f / 3.0f * tanf(b / 4);
  float ca = cosf(a), sa = sinf(a), cb = cosf(a + b), sb = sinf(a + b);
  out[0] = {cx + rx * (ca - k * sa), cy + ry * (sa + k * ca)};
  out[1] = {cx + rx * (cb + k * sb), cy + ry * (sb - k * cb)};
  out[2] = {cx + rx * cb, cy + ry * sb};
}

// Cuts the arc into pieces of at most 90 degrees, the limit of the overload above. A sweep of -200
// gives spans of -90, -90 and -20.
void cubicApproxArc(const SkRect& oval, float start, float sweep, void* ctx,
                    ArcPieceCallback callback) {
  if (callback == nullptr || sweep == 0 || !isfinite(sweep) || !isfinite(start)) return;
  float direction = sweep > 0 ? 1.0f : -1.0f;
  // Clamped before the conversion: a huge sweep is one turn, not an overflow.
  const float turns = ceilf(fabsf(sweep) / 90);
  const int pieces = turns > 4 ? 4 : static_cast<int>(turns);
  float remaining = fabsf(sweep) > 360 ? 360 : fabsf(sweep);
  float angle = start;
  for (int piece = 0; piece < pieces && remaining > 0; ++piece) {
    float span = direction * (remaining > 90 ? 90 : remaining);
    remaining -= fabsf(span);
    SkPoint cubic[3];
    cubicApproxArc(oval, angle, span, cubic);
    callback(ctx, span, cubic[0], cubic[1], cubic[2]);
    angle += span;
  }
}

// Adds cubics only, without a move, so the path must already stand at the arc's start. The lambda
// captures nothing, since it has to convert to a plain callback; the path travels through ctx.
void CubicApproxArc(const SkRect& oval, float start, float sweep, SkPathInterface* path) {
  if (path == nullptr) return;
  cubicApproxArc(oval, start, sweep, path,
                 [](void* ctx, float, SkPoint c1, SkPoint c2, SkPoint end) {
                   static_cast<SkPathInterface*>(ctx)->cubicTo(c1, c2, end);
                 });
}

// Angles are in radians. The end points and their tangent directions are fixed; the two handle
// lengths a and b are solved so that the cubic passes through m at its middle. A negative delta
// yields negative lengths, which turns the handles backwards.
void ApproxUnitSquircle(float angle, float delta, SkPoint out[4]) {
  SkPoint p0 = UnitSquircle(angle), p3 = UnitSquircle(angle + delta),
          m = UnitSquircle(angle + delta / 2);
  SkPoint t0 = Tangent(p0), t1 = Tangent(p3);
  // B(1/2) = (p0 + p3) / 2 + 3/8 (a t0 - b t1) = m.
  SkPoint rhs{(m.fX - (p0.fX + p3.fX) / 2) * 8 / 3, (m.fY - (p0.fY + p3.fY) / 2) * 8 / 3};
  float det = t0.fX * -t1.fY - (-t1.fX) * t0.fY;
  float a, b;
  if (fabsf(det) > 1e-6f) {
    // Cramer's rule for a * t0 + b * (-t1) = rhs.
    a = (rhs.fX * -t1.fY - (-t1.fX) * rhs.fY) / det;
    b = (t0.fX * rhs.fY - rhs.fX * t0.fY) / det;
  } else {
    // Parallel tangents: equal lengths along them.
    SkPoint d{t0.fX - t1.fX, t0.fY - t1.fY};
    float dd = d.fX * d.fX + d.fY * d.fY;
    // A half turn from (1, 0) has t1 = -t0 and rhs = (0, 8/3), so both lengths become 4/3. Equal
    // tangents make dd zero, and the handles collapse onto the end points.
    a = b = dd > 0 ? (rhs.fX * d.fX + rhs.fY * d.fY) / dd : 0;
  }
  out[0] = p0;
  out[1] = {p0.fX + a * t0.fX, p0.fY + a * t0.fY};
  out[2] = {p3.fX - b * t1.fX, p3.fY - b * t1.fY};
  out[3] = p3;
}

// Here start and sweep are in degrees but largestStep is in radians.
void ApproxSquircle(SkPoint center, float radius, float start, float sweep, SkPathInterface* path,
                    float largestStep) {
  if (path == nullptr || fabsf(radius) < kTiny || fabsf(sweep) < kTiny || !isfinite(sweep)) return;
  float step = fabsf(largestStep);
  if (!(step > 0)) return;
  if (sweep > 360) sweep = 360;
  if (sweep < -360) sweep = -360;
  float total = sweep * kPi / 180;
  // Rounding up keeps each piece within the step: 360 degrees with a step of 1 gives 7 pieces of
  // about 0.898. An infinite step gives 0, hence the minimum of one below.
  int n = static_cast<int>(ceilf(fabsf(total) / step));
  if (n < 1) n = 1;
  float delta = total / n;
  float angle = start * kPi / 180;
  auto map = [&](SkPoint p) {
    return SkPoint{center.fX + radius * p.fX, center.fY + radius * p.fY};
  };
  for (int i = 0; i < n; ++i) {
    SkPoint c[4];
    // Each angle is computed from the start, so rounding does not add up from piece to piece.
    ApproxUnitSquircle(angle + i * delta, delta, c);
    if (i == 0) path->moveTo(map(c[0]));
    path->cubicTo(map(c[1]), map(c[2]), map(c[3]));
  }
}

}  // namespace SkPathUtils
bool SkPath::arcTo(const SkRect& oval, float start, float sweep, bool forceMoveTo) {
  if (!isfinite(start) || !isfinite(sweep)) return false;
  float cx = (oval.fLeft + oval.fRight) / 2, cy = (oval.fTop + oval.fBottom) / 2;
  float rx = (oval.fRight - oval.fLeft) / 2, ry = (oval.fBottom - oval.fTop) / 2;
  float a = start * SkPathUtils::kPi / 180;
  SkPoint p{cx + rx * cosf(a), cy + ry * sinf(a)};
  bool ok = true;
  if (forceMoveTo) {
    ok = moveTo(p);
  } else if (!isEmpty()) {
    ok = lineTo(p);
  }
  struct Sink {
    SkPath* path;
    bool ok;
  } sink{this, ok};
  // The arc's pieces leave out its first point, which is why the move or line to p comes before
  // them.
  SkPathUtils::cubicApproxArc(oval, start, sweep, &sink,
                              [](void* ctx, float, SkPoint c1, SkPoint c2, SkPoint end) {
                                Sink* s = static_cast<Sink*>(ctx);
                                // cubicTo stands before the && so that it runs even after an
                                // earlier failure.
                                s->ok = s->path->cubicTo(c1, c2, end) && s->ok;
                              });
  return sink.ok;
}

bool ArcPath::isFullCircle(float sweep) { return sweep > 360 || fabsf(sweep - 360) <= 1e-5f; }

// Draws whole turns one at a time, because SkPath::arcTo stops at 360 degrees. A sweep of 800
// becomes 360, 360 and 80. A zero sweep adds nothing, not even the forced move, and returns true.
bool ArcPath::arcTo(SkPath* path, const SkRect& oval, float start, float sweep, bool forceMoveTo) {
  if (path == nullptr || !isfinite(start) || !isfinite(sweep)) return false;
  bool ok = true;
  float turn = sweep > 0 ? 360.0f : -360.0f;
  // Bounded: a sweep of more than 64 turns draws the same as 64.
  for (int i = 0; i < 64 && fabsf(sweep) > 360; ++i) {
    ok = path->arcTo(oval, start, turn, forceMoveTo) && ok;
    // Only the first turn may start a new contour; the rest continue it.
    forceMoveTo = false;
    start += turn;
    sweep -= turn;
  }
  if (fabsf(sweep) > 360) sweep = fmodf(sweep, 360);
  if (sweep != 0) ok = path->arcTo(oval, start, sweep, forceMoveTo) && ok;
  return ok;
}

}  // namespace lumet
