// The stroker.
#include "lumet/stroker.h"

#include <math.h>

#include "lumet/geometry.h"
#include "lumet/log.h"

namespace lumet {

namespace {
using namespace SkGeometry;

// Turns a path and a paint's stroke settings into the outline of the stroke. Verbs arrive one at a
// time; a drawn segment is first joined to the previous one, then offset by half the width to both
// sides. One side goes straight to the output, while the other collects in the scratch path until
// the contour ends. finishContour() then appends that side backwards, with caps if the contour is
// open or as a second closed contour if not, and resets the state. Until the first move, drawing
// verbs are ignored.
constexpr float kTolerance = 0.01f;
constexpr float kDegrees = 57.295776f;

SkPoint Sub(SkPoint a, SkPoint b) { return {a.fX - b.fX, a.fY - b.fY}; }
SkPoint Add(SkPoint a, SkPoint b) { return {a.fX + b.fX, a.fY + b.fY}; }
SkPoint Mul(SkPoint a, float s) { return {a.fX * s, a.fY * s}; }
float Length(SkPoint a) { return sqrtf(a.fX * a.fX + a.fY * a.fY); }
SkPoint ScaleTo(SkPoint a, float length) {
  float l = Length(a);
  return l > 0 ? Mul(a, length / l) : a;
}
bool IsDegenerate(SkPoint a, SkPoint b) {
  return fabsf(a.fX - b.fX) < kNearlyZero && fabsf(a.fY - b.fY) < kNearlyZero;
}
SkRect Square(SkPoint c, float r) { return {c.fX - r, c.fY - r, c.fX + r, c.fY + r}; }
}  // namespace

// Cap style sits in bits 1 and 2 of the paint flags, join style in bits 3 and 4: flags 12 (binary
// 01100) give cap 2 and join 1.
IncrementalStroker::IncrementalStroker(const SkPaint& paint, PathInterface* output,
                                       uint8_t* scratchVerbs, int scratchVerbCapacity,
                                       SkPoint* scratchPoints, int scratchPointCapacity,
                                       int maxDepth)
    : scratch_(scratchVerbs, scratchVerbCapacity, scratchPoints, scratchPointCapacity),
      output_(output),
      halfWidth_(paint.strokeWidth / 2),
      miterLengthLimit_(paint.strokeWidth / 2 * paint.miterLimit),
      maxDepth_(maxDepth),
      cap_(static_cast<uint8_t>((paint.flags >> 1) & 3)),
      join_(static_cast<uint8_t>((paint.flags >> 3) & 3)) {}

void IncrementalStroker::record(int verb, const SkPoint* pts, int count) {
  Segment s;
  s.verb = verb;
  for (int i = 0; i < count; ++i) s.points[i] = pts[i];
  if (firstSegment_) first_ = s;
  previous_ = s;
  firstSegment_ = false;
  current_ = pts[count - 1];
}

void IncrementalStroker::moveTo(SkPoint p) {
  finishContour();
  contourStart_ = current_ = p;
}

void IncrementalStroker::lineTo(SkPoint p) {
  // Segments before the first move have no sides to go to.
  if (inner_ == nullptr || IsDegenerate(current_, p)) return;
  Segment next;
  next.verb = kLine;
  next.points[0] = current_;
  next.points[1] = p;
  // join() must run before the segment is stroked, as it leads both sides to where the new offsets
  // begin, and record() last, as it clears firstSegment_ and moves current_.
  join(previous_, next);
  strokeLine(current_, p, firstSegment_);
  record(kLine, next.points, 2);
}

void IncrementalStroker::quadTo(SkPoint p1, SkPoint p2) {
  if (inner_ == nullptr) return;
  const SkPoint quad[3] = {current_, p1, p2};
  switch (classifyQuad(quad)) {
    case 0: {
      Segment next;
      next.verb = kQuad;
      for (int i = 0; i < 3; ++i) next.points[i] = quad[i];
      join(previous_, next);
      strokeQuadRec(quad, firstSegment_, 0);
      record(kQuad, quad, 3);
      break;
    }
    case 2:
      lineTo(p2);
      break;
    // This curve is replaced by two lines that meet at its point of maximum curvature, and that
    // corner is rounded whatever join the paint asks for. The join needs a segment already
    // recorded, hence the firstSegment_ test.
    case 3: {
      SkPoint start = current_;
      SkPoint m = quadEval(quad, quadFindMaxCurvature(quad), nullptr);
      lineTo(m);
      Segment in, out;
      in.verb = out.verb = kLine;
      in.points[0] = start;
      in.points[1] = m;
      out.points[0] = m;
      out.points[1] = p2;
      if (!firstSegment_) join(in, out, kRoundJoin);
      lineTo(p2);
      break;
    }
    default:
      break;  // a point
  }
}

void IncrementalStroker::cubicTo(SkPoint p1, SkPoint p2, SkPoint p3) {
  if (inner_ == nullptr) return;
  const SkPoint cubic[4] = {current_, p1, p2, p3};
  SkPoint d = Sub(p1, current_);
  if (d.fX * d.fX + d.fY * d.fY < kNearlyZero) return;
  Segment next;
  next.verb = kCubic;
  for (int i = 0; i < 4; ++i) next.points[i] = cubic[i];
  join(previous_, next);
  strokeCubic(cubic, firstSegment_);
  record(kCubic, cubic, 4);
}

void IncrementalStroker::close() {
  if (inner_ == nullptr || inner_->isEmpty()) return;
  // Read by finishContour(), which then joins the ends instead of capping them. lineTo() drops the
  // closing line when the contour is already back at its start.
  closed_ = true;
  lineTo(contourStart_);
  finishContour();
}

void IncrementalStroker::performVerb(int verb, const SkPoint pts[4]) {
  switch (verb) {
    case kMove:
      moveTo(pts[0]);
      break;
    case kLine:
      lineTo(pts[1]);
      break;
    case kQuad:
      quadTo(pts[1], pts[2]);
      break;
    case kCubic:
      cubicTo(pts[1], pts[2], pts[3]);
      break;
    case kClose:
      close();
      break;
    default:
      break;
  }
}

void IncrementalStroker::strokeLine(SkPoint p0, SkPoint p1, bool first) {
  SkPoint n = ScaleTo(rotate90(Sub(p1, p0)), halfWidth_);
  if (first) {
    outer_->moveTo(Add(p0, n));
    inner_->moveTo(Sub(p0, n));
  }
  outer_->lineTo(Add(p1, n));
  inner_->lineTo(Sub(p1, n));
}

void IncrementalStroker::strokeQuadRec(const SkPoint quad[3], bool first, int depth) {
  SkPoint o[3];
  tillerHansonOffset(quad, halfWidth_, o);
  // Only the +halfWidth_ offset is measured, and the other side follows the same split, so both
  // sides have matching pieces. With maxDepth_ 2 a quad becomes at most 4 pieces, the deepest ones
  // accepted whatever their error.
  if (depth < maxDepth_ && quadMeasureError(quad, o, 0.5f, halfWidth_) > kTolerance) {
    SkPoint a[3], b[3];
    quadSplit(quad, 0.5f, a, b);
    strokeQuadRec(a, first, depth + 1);
    strokeQuadRec(b, false, depth + 1);
    return;
  }
  if (first) outer_->moveTo(o[0]);
  outer_->quadTo(o[1], o[2]);
  SkPoint i[3];
  tillerHansonOffset(quad, -halfWidth_, i);
  if (first) inner_->moveTo(i[0]);
  inner_->quadTo(i[1], i[2]);
}

// Covers the cubic with quads along t and strokes each of them. A piece whose offset misses the
// cubic's is halved at most maxDepth_ times, then accepted as it is. Without inflections and with
// maxDepth_ 2, a hard curve tries 0..1, 0..0.5 and 0..0.25, draws the last and goes on with
// 0.25..1.
void IncrementalStroker::strokeCubic(const SkPoint cubic[4], bool first) {
  float inflections[2];
  int count = cubicFindInflections(cubic, inflections);
  int used = 0;
  auto nextBoundary = [&](float end) {
    while (used < count) {
      float t = inflections[used++];
      if (t != end && t > end) return t;
    }
    return 1.0f;
  };
  float start = 0, end = nextBoundary(0);
  int depth = 0;
  // Bounded: every round either emits a piece (at most 3 boundaries, each
  // reached after at most maxDepth_ halvings and re-extensions) or halves.
  for (int guard = 0; guard < 256; ++guard) {
    SkPoint t0, t1;
    SkPoint p0 = cubicEval(cubic, start, &t0), p1 = cubicEval(cubic, end, &t1);
    SkPoint chord = Sub(p1, p0);
    // A piece with almost no chord is passed over, and first stays as it was so that the next
    // piece can still open the sides.
    if (chord.fX * chord.fX + chord.fY * chord.fY >= kNearlyZero) {
      SkPoint c;
      if (!intersectLines(p0, t0, p1, t1, &c)) c = Mul(Add(p0, p1), 0.5f);
      const SkPoint q[3] = {p0, c, p1};
      float mid = start + (end - start) / 2;
      SkPoint o[3];
      tillerHansonOffset(q, halfWidth_, o);
      if (cubicMeasureError(cubic, o, mid, 0.5f, halfWidth_) > kTolerance && depth < maxDepth_) {
        ++depth;
        end = mid;
        continue;
      }
      if (isDegenLine(q)) {
        strokeLine(p0, p1, first);
      } else {
        strokeQuadRec(q, first, 0);
      }
      first = false;
    }
    depth = 0;
    if (end >= 1) return;
    start = end;
    end = nextBoundary(end);
  }
}

SkPoint IncrementalStroker::segmentUnitNormal(const Segment& s, float t) const {
  SkPoint tangent{0, 0};
  switch (s.verb) {
    case kLine:
      tangent = Sub(s.points[1], s.points[0]);
      break;
    case kQuad:
      quadUnitNormal(s.points, t, &tangent);
      break;
    case kCubic:
      tangent = cubicTangent(s.points, t);
      break;
    default:
      break;
  }
  return ScaleTo(rotate90(tangent), 1);
}

void IncrementalStroker::join(const Segment& previous, const Segment& next, uint8_t override) {
  if (firstSegment_ || previous.verb == kDone) return;
  SkPoint a = segmentUnitNormal(previous, 1), b = segmentUnitNormal(next, 0);
  SkPoint p = next.points[0];
  PathInterface* j = outer_;
  PathInterface* k = &scratchProxy_;
  bool clockwise = isClockwise(a, b);
  // Past this point a and b face the outside of the turn, j is the side that gets the join shape
  // and k the inside.
  if (!clockwise) {
    a = rotate180(a);
    b = rotate180(b);
    j = &scratchProxy_;
    k = outer_;
  }
  float dot = a.fX * b.fX + a.fY * b.fY;
  if (fabsf(1 - dot) < kNearlyZero) return;
  uint8_t kind = override != kNoOverride ? override : join_;
  if (kind == kRoundJoin) {
    float clamped = a.fX < -1 ? -1 : a.fX > 1 ? 1 : a.fX;
    float start = acosf(clamped) * kDegrees;
    if (a.fY < 0) start = -start;
    float d = dot < -1 ? -1 : dot > 1 ? 1 : dot;
    float sweep = fabsf(acosf(d) * kDegrees);
    if (!clockwise) sweep = -sweep;
    j->arcTo(Square(p, halfWidth_), start, sweep, false);
    b = Mul(b, halfWidth_);
  } else {
    if (kind == kMiterJoin) {
      // dot is the cosine of the turn, so the root is the cosine of half of it. For a right angle
      // and half width 2 the tip lies 2 / 0.707 = 2.83 from p; with a miter limit of 4 the bound
      // is 8 and the tip is kept. Beyond the bound, the line to p + b alone leaves a bevel.
      float length = halfWidth_ / sqrtf((dot + 1) / 2);
      if (!(miterLengthLimit_ > 0 && length > miterLengthLimit_)) {
        j->lineTo(Add(p, ScaleTo(Add(a, b), length)));
      }
    }
    b = Mul(b, halfWidth_);
    j->lineTo(Add(p, b));
  }
  // The inside passes through the pivot to the start of the next offset; b has half-width length
  // by now from either branch.
  k->lineTo(p);
  k->lineTo(Sub(p, b));
}

// p0 is where the output stands and p1 the matching point on the opposite side. At the end of a
// contour p1 comes from the scratch path, at its start from the output's first contour point,
// after the reversed side has been appended.
void IncrementalStroker::endcap(bool atStart) {
  SkPoint p0{0, 0}, p1{0, 0};
  output_->getLastPt(&p0);
  if (atStart) {
    output_->getFirstContourPt(&p1);
  } else {
    inner_->getLastPt(&p1);
  }
  switch (cap_) {
    case kSquareCap: {
      SkPoint e = rotate90(Mul(Sub(p1, p0), 0.5f));
      output_->lineTo(Add(p0, e));
      output_->lineTo(Add(p1, e));
      if (atStart) {
        output_->close();
      } else {
        output_->lineTo(p1);
      }
      break;
    }
    case kRoundCap: {
      SkPoint c = Mul(Add(p0, p1), 0.5f);
      float a = atan2f(p0.fY - c.fY, p0.fX - c.fX) * kDegrees;
      output_->arcTo(Square(c, halfWidth_), a, 180, false);
      if (atStart) output_->close();
      break;
    }
    default:
      if (atStart) {
        output_->close();
      } else {
        output_->lineTo(p1);
      }
      break;
  }
}

// The sink must already stand at the path's last point. A verb's start is the last point of the
// verb before it: for move P0, line P1, quad P2 P3 this emits quadTo(P2, P1), then lineTo(P0), and
// the move is skipped.
void IncrementalStroker::appendPathReversed(const SkPath& path, PathInterface* sink) {
  int point = path.countPoints();
  const SkPoint* pts = path.points();
  for (int i = path.countVerbs() - 1; i >= 0; --i) {
    int verb = path.verbs()[i];
    int n = numPointsForVerb(verb);
    point -= n;
    if (point < 1) continue;  // no start point: a move, or a broken path
    const SkPoint* p = pts + point;
    SkPoint start = pts[point - 1];
    switch (verb) {
      case kCubic:
        sink->cubicTo(p[1], p[0], start);
        break;
      case kQuad:
        sink->quadTo(p[0], start);
        break;
      case kLine:
        sink->lineTo(start);
        break;
      default:
        break;
    }
  }
}

void IncrementalStroker::finishContour() {
  if (inner_ != nullptr && !inner_->isEmpty()) {
    if (closed_) {
      join(previous_, first_);
      // The outer contour is closed before the other side starts its own, so a closed shape yields
      // two contours that run in opposite directions.
      output_->close();
      SkPoint last;
      if (inner_->getLastPt(&last)) output_->moveTo(last);
    } else {
      endcap(false);
    }
    appendPathReversed(*inner_, output_);
    if (closed_) {
      output_->close();
    } else {
      endcap(true);
    }
  }
  // Also reached by the first moveTo(), where there is nothing to finish; setting inner_ is what
  // lets the drawing verbs through from then on.
  inner_ = &scratch_;
  outer_ = output_;
  scratch_.rewind();
  firstSegment_ = true;
  closed_ = false;
  previous_ = Segment();
}

void IncrementalStrokerProxy::rewind() { LogError("Unsupported: rewind on stroker proxy object"); }
bool IncrementalStrokerProxy::empty() {
  LogError("Unsupported: empty on stroker proxy object");
  return false;
}
void IncrementalStrokerProxy::arcTo(const SkRect&, float, float, bool) {
  LogError("Unsupported: arcTo on stroker proxy object");
}
bool IncrementalStrokerProxy::getLastPt(SkPoint*) {
  LogError("Unsupported: getLastPt on stroker proxy object");
  return false;
}
bool IncrementalStrokerProxy::getFirstContourPt(SkPoint*) {
  LogError("Unsupported: getFirstContourPt on stroker proxy object");
  return false;
}

// Fixed figures that do not depend on the path; either output may be null.
void SkPathStroker::estimateSize(const SkPath&, SkPathSize* outline, SkPathSize* scratch) {
  if (outline != nullptr) *outline = {100, 150};
  if (scratch != nullptr) *scratch = {50, 75};
}

void SkPathStroker::strokePath(const SkPath& path, const SkPaint& paint, PathInterface* output,
                               uint8_t* scratchVerbs, int scratchVerbCapacity,
                               SkPoint* scratchPoints, int scratchPointCapacity) {
  IncrementalStroker stroker(paint, output, scratchVerbs, scratchVerbCapacity, scratchPoints,
                             scratchPointCapacity, 2);
  SkPath::Iter iter(path);
  SkPoint pts[4];
  for (int verb = iter.next(pts); verb != kDone; verb = iter.next(pts))
    stroker.performVerb(verb, pts);
  stroker.finish();
}

}  // namespace lumet
