#pragma once

#include <cmath>

#include "include/core/SkTypes.h"

// A rotation-scale-translation: x' = scos*x - ssin*y + tx, y' = ssin*x + scos*y + ty.
struct SkRSXform {
  SkScalar fSCos, fSSin, fTx, fTy;

  static SkRSXform Make(SkScalar scos, SkScalar ssin, SkScalar tx, SkScalar ty) { return {scos, ssin, tx, ty}; }
  // Scaled by `scale`, rotated by `radians` about the anchor (ax, ay) of the
  // source, placed at (tx, ty).
  static SkRSXform MakeFromRadians(SkScalar scale, SkScalar radians, SkScalar tx, SkScalar ty, SkScalar ax,
                                   SkScalar ay) {
    SkScalar s = std::sin(radians) * scale, c = std::cos(radians) * scale;
    return Make(c, s, tx + -c * ax + s * ay, ty + -s * ax - c * ay);
  }
};
