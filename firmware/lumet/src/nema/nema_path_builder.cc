// The GPU kit's flat paths, built into caller storage.
#include <math.h>
#include <string.h>

#include <cfloat>

#include "lumet/log.h"
#include "lumet/nema.h"

namespace lumet {

namespace {

// Builds a path inside one caller-owned buffer: two counts and a bounding box in a 24-byte header,
// then the points, then one byte per verb. Segment calls on the builder first reserve space
// through trackSegmentSpace() and then write through append(), which also grows the box. While
// building, the verbs sit behind the full point capacity; build() moves them up against the last
// point and fills in the box. Views such as the returned NemaPath point into the buffer, which
// must outlive them.
constexpr uint32_t kHeaderBytes = 24;

// The kit takes -0.0 for a different value in its box tests: store +0.
float Positive0(float v) { return v == 0 ? 0.0f : v; }

NemaPath ViewOver(uint8_t* buffer, uint32_t maxPoints) {
  NemaPath view;
  if (buffer == nullptr) return view;
  view.verbCount = reinterpret_cast<uint32_t*>(buffer);
  view.pointCount = reinterpret_cast<uint32_t*>(buffer + 4);
  view.bbox = reinterpret_cast<float*>(buffer + 8);
  view.points = reinterpret_cast<float*>(buffer + kHeaderBytes);
  // Verbs start after the point capacity, not the points in use: with maxPoints = 10 they begin at
  // 24 + 80 = 104.
  view.verbs = buffer + kHeaderBytes + 8 * maxPoints;
  return view;
}

}  // namespace

// Measures from the header to the last verb. After build(), 3 points and 4 verbs take 24 + 24 + 4
// = 52 bytes; before it, unused point capacity is counted too.
size_t NemaPath::byteSize() const {
  if (verbCount == nullptr || *verbCount == 0) return kHeaderBytes;
  return static_cast<size_t>(verbs + *verbCount - reinterpret_cast<uint8_t*>(verbCount));
}

// Writes three points whatever the code. The caller must have left room for them and for the verb,
// and the bounding box is not updated.
void NemaPath::addData(uint8_t code, SkPoint p0, SkPoint p1, SkPoint p2) {
  float* out = points + 2 * *pointCount;
  const SkPoint pts[3] = {p0, p1, p2};
  for (int i = 0; i < 3; ++i) {
    out[2 * i] = Positive0(pts[i].fX);
    out[2 * i + 1] = Positive0(pts[i].fY);
  }
  verbs[(*verbCount)++] = code;
  *pointCount += 3;
}

NemaPath NemaPathBuilder::MakeFromPath(uint8_t* buffer, uint32_t size, const SkPath& path) {
  const uint32_t verbs = static_cast<uint32_t>(path.countVerbs());
  const uint32_t points = static_cast<uint32_t>(path.countPoints());
  if (buffer == nullptr || size < BufferBytes(verbs, points)) return NemaPath{};
  NemaPathBuilder builder(NemaPathStorage{buffer, size, verbs, points});
  SkPath::Iter iter(path);
  SkPoint pts[4];
  // For lines and curves pts[0] is the point already reached, so only the points after it are
  // passed on.
  for (int verb = iter.next(pts); verb != kDone; verb = iter.next(pts)) {
    switch (verb) {
      case kMove:
        builder.moveTo(pts[0]);
        break;
      case kLine:
        builder.lineTo(pts[1]);
        break;
      case kQuad:
        builder.quadTo(pts[1], pts[2]);
        break;
      case kCubic:
        builder.cubicTo(pts[1], pts[2], pts[3]);
        break;
      case kClose:
        builder.close();
        break;
      default:
        break;  // conics have no kit segment
    }
  }
  return builder.build();
}

// Makes a second view of the same buffer, not a copy. The stored point count stands in for the
// capacity, which finds the verbs only once build() has packed them.
NemaPath NemaPathBuilder::MakeClone(uint8_t* buffer) {
  if (buffer == nullptr) return NemaPath{};
  return ViewOver(buffer, reinterpret_cast<uint32_t*>(buffer)[1]);
}

NemaPathBuilder::NemaPathBuilder(const NemaPathStorage& storage) : storage_(storage) { rewind(); }

void NemaPathBuilder::resetState() {
  hasLast_ = hasFirst_ = false;
  last_ = first_ = SkPoint{0, 0};
  // An inverted box, so the first point sets all four edges.
  minX_ = minY_ = FLT_MAX;
  maxX_ = maxY_ = -FLT_MAX;
  requestedSegments_ = requestedPoints_ = 0;
}

void NemaPathBuilder::rewind() {
  // A buffer too small for its header holds nothing.
  if (storage_.buffer != nullptr && storage_.size < kHeaderBytes)
    storage_ = NemaPathStorage{nullptr, 0, 0, 0};
  if (storage_.buffer != nullptr &&
      storage_.size < storage_.maxVerbs + 8 * storage_.maxPoints + kHeaderBytes) {
    // Capacities beyond the buffer are cut to what it holds.
    const uint32_t room = storage_.size - kHeaderBytes;
    // Points are cut first and verbs get the rest. With size 100, 10 points and 5 verbs, room is
    // 76: points drop to 9 (72 bytes) and verbs to 4.
    if (8 * storage_.maxPoints > room) storage_.maxPoints = room / 8;
    if (storage_.maxVerbs > room - 8 * storage_.maxPoints)
      storage_.maxVerbs = room - 8 * storage_.maxPoints;
  }
  // Recomputing the view also undoes the packing of an earlier build(), putting the verbs back
  // behind the full point capacity.
  view_ = ViewOver(storage_.buffer, storage_.maxPoints);
  if (storage_.buffer != nullptr) memset(storage_.buffer, 0, kHeaderBytes);
  resetState();
}

bool NemaPathBuilder::empty() { return view_.verbCount == nullptr || *view_.verbCount == 0; }

// Counts the request even when it doesn't fit, so build() can report the total needed. A segment
// is accepted whole or not at all.
bool NemaPathBuilder::trackSegmentSpace(uint32_t points) {
  ++requestedSegments_;
  requestedPoints_ += points;
  if (view_.verbCount == nullptr) return false;
  return *view_.pointCount + points <= storage_.maxPoints &&
         *view_.verbCount + 1 <= storage_.maxVerbs;
}

// Call only after trackSegmentSpace() has accepted the segment. Control points enter the box too,
// so it encloses a curve but may be larger than it.
void NemaPathBuilder::append(uint8_t code, const SkPoint* pts, int count) {
  view_.verbs[(*view_.verbCount)++] = code;
  for (int i = 0; i < count; ++i) {
    const float x = Positive0(pts[i].fX), y = Positive0(pts[i].fY);
    float* out = view_.points + 2 * *view_.pointCount;
    out[0] = x;
    out[1] = y;
    ++*view_.pointCount;
    minX_ = fminf(minX_, x);
    minY_ = fminf(minY_, y);
    maxX_ = fmaxf(maxX_, x);
    maxY_ = fmaxf(maxY_, y);
  }
  if (count > 0) {
    last_ = SkPoint{Positive0(pts[count - 1].fX), Positive0(pts[count - 1].fY)};
    hasLast_ = true;
  }
}

void NemaPathBuilder::moveTo(SkPoint p) {
  if (!trackSegmentSpace(1)) return;
  append(NEMA_VG_PRIM_MOVE, &p, 1);
  // Taken from last_ rather than p, so that the -0.0 cleanup done in append() carries over.
  first_ = last_;
  hasFirst_ = true;
}

void NemaPathBuilder::lineTo(SkPoint p) {
  if (!trackSegmentSpace(1)) return;
  append(NEMA_VG_PRIM_LINE, &p, 1);
}

void NemaPathBuilder::quadTo(SkPoint p1, SkPoint p2) {
  if (!trackSegmentSpace(2)) return;
  const SkPoint pts[2] = {p1, p2};
  append(NEMA_VG_PRIM_BEZIER_QUAD, pts, 2);
}

void NemaPathBuilder::cubicTo(SkPoint p1, SkPoint p2, SkPoint p3) {
  if (!trackSegmentSpace(3)) return;
  const SkPoint pts[3] = {p1, p2, p3};
  append(NEMA_VG_PRIM_BEZIER_CUBIC, pts, 3);
}

void NemaPathBuilder::arcTo(const SkRect& oval, float start, float sweep, bool forceMoveTo) {
  const float cx = (oval.fLeft + oval.fRight) / 2, cy = (oval.fTop + oval.fBottom) / 2;
  const float rx = (oval.fRight - oval.fLeft) / 2, ry = (oval.fBottom - oval.fTop) / 2;
  const float radians = start * 3.14159265358979f / 180;
  // Start of the arc, with angles in degrees: for the oval 0, 0, 100, 50 and start = 90 it is
  // about (50, 50).
  const SkPoint from{cx + rx * cosf(radians), cy + ry * sinf(radians)};
  if (forceMoveTo) {
    moveTo(from);
  } else if (!empty()) {
    lineTo(from);
  }
  SkPathUtils::cubicApproxArc(oval, start, sweep, this,
                              [](void* ctx, float, SkPoint c1, SkPoint c2, SkPoint end) {
                                static_cast<NemaPathBuilder*>(ctx)->cubicTo(c1, c2, end);
                              });
}

void NemaPathBuilder::close() {
  ++requestedSegments_;
  if (view_.verbCount == nullptr) return;
  if (*view_.pointCount <= storage_.maxPoints && *view_.verbCount + 1 <= storage_.maxVerbs) {
    append(NEMA_VG_PRIM_CLOSE, nullptr, 0);
    // After a close the current point is the start of the contour, which is what getLastPt() then
    // reports.
    if (hasFirst_) last_ = first_;
  }
}

bool NemaPathBuilder::getLastPt(SkPoint* p) {
  if (p != nullptr) *p = hasLast_ ? last_ : SkPoint{0, 0};
  return hasLast_;
}

bool NemaPathBuilder::getFirstContourPt(SkPoint* p) {
  if (p != nullptr) *p = hasFirst_ ? first_ : SkPoint{0, 0};
  return hasFirst_;
}

NemaPath NemaPathBuilder::build() {
  if (!empty()) {
    view_.bbox[0] = minX_;
    view_.bbox[1] = minY_;
    view_.bbox[2] = maxX_;
    view_.bbox[3] = maxY_;
    uint8_t* packed = reinterpret_cast<uint8_t*>(view_.points + 2 * *view_.pointCount);
    // Closes the gap left by unused points: with capacity 10 and 4 points used, verbs move from
    // offset 104 to 56. The ranges can overlap, hence memmove. Call rewind() before adding
    // segments again, since new points would land on the packed verbs.
    if (packed != view_.verbs) {
      memmove(packed, view_.verbs, *view_.verbCount);
      view_.verbs = packed;
    }
  }
  // Running out of space is only logged; the returned path holds the segments that fitted.
  if (requestedSegments_ > storage_.maxVerbs) {
    LogError("NemaPathBuilder failed. %zu verbs needed (%u is max).", requestedSegments_,
             static_cast<unsigned>(storage_.maxVerbs));
  }
  if (requestedPoints_ > storage_.maxPoints) {
    LogError("NemaPathBuilder failed. %zu points needed (%u is max).", requestedPoints_,
             static_cast<unsigned>(storage_.maxPoints));
  }
  return view_;
}

}  // namespace lumet
