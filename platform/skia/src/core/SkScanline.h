#pragma once

// The raster device's own anti-aliased scan converter for solid-colour fills
// of flattened paths and the stroke outlines of single segments and of smooth
// closed contours of curves, drawing
// straight into premultiplied BGRA pixels without allocating once its
// buffers have grown to the shapes drawn.
//
// It covers pixels as cairo's default anti-aliasing does, so that shapes it
// draws match the shapes cairo draws (pixels a shape covers wholly or not at
// all alike, those its edges cross within a few levels; see
// tests/scanline_cairo_test.cc): coordinates on a 24.8 fixed-point grid,
// curves flattened by halving until the control points lie within the
// tolerance of the chord, and each pixel row sampled on 15 sub-rows, where
// every edge crossing covers the row's pixels from its x (at 1/256 pixel) to
// the right.

#include <cstdint>
#include <vector>

#include "include/core/SkRect.h"

namespace skstub {

// A point on the 24.8 fixed-point grid.
struct FixedPoint {
  int32_t x, y;
  bool operator==(const FixedPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const FixedPoint& o) const { return !(*this == o); }
};

// `v` on the grid, rounded to the nearest step (halves to even); values
// beyond the grid's reach (about 8 million pixels) are held at its ends and
// NaN is taken as 0 (the raster device refuses such geometry before).
int32_t ToFixed(double v);

class ScanConverter {
 public:
  // A step between two points of an outline.
  struct Step {
    int64_t x, y;
  };
  // Sub-rows sampled in each pixel row.
  static constexpr int kSubRows = 15;

  // Forgets the outline (the buffers are kept).
  void reset();
  void moveTo(FixedPoint p);
  void lineTo(FixedPoint p);
  // A cubic Bézier from the current point, flattened within `tolerance`
  // (device pixels).
  void cubicTo(FixedPoint b, FixedPoint c, FixedPoint d, double tolerance);
  // Closes the current contour (contours are closed when filled anyway).
  void close();

  // Closes the outline and declares that its later contours lie inside its
  // first, which is convex, each run the other way and crossing none of the
  // others, so that every point winds 0 or as the first contour winds (the
  // two sides of a convex ring): rows are then covered edge by edge as for
  // one convex contour, which covers them as the crossings would.
  void nestInFirst();

  // Has pixel row `y` covered sample by sample (its sub-rows one at a
  // time) rather than stepped whole, as rows are where an outline has a
  // corner, without changing what the outline covers: a sliver down and
  // back up in the row, within the edges' span. For outlines drawn where
  // cairo's outline of the same shape has corners this one lacks.
  void sampleRow(int32_t y);

  // The device rectangle the outline's edges span (empty for no edges).
  SkIRect bounds() const;

  // Paints opaque-or-not premultiplied `bgra` (B, G, R, A bytes) source-over
  // through the outline's coverage into the pixels of `box` of a
  // premultiplied BGRA 8888 buffer whose row `y` starts at
  // `pixels + y * rowBytes`. Coverage does not depend on `box`: painting a
  // shape in parts paints what painting it whole does.
  //
  // An outline filled again (the same edges, moved by whole pixels or not
  // at all) is covered once into a kept mask the third time it is seen
  // and painted from that mask after, as it would have been painted.
  void fill(bool evenOdd, const SkIRect& box, const uint8_t bgra[4], uint8_t* pixels, size_t rowBytes);

  // Writes the 8-bit coverage of the outline's pixels in `area` (within
  // its bounds) into `mask` (row `y` at `mask + (y - area.fTop) *
  // maskStride`), as `fill` covers them; pixels it does not cover are left
  // as they are (the caller clears the mask).
  void cover(bool evenOdd, const SkIRect& area, uint8_t* mask, size_t maskStride);

  // The 8-bit coverage of the outline's pixels in `area` (within its
  // bounds), as `cover` writes it: row `y` at `result + (y - area.fTop) *
  // *stride`, starting at column area.fLeft. An outline covered again is
  // kept as a filled one is (see `fill`) and read from its kept mask;
  // otherwise it is covered into `scratch`. Valid until the next draw.
  const uint8_t* coverage(bool evenOdd, const SkIRect& area, std::vector<uint8_t>* scratch, size_t* stride);

  // Whether an outline of one convex contour is covered by walking its left
  // and right edges down the rows (on by default), or by the sweep every
  // other outline takes. Both cover every pixel alike; the choice is there
  // to compare them.
  void setConvexWalk(bool on) { fConvexWalk = on; }

 private:
  // An edge from (x1, y1) down to (x1 + dx, y1 + dy) on the fixed-point
  // grid; it crosses sub-rows [top, bottom).
  struct Edge {
    int64_t x1, y1, dx, dy;
    int64_t top, bottom;
    int dir;
  };
  // Where an edge crosses sub-row tops (`twice` 0) or middles (1), stepped
  // down the edge rather than divided out at every sub-row: the quotient and
  // remainder of the crossing at sub-row `sub`, and the steps of one sub-row
  // and of one pixel row (kSubRows sub-rows) over the divisor `den`.
  struct Cursor {
    int64_t sub, q, r;
  };
  struct Stepper {
    const Edge* edge;
    int64_t den, subQ, subR, rowQ, rowR;
    Cursor at[2];
    // The crossings at the row's top (k0) and bottom (k1), tops and middles,
    // while a whole row is stepped.
    int64_t top0, top1, bottom0, bottom1;
  };
  static void startStepper(const Edge& e, Stepper* s);
  static int64_t crossing(Stepper* s, int64_t sub, int twice);
  struct Crossing {
    int64_t x;
    int dir;
  };
  void addEdge(FixedPoint a, FixedPoint b);
  // Covers `area` of the outline into premultiplied BGRA pixels as `fill`
  // says, or, when `mask` is given, writes the 8-bit coverage of its pixels
  // there (row `y` at `mask + (y - area.fTop) * maskStride`).
  void sweep(bool evenOdd, const SkIRect& area, const uint8_t bgra[4], uint8_t* pixels, size_t rowBytes, uint8_t* mask,
             size_t maskStride);
  // The kept coverage of the outline over `shape` (its bounds), made now if
  // the outline was seen before; null for an outline first seen (noted)
  // or not kept.
  const uint8_t* keptCoverage(bool evenOdd, const SkIRect& shape);
  // Adds to pixel `ix`'s cell of the row; `kRange`: the cells touched are
  // kept as a span of side `fSide` rather than listed (`kSpanned`: one the
  // caller has widened to the cell already).
  template <bool kRange, bool kSpanned = false>
  void cell(int64_t ix, int32_t height, int32_t area);
  // Covers `area` as sweep does for an outline of one convex contour, its
  // edges entering (left) and leaving (right) walked down the rows as two
  // chains, the pixels between their cells painted as one span; false (and
  // nothing covered) when the edges do not form two such chains.
  bool sweepConvex(const SkIRect& area, const uint8_t bgra[4], uint8_t* pixels, size_t rowBytes, uint8_t* mask,
                   size_t maskStride);
  // Where a side's edge crosses sub-row `k`'s middle and top, while the
  // convex walk steps rows whole.
  struct RowWalk {
    size_t edge;
    int64_t k, middleQ, middleR, topQ, topR;
  };
  // The steps of sweepConvex. The two chains of the outline's edges (left,
  // right), each from the top down without a gap or an overlap and both
  // spanning the same sub-rows; false when the edges form no such chains.
  bool chainConvexSides();
  struct RowPainter;
  // Each side's crossings at the row's top (k0) and bottom (k1), the
  // sub-rows' middles and tops, stepped on from the row before.
  void stepRowCrossings(const size_t at[2], RowWalk walks[2], int64_t k0, int64_t k1, int64_t middle[2][2],
                        int64_t edgeTop[2][2]);
  // A row each side crosses with its one edge `at`: true when it is
  // painted already (its edges cross columns apart within the pixels
  // painted); else `*full` whether its cells were covered whole (false:
  // the row is to be sampled as any other).
  bool coverFullRow(const size_t at[2], RowWalk walks[2], int64_t k0, int64_t k1, RowPainter& painter, bool* full);
  // The cells of each side's edges [at, end) in the row's sub-rows.
  void sampleRowSides(const size_t at[2], const size_t end[2], int64_t k0, int64_t k1);
  // Paints the row's touched cells and the spans they leave covered.
  void paintTouchedCells(const RowPainter& painter);
  // Paints the rows from `y` up to `end`, each crossed whole by the edges
  // `at` of the two sides, as sweepConvex paints such a row whose edges
  // cross columns apart within the pixels painted; stops at the first row
  // that is not such a row and returns it.
  template <bool kOpaque>
  int64_t walkRows(int64_t y, int64_t end, const size_t at[2], RowWalk walks[2], bool upright, const uint8_t bgra[4],
                   uint8_t* pixels, size_t rowBytes);
  template <class Cell>
  void renderFullRow(int64_t x1, int64_t x2, int sign, Cell&& add);
  // The cells one edge covers in sub-rows [from, to) of a row, each
  // crossing on its own (as sampleConvexRow covers them), with `sign`.
  template <bool kRange>
  void sampleEdge(Stepper* s, int64_t from, int64_t to, int32_t sign);
  void flatten(FixedPoint a, FixedPoint b, FixedPoint c, FixedPoint d, double toleranceSquared, int depth);
  // Follows the outline's turns as points are added: whether it is one
  // convex contour, and which way it runs.
  void turnTo(FixedPoint p);
  void endContour();
  // The sub-rows of row `k0` .. `k1` of an outline no horizontal line
  // crosses more than once a side: each crossing covers on its own.
  void sampleConvexRow(int64_t k0, int64_t k1);

  // The pieces of a flattened curve, kept by the offsets of its control
  // points from its start (`count` -1: none kept).
  struct FlatCurve {
    static constexpr size_t kMaxPoints = 64;
    FixedPoint b{0, 0}, c{0, 0}, d{0, 0};
    double tolerance = 0;
    int count = -1;
    FixedPoint points[kMaxPoints];
  };
  static constexpr size_t kFlatCurves = 64;
  std::vector<FlatCurve> fFlatCurves;
  std::vector<FixedPoint> fFlat;  // the pieces of the curve being flattened
  FixedPoint fFlatLast{0, 0};
  std::vector<Edge> fEdges;
  std::vector<Stepper> fActive;
  std::vector<Crossing> fCrossings;
  // Each pixel's cell of the row being painted: the sub-rows in which
  // edges enter it (covering it and the pixels to its right) and the area
  // they leave uncovered in it, as the rasterizer counts both.
  std::vector<int32_t> fHeight, fArea;
  std::vector<uint8_t> fTouched;  // whether a cell is in fCells
  std::vector<int32_t> fCells;    // the cells of the row edges entered
  int64_t fLeft = 0;
  int fWidth = 0;
  // The span of the edges' ends on the grid (x) and in sub-rows (y),
  // widened as edges are added.
  int64_t fX0 = INT64_MAX, fX1 = INT64_MIN, fY0 = INT64_MAX, fY1 = INT64_MIN;
  FixedPoint fStart{0, 0}, fLast{0, 0};
  bool fOpen = false;
  // The turns of the outline so far: the contours with length, the first
  // and last steps of the current one, the sides it turns to (bit 0 left,
  // bit 1 right, bit 2 back on itself) and the changes of sign of its steps
  // across and down.
  int fContours = 0;
  Step fFirstStep{0, 0}, fLastStep{0, 0};
  int fTurns = 0, fFlipsX = 0, fFlipsY = 0, fSignX = 0, fSignY = 0, fFirstSignX = 0, fFirstSignY = 0;
  // -1 or 1: the winding inside a single convex contour; 0: any other.
  int fConvexWinding = 0;
  // Whether a row was asked to be sampled (its edges lie across the
  // contour's).
  bool fSampledRows = false;
  bool fConvexWalk = true;
  // The edges of a convex contour's two sides, each from the top down.
  std::vector<Edge> fChains[2];
  std::vector<Stepper> fChainSteppers[2];
  // The span of the cells touched in the row being covered on each side,
  // and the side being covered.
  int64_t fTouchedLo[2] = {0, 0}, fTouchedHi[2] = {-1, -1};
  int fSide = 0;
  // The widths a row's edges were last divided by, and their reciprocals.
  int64_t fDivisor[2] = {0, 0};
  uint64_t fReciprocal[2] = {0, 0};
  // That of the first contour, when it is convex.
  int fFirstWinding = 0;

  // Outlines seen lately, by their edges moved to their bounds' corner,
  // and the coverage of those seen three times (least recently used
  // replaced).
  struct KeptOutline {
    uint64_t hash = 0, used = 0;
    bool evenOdd = false, covered = false;
    int seen = 0;  // the fills that found it, up to 2
    int width = 0, height = 0;
    std::vector<Edge> edges;
    std::vector<uint8_t> coverage;
  };
  static constexpr size_t kKeptOutlines = 16;
  static constexpr size_t kMaxKeptEdges = 1024;
  static constexpr int64_t kMaxKeptPixels = 256 * 1024;
  std::vector<KeptOutline> fKept;
  std::vector<Edge> fMoved;  // the outline's edges moved to its corner
  uint64_t fUses = 0;
};

// The outline cairo strokes for one straight segment from `a` to `b`
// (device space, identity pen matrix) of `width` with the cap (0 butt,
// 1 round, 2 square), added to `out` as one contour; false when the segment
// has no length (the caller draws such strokes otherwise).
bool StrokeSegment(FixedPoint a, FixedPoint b, double width, int cap, double tolerance, ScanConverter* out);

// The band cairo strokes along one closed contour of `curves` cubic Béziers
// (knots[3i] .. knots[3i + 3], the last ending where the first starts) that
// turns smoothly throughout, added to `out` as two contours; false when the
// contour has a corner or a straight piece (the caller draws it otherwise).
// `cw` and `ccw` are storage for the two sides.
bool StrokeClosedCurves(const FixedPoint* knots, int curves, double width, double tolerance, ScanConverter* out,
                        std::vector<FixedPoint>* cw, std::vector<FixedPoint>* ccw);

// Paints premultiplied `bgra` source-over into `width` x `height` pixels of a
// premultiplied BGRA 8888 buffer (row `y` at `pixels + y * rowBytes`)
// through 8-bit coverage (row `y` at `coverage + y * coverageStride`), as
// ScanConverter::fill paints the coverage it works out (and cairo paints a
// colour through the coverage of a shape).
void PaintCoverage(const uint8_t* coverage, size_t coverageStride, int width, int height, const uint8_t bgra[4],
                   uint8_t* pixels, size_t rowBytes);

// Paints `count` premultiplied BGRA source pixels (`source`, one word each as
// memory holds B, G, R, A) source-over through 8-bit `coverage` into the
// premultiplied BGRA pixels from `pixels`, as cairo composites a shader
// through a mask: each source pixel scaled by its coverage, then over.
void PaintShaded(const uint32_t* source, const uint8_t* coverage, int count, uint8_t* pixels);

}  // namespace skstub
