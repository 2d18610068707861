#pragma once

#include "include/core/SkTypes.h"

// Distances from the baseline in font units scaled to the size (y down:
// ascent is negative, descent positive).
struct SkFontMetrics {
  SkScalar fTop = 0;
  SkScalar fAscent = 0;
  SkScalar fDescent = 0;
  SkScalar fBottom = 0;
  SkScalar fLeading = 0;
  SkScalar fXMin = 0;
  SkScalar fXMax = 0;
  SkScalar fUnderlineThickness = 0;
  SkScalar fUnderlinePosition = 0;
};
