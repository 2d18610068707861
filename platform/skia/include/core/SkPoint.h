/*
 * Plain coordinate types, integer and scalar, with simple arithmetic on them. They are aggregates
 * without default values, so a local variable declared without an initializer holds indeterminate
 * coordinates. SkVector is another name for SkPoint, so the compiler does not tell a displacement
 * from a position.
 */
#pragma once

#include <cmath>
#include <cstdint>

#include "include/core/SkTypes.h"

struct SkIPoint {
  int32_t fX, fY;
  static constexpr SkIPoint Make(int32_t x, int32_t y) { return {x, y}; }
  int32_t x() const { return fX; }
  int32_t y() const { return fY; }
};

struct SkPoint {
  SkScalar fX, fY;

  static constexpr SkPoint Make(SkScalar x, SkScalar y) { return {x, y}; }
  SkScalar x() const { return fX; }
  SkScalar y() const { return fY; }
  void set(SkScalar x, SkScalar y) {
    fX = x;
    fY = y;
  }
  void offset(SkScalar dx, SkScalar dy) {
    fX += dx;
    fY += dy;
  }
  SkScalar length() const { return std::sqrt(fX * fX + fY * fY); }
  static SkScalar Length(SkScalar x, SkScalar y) { return std::sqrt(x * x + y * y); }
  /* The differences are squared, so the order of the points does not matter: (1, 1) and (4, 5)
     give 5 either way. */
  static SkScalar Distance(const SkPoint& a, const SkPoint& b) { return Length(a.fX - b.fX, a.fY - b.fY); }
  bool isFinite() const { return std::isfinite(fX) && std::isfinite(fY); }
  bool equals(SkScalar x, SkScalar y) const { return fX == x && fY == y; }

  /* Exact comparison with no tolerance; -0 equals 0, and a point with a NaN coordinate does not
     equal even itself. */
  friend bool operator==(const SkPoint& a, const SkPoint& b) { return a.fX == b.fX && a.fY == b.fY; }
  friend bool operator!=(const SkPoint& a, const SkPoint& b) { return !(a == b); }
  friend SkPoint operator+(const SkPoint& a, const SkPoint& b) { return {a.fX + b.fX, a.fY + b.fY}; }
  friend SkPoint operator-(const SkPoint& a, const SkPoint& b) { return {a.fX - b.fX, a.fY - b.fY}; }
  friend SkPoint operator*(const SkPoint& a, SkScalar s) { return {a.fX * s, a.fY * s}; }
  SkPoint operator-() const { return {-fX, -fY}; }
};

typedef SkPoint SkVector;

struct SkPoint3 {
  SkScalar fX, fY, fZ;
  static constexpr SkPoint3 Make(SkScalar x, SkScalar y, SkScalar z) { return {x, y, z}; }
};
