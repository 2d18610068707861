#pragma once

// The renderer's stroker: segments in, the outline of their stroke out, for
// a non-zero fill. The outer side goes straight into the output; the inner
// side of the current contour is held in caller storage and appended
// backwards when the contour ends. An open contour becomes one closed
// outline (outer side, end cap, inner side backwards, start cap), a closed
// contour two (the outer side, then the inner side reversed).
//
// Nothing is allocated and no capacity is checked here: the output and the
// scratch path refuse what does not fit, so too small storage gives a
// truncated outline, never an overrun.

#include "lumet/paint.h"
#include "lumet/path.h"

namespace lumet {

class IncrementalStroker {
 public:
  enum Cap : uint8_t { kButtCap = 0, kRoundCap = 1, kSquareCap = 2 };
  enum Join : uint8_t { kMiterJoin = 0, kBevelJoin = 1, kRoundJoin = 2, kNoOverride = 0xFF };
  struct Segment {
    int verb = kDone;
    SkPoint points[4] = {};  // the start point, then the verb's points
  };

  IncrementalStroker(const SkPaint& paint, PathInterface* output, uint8_t* scratchVerbs,
                     int scratchVerbCapacity, SkPoint* scratchPoints, int scratchPointCapacity,
                     int maxDepth = 2);

  void moveTo(SkPoint p);
  void lineTo(SkPoint p);
  void quadTo(SkPoint p1, SkPoint p2);
  void cubicTo(SkPoint p1, SkPoint p2, SkPoint p3);
  void close();
  void finish() { finishContour(); }
  // An iterator verb with its points (start point first).
  void performVerb(int verb, const SkPoint pts[4]);

  // Appends the path's segments backwards, each reversed.
  static void appendPathReversed(const SkPath& path, PathInterface* sink);

 private:
  void finishContour();
  void join(const Segment& previous, const Segment& next, uint8_t override = kNoOverride);
  void strokeLine(SkPoint p0, SkPoint p1, bool first);
  void strokeQuadRec(const SkPoint quad[3], bool first, int depth);
  void strokeCubic(const SkPoint cubic[4], bool first);
  void endcap(bool atStart);
  void record(int verb, const SkPoint* pts, int count);
  SkPoint segmentUnitNormal(const Segment& s, float t) const;

  SkPath scratch_;
  SkPathProxy scratchProxy_{&scratch_};
  SkPath* inner_ = nullptr;  // the scratch path once a contour started
  PathInterface* outer_ = nullptr;
  PathInterface* output_;
  float halfWidth_;
  float miterLengthLimit_;
  int maxDepth_;
  uint8_t cap_, join_;
  bool firstSegment_ = true;
  bool closed_ = false;
  Segment first_, previous_;
  SkPoint contourStart_{0, 0};
  SkPoint current_{0, 0};
};

// Feeds what a producer of segments (the glyph outline walk) builds to a
// stroker; the stroker's owner finishes it.
class IncrementalStrokerProxy : public PathInterface {
 public:
  explicit IncrementalStrokerProxy(IncrementalStroker* stroker) : stroker_(stroker) {}
  void rewind() override;
  bool empty() override;
  void moveTo(SkPoint p) override { stroker_->moveTo(p); }
  void lineTo(SkPoint p) override { stroker_->lineTo(p); }
  void quadTo(SkPoint p1, SkPoint p2) override { stroker_->quadTo(p1, p2); }
  void cubicTo(SkPoint p1, SkPoint p2, SkPoint p3) override { stroker_->cubicTo(p1, p2, p3); }
  void arcTo(const SkRect& oval, float start, float sweep, bool forceMoveTo) override;
  void close() override { stroker_->close(); }
  bool getLastPt(SkPoint* p) override;
  bool getFirstContourPt(SkPoint* p) override;

 private:
  IncrementalStroker* stroker_;
};

// Strokes a whole path.
class SkPathStroker {
 public:
  // The storages a caller sizes for one stroke: 100 verbs and 150 points for
  // the outline, 50 and 75 for the scratch path.
  static void estimateSize(const SkPath& path, SkPathSize* outline, SkPathSize* scratch);
  static void strokePath(const SkPath& path, const SkPaint& paint, PathInterface* output,
                         uint8_t* scratchVerbs, int scratchVerbCapacity, SkPoint* scratchPoints,
                         int scratchPointCapacity);
};

}  // namespace lumet
