// Stroking of single segments into bands.
#include "lumet/stroker.h"

#include <math.h>
#include <string.h>

namespace lumet {

namespace {

// Deeper than this a curve is cut no further.
constexpr int kMaxDepth = 8;
// A curve whose control points lie this close to its chord is straight.
constexpr float kFlatness = 0.25f;

SkPoint Mid(SkPoint a, SkPoint b) { return {(a.fX + b.fX) / 2, (a.fY + b.fY) / 2}; }

float DistanceToChord(SkPoint p, SkPoint a, SkPoint b) {
  float dx = b.fX - a.fX, dy = b.fY - a.fY;
  float length = sqrtf(dx * dx + dy * dy);
  if (length == 0) return sqrtf((p.fX - a.fX) * (p.fX - a.fX) + (p.fY - a.fY) * (p.fY - a.fY));
  return fabsf((p.fX - a.fX) * dy - (p.fY - a.fY) * dx) / length;
}

}  // namespace

void IncrementalStroker::segmentAdded(int verb, int pointCount, const SkPoint* points) {
  Segment s;
  s.verb = verb;
  s.pointCount = pointCount < 0 ? 0 : pointCount > 4 ? 4 : pointCount;
  if (points != nullptr)
    memcpy(s.points, points, sizeof(SkPoint) * static_cast<size_t>(s.pointCount));
  previous_ = s;
  if (!contourStarted_) {
    first_ = s;
    contourStarted_ = true;
  }
}

bool IncrementalStroker::strokeSegment(int verb, const SkPoint* points) {
  switch (verb) {
    case kLine:
      return strokeLine(points);
    case kQuad:
      return strokeQuad(points);
    case kCubic:
      return strokeCubic(points);
    default:
      return false;
  }
}

bool IncrementalStroker::strokeLine(const SkPoint p[2]) {
  if (out_ == nullptr) return false;
  float dx = p[1].fX - p[0].fX, dy = p[1].fY - p[0].fY;
  float length = sqrtf(dx * dx + dy * dy);
  if (!(length > 0) || !isfinite(length)) return true;  // nothing to stroke
  // The left-hand normal of the direction, as long as half the width.
  float nx = -dy / length * radius_, ny = dx / length * radius_;
  return out_->moveTo({p[0].fX + nx, p[0].fY + ny}) && out_->lineTo({p[1].fX + nx, p[1].fY + ny}) &&
         out_->lineTo({p[1].fX - nx, p[1].fY - ny}) && out_->lineTo({p[0].fX - nx, p[0].fY - ny}) &&
         out_->close();
}

bool IncrementalStroker::strokeQuad(const SkPoint p[3]) { return strokeQuadRecursive(p, 0); }

bool IncrementalStroker::strokeQuadRecursive(const SkPoint p[3], int depth) {
  if (depth >= kMaxDepth || DistanceToChord(p[1], p[0], p[2]) <= kFlatness) {
    const SkPoint line[2] = {p[0], p[2]};
    return strokeLine(line);
  }
  SkPoint a = Mid(p[0], p[1]), b = Mid(p[1], p[2]), m = Mid(a, b);
  const SkPoint first[3] = {p[0], a, m}, second[3] = {m, b, p[2]};
  return strokeQuadRecursive(first, depth + 1) && strokeQuadRecursive(second, depth + 1);
}

bool IncrementalStroker::strokeCubic(const SkPoint p[4]) { return strokeCubicRecursive(p, 0); }

bool IncrementalStroker::strokeCubicRecursive(const SkPoint p[4], int depth) {
  if (depth >= kMaxDepth || (DistanceToChord(p[1], p[0], p[3]) <= kFlatness &&
                             DistanceToChord(p[2], p[0], p[3]) <= kFlatness)) {
    const SkPoint line[2] = {p[0], p[3]};
    return strokeLine(line);
  }
  SkPoint ab = Mid(p[0], p[1]), bc = Mid(p[1], p[2]), cd = Mid(p[2], p[3]);
  SkPoint abc = Mid(ab, bc), bcd = Mid(bc, cd), m = Mid(abc, bcd);
  const SkPoint first[4] = {p[0], ab, abc, m}, second[4] = {m, bcd, cd, p[3]};
  return strokeCubicRecursive(first, depth + 1) && strokeCubicRecursive(second, depth + 1);
}

}  // namespace lumet
