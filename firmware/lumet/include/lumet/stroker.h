#pragma once

// Pieces of the renderer's incremental stroker: it turns each line,
// quadratic or cubic segment it is given into a closed band of the stroke's
// width in the output path (curves flattened recursively into straight
// bands, each band wound the same way so that a non-zero fill unites them),
// and remembers the previous and first segments of the contour for the joins
// and caps that the rest of the stroker adds.

#include "lumet/path.h"

namespace lumet {

class IncrementalStroker {
 public:
  struct Segment {
    int verb = kDone;
    int pointCount = 0;
    SkPoint points[4] = {};  // the start point, then the verb's points
  };

  IncrementalStroker(SkPath* out, float width) : out_(out), radius_(width / 2) {}

  // True without an output path or while it holds no verb.
  bool empty() const { return out_ == nullptr || out_->countVerbs() == 0; }
  // The next segment starts a new contour.
  void beginContour() { contourStarted_ = false; }
  // Remembers the segment as the previous one (and, first in its contour,
  // as the first one). `points` holds `pointCount` points, start point first.
  void segmentAdded(int verb, int pointCount, const SkPoint* points);
  // A line (2 points), quadratic (3) or cubic (4) to its stroking; false for
  // another verb or when the output path is full.
  bool strokeSegment(int verb, const SkPoint* points);
  bool strokeQuad(const SkPoint points[3]);
  bool strokeLine(const SkPoint points[2]);
  bool strokeCubic(const SkPoint points[4]);

  const Segment& previous() const { return previous_; }
  const Segment& first() const { return first_; }

 private:
  bool strokeQuadRecursive(const SkPoint points[3], int depth);
  bool strokeCubicRecursive(const SkPoint points[4], int depth);

  SkPath* out_;
  float radius_;
  bool contourStarted_ = false;
  Segment previous_, first_;
};

}  // namespace lumet
