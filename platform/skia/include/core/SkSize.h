/*
 * Width and height pairs, one in integers and one in SkScalar, that hold whatever they are given,
 * negative sides included.
 */
#pragma once

#include <cstdint>

#include "include/core/SkTypes.h"

struct SkISize {
  int32_t fWidth, fHeight;
  static constexpr SkISize Make(int32_t w, int32_t h) { return {w, h}; }
  static constexpr SkISize MakeEmpty() { return {0, 0}; }
  int32_t width() const { return fWidth; }
  int32_t height() const { return fHeight; }
  bool isEmpty() const { return fWidth <= 0 || fHeight <= 0; }
  /* Widened before the multiplication: 65536 x 65536 gives 4294967296, which a 32-bit product
     could not hold. */
  int64_t area() const { return static_cast<int64_t>(fWidth) * fHeight; }
  bool operator==(const SkISize& o) const { return fWidth == o.fWidth && fHeight == o.fHeight; }
  bool operator!=(const SkISize& o) const { return !(*this == o); }
};

struct SkSize {
  SkScalar fWidth, fHeight;
  static constexpr SkSize Make(SkScalar w, SkScalar h) { return {w, h}; }
  SkScalar width() const { return fWidth; }
  SkScalar height() const { return fHeight; }
  /* Both comparisons are false for NaN, so a NaN side alone does not make the size empty. */
  bool isEmpty() const { return fWidth <= 0 || fHeight <= 0; }
};
