// Path sinks: forwarding base, reader, normaliser, bounds and counters.
#include "gl/path_sink.h"

#include <math.h>

#include "gl/gfx_engine.h"
#include "log/log.h"

// Passes path commands along a chain of sinks linked by next_; where the chain ends, a command
// simply succeeds with 0. PathReader pulls elements from an iterator and turns each into a method
// call. PathProcessor tracks the current point in absolute coordinates and, depending on its
// flags, rewrites relative, shorthand and arc commands into plain ones. PathBounds and
// PathProperties gather a box and counts as commands pass through. begin resets their state, so it
// must come first, and a non-zero result stops the reader.
extern "C" void path_sink_function(void) {}

namespace {

constexpr float kEpsilon = 0.00001f;
constexpr float kTwoPi = 6.2831855f;
// The surplus keeps rounding from adding a segment: a half turn gives 3.14159 / 1.5718 = 1.9987,
// rounded up to 2, where a quotient just over 2 would give 3.
constexpr float kMaxArcSegmentAngle = 1.5717964f;  // a quarter turn plus 0.001 radian

// Infinities are compared by sign because inf - inf is NaN and would fail the tolerance test. A
// NaN coordinate equals nothing, not even itself.
bool SameCoordinate(float a, float b) {
  if (isinf(a) && isinf(b)) return signbit(a) == signbit(b);
  return fabsf(a - b) < kEpsilon;
}

float Min(float a, float b) { return b < a ? b : a; }
float Max(float a, float b) { return b > a ? b : a; }

}  // namespace

// An arc has 7 because its two flags count as parameters. End, close and unknown commands all give
// 0, so a 0 does not show that a command is valid.
int PathCommandParameterCount(int32_t command) {
  switch (command) {
    case PathCommandMoveTo:
    case PathCommandMoveToRel:
    case PathCommandLineTo:
    case PathCommandLineToRel:
    case PathCommandSmoothQuadTo:
    case PathCommandSmoothQuadToRel:
      return 2;
    case PathCommandHorizontalLineTo:
    case PathCommandHorizontalLineToRel:
    case PathCommandVerticalLineTo:
    case PathCommandVerticalLineToRel:
      return 1;
    case PathCommandQuadTo:
    case PathCommandQuadToRel:
    case PathCommandSmoothCubicTo:
    case PathCommandSmoothCubicToRel:
      return 4;
    case PathCommandCubicTo:
    case PathCommandCubicToRel:
      return 6;
    case PathCommandArcTo:
    case PathCommandArcToRel:
      return 7;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// PathSink: every operation forwards unchanged.

PathSink::~PathSink() = default;
PathIterator::~PathIterator() = default;

int PathSink::begin() { return next_ != nullptr ? next_->begin() : 0; }
int PathSink::end() { return next_ != nullptr ? next_->end() : 0; }
int PathSink::moveTo(float x, float y, bool absolute) { return next_ != nullptr ? next_->moveTo(x, y, absolute) : 0; }
int PathSink::lineTo(float x, float y, bool absolute) { return next_ != nullptr ? next_->lineTo(x, y, absolute) : 0; }
int PathSink::verticalLineTo(float y, bool absolute) {
  return next_ != nullptr ? next_->verticalLineTo(y, absolute) : 0;
}
int PathSink::horizontalLineTo(float x, bool absolute) {
  return next_ != nullptr ? next_->horizontalLineTo(x, absolute) : 0;
}
int PathSink::quadTo(float x1, float y1, float x, float y, bool absolute) {
  return next_ != nullptr ? next_->quadTo(x1, y1, x, y, absolute) : 0;
}
int PathSink::cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) {
  return next_ != nullptr ? next_->cubicTo(x1, y1, x2, y2, x, y, absolute) : 0;
}
int PathSink::smoothQuadTo(float x, float y, bool absolute) {
  return next_ != nullptr ? next_->smoothQuadTo(x, y, absolute) : 0;
}
int PathSink::smoothCubicTo(float x2, float y2, float x, float y, bool absolute) {
  return next_ != nullptr ? next_->smoothCubicTo(x2, y2, x, y, absolute) : 0;
}
int PathSink::arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y, bool absolute) {
  return next_ != nullptr ? next_->arcTo(rx, ry, rotation, largeArc, sweep, x, y, absolute) : 0;
}
int PathSink::close() { return next_ != nullptr ? next_->close() : 0; }

// Spreads the flat parameter array over the matching method, so a derived sink's own version
// handles the command. An unknown command returns kPruliInvalid and forwards nothing.
int PathSink::addElement(const PathElement& e) {
  const float* p = e.params;
  // Relies on the command numbering: absolute forms have bit 0 set, relative forms do not.
  // Renumbering the enum could swap them without an error.
  bool absolute = (e.command & 1) != 0;
  switch (e.command) {
    case PathCommandEnd:
      return end();
    case PathCommandClose:
      return close();
    case PathCommandMoveTo:
    case PathCommandMoveToRel:
      return moveTo(p[0], p[1], absolute);
    case PathCommandLineTo:
    case PathCommandLineToRel:
      return lineTo(p[0], p[1], absolute);
    case PathCommandHorizontalLineTo:
    case PathCommandHorizontalLineToRel:
      return horizontalLineTo(p[0], absolute);
    case PathCommandVerticalLineTo:
    case PathCommandVerticalLineToRel:
      return verticalLineTo(p[0], absolute);
    case PathCommandQuadTo:
    case PathCommandQuadToRel:
      return quadTo(p[0], p[1], p[2], p[3], absolute);
    case PathCommandCubicTo:
    case PathCommandCubicToRel:
      return cubicTo(p[0], p[1], p[2], p[3], p[4], p[5], absolute);
    case PathCommandArcTo:
    case PathCommandArcToRel:
      return arcTo(p[0], p[1], p[2], p[3] != 0.0f, p[4] != 0.0f, p[5], p[6], absolute);
    case PathCommandSmoothQuadTo:
    case PathCommandSmoothQuadToRel:
      return smoothQuadTo(p[0], p[1], absolute);
    case PathCommandSmoothCubicTo:
    case PathCommandSmoothCubicToRel:
      return smoothCubicTo(p[0], p[1], p[2], p[3], absolute);
    default:
      return kPruliInvalid;
  }
}

// ---------------------------------------------------------------------------
// PathReader

int PathReader::run(PathIterator* iterator) {
  // An iterator with no elements still produces begin and end. After an error, end is not called.
  if (iterator == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = begin();
  if (result != 0) return PRULI_REPORT(result);
  while (!iterator->atEnd()) {
    PathElement element;
    // Cleared on each pass so that parameters of a longer command do not linger in a shorter one.
    element.clear();
    result = iterator->next(element);
    // Running out of elements inside next is a normal finish and still leads to end. Other
    // iterator errors are returned without a report here.
    if (result == kPruliNotFound) break;
    if (result != 0) return result;
    result = addElement(element);
    if (result != 0) return PRULI_REPORT(result);
  }
  result = end();
  if (result != 0) return PRULI_REPORT(result);
  return 0;
}

// ---------------------------------------------------------------------------
// PathProcessor

int PathProcessor::checkOpen() {
  // After end, commands are refused until begin sets last_ back to PathCommandNone.
  if (last_ == PathCommandEnd) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

int PathProcessor::forwarded(int result) { return result != 0 ? PRULI_REPORT(result) : 0; }

int PathProcessor::begin() {
  int result = forwarded(PathSink::begin());
  if (result != 0) return result;
  curX_ = curY_ = ctrlX_ = ctrlY_ = startX_ = startY_ = 0;
  last_ = PathCommandNone;
  return 0;
}

int PathProcessor::end() {
  int result = forwarded(PathSink::end());
  if (result != 0) return result;
  last_ = PathCommandEnd;
  return 0;
}

// Works out the absolute target whichever form is forwarded: from (10, 10), a relative move by (5,
// 0) gives (15, 10). As in lineTo and the curves, the state changes only once the next sink has
// accepted the command, so a refusal leaves it intact.
int PathProcessor::moveTo(float x, float y, bool absolute) {
  if (int result = checkOpen()) return result;
  float ax = absolute ? x : curX_ + x;
  float ay = absolute ? y : curY_ + y;
  bool passed = !absolute && passRelative_;
  int result = forwarded(passed ? PathSink::moveTo(x, y, false) : PathSink::moveTo(ax, ay, true));
  if (result != 0) return result;
  curX_ = startX_ = ax;
  curY_ = startY_ = ay;
  last_ = passed ? PathCommandMoveToRel : PathCommandMoveTo;
  return 0;
}

int PathProcessor::lineTo(float x, float y, bool absolute) {
  if (int result = checkOpen()) return result;
  float ax = absolute ? x : curX_ + x;
  float ay = absolute ? y : curY_ + y;
  bool passed = !absolute && passRelative_;
  int result = forwarded(passed ? PathSink::lineTo(x, y, false) : PathSink::lineTo(ax, ay, true));
  if (result != 0) return result;
  curX_ = ax;
  curY_ = ay;
  last_ = passed ? PathCommandLineToRel : PathCommandLineTo;
  return 0;
}

int PathProcessor::horizontalLineTo(float x, bool absolute) {
  if (int result = checkOpen()) return result;
  float ax = absolute ? x : curX_ + x;
  // Becomes an absolute line at the current height, even with passRelative_. lineTo updates the
  // point and last_, so nothing is left to do here.
  if (!passLines_) return lineTo(ax, curY_, true);
  bool passed = !absolute && passRelative_;
  int result = forwarded(passed ? PathSink::horizontalLineTo(x, false) : PathSink::horizontalLineTo(ax, true));
  if (result != 0) return result;
  curX_ = ax;
  last_ = passed ? PathCommandHorizontalLineToRel : PathCommandHorizontalLineTo;
  return 0;
}

int PathProcessor::verticalLineTo(float y, bool absolute) {
  if (int result = checkOpen()) return result;
  float ay = absolute ? y : curY_ + y;
  if (!passLines_) return lineTo(curX_, ay, true);
  bool passed = !absolute && passRelative_;
  int result = forwarded(passed ? PathSink::verticalLineTo(y, false) : PathSink::verticalLineTo(ay, true));
  if (result != 0) return result;
  curY_ = ay;
  last_ = passed ? PathCommandVerticalLineToRel : PathCommandVerticalLineTo;
  return 0;
}

int PathProcessor::quadTo(float x1, float y1, float x, float y, bool absolute) {
  if (int result = checkOpen()) return result;
  float dx = absolute ? 0 : curX_, dy = absolute ? 0 : curY_;
  bool passed = !absolute && passRelative_;
  int result = forwarded(passed ? PathSink::quadTo(x1, y1, x, y, false)
                                : PathSink::quadTo(x1 + dx, y1 + dy, x + dx, y + dy, true));
  if (result != 0) return result;
  // Kept absolute even when the relative form was forwarded, since smoothQuadTo mirrors it through
  // the current point.
  ctrlX_ = x1 + dx;
  ctrlY_ = y1 + dy;
  curX_ = x + dx;
  curY_ = y + dy;
  last_ = passed ? PathCommandQuadToRel : PathCommandQuadTo;
  return 0;
}

int PathProcessor::cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) {
  if (int result = checkOpen()) return result;
  float dx = absolute ? 0 : curX_, dy = absolute ? 0 : curY_;
  bool passed = !absolute && passRelative_;
  int result = forwarded(passed ? PathSink::cubicTo(x1, y1, x2, y2, x, y, false)
                                : PathSink::cubicTo(x1 + dx, y1 + dy, x2 + dx, y2 + dy, x + dx, y + dy, true));
  if (result != 0) return result;
  ctrlX_ = x2 + dx;
  ctrlY_ = y2 + dy;
  curX_ = x + dx;
  curY_ = y + dy;
  last_ = passed ? PathCommandCubicToRel : PathCommandCubicTo;
  return 0;
}

int PathProcessor::smoothQuadTo(float x, float y, bool absolute) {
  if (int result = checkOpen()) return result;
  float ax = absolute ? x : curX_ + x;
  float ay = absolute ? y : curY_ + y;
  float cx, cy;
  // After a quad, its control point is mirrored through the current point: control (5, 10) and
  // current (10, 0) give (15, -10). Otherwise the midpoint to the target is used, which makes the
  // curve a straight line.
  if (last_ == PathCommandQuadTo || last_ == PathCommandQuadToRel) {
    cx = 2 * curX_ - ctrlX_;
    cy = 2 * curY_ - ctrlY_;
  } else {
    cx = (curX_ + ax) / 2;
    cy = (curY_ + ay) / 2;
  }
  int32_t last;
  int result;
  if (passSmooth_) {
    bool passed = !absolute && passRelative_;
    result = forwarded(passed ? PathSink::smoothQuadTo(x, y, false) : PathSink::smoothQuadTo(ax, ay, true));
    last = passed ? PathCommandSmoothQuadToRel : PathCommandSmoothQuadTo;
  } else {
    result = forwarded(PathSink::quadTo(cx, cy, ax, ay, true));
    // Recorded as a plain quad, so a run of smooth quads keeps mirroring from the control point
    // just computed.
    last = PathCommandQuadTo;
  }
  if (result != 0) return result;
  ctrlX_ = cx;
  ctrlY_ = cy;
  curX_ = ax;
  curY_ = ay;
  last_ = last;
  return 0;
}

int PathProcessor::smoothCubicTo(float x2, float y2, float x, float y, bool absolute) {
  if (int result = checkOpen()) return result;
  float dx = absolute ? 0 : curX_, dy = absolute ? 0 : curY_;
  float ax = x + dx, ay = y + dy;
  float cx, cy;
  // Mirrors the previous cubic's second control point: control (3, 4) and current (5, 6) give (7,
  // 8). A preceding quad does not count.
  if (last_ == PathCommandCubicTo || last_ == PathCommandCubicToRel) {
    cx = 2 * curX_ - ctrlX_;
    cy = 2 * curY_ - ctrlY_;
  } else {
    cx = (curX_ + ax) / 2;
    cy = (curY_ + ay) / 2;
  }
  int32_t last;
  int result;
  if (passSmooth_) {
    bool passed = !absolute && passRelative_;
    result = forwarded(passed ? PathSink::smoothCubicTo(x2, y2, x, y, false)
                              : PathSink::smoothCubicTo(x2 + dx, y2 + dy, ax, ay, true));
    last = passed ? PathCommandSmoothCubicToRel : PathCommandSmoothCubicTo;
  } else {
    result = forwarded(PathSink::cubicTo(cx, cy, x2 + dx, y2 + dy, ax, ay, true));
    last = PathCommandCubicTo;
  }
  if (result != 0) return result;
  // Stores this curve's second control point, not the mirrored first one, because the next smooth
  // cubic starts from it.
  ctrlX_ = x2 + dx;
  ctrlY_ = y2 + dy;
  curX_ = ax;
  curY_ = ay;
  last_ = last;
  return 0;
}

int PathProcessor::arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y,
                         bool absolute) {
  if (int result = checkOpen()) return result;
  float ax = absolute ? x : curX_ + x;
  float ay = absolute ? y : curY_ + y;
  int32_t last = PathCommandArcTo;
  if (passArcs_) {
    bool passed = !absolute && passRelative_;
    int result = forwarded(passed ? PathSink::arcTo(rx, ry, rotation, largeArc, sweep, x, y, false)
                                  : PathSink::arcTo(rx, ry, rotation, largeArc, sweep, ax, ay, true));
    if (result != 0) return result;
    if (passed) last = PathCommandArcToRel;
  } else {
    int result = addPathArcAsCubic(rx, ry, rotation, largeArc, sweep, ax, ay);
    if (result != 0) return result;
  }
  // The cubics have already moved the point and set last_. The exact end replaces their rounded
  // one, and recording an arc keeps a following smoothCubicTo from mirroring the last segment's
  // control point.
  curX_ = ax;
  curY_ = ay;
  last_ = last;
  return 0;
}

int PathProcessor::close() {
  if (int result = checkOpen()) return result;
  if (last_ == PathCommandClose) return 0;
  if (passClose_) {
    int result = forwarded(PathSink::close());
    if (result != 0) return result;
    curX_ = startX_;
    curY_ = startY_;
  } else if (!SameCoordinate(curX_, startX_) || !SameCoordinate(curY_, startY_)) {
    // Without passClose_ the closing edge becomes a line: M0 0 L10 0 L10 10 Z ends with a line to
    // (0, 0). lineTo sets last_ to a line, so the close is recorded after it.
    int result = lineTo(startX_, startY_, true);
    if (result != 0) return result;
  }
  last_ = PathCommandClose;
  return 0;
}

// An elliptical arc from the current point to (x, y) as cubic segments of
// at most a quarter turn, computed in the space where the ellipse is the
// unit circle.
int PathProcessor::addPathArcAsCubic(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y) {
  if (math_ == nullptr) return PRULI_REPORT(kPruliInvalid);
  float x0 = curX_, y0 = curY_;
  float hx = x0 - x, hy = y0 - y;
  // Written as "not greater than zero" so that NaN leaves here too. This keeps zero radii and
  // coincident ends out of the divisions below.
  if (!(hx * hx + hy * hy > 0) || !(rx * rx > 0) || !(ry * ry > 0)) return 0;

  GLMatrix m;
  math_->setIdentityMatrix(&m);
  math_->rotateMatrix(&m, -rotation, 0, 0, 1);
  Graphics::Vector2 half{hx / 2, hy / 2};
  math_->mapVectors(&m, &half, 1);
  // Above 1, the ellipse is too small to reach both ends, so the radii grow by sqrt(l) until it
  // just does. With radii 5 and ends 20 apart, l = 100 / 25 = 4 and the radii become 10.
  float l = half.x * half.x / (rx * rx) + half.y * half.y / (ry * ry);
  if (l > 1) {
    float s = sqrtf(l);
    rx = fabsf(rx) * s;
    ry = fabsf(ry) * s;
  } else {
    rx = fabsf(rx);
    ry = fabsf(ry);
  }

  // Takes both ends into unit-circle space. The rotation must act on the points before the scale,
  // because the radii belong to the ellipse's own axes. The matrix built after the angles undoes
  // both steps.
  math_->setIdentityMatrix(&m);
  math_->scaleMatrix(&m, 1 / rx, 1 / ry, 1);
  math_->rotateMatrix(&m, -rotation, 0, 0, 1);
  Graphics::Vector2 q[2] = {{x0, y0}, {x, y}};
  math_->mapVectors(&m, q, 2);

  float dx = q[1].x - q[0].x, dy = q[1].y - q[0].y;
  // s is the distance from the chord's middle to the centre, divided by the chord length. Ends (1,
  // 0) and (0, 1) give f = 1 / 2 - 0.25 and s = 0.5; with differing flags the centre is (0, 0).
  // Rounding can push f below zero when the chord is a diameter, hence the clamp.
  float f = 1 / (dx * dx + dy * dy) - 0.25f;
  if (f < 0) f = 0;
  float s = sqrtf(f);
  // Ends that merge after scaling give 1 / 0; a zero s then puts the centre at their middle.
  if (!isfinite(s)) s = 0;
  // Two unit circles pass through both ends, and the flags choose between them. With equal flags
  // the same ends give the centre (1, 1).
  if (largeArc == sweep) s = -s;
  float cx = (q[0].x + q[1].x) / 2 - s * dy;
  float cy = (q[0].y + q[1].y) / 2 + s * dx;

  float a0 = atan2f(q[0].y - cy, q[0].x - cx);
  float a1 = atan2f(q[1].y - cy, q[1].x - cx);
  float delta = a1 - a0;
  // atan2f jumps at half a turn, so the difference can have the wrong sign for the direction
  // asked. From 3 to -3 with sweep, -6 becomes about 0.283; without sweep, -6 is already right.
  if (sweep && delta < 0) {
    delta += kTwoPi;
  } else if (!sweep && delta > 0) {
    delta -= kTwoPi;
  }

  math_->setIdentityMatrix(&m);
  math_->rotateMatrix(&m, rotation, 0, 0, 1);
  math_->scaleMatrix(&m, rx, ry, 1);

  // Non-finite input (a NaN rotation, say) gives no segment count; such an
  // arc emits nothing.
  float segments = ceilf(fabsf(delta / kMaxArcSegmentAngle));
  int n = isfinite(segments) && segments > 0 ? static_cast<int>(segments) : 0;
  for (int i = 0; i < n; ++i) {
    // Angles come from the index, not a running sum, so each segment starts at exactly the angle
    // where the one before ended.
    float b0 = a0 + delta * static_cast<float>(i) / static_cast<float>(n);
    float b1 = a0 + delta * static_cast<float>(i + 1) / static_cast<float>(n);
    // The handle length for a unit-circle arc is 4/3 * tan(angle / 4), about 0.5523 for a quarter
    // turn. It turns negative with delta, so both directions share the formulas below.
    float t = 1.3333334f * tanf((b1 - b0) * 0.25f);
    float c0 = cosf(b0), s0 = sinf(b0), c1 = cosf(b1), s1 = sinf(b1);
    Graphics::Vector2 p[3] = {
        {cx + c0 - t * s0, cy + s0 + t * c0}, {cx + c1 + t * s1, cy + s1 - t * c1}, {cx + c1, cy + s1}};
    math_->mapVectors(&m, p, 3);
    int result = cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, true);
    if (result != 0) return result;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// PathBounds

void PathBounds::getBoundingPoint(const Point& p0, const Point& p1, const Point& p2, float box[4]) {
  // Widens box, which must already hold both end points, by the curve's turning point on each
  // axis. Values 0, 10, 0 give g = -10, h = -20, t = 0.5 and a reach of 5, not the control point's
  // 10.
  const float a[2] = {p0.x, p0.y}, b[2] = {p1.x, p1.y}, c[2] = {p2.x, p2.y};
  for (int axis = 0; axis < 2; ++axis) {
    float g = a[axis] - b[axis];
    float h = a[axis] - 2 * b[axis] + c[axis];
    if (fabsf(g) < kEpsilon && fabsf(h) < kEpsilon) continue;
    // Without curvature the infinite t is clamped to 0 or 1, which is an end point. The skip above
    // rules out g = 0 here, which would give NaN.
    float t = fabsf(h) < kEpsilon ? g * INFINITY : g / h;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    float u = 1 - t;
    float v = b[axis] * 2 * t * u + a[axis] * u * u + c[axis] * t * t;
    if (v < box[axis]) box[axis] = v;
    if (v > box[axis + 2]) box[axis + 2] = v;
  }
}

void PathBounds::getBoundingBox(const Point& p0, const Point& p1, const Point& p2, const Point& p3, float box[4]) {
  const float a[2] = {p0.x, p0.y}, b[2] = {p1.x, p1.y}, c[2] = {p2.x, p2.y}, d[2] = {p3.x, p3.y};
  for (int axis = 0; axis < 2; ++axis) {
    float lo = Min(a[axis], d[axis]), hi = Max(a[axis], d[axis]);
    float l = a[axis] - 2 * b[axis] + c[axis];
    float e = b[axis] - a[axis];
    // A third of the slope is e + 2 * l * t + (d + 3b - a - 3c) * t * t, and m is a quarter of its
    // discriminant. If m is not positive, the axis never turns back and the end points suffice.
    float m = l * l - e * (d[axis] + 3 * b[axis] - a[axis] - 3 * c[axis]);
    if (m > 0) {
      float root = sqrtf(m);
      // Roots are taken as e / den, which avoids dividing by the factor of t * t, since that may
      // be zero. Values 0, 10, 10, 0 give l = -10, e = 10 and root = 10. The first den is 0 and
      // its infinite t is rejected; the second is 20, so t = 0.5 and the reach is 7.5.
      const float denominators[2] = {-l - root, root - l};
      for (float den : denominators) {
        float t;
        if (fabsf(den) < kEpsilon) {
          if (fabsf(e) < kEpsilon) continue;
          t = e * INFINITY;
        } else {
          t = e / den;
        }
        // The negated range also rejects NaN. Values of 0 and 1 are the end points, already in lo
        // and hi.
        if (!(t > 0 && t < 1)) continue;
        float u = 1 - t;
        float v = b[axis] * 3 * t * u * u + a[axis] * u * u * u + c[axis] * 3 * t * t * u + d[axis] * t * t * t;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    box[axis] = lo;
    box[axis + 2] = hi;
  }
}

void PathBounds::merge(float x0, float y0, float x1, float y1) {
  // A box smaller than kEpsilon both ways counts as empty and is replaced, not widened. This keeps
  // begin's zeros out: a line from (100, 100) to (110, 100) spans 100 to 110 in x, not 0 to 110.
  if (maxX_ - minX_ < kEpsilon && maxY_ - minY_ < kEpsilon) {
    minX_ = x0;
    minY_ = y0;
    maxX_ = x1;
    maxY_ = y1;
    return;
  }
  // NaN fails this test too. The box stays as it was and the error is only reported, so the
  // command still goes on to the next sink.
  if (!(x0 <= x1 && y0 <= y1)) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  minX_ = Min(minX_, x0);
  minY_ = Min(minY_, y0);
  maxX_ = Max(maxX_, x1);
  maxY_ = Max(maxY_, y1);
}

int PathBounds::begin() {
  curX_ = curY_ = 0;
  minX_ = minY_ = maxX_ = maxY_ = 0;
  return PathSink::begin();
}

int PathBounds::moveTo(float x, float y, bool absolute) {
  // A move draws nothing, so it changes the current point but not the box.
  curX_ = absolute ? x : curX_ + x;
  curY_ = absolute ? y : curY_ + y;
  return PathSink::moveTo(x, y, absolute);
}

int PathBounds::lineTo(float x, float y, bool absolute) {
  float ax = absolute ? x : curX_ + x, ay = absolute ? y : curY_ + y;
  merge(Min(curX_, ax), Min(curY_, ay), Max(curX_, ax), Max(curY_, ay));
  curX_ = ax;
  curY_ = ay;
  return PathSink::lineTo(x, y, absolute);
}

int PathBounds::horizontalLineTo(float x, bool absolute) {
  float ax = absolute ? x : curX_ + x;
  merge(Min(curX_, ax), curY_, Max(curX_, ax), curY_);
  curX_ = ax;
  return PathSink::horizontalLineTo(x, absolute);
}

int PathBounds::verticalLineTo(float y, bool absolute) {
  float ay = absolute ? y : curY_ + y;
  merge(curX_, Min(curY_, ay), curX_, Max(curY_, ay));
  curY_ = ay;
  return PathSink::verticalLineTo(y, absolute);
}

int PathBounds::quadTo(float x1, float y1, float x, float y, bool absolute) {
  float dx = absolute ? 0 : curX_, dy = absolute ? 0 : curY_;
  Point p0{curX_, curY_}, p1{x1 + dx, y1 + dy}, p2{x + dx, y + dy};
  float box[4] = {Min(p0.x, p2.x), Min(p0.y, p2.y), Max(p0.x, p2.x), Max(p0.y, p2.y)};
  // The curve stays inside the triangle of its three points, so a control point within the end
  // points' box cannot widen it and no solving is needed.
  if (p1.x < box[0] || p1.x > box[2] || p1.y < box[1] || p1.y > box[3]) getBoundingPoint(p0, p1, p2, box);
  merge(box[0], box[1], box[2], box[3]);
  curX_ = p2.x;
  curY_ = p2.y;
  return PathSink::quadTo(x1, y1, x, y, absolute);
}

int PathBounds::cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) {
  float dx = absolute ? 0 : curX_, dy = absolute ? 0 : curY_;
  Point p0{curX_, curY_}, p1{x1 + dx, y1 + dy}, p2{x2 + dx, y2 + dy}, p3{x + dx, y + dy};
  float box[4];
  getBoundingBox(p0, p1, p2, p3, box);
  merge(box[0], box[1], box[2], box[3]);
  curX_ = p3.x;
  curY_ = p3.y;
  return PathSink::cubicTo(x1, y1, x2, y2, x, y, absolute);
}

// Smooth curves and arcs are refused, not measured, so a PathProcessor ahead of this sink must
// have passSmooth_ and passArcs_ off.
int PathBounds::smoothQuadTo(float, float, bool) { return PRULI_REPORT(kPruliNotSupported); }
int PathBounds::smoothCubicTo(float, float, float, float, bool) { return PRULI_REPORT(kPruliNotSupported); }
int PathBounds::arcTo(float, float, float, bool, bool, float, float, bool) { return PRULI_REPORT(kPruliNotSupported); }

// ---------------------------------------------------------------------------
// PathProperties

int PathProperties::begin() {
  commands_ = coordinates_ = closes_ = 0;
  return PathSink::begin();
}

int PathProperties::moveTo(float x, float y, bool absolute) {
  // Counted before forwarding, so a command that the next sink refuses is still included. The
  // number passed matches PathCommandParameterCount.
  count(2);
  return PathSink::moveTo(x, y, absolute);
}

int PathProperties::lineTo(float x, float y, bool absolute) {
  count(2);
  return PathSink::lineTo(x, y, absolute);
}

int PathProperties::verticalLineTo(float y, bool absolute) {
  count(1);
  return PathSink::verticalLineTo(y, absolute);
}

int PathProperties::horizontalLineTo(float x, bool absolute) {
  count(1);
  return PathSink::horizontalLineTo(x, absolute);
}

int PathProperties::quadTo(float x1, float y1, float x, float y, bool absolute) {
  count(4);
  return PathSink::quadTo(x1, y1, x, y, absolute);
}

int PathProperties::cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) {
  count(6);
  return PathSink::cubicTo(x1, y1, x2, y2, x, y, absolute);
}

int PathProperties::smoothQuadTo(float x, float y, bool absolute) {
  count(2);
  return PathSink::smoothQuadTo(x, y, absolute);
}

int PathProperties::smoothCubicTo(float x2, float y2, float x, float y, bool absolute) {
  count(4);
  return PathSink::smoothCubicTo(x2, y2, x, y, absolute);
}

int PathProperties::arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y,
                          bool absolute) {
  count(7);
  return PathSink::arcTo(rx, ry, rotation, largeArc, sweep, x, y, absolute);
}

int PathProperties::close() {
  // A close has no coordinates, so it raises its two counters directly.
  ++commands_;
  ++closes_;
  return PathSink::close();
}
