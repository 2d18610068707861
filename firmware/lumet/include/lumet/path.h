#pragma once

// Paths of the embedded renderer on storage their owner supplies, their
// measuring (no allocation: the caller sizes the storage first), and curve
// approximations of arcs and squircles.

#include <stddef.h>
#include <stdint.h>

namespace lumet {

struct SkPoint {
  float fX, fY;
};
struct SkIRect {
  int32_t fLeft, fTop, fRight, fBottom;

  bool isEmpty() const { return !(fLeft < fRight) || !(fTop < fBottom); }
  // False (this unchanged) when either is empty or they do not overlap.
  bool intersect(const SkIRect& other);
};
struct SkRect {
  float fLeft, fTop, fRight, fBottom;

  bool isEmpty() const { return !(fLeft < fRight) || !(fTop < fBottom); }
  bool intersect(const SkRect& other);
  // Each edge plus 0.5, clamped to +-2147483520, truncated toward zero.
  SkIRect round() const;
};

class SkMatrix;

enum SkPathVerb : uint8_t {
  kMove = 0,
  kLine = 1,
  kQuad = 2,
  kConic = 3,
  kCubic = 4,
  kClose = 5,
  kDone = 6
};
enum SkPathFillType : uint8_t { kWinding = 0, kEvenOdd = 1 };

int numPointsForVerb(int verb);

class SkPath {
 public:
  SkPath() = default;
  SkPath(uint8_t* verbs, int verbCapacity, SkPoint* points, int pointCapacity)
      : verbs_(verbs),
        points_(points),
        verbCapacity_(verbCapacity),
        pointCapacity_(pointCapacity) {}

  bool canAppendVerb(int verb) const;
  // Each appends when the verb fits; otherwise logs and returns false.
  bool moveTo(SkPoint p);
  bool lineTo(SkPoint p);
  bool quadTo(SkPoint c, SkPoint p);
  bool conicTo(SkPoint c, SkPoint p);
  bool cubicTo(SkPoint c1, SkPoint c2, SkPoint p);
  // A line back to the contour's first point, then the close verb.
  bool close();
  // The arc of the oval from `start` through `sweep` degrees: a move to its
  // start point when forced, else a line to it when the path has verbs, then
  // its cubics.
  bool arcTo(const SkRect& oval, float start, float sweep, bool forceMoveTo);
  // A read-only path over verbs and points that already exist.
  static SkPath MakeView(const uint8_t* verbs, int verbCount, const SkPoint* points, int pointCount,
                         int contourCount);
  bool isEmpty() const { return verbCount_ == 0; }
  bool getLastPt(SkPoint* p) const;
  bool getFirstContourPt(SkPoint* p) const;
  // Forgets the verbs and points (a view is left as it is).
  void rewind();
  // Every point mapped by the matrix (a view is left as it is).
  void transform(const SkMatrix& m);
  // Appends the other path's move, line, quadratic and cubic verbs.
  void addPath(const SkPath& other);
  void reset() { rewind(); }

  int countPoints() const { return pointCount_; }
  int countVerbs() const { return verbCount_; }
  int countContours() const { return contours_; }
  const uint8_t* verbs() const { return verbs_; }
  const SkPoint* points() const { return points_; }
  SkPathFillType fillType() const { return fillType_; }
  void setFillType(SkPathFillType type) { fillType_ = type; }

  // Walks the verbs; pts[0] is the segment's start point, the verb's own
  // points follow.
  class Iter {
   public:
    explicit Iter(const SkPath& path) : path_(path) {}
    int next(SkPoint pts[4]);

   private:
    const SkPath& path_;
    int verb_ = 0, point_ = 0;
    SkPoint last_{0, 0}, move_{0, 0};
  };

 private:
  bool append(int verb, const SkPoint* pts);

  uint8_t* verbs_ = nullptr;
  SkPoint* points_ = nullptr;
  int verbCapacity_ = 0, pointCapacity_ = 0;
  int verbCount_ = 0, pointCount_ = 0, contours_ = 0;
  SkPathFillType fillType_ = kWinding;
  bool writable_ = true;
  bool closed_ = false;
  bool hasFirst_ = false;
  SkPoint first_{0, 0};
};

// What builds paths: a path over storage (SkPathProxy), the stroker (its
// proxy strokes what it is given) or a GPU path builder.
class PathInterface {
 public:
  virtual ~PathInterface() = default;
  virtual void rewind() = 0;
  virtual bool empty() = 0;
  virtual void moveTo(SkPoint p) = 0;
  virtual void lineTo(SkPoint p) = 0;
  virtual void quadTo(SkPoint p1, SkPoint p2) = 0;
  virtual void cubicTo(SkPoint p1, SkPoint p2, SkPoint p3) = 0;
  virtual void arcTo(const SkRect& oval, float start, float sweep, bool forceMoveTo) = 0;
  virtual void close() = 0;
  virtual bool getLastPt(SkPoint* p) = 0;
  virtual bool getFirstContourPt(SkPoint* p) = 0;
};

class SkPathProxy : public PathInterface {
 public:
  explicit SkPathProxy(SkPath* path) : path_(path) {}
  void rewind() override { path_->rewind(); }
  bool empty() override { return path_->isEmpty(); }
  void moveTo(SkPoint p) override { path_->moveTo(p); }
  void lineTo(SkPoint p) override { path_->lineTo(p); }
  void quadTo(SkPoint p1, SkPoint p2) override { path_->quadTo(p1, p2); }
  void cubicTo(SkPoint p1, SkPoint p2, SkPoint p3) override { path_->cubicTo(p1, p2, p3); }
  void arcTo(const SkRect& oval, float start, float sweep, bool forceMoveTo) override {
    path_->arcTo(oval, start, sweep, forceMoveTo);
  }
  void close() override { path_->close(); }
  bool getLastPt(SkPoint* p) override { return path_->getLastPt(p); }
  bool getFirstContourPt(SkPoint* p) override { return path_->getFirstContourPt(p); }

 private:
  SkPath* path_;
};

// What curve approximations write into.
class SkPathInterface {
 public:
  virtual ~SkPathInterface() = default;
  virtual void moveTo(SkPoint p) = 0;
  virtual void cubicTo(SkPoint c1, SkPoint c2, SkPoint p) = 0;
};

namespace SkPathUtils {
// One cubic for an arc of at most 90 degrees (control distance
// 4/3 tan(sweep/4) on the oval's radii): out = first control, second control,
// end. A larger sweep gives three zero points.
void cubicApproxArc(const SkRect& oval, float start, float sweep, SkPoint out[3]);
// The arc in pieces of 90 degrees and a remainder, at most four (one turn);
// `callback` gets each piece's cubic and its sub-sweep.
typedef void (*ArcPieceCallback)(void* ctx, float sweep, SkPoint c1, SkPoint c2, SkPoint end);
void cubicApproxArc(const SkRect& oval, float start, float sweep, void* ctx,
                    ArcPieceCallback callback);
// The arc of the oval from `start` through `sweep` degrees as at most four
// cubics of at most 90 degrees each.
void CubicApproxArc(const SkRect& oval, float start, float sweep, SkPathInterface* path);
// Part of the squircle |x|^4 + |y|^4 = 1 scaled by `radius` around `center`,
// from `start` through `sweep` degrees, in cubics spanning at most
// `largestStep` radians.
void ApproxSquircle(SkPoint center, float radius, float start, float sweep, SkPathInterface* path,
                    float largestStep);
// The four points of a cubic along the unit squircle from `angle` to
// `angle + delta` (radians).
void ApproxUnitSquircle(float angle, float delta, SkPoint out[4]);
}  // namespace SkPathUtils

// Arcs of any sweep: full turns first (the forced move applies to the first
// piece only), then the remainder.
struct ArcPath {
  static bool isFullCircle(float sweep);
  static bool arcTo(SkPath* path, const SkRect& oval, float start, float sweep, bool forceMoveTo);
};

// --- Measuring -------------------------------------------------------------

struct SkPathMeasureSegment {
  float distance;
  int32_t ptIndex;
  uint32_t tValue;  // low 30 bits: t x 2^30; top 2 bits: 0 line, 1 quadratic, 2 cubic, 3 conic
};

struct SkPathMeasureStorage {
  SkPathMeasureSegment* segments;
  int segmentCapacity;
  SkPoint* points;
  int pointCapacity;
};

struct SkPathSize {
  int segments;
  int points;
};

class SkPathMeasure {
 public:
  // The storage that the largest contour of the path needs.
  static SkPathSize getStorageSize(const SkPath& path);

  SkPathMeasure(const SkPath& path, const SkPathMeasureStorage& storage);
  bool nextContour();
  float getLength() const { return length_; }
  bool getPosTan(float distance, SkPoint* position, SkPoint* tangent) const;
  bool getSegment(float start, float stop, SkPath* dst, bool startWithMove = true) const;
  // The points and verbs getSegment would append.
  bool getSegmentStorageSize(float start, float stop, SkPathSize* size,
                             bool startWithMove = true) const;
  int segmentCount() const { return segmentCount_; }
  int pointCount() const { return pointCount_; }

 private:
  bool buildContour();
  int findSegment(float distance, float* t) const;
  template <typename Emit>
  bool walkSegment(float start, float stop, bool startWithMove, Emit emit) const;

  const SkPath& path_;
  SkPathMeasureStorage storage_;
  int verb_ = 0, point_ = 0;  // where the next contour starts
  int segmentCount_ = 0, pointCount_ = 0;
  float length_ = 0;
};

// UTF helpers.
int UTF8CodepointBytes(uint8_t lead);
bool UTF16IsSurrogatePairStart(uint16_t unit);

}  // namespace lumet
