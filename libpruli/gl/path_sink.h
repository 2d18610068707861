#pragma once

// Paths run through chains of sinks: an iterator reads one form element by
// element, a PathReader hands each element to the first sink, and every sink
// does its own work and forwards the call to the sink behind it. Chains are
// built on the caller's stack for one conversion and allocate nothing.
//
// Results are 0 or errno-style codes: EINVAL (22) for a missing object, a
// drawing call after `end`, an unknown element command or an arc without a
// math object; ENOTSUP (95) for a command a sink does not take.

#include <stdint.h>

class gfxmath;

// Command numbering shared by elements, iterators and writers. Of each pair
// the lower value is the absolute form and the higher the relative form.
enum PathCommand : int32_t {
  PathCommandNone = 0,
  PathCommandEnd = 1,
  PathCommandClose = 2,
  PathCommandMoveTo = 3,
  PathCommandMoveToRel = 4,
  PathCommandLineTo = 5,
  PathCommandLineToRel = 6,
  PathCommandHorizontalLineTo = 7,
  PathCommandHorizontalLineToRel = 8,
  PathCommandVerticalLineTo = 9,
  PathCommandVerticalLineToRel = 10,
  PathCommandQuadTo = 11,
  PathCommandQuadToRel = 12,
  PathCommandCubicTo = 13,
  PathCommandCubicToRel = 14,
  PathCommandArcTo = 15,
  PathCommandArcToRel = 16,
  PathCommandSmoothQuadTo = 17,
  PathCommandSmoothQuadToRel = 18,
  PathCommandSmoothCubicTo = 19,
  PathCommandSmoothCubicToRel = 20,
  PathCommandParameter = 21,  // a number where a command letter was expected
};

// Number of parameters of a command (0 outside 3..20).
int PathCommandParameterCount(int32_t command);

// One command as an iterator delivers it. An arc's flags travel as floats
// (set when non-zero).
struct PathElement {
  float params[8];
  int32_t count;
  PathCommand command;

  void clear() {
    for (float& p : params) p = 0.0f;
    count = 0;
    command = PathCommandNone;
  }
};

class PathSink {
 public:
  explicit PathSink(PathSink* next = nullptr) : next_(next) {}
  virtual ~PathSink();

  virtual int begin();
  virtual int end();
  virtual int moveTo(float x, float y, bool absolute);
  virtual int lineTo(float x, float y, bool absolute);
  virtual int verticalLineTo(float y, bool absolute);
  virtual int horizontalLineTo(float x, bool absolute);
  virtual int quadTo(float x1, float y1, float x, float y, bool absolute);
  virtual int cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute);
  virtual int smoothQuadTo(float x, float y, bool absolute);
  virtual int smoothCubicTo(float x2, float y2, float x, float y, bool absolute);
  virtual int arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y, bool absolute);
  virtual int close();

  // Turns one element into a call of this sink's own operations.
  int addElement(const PathElement& element);

  PathSink* getNext() const { return next_; }

 private:
  PathSink* next_;
};

class PathIterator {
 public:
  virtual ~PathIterator();
  virtual void reset() = 0;
  // Fills the element; 0 or an errno-style code.
  virtual int next(PathElement& element) = 0;
  virtual bool atEnd() const = 0;
};

// Drives a chain from an iterator: begin, every element, end. The iterator
// is read from where it stands.
class PathReader : public PathSink {
 public:
  explicit PathReader(PathSink* next) : PathSink(next) {}
  int run(PathIterator* iterator);
};

// Normalises a path to absolute move, line, quadratic and cubic commands
// (arcs become cubics; a close becomes a line back to the subpath start).
// Each switch lets one kind of command through as it came instead.
class PathProcessor : public PathSink {
 public:
  PathProcessor(PathSink* next, gfxmath* math, bool passRelative = false, bool passSmooth = false,
                bool passLines = false, bool passClose = false, bool passArcs = false)
      : PathSink(next),
        math_(math),
        passRelative_(passRelative),
        passSmooth_(passSmooth),
        passLines_(passLines),
        passClose_(passClose),
        passArcs_(passArcs) {}

  int begin() override;
  int end() override;
  int moveTo(float x, float y, bool absolute) override;
  int lineTo(float x, float y, bool absolute) override;
  int verticalLineTo(float y, bool absolute) override;
  int horizontalLineTo(float x, bool absolute) override;
  int quadTo(float x1, float y1, float x, float y, bool absolute) override;
  int cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) override;
  int smoothQuadTo(float x, float y, bool absolute) override;
  int smoothCubicTo(float x2, float y2, float x, float y, bool absolute) override;
  int arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y, bool absolute) override;
  int close() override;

  void getLastPosition(float& x, float& y) const {
    x = curX_;
    y = curY_;
  }

 private:
  int checkOpen();
  int forwarded(int result);
  int addPathArcAsCubic(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y);

  gfxmath* math_;
  bool passRelative_, passSmooth_, passLines_, passClose_, passArcs_;
  float curX_ = 0, curY_ = 0;
  float ctrlX_ = 0, ctrlY_ = 0;
  float startX_ = 0, startY_ = 0;
  int32_t last_ = PathCommandNone;
};

// Computes the exact bounding box of what passes through it.
class PathBounds : public PathSink {
 public:
  explicit PathBounds(PathSink* next) : PathSink(next) {}

  int begin() override;
  int moveTo(float x, float y, bool absolute) override;
  int lineTo(float x, float y, bool absolute) override;
  int verticalLineTo(float y, bool absolute) override;
  int horizontalLineTo(float x, bool absolute) override;
  int quadTo(float x1, float y1, float x, float y, bool absolute) override;
  int cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) override;
  int smoothQuadTo(float x, float y, bool absolute) override;
  int smoothCubicTo(float x2, float y2, float x, float y, bool absolute) override;
  int arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y, bool absolute) override;

  struct Point {
    float x, y;
  };
  // Widens the box (min x, min y, max x, max y) by the extreme point of the
  // quadratic P0 P1 P2, axis by axis.
  static void getBoundingPoint(const Point& p0, const Point& p1, const Point& p2, float box[4]);
  // The exact box of the cubic P0 P1 P2 P3.
  static void getBoundingBox(const Point& p0, const Point& p1, const Point& p2, const Point& p3, float box[4]);

  // min x, min y, max x, max y
  void getBounds(float out[4]) const {
    out[0] = minX_;
    out[1] = minY_;
    out[2] = maxX_;
    out[3] = maxY_;
  }

 private:
  void merge(float x0, float y0, float x1, float y1);

  float curX_ = 0, curY_ = 0;
  float minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
};

// Counts commands, coordinates and closes.
class PathProperties : public PathSink {
 public:
  explicit PathProperties(PathSink* next) : PathSink(next) {}

  int begin() override;
  int moveTo(float x, float y, bool absolute) override;
  int lineTo(float x, float y, bool absolute) override;
  int verticalLineTo(float y, bool absolute) override;
  int horizontalLineTo(float x, bool absolute) override;
  int quadTo(float x1, float y1, float x, float y, bool absolute) override;
  int cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) override;
  int smoothQuadTo(float x, float y, bool absolute) override;
  int smoothCubicTo(float x2, float y2, float x, float y, bool absolute) override;
  int arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y, bool absolute) override;
  int close() override;

  uint32_t getCommandCount() const { return commands_; }
  uint32_t getCoordinateCount() const { return coordinates_; }
  uint32_t getCloseCount() const { return closes_; }

 private:
  void count(uint32_t coordinates) {
    ++commands_;
    coordinates_ += coordinates;
  }

  uint32_t commands_ = 0, coordinates_ = 0, closes_ = 0;
};
