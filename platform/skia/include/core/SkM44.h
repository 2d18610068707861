#pragma once

#include "include/core/SkMatrix.h"
#include "include/core/SkRect.h"
#include "include/core/SkTypes.h"

struct SkV2 {
  float x, y;
};

struct SkV3 {
  float x, y, z;
  SkScalar length() const;
  SkV3 normalize() const;
};

struct SkV4 {
  float x, y, z, w;
  bool operator==(const SkV4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// A 4x4 matrix stored in column order: the element at row r, column c is
// fMat[c * 4 + r]. Points are columns (x, y, z, w); pre-concatenation puts
// the new transform on the right.
class SkM44 {
 public:
  enum Uninitialized_Constructor { kUninitialized_Constructor };
  enum NaN_Constructor { kNaN_Constructor };

  constexpr SkM44() : fMat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
  explicit SkM44(Uninitialized_Constructor) {}
  explicit SkM44(NaN_Constructor);
  // a x b
  SkM44(const SkM44& a, const SkM44& b) { this->setConcat(a, b); }
  // Arguments in row order.
  constexpr SkM44(SkScalar m0, SkScalar m4, SkScalar m8, SkScalar m12, SkScalar m1, SkScalar m5, SkScalar m9,
                  SkScalar m13, SkScalar m2, SkScalar m6, SkScalar m10, SkScalar m14, SkScalar m3, SkScalar m7,
                  SkScalar m11, SkScalar m15)
      : fMat{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}
  // The 3x3 matrix acting on x, y and w; z passes through.
  explicit SkM44(const SkMatrix& m);

  static SkM44 Rows(const SkV4& r0, const SkV4& r1, const SkV4& r2, const SkV4& r3);
  static SkM44 Cols(const SkV4& c0, const SkV4& c1, const SkV4& c2, const SkV4& c3);
  static SkM44 RowMajor(const SkScalar r[16]);
  static SkM44 ColMajor(const SkScalar c[16]);
  static SkM44 Translate(SkScalar x, SkScalar y, SkScalar z = 0) {
    return SkM44(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1);
  }
  static SkM44 Scale(SkScalar x, SkScalar y, SkScalar z = 1) {
    return SkM44(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
  }
  // Rotation about the axis (normalised here) by `radians`; an axis of zero
  // length gives the identity.
  static SkM44 Rotate(SkV3 axis, SkScalar radians) {
    SkM44 m(kUninitialized_Constructor);
    m.setRotate(axis, radians);
    return m;
  }

  SkScalar rc(int r, int c) const { return fMat[c * 4 + r]; }
  void setRC(int r, int c, SkScalar value) { fMat[c * 4 + r] = value; }
  SkV4 row(int i) const { return {fMat[i], fMat[i + 4], fMat[i + 8], fMat[i + 12]}; }
  SkV4 col(int i) const { return {fMat[i * 4], fMat[i * 4 + 1], fMat[i * 4 + 2], fMat[i * 4 + 3]}; }
  void getColMajor(SkScalar v[16]) const {
    for (int i = 0; i < 16; ++i) v[i] = fMat[i];
  }
  void getRowMajor(SkScalar v[16]) const;

  SkM44& setIdentity() { return *this = SkM44(); }
  SkM44& setTranslate(SkScalar x, SkScalar y, SkScalar z = 0) { return *this = Translate(x, y, z); }
  SkM44& setScale(SkScalar x, SkScalar y, SkScalar z = 1) { return *this = Scale(x, y, z); }
  SkM44& setRotate(SkV3 axis, SkScalar radians);
  SkM44& setRotateUnit(SkV3 axis, SkScalar radians);
  SkM44& setConcat(const SkM44& a, const SkM44& b);
  SkM44& preConcat(const SkM44& m) { return this->setConcat(*this, m); }
  SkM44& postConcat(const SkM44& m) { return this->setConcat(m, *this); }
  SkM44& preConcat(const SkMatrix& m) { return preConcat(SkM44(m)); }
  SkM44& preTranslate(SkScalar x, SkScalar y, SkScalar z = 0);
  SkM44& postTranslate(SkScalar x, SkScalar y, SkScalar z = 0);
  SkM44& preScale(SkScalar x, SkScalar y);
  SkM44& preScale(SkScalar x, SkScalar y, SkScalar z);

  // False (and `inverse` untouched) when the matrix is singular or the
  // inverse is not finite.
  bool invert(SkM44* inverse) const;
  SkM44 transpose() const;
  bool isFinite() const;

  SkV4 map(float x, float y, float z, float w) const;
  SkV4 operator*(const SkV4& v) const { return map(v.x, v.y, v.z, v.w); }
  friend SkM44 operator*(const SkM44& a, const SkM44& b) { return SkM44(a, b); }

  // Rows and columns 0, 1 and 3.
  SkMatrix asM33() const {
    return SkMatrix::MakeAll(fMat[0], fMat[4], fMat[12], fMat[1], fMat[5], fMat[13], fMat[3], fMat[7], fMat[15]);
  }

  bool operator==(const SkM44& o) const;
  bool operator!=(const SkM44& o) const { return !(*this == o); }

 private:
  SkScalar fMat[16];
};
