// Affine matrices and the canvas's save stack.
#include "lumet/matrix.h"

#include <math.h>
#include <string.h>

#include "lumet/log.h"

namespace lumet {

namespace {
// Builds, combines, inverts and applies row-major 3 by 3 matrices that act on column points.
// setConcat works with affine matrices only, while mapXY and invert also take a perspective row.
// Rectangles and paths are mapped through mapXY, apart from a shortcut for rectangles under pure
// scale and translation. The canvas state holds the current values itself and uses its storage
// just to save and restore copies.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kNearlyZero = 1.0f / 4096.0f;
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Compares bits, so -0 does not match 0 and such a matrix takes the general route. With n = 6 just
// the two upper rows count.
bool SameAsIdentity(const float* m, int n) { return memcmp(m, kIdentity, n * sizeof(float)) == 0; }
}  // namespace

SkMatrix SkMatrix::MakeRotation(float degrees) {
  SkMatrix m;
  m.setRotate(degrees);
  return m;
}

void SkMatrix::setRotate(float degrees) {
  float a = degrees * kPi / 180;
  float c = cosf(a), s = sinf(a);
  // cosf of 90 degrees is a tiny non-zero value; snapping it keeps quarter turns exact, and at 180
  // degrees the zero sine lets mapRect take its shortcut.
  if (fabsf(c) < kNearlyZero) c = 0;
  if (fabsf(s) < kNearlyZero) s = 0;
  const float r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  memcpy(m_, r, sizeof m_);
}

// The result applies b first, then a. It is collected in r, so either argument may be this matrix.
void SkMatrix::setConcat(const SkMatrix& a, const SkMatrix& b) {
  float r[9];
  if (SameAsIdentity(a.m_, 6)) {
    memcpy(r, b.m_, sizeof r);
  } else if (SameAsIdentity(b.m_, 6)) {
    memcpy(r, a.m_, sizeof r);
  } else {
    const float* x = a.m_;
    const float* y = b.m_;
    for (int row = 0; row < 2; ++row) {
      for (int col = 0; col < 3; ++col) {
        // Products are summed in double so that rounding to float happens once.
        double v = static_cast<double>(x[row * 3]) * y[col] +
                   static_cast<double>(x[row * 3 + 1]) * y[3 + col];
        if (col == 2) v += x[row * 3 + 2];
        r[row * 3 + col] = static_cast<float>(v);
      }
    }
  }
  // The bottom row is set for all three branches, as the copies above may have brought another one
  // along.
  r[6] = 0;
  r[7] = 0;
  r[8] = 1;
  memcpy(m_, r, sizeof m_);
}

// The offset passes through the existing matrix: with a scale of 2, a dx of 3 adds 6 to m_[2].
void SkMatrix::preTranslate(float dx, float dy) {
  m_[2] += m_[0] * dx + m_[1] * dy;
  m_[5] += m_[3] * dx + m_[4] * dy;
}

void SkMatrix::preScale(float sx, float sy) {
  if (sx == 1 && sy == 1) return;
  m_[0] *= sx;
  m_[3] *= sx;
  m_[6] *= sx;
  m_[1] *= sy;
  m_[4] *= sy;
  m_[7] *= sy;
}

SkPoint SkMatrix::mapXY(float x, float y) const {
  float px = m_[0] * x + m_[1] * y + m_[2];
  float py = m_[3] * x + m_[4] * y + m_[5];
  if (m_[6] == 0 && m_[7] == 0 && m_[8] == 1) return {px, py};
  float w = m_[6] * x + m_[7] * y + m_[8];
  // A point at infinity cannot be divided, so it is returned undivided.
  if (w == 0) return {px, py};
  return {px / w, py / w};
}

bool SkMatrix::isIdentity() const { return SameAsIdentity(m_, 9); }

// Divides the cofactors by the determinant in double. On false the matrix is unchanged, because m_
// is written only after every element has proved finite.
bool SkMatrix::invert() {
  if (isIdentity()) return true;
  double a[9];
  for (int i = 0; i < 9; ++i) a[i] = m_[i];
  double c00 = a[4] * a[8] - a[5] * a[7], c01 = a[5] * a[6] - a[3] * a[8],
         c02 = a[3] * a[7] - a[4] * a[6];
  double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
  if (det == 0 || !isfinite(det)) return false;
  double inv[9] = {c00, a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                   c01, a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                   c02, a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
  float out[9];
  for (int i = 0; i < 9; ++i) {
    out[i] = static_cast<float>(inv[i] / det);
    // A tiny determinant can push an element beyond float range even when the determinant itself
    // is finite.
    if (!isfinite(out[i])) return false;
  }
  memcpy(m_, out, sizeof m_);
  return true;
}

// Returns false and leaves this rectangle as it was when there is no overlap.
bool SkIRect::intersect(const SkIRect& o) {
  if (isEmpty() || o.isEmpty()) return false;
  SkIRect r{fLeft > o.fLeft ? fLeft : o.fLeft, fTop > o.fTop ? fTop : o.fTop,
            fRight < o.fRight ? fRight : o.fRight, fBottom < o.fBottom ? fBottom : o.fBottom};
  if (r.isEmpty()) return false;
  *this = r;
  return true;
}

bool SkRect::intersect(const SkRect& o) {
  if (isEmpty() || o.isEmpty()) return false;
  SkRect r{fmaxf(fLeft, o.fLeft), fmaxf(fTop, o.fTop), fminf(fRight, o.fRight),
           fminf(fBottom, o.fBottom)};
  if (r.isEmpty()) return false;
  *this = r;
  return true;
}

SkIRect SkRect::round() const {
  auto edge = [](float v) {
    float x = v + 0.5f;
    if (!(x > -2147483520.0f)) x = -2147483520.0f;  // NaN too
    // This is the largest float below 2^31; converting anything larger to int32_t would be
    // undefined.
    if (x > 2147483520.0f) x = 2147483520.0f;
    return static_cast<int32_t>(x);
  };
  return {edge(fLeft), edge(fTop), edge(fRight), edge(fBottom)};
}

void SkPath::transform(const SkMatrix& m) {
  if (!writable_) return;
  for (int i = 0; i < pointCount_; ++i) points_[i] = m.mapXY(points_[i].fX, points_[i].fY);
  // first_ is a separate copy of the contour's start; without this a later close() would draw to
  // the old place.
  if (hasFirst_) first_ = m.mapXY(first_.fX, first_.fY);
}

SkRect SkMatrix::sortAsRect(SkPoint p0, SkPoint p1, SkPoint p2, SkPoint p3) {
  SkRect r{p0.fX, p0.fY, p0.fX, p0.fY};
  const SkPoint rest[3] = {p1, p2, p3};
  for (const SkPoint& p : rest) {
    r.fLeft = p.fX < r.fLeft ? p.fX : r.fLeft;
    r.fTop = p.fY < r.fTop ? p.fY : r.fTop;
    r.fRight = p.fX > r.fRight ? p.fX : r.fRight;
    r.fBottom = p.fY > r.fBottom ? p.fY : r.fBottom;
  }
  return r;
}

SkRect SkMatrix::mapRect(const SkRect& r) const {
  if (m_[1] == 0 && m_[3] == 0 && m_[6] == 0 && m_[7] == 0 && m_[8] == 1) {
    float l = r.fLeft * m_[0] + m_[2], rr = r.fRight * m_[0] + m_[2];
    float t = r.fTop * m_[4] + m_[5], b = r.fBottom * m_[4] + m_[5];
    // A negative scale swaps edges: 1 to 3 scaled by -1 gives -1 and -3, which are put back in
    // order as -3 to -1.
    return {l < rr ? l : rr, t < b ? t : b, l < rr ? rr : l, t < b ? b : t};
  }
  return sortAsRect(mapXY(r.fLeft, r.fTop), mapXY(r.fRight, r.fTop), mapXY(r.fRight, r.fBottom),
                    mapXY(r.fLeft, r.fBottom));
}

void SkCanvasMatrixState::save() {
  if (storage_ == nullptr || storage_->save(current_) < 0)
    LogError("Canvas save stack is full; save ignored.");
}

void SkCanvasMatrixState::restore() {
  SkCanvasState saved;
  // On failure current_ keeps its values, so drawing goes on with the transform in force.
  if (storage_ == nullptr || storage_->restore(&saved) < 0) {
    LogError("Canvas restore without a matching save; ignored.");
    return;
  }
  current_ = saved;
}

}  // namespace lumet
