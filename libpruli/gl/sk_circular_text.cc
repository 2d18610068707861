// Circular text: glyph outlines bent onto a circle, cubic by cubic, with
// subdivision until the bent cubic follows the exact map closely enough.
#include "gl/sk_circular_text.h"

#include <math.h>

#include "include/core/SkFont.h"
#include "log/log.h"

extern "C" void sk_circular_text_function(void) {}

namespace {

constexpr double kTwoPi = 6.283185307179586;

SkPoint Lerp(SkPoint a, SkPoint b, float t) { return {a.fX + (b.fX - a.fX) * t, a.fY + (b.fY - a.fY) * t}; }

// Evaluates the cubic by repeated interpolation (de Casteljau).
SkPoint CubicAt(const SkPoint p[4], float t) {
  SkPoint ab = Lerp(p[0], p[1], t), bc = Lerp(p[1], p[2], t), cd = Lerp(p[2], p[3], t);
  SkPoint abc = Lerp(ab, bc, t), bcd = Lerp(bc, cd, t);
  return Lerp(abc, bcd, t);
}

bool Same(SkPoint a, SkPoint b) { return a.fX == b.fX && a.fY == b.fY; }

// The inner fmod can be negative, so a full turn is added and the outer fmod brings the sum back
// under one turn: -1.5 becomes about 4.783, and 1.5 stays 1.5.
float Normalise(double angle) { return static_cast<float>(fmod(fmod(angle, kTwoPi) + kTwoPi, kTwoPi)); }

}  // namespace

CircleWarper::CircleWarper(SkPoint center, float radius, float startAngle, int placement)
    : center_(center), radius_(radius), start_(startAngle), s_(placement == 0 ? -1.0f : 1.0f) {}

// Takes x as a length along the circle and y as a distance across it. With centre 0,0, radius 10,
// start 0 and s_ = 1, the point 0,-2 lies at distance 12 and lands on 12,0; with s_ = -1 it lands
// on 8,0. The radius must not be zero.
SkPoint CircleWarper::applyP(SkPoint p) const {
  float a = start_ + s_ * p.fX / radius_;
  float d = radius_ - s_ * p.fY;
  return {center_.fX + d * cosf(a), center_.fY + d * sinf(a)};
}

// The derivative of applyP at p, applied to v: the x part runs along the circle, scaled by d /
// radius_, and the y part runs across it.
SkPoint CircleWarper::applyPV(SkPoint p, SkPoint v) const {
  float a = start_ + s_ * p.fX / radius_;
  float d = radius_ - s_ * p.fY;
  float su = s_ * v.fX, sv = s_ * v.fY;
  return {su * (-sinf(a) * d / radius_) - sv * cosf(a), su * (cosf(a) * d / radius_) - sv * sinf(a)};
}

void CircleWarper::mapCubic(const SkPoint in[4], SkPoint out[4]) const {
  // With these coinciding points a handle has no length and gives no direction to carry over, so
  // the points are mapped one by one.
  if ((Same(in[0], in[1]) && (Same(in[2], in[3]) || Same(in[2], in[0]))) ||
      (Same(in[1], in[2]) && Same(in[2], in[3]))) {
    for (int i = 0; i < 4; ++i) out[i] = applyP(in[i]);
    return;
  }
  out[0] = applyP(in[0]);
  out[3] = applyP(in[3]);
  // Handles go through the derivative and not through applyP, so the bent cubic leaves and reaches
  // its ends in the direction of the exact curve.
  SkPoint d1 = applyPV(in[0], {in[1].fX - in[0].fX, in[1].fY - in[0].fY});
  SkPoint d2 = applyPV(in[3], {in[2].fX - in[3].fX, in[2].fY - in[3].fY});
  out[1] = {out[0].fX + d1.fX, out[0].fY + d1.fY};
  out[2] = {out[3].fX + d2.fX, out[3].fY + d2.fY};
}

// Returns a squared distance, to be compared with the squared tolerance. Only three inner points
// are sampled, as the ends are exact.
float CircleWarper::cubicError(const SkPoint source[4], const SkPoint warped[4]) const {
  float worst = 0;
  for (float t : {0.25f, 0.5f, 0.75f}) {
    SkPoint exact = applyP(CubicAt(source, t));
    SkPoint approx = CubicAt(warped, t);
    float dx = exact.fX - approx.fX, dy = exact.fY - approx.fY;
    float e = dx * dx + dy * dy;
    if (e > worst) worst = e;
  }
  return worst;
}

// Splits the source cubic and not the mapped one, so each half is mapped afresh and comes closer
// to the circle. The depth limit caps one segment at 2^kMaxDepth cubics. The left half goes first
// because the builder continues from its last point.
void CircleWarper::warpCubic(const SkPoint points[4], int depth, SkPathBuilder* builder) {
  SkPoint mapped[4];
  mapCubic(points, mapped);
  if (depth < kMaxDepth && cubicError(points, mapped) > tolerance2_) {
    // Split at t = 0.5 (de Casteljau).
    SkPoint ab = Lerp(points[0], points[1], 0.5f), bc = Lerp(points[1], points[2], 0.5f);
    SkPoint cd = Lerp(points[2], points[3], 0.5f), abc = Lerp(ab, bc, 0.5f), bcd = Lerp(bc, cd, 0.5f);
    SkPoint mid = Lerp(abc, bcd, 0.5f);
    const SkPoint left[4] = {points[0], ab, abc, mid};
    const SkPoint right[4] = {mid, bcd, cd, points[3]};
    warpCubic(left, depth + 1, builder);
    warpCubic(right, depth + 1, builder);
    return;
  }
  builder->cubicTo(mapped[1], mapped[2], mapped[3]);
}

void CircleWarper::handleMove(SkPoint p, SkPathBuilder* builder) {
  builder->moveTo(applyP(p));
  // Both points stay in source coordinates, since the segments that follow are bent from there.
  contourStart_ = current_ = p;
}

// A straight line becomes an arc, so it is raised to a cubic with controls at its thirds: from 0,0
// to 9,0 they are 3,0 and 6,0.
void CircleWarper::handleLine(SkPoint q, SkPathBuilder* builder) {
  SkPoint p = current_;
  const SkPoint c[4] = {
      p, {p.fX + (q.fX - p.fX) / 3, p.fY + (q.fY - p.fY) / 3}, {q.fX + (p.fX - q.fX) / 3, q.fY + (p.fY - q.fY) / 3}, q};
  warpCubic(c, 0, builder);
  current_ = q;
}

// The cubic form of a quad is exact, with each control two thirds of the way from an end to c: for
// p = 0,0 and c = 3,3 the first is 2,2.
void CircleWarper::handleQuad(SkPoint c, SkPoint q, SkPathBuilder* builder) {
  SkPoint p = current_;
  const SkPoint k[4] = {
      p, {c.fX + (p.fX - c.fX) / 3, c.fY + (p.fY - c.fY) / 3}, {c.fX + (q.fX - c.fX) / 3, c.fY + (q.fY - c.fY) / 3}, q};
  warpCubic(k, 0, builder);
  current_ = q;
}

void CircleWarper::handleCubic(SkPoint c1, SkPoint c2, SkPoint q, SkPathBuilder* builder) {
  const SkPoint k[4] = {current_, c1, c2, q};
  warpCubic(k, 0, builder);
  current_ = q;
}

void CircleWarper::handleClose(SkPathBuilder* builder) {
  // The closing edge has to be bent like the others; the builder's close alone would join the ends
  // with a straight chord.
  if (!Same(current_, contourStart_)) handleLine(contourStart_, builder);
  builder->close();
  current_ = contourStart_;
}

void CircleWarper::apply(const SkPath& source, SkPathBuilder* builder, float tolerance) {
  tolerance2_ = tolerance * tolerance;
  // False keeps open contours open instead of adding a closing line.
  SkPath::Iter it(source, false);
  SkPoint p[4];
  for (SkPath::Verb v = it.next(p); v != SkPath::kDone_Verb; v = it.next(p)) {
    switch (v) {
      case SkPath::kMove_Verb:
        handleMove(p[0], builder);
        break;
      case SkPath::kLine_Verb:
        handleLine(p[1], builder);
        break;
      case SkPath::kQuad_Verb:
        handleQuad(p[1], p[2], builder);
        break;
      case SkPath::kCubic_Verb:
        handleCubic(p[1], p[2], p[3], builder);
        break;
      case SkPath::kClose_Verb:
        handleClose(builder);
        break;
      default:
        break;  // conics are left out
    }
  }
}

namespace SkCircularText {

// The sweep is the angle the text covers. Middle and end move the start against the running
// direction: with width 10, radius 10 and placement 0 the sweep is 1, so middle text runs from
// startAngle + 0.5 down to startAngle - 0.5.
void Geometry(float width, float radius, float startAngle, int alignment, int placement, float offset,
              float* effectiveRadius, float* start) {
  float r = placement == 0 ? radius - offset : radius + offset;
  float sweep = width / r;
  if (placement == 1) sweep = -sweep;
  double a;
  switch (alignment) {
    case kStart:
      a = startAngle;
      break;
    case kEnd:
      a = static_cast<double>(startAngle) + sweep;
      break;
    case kMiddle:
      a = static_cast<double>(startAngle) + sweep / 2;
      break;
    default:
      a = 0;
      break;
  }
  *effectiveRadius = r;
  *start = Normalise(a);
}

void drawCircularText(SkCanvas* canvas, const SkTextBlob* blob, const SkPaint& paint, SkPoint center, float radius,
                      float startAngle, int alignment, int placement, float offset) {
  if (blob == nullptr) return;
  // Only the first run decides whether to refuse the blob; a later run of this kind is skipped in
  // the loop.
  if (!blob->runs().empty() && blob->runs()[0].rsxform) {
    console_puts("Can't draw circular text with RSX blob.");
    return;
  }
  if (canvas == nullptr) return;
  float r, start;
  // The right edge serves as the width, so the text is measured from x = 0 and not from its
  // leftmost ink.
  Geometry(blob->bounds().fRight, radius, startAngle, alignment, placement, offset, &r, &start);
  CircleWarper warper(center, r, start, placement);
  SkPathBuilder builder;
  for (const SkTextBlob::Run& run : blob->runs()) {
    if (run.rsxform) continue;
    for (size_t i = 0; i < run.glyphs.size() && i < run.positions.size(); ++i) {
      SkPath outline;
      if (!run.font.getPath(run.glyphs[i], &outline)) continue;
      // The offset cancels against the one in the radius, so the baseline keeps its distance and
      // only the angular spacing changes. For radius 100, offset 5 and placement 0, r is 95 and y
      // is 5, which gives 95 + 5 = 100.
      outline.offset(run.positions[i].fX, offset + run.positions[i].fY);
      warper.apply(outline, &builder, 0.5f);
      // Detaching empties the builder, so each glyph is drawn as a path of its own.
      canvas->drawPath(builder.detach(), paint);
    }
  }
}

void getCircularTextPositions(float totalWidth, const float* advances, int count, float* angles, int angleCount,
                              float radius, float startAngle, int alignment, int placement, float offset) {
  if (angles == nullptr || angleCount < count) {
    console_puts("'angles' must be at least as big as 'queries'.");
    return;
  }
  float r, start;
  Geometry(totalWidth, radius, startAngle, alignment, placement, offset, &r, &start);
  float s = placement == 0 ? -1.0f : 1.0f;
  for (int i = 0; i < count; ++i) {
    float q = advances[i];
    // Written as a negation so that a NaN is refused too. Angles stored before the bad value stay
    // in the array.
    if (!(q >= 0) || q > totalWidth) {
      console_puts("Query values must be in range [0, totalWidth].");
      return;
    }
    // Uses the same sign and start as the warper, so the angles agree with the drawn glyphs.
    angles[i] = Normalise(static_cast<double>(start) + s * q / r);
  }
}

}  // namespace SkCircularText
