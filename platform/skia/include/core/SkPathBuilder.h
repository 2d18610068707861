/*
 * Forwards each building step to the one path it owns and returns the builder itself, so calls can
 * be chained. The geometry rules, such as how an arc joins the current contour, are therefore
 * those of SkPath. Steps given as SkPoint are unpacked and passed to the overload that takes
 * separate coordinates.
 */
#pragma once

#include "include/core/SkPath.h"

// Builds a path step by step; snapshot() copies it, detach() hands it over
// and starts again.
class SkPathBuilder {
 public:
  SkPathBuilder() = default;
  explicit SkPathBuilder(SkPathFillType ft) { fPath.setFillType(ft); }

  SkPathFillType fillType() const { return fPath.getFillType(); }
  // Control points count here, so the result can exceed the curve: a quad from (0, 0) by (5, 10)
  // to (10, 0) gives a bottom of 10 although the curve reaches only 5.
  SkRect computeBounds() const { return fPath.getBounds(); }
  bool isEmpty() const { return fPath.isEmpty(); }

  // The copy has its own verbs and points, so later steps on the builder do not change it.
  SkPath snapshot() const { return fPath; }
  SkPath detach() {
    SkPath p = fPath;
    // Read before the reset and put back after it, so the next path starts with the same fill type
    // whatever reset() leaves.
    SkPathFillType ft = fPath.getFillType();
    fPath.reset();
    fPath.setFillType(ft);
    return p;
  }

  SkPathBuilder& setFillType(SkPathFillType ft) {
    fPath.setFillType(ft);
    return *this;
  }
  // The fill type is not restored here, unlike in detach(), so its value afterwards is whatever
  // SkPath::reset() leaves.
  SkPathBuilder& reset() {
    fPath.reset();
    return *this;
  }
  SkPathBuilder& moveTo(SkPoint p) { return moveTo(p.fX, p.fY); }
  SkPathBuilder& moveTo(SkScalar x, SkScalar y) {
    fPath.moveTo(x, y);
    return *this;
  }
  SkPathBuilder& lineTo(SkPoint p) { return lineTo(p.fX, p.fY); }
  SkPathBuilder& lineTo(SkScalar x, SkScalar y) {
    fPath.lineTo(x, y);
    return *this;
  }
  SkPathBuilder& quadTo(SkPoint p1, SkPoint p2) { return quadTo(p1.fX, p1.fY, p2.fX, p2.fY); }
  SkPathBuilder& quadTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2) {
    fPath.quadTo(x1, y1, x2, y2);
    return *this;
  }
  SkPathBuilder& conicTo(SkPoint p1, SkPoint p2, SkScalar w) { return conicTo(p1.fX, p1.fY, p2.fX, p2.fY, w); }
  SkPathBuilder& conicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar w) {
    fPath.conicTo(x1, y1, x2, y2, w);
    return *this;
  }
  SkPathBuilder& cubicTo(SkPoint p1, SkPoint p2, SkPoint p3) {
    return cubicTo(p1.fX, p1.fY, p2.fX, p2.fY, p3.fX, p3.fY);
  }
  SkPathBuilder& cubicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar x3, SkScalar y3) {
    fPath.cubicTo(x1, y1, x2, y2, x3, y3);
    return *this;
  }
  SkPathBuilder& close() {
    fPath.close();
    return *this;
  }
  SkPathBuilder& arcTo(const SkRect& oval, SkScalar startAngle, SkScalar sweepAngle, bool forceMoveTo) {
    fPath.arcTo(oval, startAngle, sweepAngle, forceMoveTo);
    return *this;
  }
  SkPathBuilder& addArc(const SkRect& oval, SkScalar startAngle, SkScalar sweepAngle) {
    fPath.addArc(oval, startAngle, sweepAngle);
    return *this;
  }
  SkPathBuilder& addRect(const SkRect& rect, SkPathDirection dir = SkPathDirection::kCW, unsigned start = 0) {
    fPath.addRect(rect, dir, start);
    return *this;
  }
  SkPathBuilder& addOval(const SkRect& oval, SkPathDirection dir = SkPathDirection::kCW) {
    fPath.addOval(oval, dir);
    return *this;
  }
  SkPathBuilder& addCircle(SkScalar x, SkScalar y, SkScalar r, SkPathDirection dir = SkPathDirection::kCW) {
    fPath.addCircle(x, y, r, dir);
    return *this;
  }
  SkPathBuilder& addRRect(const SkRRect& rrect, SkPathDirection dir = SkPathDirection::kCW) {
    fPath.addRRect(rrect, dir);
    return *this;
  }
  SkPathBuilder& addPolygon(const SkPoint pts[], int count, bool close) {
    fPath.addPoly(pts, count, close);
    return *this;
  }
  // The path goes in under the default matrix of SkPath::addPath(), as no matrix can be given
  // here.
  SkPathBuilder& addPath(const SkPath& path) {
    fPath.addPath(path);
    return *this;
  }

 private:
  SkPath fPath;
};
