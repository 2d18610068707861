#pragma once

// Text set along a circle: each glyph outline of a straight text blob is
// bent onto the circle and filled, and the inverse question (at which angle
// a given advance lands) is answered for layout.

#include "include/core/SkCanvas.h"
#include "include/core/SkPaint.h"
#include "include/core/SkPath.h"
#include "include/core/SkPathBuilder.h"
#include "include/core/SkTextBlob.h"

class CircleWarper {
 public:
  // Placement 0 runs with falling angle, glyph tops inside the circle; any
  // other value with growing angle, tops outside.
  CircleWarper(SkPoint center, float radius, float startAngle, int placement);

  void apply(const SkPath& source, SkPathBuilder* builder, float tolerance);
  void handleMove(SkPoint p, SkPathBuilder* builder);
  void handleLine(SkPoint q, SkPathBuilder* builder);
  void handleQuad(SkPoint c, SkPoint q, SkPathBuilder* builder);
  void handleCubic(SkPoint c1, SkPoint c2, SkPoint q, SkPathBuilder* builder);
  void handleClose(SkPathBuilder* builder);

  SkPoint applyP(SkPoint p) const;
  // The derivative of the map at p applied to the vector v.
  SkPoint applyPV(SkPoint p, SkPoint v) const;
  void mapCubic(const SkPoint in[4], SkPoint out[4]) const;
  float cubicError(const SkPoint source[4], const SkPoint warped[4]) const;
  void warpCubic(const SkPoint points[4], int depth, SkPathBuilder* builder);

  static constexpr int kMaxDepth = 8;

 private:
  SkPoint center_;
  float radius_;
  float start_;
  float s_;
  float tolerance2_ = 0.25f;
  SkPoint contourStart_{0, 0};
  SkPoint current_{0, 0};
};

namespace SkCircularText {

enum Alignment { kStart = 0, kMiddle = 1, kEnd = 2 };

// The effective radius and start angle (normalised into 0..2 pi) for text
// of the given width.
void Geometry(float width, float radius, float startAngle, int alignment, int placement, float offset,
              float* effectiveRadius, float* start);
void drawCircularText(SkCanvas* canvas, const SkTextBlob* blob, const SkPaint& paint, SkPoint center, float radius,
                      float startAngle, int alignment, int placement, float offset);
void getCircularTextPositions(float totalWidth, const float* advances, int count, float* angles, int angleCount,
                              float radius, float startAngle, int alignment, int placement, float offset);

}  // namespace SkCircularText
