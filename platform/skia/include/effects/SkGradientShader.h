#pragma once

#include <cstdint>

#include "include/core/SkColor.h"
#include "include/core/SkMatrix.h"
#include "include/core/SkPoint.h"
#include "include/core/SkShader.h"
#include "include/core/SkTileMode.h"

// Gradients between colour stops. Without positions the stops are spread
// evenly from 0 to 1. Fewer than two colours, or a non-finite geometry, give
// no shader (null).
class SkGradientShader {
 public:
  static sk_sp<SkShader> MakeLinear(const SkPoint pts[2], const SkColor colors[], const SkScalar pos[], int count,
                                    SkTileMode mode, uint32_t flags = 0, const SkMatrix* localMatrix = nullptr);
  static sk_sp<SkShader> MakeRadial(const SkPoint& center, SkScalar radius, const SkColor colors[],
                                    const SkScalar pos[], int count, SkTileMode mode, uint32_t flags = 0,
                                    const SkMatrix* localMatrix = nullptr);
  // The stand-in draws conical gradients that start at a point: a start
  // radius other than 0 gives no shader.
  static sk_sp<SkShader> MakeTwoPointConical(const SkPoint& start, SkScalar startRadius, const SkPoint& end,
                                             SkScalar endRadius, const SkColor colors[], const SkScalar pos[],
                                             int count, SkTileMode mode, uint32_t flags = 0,
                                             const SkMatrix* localMatrix = nullptr);
};
