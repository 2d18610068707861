// Measuring paths on caller storage: each contour becomes a table of
// segments (cumulative distance, first point, end t and type) over a copy
// of its points. Nothing is allocated.
#include <math.h>

#include "lumet/log.h"
#include "lumet/path.h"

namespace lumet {

namespace {

// Measures one contour at a time and finds points, tangents and parts by distance along it.
// buildContour copies the contour's points and cuts curves into short chords, recording the
// running length and the curve's t at each chord's end. findSegment searches that table and
// interpolates t, which getPosTan and walkSegment then apply to the original curve, not to the
// chord. nextContour reuses the same storage, so results are for the contour loaded last.
constexpr uint32_t kMaxT = (1u << 30) - 1;
// The type sits in the top two bits of tValue, above 30 bits of t, so its values cannot go beyond
// 3.
enum SegType : uint32_t { kLineSeg = 0, kQuadSeg = 1, kCubicSeg = 2, kConicSeg = 3 };

SkPoint Lerp(SkPoint a, SkPoint b, float t) {
  return {a.fX + (b.fX - a.fX) * t, a.fY + (b.fY - a.fY) * t};
}
float Dist(SkPoint a, SkPoint b) { return hypotf(b.fX - a.fX, b.fY - a.fY); }
float Len2(float x, float y) { return x * x + y * y; }

// Chooses enough steps to keep chords within about half a unit of the curve, until the cap of
// 1024. For (0, 0), (50, 50), (100, 0) the second difference is 100 long, d is 2500 and its fourth
// root 7.07, so 8 steps. A straight, evenly spaced curve takes one.
int QuadSteps(const SkPoint* p) {
  float d = Len2(p[0].fX - 2 * p[1].fX + p[2].fX, p[0].fY - 2 * p[1].fY + p[2].fY) / 4;
  int n = static_cast<int>(ceilf(sqrtf(sqrtf(d))));
  return n < 1 ? 1 : (n > 1024 ? 1024 : n);
}

// The same bound for a cubic, from the larger of its two second differences. A difference of 100
// gives the square root of 150, about 12.2, hence 13 steps.
int CubicSteps(const SkPoint* p) {
  float a = Len2(p[0].fX - 2 * p[1].fX + p[2].fX, p[0].fY - 2 * p[1].fY + p[2].fY);
  float b = Len2(p[1].fX - 2 * p[2].fX + p[3].fX, p[1].fY - 2 * p[2].fY + p[3].fY);
  float d = 2.25f * (a > b ? a : b);
  int n = static_cast<int>(ceilf(sqrtf(sqrtf(d))));
  return n < 1 ? 1 : (n > 1024 ? 1024 : n);
}

SkPoint QuadAt(const SkPoint* p, float t) {
  return Lerp(Lerp(p[0], p[1], t), Lerp(p[1], p[2], t), t);
}
SkPoint CubicAt(const SkPoint* p, float t) {
  SkPoint ab = Lerp(p[0], p[1], t), bc = Lerp(p[1], p[2], t), cd = Lerp(p[2], p[3], t);
  return Lerp(Lerp(ab, bc, t), Lerp(bc, cd, t), t);
}

// The part of a curve between t0 and t1, as one curve of the same degree.
void QuadSlice(const SkPoint* p, float t0, float t1, SkPoint out[3]) {
  SkPoint a = QuadAt(p, t0), c = QuadAt(p, t1);
  // Control point: intersection of the tangents, from the blossom.
  SkPoint b = Lerp(Lerp(p[0], p[1], t0), Lerp(p[1], p[2], t0), t1);
  out[0] = a;
  out[1] = b;
  out[2] = c;
}

// Mixing t0 and t1 gives control points whose curve runs over exactly the same path; t0 = 0 and t1
// = 1 return the original four points.
void CubicSlice(const SkPoint* p, float t0, float t1, SkPoint out[4]) {
  // Blossom values f(t0,t0,t0), f(t0,t0,t1), f(t0,t1,t1), f(t1,t1,t1).
  auto blossom = [&](float u, float v, float w) {
    SkPoint a = Lerp(p[0], p[1], u), b = Lerp(p[1], p[2], u), c = Lerp(p[2], p[3], u);
    SkPoint d = Lerp(a, b, v), e = Lerp(b, c, v);
    return Lerp(d, e, w);
  };
  out[0] = blossom(t0, t0, t0);
  out[1] = blossom(t0, t0, t1);
  out[2] = blossom(t0, t1, t1);
  out[3] = blossom(t1, t1, t1);
}

float TOf(const SkPathMeasureSegment& s) {
  // Converting kMaxT to float rounds it up to 2^30, so a full segment still reads back as exactly
  // 1.
  return (s.tValue & kMaxT) / static_cast<float>(1u << 30);
}
uint32_t TypeOf(const SkPathMeasureSegment& s) { return s.tValue >> 30; }

}  // namespace

// Contours share the storage in turn, so the largest need of each kind is enough, even if they
// come from different contours. Steps are counted with the functions buildContour uses;
// zero-length steps it leaves out make this an upper bound.
SkPathSize SkPathMeasure::getStorageSize(const SkPath& path) {
  SkPathSize largest{0, 0}, current{0, 0};
  SkPath::Iter it(path);
  SkPoint p[4];
  auto finish = [&] {
    if (current.segments > largest.segments) largest.segments = current.segments;
    if (current.points > largest.points) largest.points = current.points;
    current = {0, 0};
  };
  for (int v = it.next(p); v != kDone; v = it.next(p)) {
    switch (v) {
      case kMove:
        finish();
        current.points = 1;
        break;
      case kLine:
        current.points += 1;
        current.segments += 1;
        break;
      case kQuad:
        current.points += 2;
        current.segments += QuadSteps(p);
        break;
      case kCubic:
        current.points += 3;
        current.segments += CubicSteps(p);
        break;
      // Close and conic verbs add nothing to the table, so they need no room.
      default:
        break;
    }
  }
  // The last contour has no following move to count it.
  finish();
  return largest;
}

SkPathMeasure::SkPathMeasure(const SkPath& path, const SkPathMeasureStorage& storage)
    : path_(path), storage_(storage) {
  // The object stays usable without a contour: its length is 0 and the queries return false.
  if (!nextContour()) LogError("Failed to load first contour in the path.");
}

// Contours that are empty, of zero length or too big for the storage are passed over. Each
// buildContour call consumes at least one verb or jumps to the end, so the loop finishes.
bool SkPathMeasure::nextContour() {
  while (verb_ < path_.countVerbs()) {
    if (buildContour()) return true;
  }
  segmentCount_ = pointCount_ = 0;
  length_ = 0;
  return false;
}

// Builds the contour at verb_, leaving verb_ and point_ after it.
bool SkPathMeasure::buildContour() {
  segmentCount_ = pointCount_ = 0;
  length_ = 0;
  const uint8_t* verbs = path_.verbs();
  const SkPoint* points = path_.points();
  bool started = false, ok = true;
  // Kept in double because many short chords are added, and float would lose their small parts in
  // a long contour.
  double distance = 0;
  auto addPoint = [&](SkPoint p) {
    if (pointCount_ >= storage_.pointCapacity || storage_.points == nullptr) {
      LogError("Cannot append point to path measure storage.");
      ok = false;
      return;
    }
    storage_.points[pointCount_++] = p;
  };
  auto addSegment = [&](int ptIndex, float t, uint32_t type) {
    if (segmentCount_ >= storage_.segmentCapacity || storage_.segments == nullptr) {
      LogError("Cannot append segment to path measure storage.");
      ok = false;
      return;
    }
    uint32_t tv = static_cast<uint32_t>(t * (1u << 30));
    // t = 1 scales to 2^30, which would spill into the type bits, so it is held one below.
    if (tv > kMaxT) tv = kMaxT;
    // The distance is the one at the segment's end, so it has to be increased before this call.
    storage_.segments[segmentCount_++] = {static_cast<float>(distance), ptIndex, tv | (type << 30)};
  };
  while (verb_ < path_.countVerbs() && ok) {
    int verb = verbs[verb_];
    int n = numPointsForVerb(verb);
    // A verb whose points are missing ends the whole path, as later points could not be matched to
    // verbs either.
    if (verb == kDone || point_ + n > path_.countPoints()) {
      verb_ = path_.countVerbs();
      break;
    }
    // verb_ is not advanced, so the next call begins with this move.
    if (verb == kMove && started) break;  // the next contour
    const SkPoint* p = points + point_;
    ++verb_;
    point_ += n;
    if (verb == kMove) {
      started = true;
      addPoint(p[0]);
      continue;
    }
    // Verbs before a move have no start point; they are consumed without being measured.
    if (!started || pointCount_ == 0) continue;
    // The last stored point is the start of this verb, so neighbouring segments share it and
    // ptIndex can point there.
    int first = pointCount_ - 1;
    SkPoint c[4] = {storage_.points[first], {0, 0}, {0, 0}, {0, 0}};
    // The closing edge was already measured as the line SkPath::close() stores, so only the
    // contour's end is left to note.
    if (verb == kClose) break;
    if (verb == kConic) continue;
    for (int i = 0; i < n; ++i) c[i + 1] = p[i];
    for (int i = 0; i < n && ok; ++i) addPoint(p[i]);
    if (!ok) break;
    if (verb == kLine) {
      float d = Dist(c[0], c[1]);
      // A line of no length gets no table entry, although its point stays as the start of what
      // follows.
      if (d > 0) {
        distance += d;
        addSegment(first, 1, kLineSeg);
      }
    } else {
      int steps = verb == kQuad ? QuadSteps(c) : CubicSteps(c);
      SkPoint prev = c[0];
      for (int s = 1; s <= steps && ok; ++s) {
        float t = static_cast<float>(s) / steps;
        SkPoint q = verb == kQuad ? QuadAt(c, t) : CubicAt(c, t);
        float d = Dist(prev, q);
        // A skipped step is absorbed by the next entry, because its t range starts at the previous
        // entry's end. All entries of one curve share the same first point.
        if (d > 0) {
          distance += d;
          addSegment(first, t, verb == kQuad ? kQuadSeg : kCubicSeg);
        }
        prev = q;
      }
    }
  }
  if (!ok) {
    LogError("Insufficient storage provided for path measurement.");
    // Skip the rest of this contour.
    while (verb_ < path_.countVerbs() && path_.verbs()[verb_] != kMove) {
      point_ += numPointsForVerb(path_.verbs()[verb_]);
      ++verb_;
    }
    // A partly built table is thrown away, so a contour that does not fit is never measured short.
    segmentCount_ = pointCount_ = 0;
    return false;
  }
  length_ = static_cast<float>(distance);
  // An infinite or NaN length would break the search, so such a contour is treated as empty.
  if (segmentCount_ == 0 || !isfinite(length_)) {
    segmentCount_ = pointCount_ = 0;
    length_ = 0;
    return false;
  }
  return true;
}

// Finds the first segment ending at or after distance, so a distance on a boundary belongs to the
// earlier one. With lines of 10 and 20 the table holds 10 and 30; distance 15 picks the second, 5
// of 20 along, giving t = 0.25. At least one segment has to exist.
int SkPathMeasure::findSegment(float distance, float* t) const {
  const SkPathMeasureSegment* segs = storage_.segments;
  int lo = 0, hi = segmentCount_ - 1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (segs[mid].distance < distance) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const SkPathMeasureSegment& seg = segs[lo];
  float startD = lo > 0 ? segs[lo - 1].distance : 0;
  // An equal ptIndex means the previous entry is an earlier piece of the same curve; otherwise
  // this one starts at t = 0.
  float startT = lo > 0 && segs[lo - 1].ptIndex == seg.ptIndex ? TOf(segs[lo - 1]) : 0;
  float span = seg.distance - startD;
  float f = span > 0 ? (distance - startD) / span : 0;
  *t = startT + (TOf(seg) - startT) * f;
  return lo;
}

bool SkPathMeasure::getPosTan(float distance, SkPoint* position, SkPoint* tangent) const {
  if (position == nullptr && tangent == nullptr) {
    LogError("At least one of the arguments: ['position', 'tangent'] must not be null.");
    return false;
  }
  if (segmentCount_ == 0 || !isfinite(distance)) return false;
  // Distances off either end give the end point itself.
  if (distance < 0) distance = 0;
  if (distance > length_) distance = length_;
  float t;
  const SkPathMeasureSegment& seg = storage_.segments[findSegment(distance, &t)];
  if (!isfinite(t)) return false;
  const SkPoint* p = storage_.points + seg.ptIndex;
  SkPoint pos, tan;
  switch (TypeOf(seg)) {
    case kLineSeg:
      pos = Lerp(p[0], p[1], t);
      tan = {p[1].fX - p[0].fX, p[1].fY - p[0].fY};
      break;
    case kQuadSeg:
      pos = QuadAt(p, t);
      // The last two interpolated points lie along the tangent, so their difference gives its
      // direction.
      tan = {Lerp(p[1], p[2], t).fX - Lerp(p[0], p[1], t).fX,
             Lerp(p[1], p[2], t).fY - Lerp(p[0], p[1], t).fY};
      break;
    case kCubicSeg: {
      pos = CubicAt(p, t);
      SkPoint ab = Lerp(p[0], p[1], t), bc = Lerp(p[1], p[2], t), cd = Lerp(p[2], p[3], t);
      SkPoint l = Lerp(ab, bc, t), r = Lerp(bc, cd, t);
      tan = {r.fX - l.fX, r.fY - l.fY};
      break;
    }
    default:
      Fatal("unknown segType");
      return false;
  }
  float len = hypotf(tan.fX, tan.fY);
  // Where the direction vanishes, as at a curve end that coincides with its control point, the
  // tangent stays (0, 0).
  if (len > 0) tan = {tan.fX / len, tan.fY / len};
  if (position != nullptr) *position = pos;
  if (tangent != nullptr) *tangent = tan;
  return true;
}

// Hands the verbs for the range to emit and stops when it returns false. getSegment and
// getSegmentStorageSize share this walk, so the size counted matches what is later written for the
// same arguments.
template <typename Emit>
bool SkPathMeasure::walkSegment(float start, float stop, bool startWithMove, Emit emit) const {
  if (segmentCount_ == 0) return false;
  if (start < 0) start = 0;
  if (stop > length_) stop = length_;
  // Rejects empty and reversed ranges, a start at or beyond the length, and NaN.
  if (!(start < stop)) return false;
  float t0, t1;
  int first = findSegment(start, &t0), last = findSegment(stop, &t1);
  if (startWithMove) {
    SkPoint p;
    getPosTan(start, &p, nullptr);
    if (!emit(kMove, &p)) return false;
  }
  // Each table entry becomes its own verb, so a whole quad measured in 8 steps comes out as up to
  // 8 quads. The first and last entries are cut to t0 and t1.
  for (int i = first; i <= last; ++i) {
    const SkPathMeasureSegment& seg = storage_.segments[i];
    float from = i == first ? t0
                            : (i > 0 && storage_.segments[i - 1].ptIndex == seg.ptIndex
                                   ? TOf(storage_.segments[i - 1])
                                   : 0);
    float to = i == last ? t1 : TOf(seg);
    // A start on a boundary finds the earlier segment at its end, leaving an empty curve slice to
    // skip. Lines are still emitted.
    if (to <= from && TypeOf(seg) != kLineSeg) continue;
    const SkPoint* p = storage_.points + seg.ptIndex;
    switch (TypeOf(seg)) {
      case kLineSeg: {
        SkPoint e = Lerp(p[0], p[1], to);
        if (!emit(kLine, &e)) return false;
        break;
      }
      case kQuadSeg: {
        SkPoint q[3];
        QuadSlice(p, from, to, q);
        // q[0] is where the previous verb ended, so just the control and end points are passed on.
        if (!emit(kQuad, q + 1)) return false;
        break;
      }
      case kCubicSeg: {
        SkPoint c[4];
        CubicSlice(p, from, to, c);
        if (!emit(kCubic, c + 1)) return false;
        break;
      }
      default:
        Fatal("unknown segType");
        return false;
    }
  }
  return true;
}

// Appends to dst without clearing it. When dst is full the result is false and the verbs written
// so far remain.
bool SkPathMeasure::getSegment(float start, float stop, SkPath* dst, bool startWithMove) const {
  if (dst == nullptr) return false;
  return walkSegment(start, stop, startWithMove, [&](int verb, const SkPoint* p) {
    switch (verb) {
      case kMove:
        return dst->moveTo(p[0]);
      case kLine:
        return dst->lineTo(p[0]);
      case kQuad:
        return dst->quadTo(p[0], p[1]);
      default:
        return dst->cubicTo(p[0], p[1], p[2]);
    }
  });
}

bool SkPathMeasure::getSegmentStorageSize(float start, float stop, SkPathSize* size,
                                          bool startWithMove) const {
  if (size == nullptr) return false;
  *size = {0, 0};
  SkPathSize counted{0, 0};
  // This callback accepts everything, so false here means the range itself gave nothing, and size
  // stays zero.
  bool ok = walkSegment(start, stop, startWithMove, [&](int verb, const SkPoint*) {
    counted.segments += 1;  // verbs
    counted.points += numPointsForVerb(verb);
    return true;
  });
  if (ok) *size = counted;
  return ok;
}

}  // namespace lumet
