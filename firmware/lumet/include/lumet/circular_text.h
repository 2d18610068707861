#pragma once

// Text on a circle: outlines laid out along a straight baseline bent onto a
// circle. x runs along the circle, y moves towards or away from the centre.

#include "lumet/path.h"

namespace lumet {

class SkCanvas;
class SkTextBlob;
struct SkPaint;

struct SkCircularText {
  // 1: the text reads clockwise outside the baseline circle; 0: mirrored.
  enum Placement : int { kInside = 0, kOutside = 1 };
  enum Alignment : int { kStart = 0, kCenter = 1, kEnd = 2 };

  // Each glyph's outline of the blob (which places its glyphs by position)
  // bent onto the circle of `radius` -/+ `radiusOffset` (placement 0/1) and
  // filled on the canvas; within half a pixel of the exact mapping. Needs
  // the renderer's fonts.
  static void drawCircularText(SkCanvas* canvas, const SkTextBlob& blob, const SkPaint& paint,
                               SkPoint centre, float radius, float startAngle, Alignment alignment,
                               Placement placement, float radiusOffset);
};

// The start angle (radians, in [0, 2 pi)) for text spanning `span` radians.
float determineStartAngle(float angle, float span, SkCircularText::Alignment alignment,
                          SkCircularText::Placement placement);

class CircleWarper {
 public:
  CircleWarper(SkPoint center, float radius, float startAngle, SkCircularText::Placement placement)
      : center_(center), radius_(radius), start_(startAngle), placement_(placement) {}

  // theta = start + s x / R, rho = R - s y, with s = +1 for placement 1, -1
  // for 0.
  SkPoint map(SkPoint p) const;
  // Rewinds `dst` and writes `src` bent onto the circle as cubics, each
  // source segment split in halves (at most 8 levels deep) until the mapped
  // cubic is within `tolerance` of the exact mapping. False when `dst` ran
  // out of room (what it holds stays valid).
  bool apply(const SkPath& src, SkPath* dst, float tolerance);

 private:
  bool warpCubic(const SkPoint cubic[4], int depth, SkPath* dst);
  float cubicError(const SkPoint src[4], const SkPoint mapped[4]) const;

  SkPoint center_;
  float radius_;
  float start_;
  SkCircularText::Placement placement_;
  float tolerance2_ = 0;
};

}  // namespace lumet
