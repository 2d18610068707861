/*
 * Rectangles stored as four edges, so width and height are derived and moving one edge changes the
 * size. The left and top edges belong to the rectangle and the right and bottom ones do not, which
 * lets neighbours share an edge without sharing a pixel. Construction does not sort the edges: a
 * rectangle with crossed edges counts as empty, and intersections and joins rely on that. Code
 * holding scalar edges in unknown order calls sort() first. round() and roundOut() lead from the
 * scalar type to the integer one, and Make() leads back.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "include/core/SkPoint.h"
#include "include/core/SkSize.h"
#include "include/core/SkTypes.h"

struct SkIRect {
  int32_t fLeft, fTop, fRight, fBottom;

  static constexpr SkIRect MakeEmpty() { return {0, 0, 0, 0}; }
  static constexpr SkIRect MakeWH(int32_t w, int32_t h) { return {0, 0, w, h}; }
  static constexpr SkIRect MakeSize(const SkISize& size) { return {0, 0, size.fWidth, size.fHeight}; }
  static constexpr SkIRect MakeLTRB(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, t, r, b}; }
  static constexpr SkIRect MakeXYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }

  int32_t left() const { return fLeft; }
  int32_t top() const { return fTop; }
  int32_t right() const { return fRight; }
  int32_t bottom() const { return fBottom; }
  int32_t x() const { return fLeft; }
  int32_t y() const { return fTop; }
  int32_t width() const { return fRight - fLeft; }
  int32_t height() const { return fBottom - fTop; }
  // Widened before subtracting, because edges far apart overflow 32 bits: from -2000000000 to
  // 2000000000 the width is 4000000000, beyond the int32 maximum of 2147483647.
  int64_t width64() const { return static_cast<int64_t>(fRight) - fLeft; }
  int64_t height64() const { return static_cast<int64_t>(fBottom) - fTop; }
  SkISize size() const { return {width(), height()}; }
  // Uses the 64-bit sizes, so a very wide rectangle is not taken for an empty one through
  // overflow.
  bool isEmpty() const { return width64() <= 0 || height64() <= 0; }
  bool contains(int32_t x, int32_t y) const { return x >= fLeft && x < fRight && y >= fTop && y < fBottom; }
  // An empty rectangle neither contains another nor is contained, even when its edges lie within
  // the other's.
  bool contains(const SkIRect& r) const {
    return !r.isEmpty() && !isEmpty() && fLeft <= r.fLeft && fTop <= r.fTop && fRight >= r.fRight &&
           fBottom >= r.fBottom;
  }
  void setLTRB(int32_t l, int32_t t, int32_t r, int32_t b) {
    fLeft = l;
    fTop = t;
    fRight = r;
    fBottom = b;
  }
  void setEmpty() { *this = MakeEmpty(); }
  void offset(int32_t dx, int32_t dy) {
    fLeft += dx;
    fTop += dy;
    fRight += dx;
    fBottom += dy;
  }
  // Replaces this with the intersection; false (unchanged) when they do not
  // intersect.
  bool intersect(const SkIRect& r) {
    // Takes the later start and the earlier end on each axis: 0..10 with 5..20 gives 5..10.
    // Disjoint spans cross over, as 0..10 with 20..30 gives 20..10, which the emptiness test
    // catches; spans that only touch give zero width and are rejected too.
    SkIRect i{std::max(fLeft, r.fLeft), std::max(fTop, r.fTop), std::min(fRight, r.fRight),
              std::min(fBottom, r.fBottom)};
    if (i.isEmpty()) return false;
    *this = i;
    return true;
  }
  static bool Intersects(const SkIRect& a, const SkIRect& b) {
    // intersect() writes into its object, so the test runs on a copy.
    SkIRect i = a;
    return i.intersect(b);
  }
  bool operator==(const SkIRect& o) const {
    return fLeft == o.fLeft && fTop == o.fTop && fRight == o.fRight && fBottom == o.fBottom;
  }
  bool operator!=(const SkIRect& o) const { return !(*this == o); }
};

struct SkRect {
  SkScalar fLeft, fTop, fRight, fBottom;

  static constexpr SkRect MakeEmpty() { return {0, 0, 0, 0}; }
  static constexpr SkRect MakeWH(SkScalar w, SkScalar h) { return {0, 0, w, h}; }
  static SkRect MakeIWH(int w, int h) { return {0, 0, static_cast<SkScalar>(w), static_cast<SkScalar>(h)}; }
  static constexpr SkRect MakeSize(const SkSize& size) { return {0, 0, size.fWidth, size.fHeight}; }
  static constexpr SkRect MakeLTRB(SkScalar l, SkScalar t, SkScalar r, SkScalar b) { return {l, t, r, b}; }
  static constexpr SkRect MakeXYWH(SkScalar x, SkScalar y, SkScalar w, SkScalar h) { return {x, y, x + w, y + h}; }
  static SkRect Make(const SkIRect& r) {
    return {static_cast<SkScalar>(r.fLeft), static_cast<SkScalar>(r.fTop), static_cast<SkScalar>(r.fRight),
            static_cast<SkScalar>(r.fBottom)};
  }
  static SkRect Make(const SkISize& size) {
    return {0, 0, static_cast<SkScalar>(size.fWidth), static_cast<SkScalar>(size.fHeight)};
  }

  // Written as a negated comparison so that a NaN edge counts as empty, since ordering comparisons
  // with NaN are false.
  bool isEmpty() const { return !(fLeft < fRight && fTop < fBottom); }
  // Looser than the test in isEmpty(): a rectangle of zero width or height is sorted and empty at
  // once.
  bool isSorted() const { return fLeft <= fRight && fTop <= fBottom; }
  bool isFinite() const {
    return std::isfinite(fLeft) && std::isfinite(fTop) && std::isfinite(fRight) && std::isfinite(fBottom);
  }
  SkScalar x() const { return fLeft; }
  SkScalar y() const { return fTop; }
  SkScalar left() const { return fLeft; }
  SkScalar top() const { return fTop; }
  SkScalar right() const { return fRight; }
  SkScalar bottom() const { return fBottom; }
  SkScalar width() const { return fRight - fLeft; }
  SkScalar height() const { return fBottom - fTop; }
  SkScalar centerX() const { return (fLeft + fRight) * 0.5f; }
  SkScalar centerY() const { return (fTop + fBottom) * 0.5f; }
  SkPoint center() const { return {centerX(), centerY()}; }

  void setEmpty() { *this = MakeEmpty(); }
  void setLTRB(SkScalar l, SkScalar t, SkScalar r, SkScalar b) {
    fLeft = l;
    fTop = t;
    fRight = r;
    fBottom = b;
  }
  void setXYWH(SkScalar x, SkScalar y, SkScalar w, SkScalar h) { setLTRB(x, y, x + w, y + h); }
  void setWH(SkScalar w, SkScalar h) { setLTRB(0, 0, w, h); }
  // The bounds of the points (empty for none; all zero when one is not
  // finite).
  void setBounds(const SkPoint pts[], int count);
  static SkRect MakeBounds(const SkPoint pts[], int count) {
    SkRect r;
    r.setBounds(pts, count);
    return r;
  }
  void offset(SkScalar dx, SkScalar dy) {
    fLeft += dx;
    fTop += dy;
    fRight += dx;
    fBottom += dy;
  }
  SkRect makeOffset(SkScalar dx, SkScalar dy) const { return {fLeft + dx, fTop + dy, fRight + dx, fBottom + dy}; }
  // A positive amount moves each edge inward, so 0..10 inset by 2 gives 2..8, and inset by 6 gives
  // 6..4, which is crossed and therefore empty; nothing clamps it.
  void inset(SkScalar dx, SkScalar dy) {
    fLeft += dx;
    fTop += dy;
    fRight -= dx;
    fBottom -= dy;
  }
  void outset(SkScalar dx, SkScalar dy) { inset(-dx, -dy); }
  SkRect makeInset(SkScalar dx, SkScalar dy) const { return {fLeft + dx, fTop + dy, fRight - dx, fBottom - dy}; }
  SkRect makeOutset(SkScalar dx, SkScalar dy) const { return makeInset(-dx, -dy); }
  // Each axis is ordered on its own, so a span of 10..2 becomes 2..10 while a sorted one stays as
  // it is.
  SkRect makeSorted() const {
    return {std::min(fLeft, fRight), std::min(fTop, fBottom), std::max(fLeft, fRight), std::max(fTop, fBottom)};
  }
  void sort() { *this = makeSorted(); }

  // Leaves this rectangle unchanged and returns false when the overlap is empty, including when
  // the edges only touch.
  bool intersect(const SkRect& r) {
    SkScalar l = std::max(fLeft, r.fLeft), t = std::max(fTop, r.fTop);
    SkScalar rr = std::min(fRight, r.fRight), b = std::min(fBottom, r.fBottom);
    if (!(l < rr && t < b)) return false;
    setLTRB(l, t, rr, b);
    return true;
  }
  // Makes the same test as intersect() but stores nothing, so it works on a const rectangle.
  bool intersects(const SkRect& r) const {
    return std::max(fLeft, r.fLeft) < std::min(fRight, r.fRight) &&
           std::max(fTop, r.fTop) < std::min(fBottom, r.fBottom);
  }
  // Grows to include `r` (an empty `r` changes nothing).
  void join(const SkRect& r) {
    if (r.isEmpty()) return;
    // Without this case the edges of an empty rectangle would enter the result: joining 5..10 to
    // an empty 0..0 would give 0..10 in place of 5..10.
    if (isEmpty()) {
      *this = r;
      return;
    }
    fLeft = std::min(fLeft, r.fLeft);
    fTop = std::min(fTop, r.fTop);
    fRight = std::max(fRight, r.fRight);
    fBottom = std::max(fBottom, r.fBottom);
  }
  bool contains(SkScalar x, SkScalar y) const { return x >= fLeft && x < fRight && y >= fTop && y < fBottom; }
  bool contains(const SkRect& r) const {
    return !r.isEmpty() && !isEmpty() && fLeft <= r.fLeft && fTop <= r.fTop && fRight >= r.fRight &&
           fBottom >= r.fBottom;
  }
  // Each coordinate rounded to the nearest integer (saturating at the int32
  // range; NaN gives 0).
  SkIRect round() const;
  // The smallest integer rectangle that contains this one (coordinates
  // saturate at the int32 range).
  SkIRect roundOut() const;

  bool operator==(const SkRect& o) const {
    return fLeft == o.fLeft && fTop == o.fTop && fRight == o.fRight && fBottom == o.fBottom;
  }
  bool operator!=(const SkRect& o) const { return !(*this == o); }
};
