// Colours, rectangles, 3x3 and 4x4 matrices, rounded rectangles.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "include/core/SkBlendMode.h"
#include "include/core/SkColor.h"
#include "include/core/SkM44.h"
#include "include/core/SkMatrix.h"
#include "include/core/SkRRect.h"
#include "include/core/SkRSXform.h"
#include "include/core/SkRect.h"
#include "include/core/SkTypes.h"

// The code does the float arithmetic behind colours, rectangles, matrices and rounded rectangles,
// plus a debug print to stderr and a table of blend mode names. Results leaving float for integers
// go through two clamping helpers, because casting an out-of-range float or a NaN is undefined in
// C++. SkMatrix stores its nine values row by row, while SkM44 stores sixteen column by column, so
// code passing values between them has to go through row and column positions, not raw indexes.
// Rectangles feed the rounded rectangles, which sort their bounds first and then fit the corner
// radii to them. Nothing here keeps shared state.
void SkDebugf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

namespace {

// Written as !(v > 0) so that NaN also gives 0. Adding 0.5 before truncating rounds to nearest:
// 0.5 becomes 127.5, then 128.
uint32_t Channel(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

int32_t Saturate(float v) {
  if (std::isnan(v)) return 0;
  // This is the largest float below 2^31. From here up the result is pinned to the integer
  // maximum, so the cast below only sees values that fit in 32 bits.
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// Each channel is clamped and rounded on its own. The colour is not multiplied by alpha.
SkColor SkColor4f::toSkColor() const { return SkColorSetARGB(Channel(fA), Channel(fR), Channel(fG), Channel(fB)); }

const char* SkBlendMode_Name(SkBlendMode mode) {
  // The order must follow the numeric values of SkBlendMode, since the mode is used directly as
  // the index.
  static const char* const kNames[] = {"Clear",      "Src",       "Dst",        "SrcOver",   "DstOver",    "SrcIn",
                                       "DstIn",      "SrcOut",    "DstOut",     "SrcATop",   "DstATop",    "Xor",
                                       "Plus",       "Modulate",  "Screen",     "Overlay",   "Darken",     "Lighten",
                                       "ColorDodge", "ColorBurn", "HardLight",  "SoftLight", "Difference", "Exclusion",
                                       "Multiply",   "Hue",       "Saturation", "Color",     "Luminosity"};
  int i = static_cast<int>(mode);
  // A value cast from outside the enum gives "Unknown" instead of reading past the table.
  return i >= 0 && i <= static_cast<int>(SkBlendMode::kLastMode) ? kNames[i] : "Unknown";
}

// ---------------------------------------------------------------------------
// Rectangles

void SkRect::setBounds(const SkPoint pts[], int count) {
  if (count <= 0) {
    setEmpty();
    return;
  }
  float l = pts[0].fX, t = pts[0].fY, r = l, b = t;
  // Finiteness is tracked separately because std::min and std::max compare with <, which is false
  // for NaN, so a NaN in a later point would silently drop out of the bounds.
  bool finite = pts[0].isFinite();
  for (int i = 1; i < count; ++i) {
    finite = finite && pts[i].isFinite();
    l = std::min(l, pts[i].fX);
    t = std::min(t, pts[i].fY);
    r = std::max(r, pts[i].fX);
    b = std::max(b, pts[i].fY);
  }
  // One bad point discards the whole result, even when the other points are finite.
  if (!finite) {
    setEmpty();
    return;
  }
  setLTRB(l, t, r, b);
}

SkIRect SkRect::round() const {
  // Halves go towards positive infinity, not away from zero: 2.5 gives 3 and -2.5 gives -2. Two
  // rectangles sharing an edge therefore still share it after rounding.
  return {Saturate(std::floor(fLeft + 0.5f)), Saturate(std::floor(fTop + 0.5f)), Saturate(std::floor(fRight + 0.5f)),
          Saturate(std::floor(fBottom + 0.5f))};
}

SkIRect SkRect::roundOut() const {
  // Left and top go down, right and bottom go up, so the result covers the source: edges 0.2 and
  // 3.1 become 0 and 4.
  return {Saturate(std::floor(fLeft)), Saturate(std::floor(fTop)), Saturate(std::ceil(fRight)),
          Saturate(std::ceil(fBottom))};
}

// ---------------------------------------------------------------------------
// SkMatrix

SkMatrix SkMatrix::RotateDeg(SkScalar degrees) {
  // The angle is worked out in double, which keeps the error at quarter turns far below the
  // snapping threshold: the cosine of 90 degrees comes out near 6e-17 and becomes 0.
  double r = static_cast<double>(degrees) * M_PI / 180.0;
  float s = static_cast<float>(std::sin(r)), c = static_cast<float>(std::cos(r));
  // Snap the exact quarter turns so that they stay exact.
  if (std::fabs(s) < 1e-7f) s = 0;
  if (std::fabs(c) < 1e-7f) c = 0;
  return MakeAll(c, -s, 0, s, c, 0, 0, 0, 1);
}

SkMatrix SkMatrix::RotateDeg(SkScalar degrees, SkPoint pivot) {
  // Built as translate(pivot) * rotate * translate(-pivot), so the last factor acts first on a
  // point. With pivot (10,10) and 90 degrees, (11,10) moves to (1,0), turns to (0,1) and ends at
  // (10,11). Swapping the steps would turn about another point.
  SkMatrix m = Translate(pivot.fX, pivot.fY);
  m.preConcat(RotateDeg(degrees));
  m.preTranslate(-pivot.fX, -pivot.fY);
  return m;
}

// The product a * b applies b to a point first, then a. Sums are kept in double and narrowed once
// per entry, and the result is a separate matrix, so it can be assigned back over either operand.
SkMatrix SkMatrix::Concat(const SkMatrix& a, const SkMatrix& b) {
  SkMatrix m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += static_cast<double>(a.fMat[r * 3 + k]) * b.fMat[k * 3 + c];
      m.fMat[r * 3 + c] = static_cast<float>(sum);
    }
  }
  return m;
}

// The scaled cosine and sine form a rotation with uniform scale. With fSCos 0 and fSSin 2, the
// point (1,0) lands at (fTx, fTy + 2).
SkMatrix& SkMatrix::setRSXform(const SkRSXform& x) {
  return setAll(x.fSCos, -x.fSSin, x.fTx, x.fSSin, x.fSCos, x.fTy, 0, 0, 1);
}

bool SkMatrix::isFinite() const {
  for (float v : fMat) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Inverts by cofactors divided by the determinant. On failure the output is left untouched; a null
// output just asks whether an inverse exists. Since the result is built in a local, inverse may
// point at this matrix.
bool SkMatrix::invert(SkMatrix* inverse) const {
  const double a = fMat[0], b = fMat[1], c = fMat[2], d = fMat[3], e = fMat[4], f = fMat[5], g = fMat[6], h = fMat[7],
               i = fMat[8];
  // Cofactors of the first row. They give the determinant and are used again as the first column
  // of the inverse.
  double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  double det = a * A + b * B + c * C;
  // Only an exact zero counts as singular; a tiny determinant goes on and is caught below if an
  // entry stops being finite. For a scale of 2 by 4 the determinant is 8, and the diagonal becomes
  // 4/8 = 0.5 and 2/8 = 0.25.
  if (det == 0 || !std::isfinite(det)) return false;
  double inv = 1.0 / det;
  double m[9] = {A * inv, -(b * i - c * h) * inv, (b * f - c * e) * inv,
                 B * inv, (a * i - c * g) * inv,  -(a * f - c * d) * inv,
                 C * inv, -(a * h - b * g) * inv, (a * e - b * d) * inv};
  SkMatrix out;
  for (int k = 0; k < 9; ++k) {
    if (!std::isfinite(m[k])) return false;
    out.fMat[k] = static_cast<float>(m[k]);
  }
  if (inverse != nullptr) *inverse = out;
  return true;
}

SkPoint SkMatrix::mapXY(SkScalar x, SkScalar y) const {
  float px = fMat[0] * x + fMat[1] * y + fMat[2];
  float py = fMat[3] * x + fMat[4] * y + fMat[5];
  if (hasPerspective()) {
    float w = fMat[6] * x + fMat[7] * y + fMat[8];
    // A point with w of 0 has no finite image, so its coordinates are returned undivided rather
    // than as infinities.
    if (w != 0) {
      px /= w;
      py /= w;
    }
  }
  return {px, py};
}

void SkMatrix::mapPoints(SkPoint dst[], const SkPoint src[], int count) const {
  // Each point is read in full before its slot is written, so dst may be the same array as src.
  for (int i = 0; i < count; ++i) dst[i] = mapXY(src[i].fX, src[i].fY);
}

SkRect SkMatrix::mapRect(const SkRect& src) const {
  SkPoint corners[4] = {
      {src.fLeft, src.fTop}, {src.fRight, src.fTop}, {src.fRight, src.fBottom}, {src.fLeft, src.fBottom}};
  // All four corners are mapped because rotation, skew or perspective can make any of them the
  // extreme one. A 2 by 2 square turned by 45 degrees gets a box about 2.83 wide, so mapping there
  // and back can grow a rectangle.
  mapPoints(corners, 4);
  return SkRect::MakeBounds(corners, 4);
}

// ---------------------------------------------------------------------------
// SkM44

SkScalar SkV3::length() const { return std::sqrt(x * x + y * y + z * z); }

SkV3 SkV3::normalize() const {
  float l = length();
  // A zero or NaN length gives the zero vector instead of a division that yields NaN.
  return l > 0 ? SkV3{x / l, y / l, z / l} : SkV3{0, 0, 0};
}

SkM44::SkM44(NaN_Constructor) {
  // Fills every entry with NaN, so isFinite() fails and the matrix does not even equal itself
  // until it is set.
  for (float& v : fMat) v = std::numeric_limits<float>::quiet_NaN();
}

// Inserts an identity row and column for z, so z passes through unchanged. Translation moves from
// the third column to the fourth, and the perspective row from third to fourth.
SkM44::SkM44(const SkMatrix& m) : SkM44(m[0], m[1], 0, m[2], m[3], m[4], 0, m[5], 0, 0, 1, 0, m[6], m[7], 0, m[8]) {}

SkM44 SkM44::Rows(const SkV4& r0, const SkV4& r1, const SkV4& r2, const SkV4& r3) {
  return SkM44(r0.x, r0.y, r0.z, r0.w, r1.x, r1.y, r1.z, r1.w, r2.x, r2.y, r2.z, r2.w, r3.x, r3.y, r3.z, r3.w);
}

SkM44 SkM44::Cols(const SkV4& c0, const SkV4& c1, const SkV4& c2, const SkV4& c3) {
  // The columns are laid down as rows and then flipped, which leaves a single place that spells
  // out the argument order.
  return Rows(c0, c1, c2, c3).transpose();
}

SkM44 SkM44::RowMajor(const SkScalar r[16]) {
  return SkM44(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15]);
}

SkM44 SkM44::ColMajor(const SkScalar c[16]) {
  SkM44 m(kUninitialized_Constructor);
  // The storage is already column by column, so the values copy straight across; RowMajor has to
  // go through the constructor, which takes its arguments row by row.
  for (int i = 0; i < 16; ++i) m.fMat[i] = c[i];
  return m;
}

void SkM44::getRowMajor(SkScalar v[16]) const {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) v[r * 4 + c] = rc(r, c);
  }
}

// Axis-angle rotation. The axis must already have length 1, which is not checked; any other length
// also scales and distorts. A quarter turn about z has c = 0, s = 1, t = 1, so the first column is
// (0, 1, 0) and x turns into y.
SkM44& SkM44::setRotateUnit(SkV3 axis, SkScalar radians) {
  double s = std::sin(static_cast<double>(radians)), c = std::cos(static_cast<double>(radians)), t = 1 - c;
  double x = axis.x, y = axis.y, z = axis.z;
  *this = SkM44(static_cast<float>(t * x * x + c), static_cast<float>(t * x * y - s * z),
                static_cast<float>(t * x * z + s * y), 0, static_cast<float>(t * x * y + s * z),
                static_cast<float>(t * y * y + c), static_cast<float>(t * y * z - s * x), 0,
                static_cast<float>(t * x * z - s * y), static_cast<float>(t * y * z + s * x),
                static_cast<float>(t * z * z + c), 0, 0, 0, 0, 1);
  return *this;
}

SkM44& SkM44::setRotate(SkV3 axis, SkScalar radians) {
  float length = axis.length();
  // A zero, infinite or NaN axis has no direction, so the matrix becomes the identity rather than
  // keeping its old value.
  if (length > 0 && std::isfinite(length)) return setRotateUnit(axis.normalize(), radians);
  return setIdentity();
}

SkM44& SkM44::setConcat(const SkM44& a, const SkM44& b) {
  // Collected in a temporary because a or b may be this very matrix; writing directly would change
  // inputs still to be read.
  float out[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.rc(r, k) * b.rc(k, c);
      out[c * 4 + r] = sum;
    }
  }
  for (int i = 0; i < 16; ++i) fMat[i] = out[i];
  return *this;
}

// The pre forms act on a point before the existing transform, so the offset is itself rotated and
// scaled by it. The post form acts afterwards, in the destination's units.
SkM44& SkM44::preTranslate(SkScalar x, SkScalar y, SkScalar z) { return preConcat(Translate(x, y, z)); }
SkM44& SkM44::postTranslate(SkScalar x, SkScalar y, SkScalar z) { return postConcat(Translate(x, y, z)); }
SkM44& SkM44::preScale(SkScalar x, SkScalar y) { return preConcat(Scale(x, y, 1)); }
SkM44& SkM44::preScale(SkScalar x, SkScalar y, SkScalar z) { return preConcat(Scale(x, y, z)); }

SkM44 SkM44::transpose() const {
  // Starts with undefined contents, which is fine only because the loops write all sixteen
  // entries.
  SkM44 t(kUninitialized_Constructor);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) t.setRC(r, c, rc(c, r));
  }
  return t;
}

bool SkM44::isFinite() const {
  for (float v : fMat) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Builds the 16 cofactors in double and divides by the determinant. As with the 3x3 version, the
// output is written only on success, may be null and may be this matrix.
bool SkM44::invert(SkM44* inverse) const {
  double m[16], inv[16];
  for (int i = 0; i < 16; ++i) m[i] = fMat[i];
  // The storage order does not matter to these formulas, because the inverse of a transpose is the
  // transpose of the inverse.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Expands along the first four stored values, reusing the cofactors that belong to them.
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0 || !std::isfinite(det)) return false;
  SkM44 out(kUninitialized_Constructor);
  for (int i = 0; i < 16; ++i) {
    double v = inv[i] / det;
    if (!std::isfinite(v)) return false;
    out.fMat[i] = static_cast<float>(v);
  }
  if (inverse != nullptr) *inverse = out;
  return true;
}

SkV4 SkM44::map(float x, float y, float z, float w) const {
  // Returns all four components without dividing by w. With w = 1 the last column adds the
  // translation; with w = 0 a direction ignores it.
  return {
      fMat[0] * x + fMat[4] * y + fMat[8] * z + fMat[12] * w, fMat[1] * x + fMat[5] * y + fMat[9] * z + fMat[13] * w,
      fMat[2] * x + fMat[6] * y + fMat[10] * z + fMat[14] * w, fMat[3] * x + fMat[7] * y + fMat[11] * z + fMat[15] * w};
}

bool SkM44::operator==(const SkM44& o) const {
  for (int i = 0; i < 16; ++i) {
    // Compared as floats, so 0 equals -0 and a matrix holding a NaN is unequal to everything,
    // itself included.
    if (fMat[i] != o.fMat[i]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// SkRRect

void SkRRect::setOval(const SkRect& oval) {
  fRect = oval.makeSorted();
  // Half of each side on all corners, so neighbouring arcs meet mid-side: a 100 by 40 oval gets
  // radii 50 and 20.
  SkVector r{fRect.width() / 2, fRect.height() / 2};
  for (SkVector& v : fRadii) v = r;
}

void SkRRect::setRectXY(const SkRect& rect, SkScalar xRad, SkScalar yRad) {
  SkVector radii[4] = {{xRad, yRad}, {xRad, yRad}, {xRad, yRad}, {xRad, yRad}};
  setRectRadii(rect, radii);
}

void SkRRect::setRectRadii(const SkRect& rect, const SkVector radii[4]) {
  fRect = rect.makeSorted();
  if (!fRect.isFinite()) {
    // Non-finite bounds reset the whole shape before any radius is looked at.
    setEmpty();
    return;
  }
  for (int i = 0; i < 4; ++i) {
    fRadii[i] = radii[i];
    // A corner needs both radii; one of zero (or not finite) makes it square.
    if (!(fRadii[i].fX > 0 && fRadii[i].fY > 0) || !fRadii[i].isFinite()) fRadii[i] = {0, 0};
  }
  // One scale serves all corners and both axes, so each corner keeps its proportions. With a width
  // of 100 and top radii of 80 and 80, the scale is 100 / 160 = 0.625 and both shrink to 50, their
  // vertical radii by the same factor.
  double scale = 1.0;
  auto fit = [&](double side, double a, double b) {
    if (a + b > side && a + b > 0) scale = std::min(scale, side / (a + b));
  };
  // The pairs show the corner order: 0 and 1 share the top, 3 and 2 the bottom, 0 and 3 the left,
  // 1 and 2 the right.
  fit(fRect.width(), fRadii[0].fX, fRadii[1].fX);
  fit(fRect.width(), fRadii[3].fX, fRadii[2].fX);
  fit(fRect.height(), fRadii[0].fY, fRadii[3].fY);
  fit(fRect.height(), fRadii[1].fY, fRadii[2].fY);
  if (scale < 1.0) {
    for (SkVector& v : fRadii) {
      v.fX = static_cast<float>(v.fX * scale);
      v.fY = static_cast<float>(v.fY * scale);
    }
  }
}

bool SkRRect::isRect() const {
  for (const SkVector& v : fRadii) {
    // An exact test is enough, since setRectRadii stores true zeros for square corners.
    if (v.fX != 0 || v.fY != 0) return false;
  }
  return !fRect.isEmpty();
}

bool SkRRect::isOval() const {
  for (const SkVector& v : fRadii) {
    // Each corner must reach at least the middle of both its sides, which is what setOval stores.
    if (v.fX < fRect.width() / 2 || v.fY < fRect.height() / 2) return false;
  }
  return !fRect.isEmpty();
}
