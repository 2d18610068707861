#pragma once

#include "include/core/SkPoint.h"
#include "include/core/SkRect.h"

// A rectangle with elliptical corners. Radii too large for the rectangle are
// scaled down together so that neighbouring corners do not overlap.
class SkRRect {
 public:
  enum Corner { kUpperLeft_Corner, kUpperRight_Corner, kLowerRight_Corner, kLowerLeft_Corner };

  SkRRect() = default;

  static SkRRect MakeEmpty() { return SkRRect(); }
  static SkRRect MakeRect(const SkRect& r) {
    SkRRect rr;
    rr.setRect(r);
    return rr;
  }
  static SkRRect MakeOval(const SkRect& oval) {
    SkRRect rr;
    rr.setOval(oval);
    return rr;
  }
  static SkRRect MakeRectXY(const SkRect& rect, SkScalar xRad, SkScalar yRad) {
    SkRRect rr;
    rr.setRectXY(rect, xRad, yRad);
    return rr;
  }

  void setEmpty() { *this = SkRRect(); }
  void setRect(const SkRect& rect) { setRectXY(rect, 0, 0); }
  void setOval(const SkRect& oval);
  void setRectXY(const SkRect& rect, SkScalar xRad, SkScalar yRad);
  // Radii in the order of Corner.
  void setRectRadii(const SkRect& rect, const SkVector radii[4]);

  const SkRect& rect() const { return fRect; }
  const SkRect& getBounds() const { return fRect; }
  SkVector radii(Corner corner) const { return fRadii[corner]; }
  SkScalar width() const { return fRect.width(); }
  SkScalar height() const { return fRect.height(); }
  bool isEmpty() const { return fRect.isEmpty(); }
  bool isRect() const;
  bool isOval() const;

 private:
  SkRect fRect = SkRect::MakeEmpty();
  SkVector fRadii[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
};
