// Paths on caller storage.
#include "lumet/path.h"
#include "lumet/log.h"

namespace lumet {

// Stores a path as verbs and points in two arrays of fixed capacity and reads it back verb by
// verb. The building calls pass through append, which checks room for the whole verb before
// writing, so the two arrays stay in step. The iterator and addPath walk both with
// numPointsForVerb, which therefore has to agree with what append stored. Two small helpers for
// UTF-8 and UTF-16 text follow at the end.
int numPointsForVerb(int verb) {
  switch (verb) {
    case kMove:
    case kLine:
      return 1;
    case kQuad:
    case kConic:
      return 2;
    case kCubic:
      return 3;
    default:
      return 0;
  }
}

// A verb without points, such as close, needs no point storage at all.
bool SkPath::canAppendVerb(int verb) const {
  return verbs_ != nullptr && verbCount_ < verbCapacity_ &&
         (numPointsForVerb(verb) == 0 ||
          (points_ != nullptr && pointCount_ + numPointsForVerb(verb) <= pointCapacity_));
}

bool SkPath::append(int verb, const SkPoint* pts) {
  if (!writable_ || !canAppendVerb(verb)) {
    LogError("Cannot append verb to path.");
    return false;
  }
  verbs_[verbCount_++] = static_cast<uint8_t>(verb);
  for (int i = 0; i < numPointsForVerb(verb); ++i) points_[pointCount_++] = pts[i];
  if (verb == kMove) {
    ++contours_;
    first_ = pts[0];
    hasFirst_ = true;
    closed_ = false;
  } else if (verb == kClose) {
    closed_ = true;
  } else if (closed_) {
    // Drawing on after a close starts a new contour at the same point.
    ++contours_;
    closed_ = false;
  }
  return true;
}

bool SkPath::moveTo(SkPoint p) { return append(kMove, &p); }
bool SkPath::lineTo(SkPoint p) { return append(kLine, &p); }
bool SkPath::quadTo(SkPoint c, SkPoint p) {
  const SkPoint pts[2] = {c, p};
  return append(kQuad, pts);
}
bool SkPath::conicTo(SkPoint c, SkPoint p) {
  const SkPoint pts[2] = {c, p};
  return append(kConic, pts);
}
bool SkPath::cubicTo(SkPoint c1, SkPoint c2, SkPoint p) {
  const SkPoint pts[3] = {c1, c2, p};
  return append(kCubic, pts);
}
// Stores the closing edge as a real line before the close verb, even if the contour is already
// back at its start. That takes two verbs and one point; if the line does not fit, no close is
// written.
bool SkPath::close() {
  if (hasFirst_ && !lineTo(first_)) return false;
  return append(kClose, nullptr);
}

SkPath SkPath::MakeView(const uint8_t* verbs, int verbCount, const SkPoint* points, int pointCount,
                        int contourCount) {
  // The storage is never written through a view.
  SkPath view(const_cast<uint8_t*>(verbs), verbCount, const_cast<SkPoint*>(points), pointCount);
  view.verbCount_ = verbCount;
  view.pointCount_ = pointCount;
  view.contours_ = contourCount;
  // Makes append, rewind and transform leave the borrowed arrays alone.
  view.writable_ = false;
  return view;
}

void SkPath::rewind() {
  if (!writable_) return;
  verbCount_ = pointCount_ = contours_ = 0;
  fillType_ = kWinding;
  closed_ = hasFirst_ = false;
}

bool SkPath::getLastPt(SkPoint* p) const {
  if (pointCount_ == 0) return false;
  *p = points_[pointCount_ - 1];
  return true;
}

bool SkPath::getFirstContourPt(SkPoint* p) const {
  if (pointCount_ == 0 || !hasFirst_) return false;
  *p = first_;
  return true;
}

void SkPath::addPath(const SkPath& other) {
  int point = 0;
  for (int i = 0; i < other.verbCount_; ++i) {
    int verb = other.verbs_[i];
    if (verb == kDone) break;
    const SkPoint* pts = other.points_ + point;
    // The points are counted before the skip below, so those of a dropped conic do not shift later
    // verbs. A skipped close loses no edge where close() stored its line.
    point += numPointsForVerb(verb);
    if (verb == kClose || verb == kConic) continue;
    append(verb, pts);  // logs when it does not fit
  }
}

int SkPath::Iter::next(SkPoint pts[4]) {
  if (verb_ >= path_.verbCount_) return kDone;
  int verb = path_.verbs_[verb_++];
  int n = numPointsForVerb(verb);
  // Too few points left for the verb ends the walk for good: verb_ moves to the end, so later
  // calls return kDone too.
  if (verb == kDone || path_.pointCount_ - point_ < n) {
    verb_ = path_.verbCount_;
    return kDone;
  }
  const SkPoint* p = path_.points_ + point_;
  point_ += n;
  switch (verb) {
    case kMove:
      pts[0] = move_ = last_ = p[0];
      break;
    case kClose:
      // A close yields the edge from the last point to the contour's start, and drawing resumes
      // from that start.
      pts[0] = last_;
      pts[1] = move_;
      last_ = move_;
      break;
    default:
      pts[0] = last_;
      for (int i = 0; i < n; ++i) pts[i + 1] = p[i];
      last_ = p[n - 1];
      break;
  }
  return verb;
}

// Continuation and invalid lead bytes count as 1, so a caller stepping by the result still
// advances. 0xE2 gives 3.
int UTF8CodepointBytes(uint8_t lead) {
  if ((lead & 0x80) == 0) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool UTF16IsSurrogatePairStart(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace lumet
