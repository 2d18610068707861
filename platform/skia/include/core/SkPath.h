#pragma once

#include <vector>

#include "include/core/SkMatrix.h"
#include "include/core/SkPathTypes.h"
#include "include/core/SkPoint.h"
#include "include/core/SkRRect.h"
#include "include/core/SkRect.h"

// A sequence of contours made of lines and curves. Arcs and ovals are added
// as cubic pieces of at most a quarter turn.
class SkPath {
 public:
  enum Verb { kMove_Verb, kLine_Verb, kQuad_Verb, kConic_Verb, kCubic_Verb, kClose_Verb, kDone_Verb };

  SkPath() = default;

  static SkPath Rect(const SkRect& rect, SkPathDirection dir = SkPathDirection::kCW);
  static SkPath Oval(const SkRect& oval, SkPathDirection dir = SkPathDirection::kCW);
  static SkPath Circle(SkScalar x, SkScalar y, SkScalar r, SkPathDirection dir = SkPathDirection::kCW);
  static SkPath RRect(const SkRRect& rrect, SkPathDirection dir = SkPathDirection::kCW);
  static SkPath Line(SkPoint a, SkPoint b);
  static SkPath Polygon(const SkPoint pts[], int count, bool isClosed);

  SkPathFillType getFillType() const { return fFillType; }
  void setFillType(SkPathFillType ft) { fFillType = ft; }
  bool isInverseFillType() const { return SkPathFillType_IsInverse(fFillType); }
  void toggleInverseFillType() { fFillType = static_cast<SkPathFillType>(static_cast<int>(fFillType) ^ 2); }

  bool isEmpty() const { return fVerbs.empty(); }
  bool isFinite() const;
  int countPoints() const { return static_cast<int>(fPoints.size()); }
  int countVerbs() const { return static_cast<int>(fVerbs.size()); }
  SkPoint getPoint(int index) const;
  bool getLastPt(SkPoint* last) const;
  // The bounds of every point, control points included.
  SkRect getBounds() const;
  // The bounds of the curves themselves.
  SkRect computeTightBounds() const;

  SkPath& reset();
  SkPath& rewind() { return reset(); }

  SkPath& moveTo(SkScalar x, SkScalar y);
  SkPath& moveTo(SkPoint p) { return moveTo(p.fX, p.fY); }
  SkPath& lineTo(SkScalar x, SkScalar y);
  SkPath& lineTo(SkPoint p) { return lineTo(p.fX, p.fY); }
  SkPath& quadTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2);
  SkPath& quadTo(SkPoint p1, SkPoint p2) { return quadTo(p1.fX, p1.fY, p2.fX, p2.fY); }
  SkPath& conicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar w);
  SkPath& conicTo(SkPoint p1, SkPoint p2, SkScalar w) { return conicTo(p1.fX, p1.fY, p2.fX, p2.fY, w); }
  SkPath& cubicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar x3, SkScalar y3);
  SkPath& cubicTo(SkPoint p1, SkPoint p2, SkPoint p3) { return cubicTo(p1.fX, p1.fY, p2.fX, p2.fY, p3.fX, p3.fY); }
  SkPath& close();

  // Appends the arc of the oval from startAngle through sweepAngle (degrees,
  // clockwise from the positive x axis). It joins the current contour with a
  // line unless forceMoveTo is set or the path is empty.
  SkPath& arcTo(const SkRect& oval, SkScalar startAngle, SkScalar sweepAngle, bool forceMoveTo);
  SkPath& addRect(const SkRect& rect, SkPathDirection dir = SkPathDirection::kCW, unsigned start = 0);
  SkPath& addOval(const SkRect& oval, SkPathDirection dir = SkPathDirection::kCW);
  SkPath& addCircle(SkScalar x, SkScalar y, SkScalar radius, SkPathDirection dir = SkPathDirection::kCW);
  SkPath& addRRect(const SkRRect& rrect, SkPathDirection dir = SkPathDirection::kCW);
  SkPath& addArc(const SkRect& oval, SkScalar startAngle, SkScalar sweepAngle);
  SkPath& addPoly(const SkPoint pts[], int count, bool close);
  SkPath& addPath(const SkPath& src, const SkMatrix& matrix = SkMatrix());

  void offset(SkScalar dx, SkScalar dy) { transform(SkMatrix::Translate(dx, dy)); }
  void transform(const SkMatrix& matrix, SkPath* dst = nullptr) const;
  void transform(const SkMatrix& matrix) { transform(matrix, this); }
  SkPath makeTransform(const SkMatrix& matrix) const {
    SkPath p;
    transform(matrix, &p);
    return p;
  }

  // The stored form, read by the stand-in's rasterizer and picture writer.
  const std::vector<SkPathVerb>& verbs() const { return fVerbs; }
  const std::vector<SkPoint>& points() const { return fPoints; }
  const std::vector<SkScalar>& conicWeights() const { return fWeights; }
  // Rebuilds a path from its stored form; false when the verbs, points and
  // weights do not fit together.
  static bool FromStored(const std::vector<SkPathVerb>& verbs, const std::vector<SkPoint>& points,
                         const std::vector<SkScalar>& weights, SkPathFillType fillType, SkPath* out);

  // Walks the path; every segment gets its start point in pts[0].
  class Iter {
   public:
    Iter() = default;
    explicit Iter(const SkPath& path, bool forceClose = false) { setPath(path, forceClose); }
    void setPath(const SkPath& path, bool forceClose = false);
    Verb next(SkPoint pts[4]);
    SkScalar conicWeight() const { return fWeight; }

   private:
    const SkPath* fPath = nullptr;
    size_t fVerb = 0, fPoint = 0, fWeightIndex = 0;
    SkPoint fLast = {0, 0}, fMove = {0, 0};
    SkScalar fWeight = 1;
    bool fForceClose = false, fNeedClose = false;
  };

  bool operator==(const SkPath& o) const {
    return fFillType == o.fFillType && fVerbs == o.fVerbs && fPoints == o.fPoints && fWeights == o.fWeights;
  }
  bool operator!=(const SkPath& o) const { return !(*this == o); }

 private:
  void injectMoveToIfNeeded();
  void appendArc(const SkRect& oval, SkScalar startDeg, SkScalar sweepDeg, bool startContour);

  std::vector<SkPathVerb> fVerbs;
  std::vector<SkPoint> fPoints;
  std::vector<SkScalar> fWeights;
  SkPathFillType fFillType = SkPathFillType::kWinding;
  int fLastMoveToIndex = -1;  // ~index after a close
};
