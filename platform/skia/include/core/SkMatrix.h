/*
 * Holds a 3x3 transform of 2D points and builds, combines, inverts and applies such transforms.
 * The pre and post methods build a simple matrix and hand it to one multiplication, differing only
 * in which side the new matrix goes on. Most setters replace the whole matrix and return it, so
 * calls can be chained and their order matters.
 */
#pragma once

#include "include/core/SkPoint.h"
#include "include/core/SkRect.h"
#include "include/core/SkTypes.h"

struct SkRSXform;

// A 3x3 matrix in row order:
//   | scaleX  skewX   transX |
//   | skewY   scaleY  transY |
//   | persp0  persp1  persp2 |
// A point is the column (x, y, 1); pre-concatenation puts the new transform
// on the right, so it applies to points first.
class SkMatrix {
 public:
  // Indices into the row-order array, equal to row * 3 + column; get(), set() and the buffers of
  // get9() and set9() use the same order.
  static constexpr int kMScaleX = 0;
  static constexpr int kMSkewX = 1;
  static constexpr int kMTransX = 2;
  static constexpr int kMSkewY = 3;
  static constexpr int kMScaleY = 4;
  static constexpr int kMTransY = 5;
  static constexpr int kMPersp0 = 6;
  static constexpr int kMPersp1 = 7;
  static constexpr int kMPersp2 = 8;

  constexpr SkMatrix() : fMat{1, 0, 0, 0, 1, 0, 0, 0, 1} {}

  static SkMatrix I() { return SkMatrix(); }
  static SkMatrix Translate(SkScalar dx, SkScalar dy) { return MakeAll(1, 0, dx, 0, 1, dy, 0, 0, 1); }
  static SkMatrix Translate(SkVector t) { return Translate(t.fX, t.fY); }
  static SkMatrix Scale(SkScalar sx, SkScalar sy) { return MakeAll(sx, 0, 0, 0, sy, 0, 0, 0, 1); }
  static SkMatrix RotateDeg(SkScalar degrees);
  static SkMatrix RotateDeg(SkScalar degrees, SkPoint pivot);
  // Goes through degrees, so both units share one rotation routine.
  static SkMatrix RotateRad(SkScalar radians) { return RotateDeg(SkRadiansToDegrees(radians)); }
  static SkMatrix MakeAll(SkScalar scaleX, SkScalar skewX, SkScalar transX, SkScalar skewY, SkScalar scaleY,
                          SkScalar transY, SkScalar pers0, SkScalar pers1, SkScalar pers2) {
    SkMatrix m;
    // Every element is written here, so nothing of the identity set by the constructor remains.
    m.setAll(scaleX, skewX, transX, skewY, scaleY, transY, pers0, pers1, pers2);
    return m;
  }
  // a x b
  static SkMatrix Concat(const SkMatrix& a, const SkMatrix& b);

  SkMatrix& setAll(SkScalar scaleX, SkScalar skewX, SkScalar transX, SkScalar skewY, SkScalar scaleY, SkScalar transY,
                   SkScalar pers0, SkScalar pers1, SkScalar pers2) {
    fMat[0] = scaleX;
    fMat[1] = skewX;
    fMat[2] = transX;
    fMat[3] = skewY;
    fMat[4] = scaleY;
    fMat[5] = transY;
    fMat[6] = pers0;
    fMat[7] = pers1;
    fMat[8] = pers2;
    return *this;
  }
  SkMatrix& reset() { return *this = SkMatrix(); }
  SkMatrix& setIdentity() { return reset(); }
  SkMatrix& setTranslate(SkScalar dx, SkScalar dy) { return *this = Translate(dx, dy); }
  SkMatrix& setScale(SkScalar sx, SkScalar sy) { return *this = Scale(sx, sy); }
  SkMatrix& setRotate(SkScalar degrees) { return *this = RotateDeg(degrees); }
  SkMatrix& setRSXform(const SkRSXform& xform);
  // Concat returns a new matrix that is assigned only when complete, so a or b may be this very
  // matrix; preConcat and postConcat rely on that.
  SkMatrix& setConcat(const SkMatrix& a, const SkMatrix& b) { return *this = Concat(a, b); }

  // The translation acts before what the matrix already does. With a scale of 2, preTranslate(10,
  // 0) sends (1, 0) to (22, 0), because the 10 is scaled too.
  SkMatrix& preTranslate(SkScalar dx, SkScalar dy) { return preConcat(Translate(dx, dy)); }
  SkMatrix& preScale(SkScalar sx, SkScalar sy) { return preConcat(Scale(sx, sy)); }
  SkMatrix& preRotate(SkScalar degrees) { return preConcat(RotateDeg(degrees)); }
  SkMatrix& preConcat(const SkMatrix& other) { return *this = Concat(*this, other); }
  // The translation acts after what the matrix already does. With a scale of 2, postTranslate(10,
  // 0) sends (1, 0) to (12, 0).
  SkMatrix& postTranslate(SkScalar dx, SkScalar dy) { return postConcat(Translate(dx, dy)); }
  SkMatrix& postScale(SkScalar sx, SkScalar sy) { return postConcat(Scale(sx, sy)); }
  SkMatrix& postRotate(SkScalar degrees) { return postConcat(RotateDeg(degrees)); }
  SkMatrix& postConcat(const SkMatrix& other) { return *this = Concat(other, *this); }

  // The index is not checked; it must be 0 to 8.
  SkScalar get(int index) const { return fMat[index]; }
  SkScalar operator[](int index) const { return fMat[index]; }
  // For example rc(1, 2) reads element 5, the y translation.
  SkScalar rc(int r, int c) const { return fMat[r * 3 + c]; }
  SkMatrix& set(int index, SkScalar value) {
    fMat[index] = value;
    return *this;
  }
  void get9(SkScalar buffer[9]) const {
    for (int i = 0; i < 9; ++i) buffer[i] = fMat[i];
  }
  SkMatrix& set9(const SkScalar buffer[9]) {
    for (int i = 0; i < 9; ++i) fMat[i] = buffer[i];
    return *this;
  }
  SkScalar getScaleX() const { return fMat[kMScaleX]; }
  SkScalar getScaleY() const { return fMat[kMScaleY]; }
  SkScalar getSkewX() const { return fMat[kMSkewX]; }
  SkScalar getSkewY() const { return fMat[kMSkewY]; }
  SkScalar getTranslateX() const { return fMat[kMTransX]; }
  SkScalar getTranslateY() const { return fMat[kMTransY]; }

  // Exact comparison, so a rotation followed by its reverse may miss the identity by a rounding
  // error.
  bool isIdentity() const { return *this == SkMatrix(); }
  // Anything but 0, 0, 1 in the bottom row counts, even a last element of 2, which merely divides
  // all points by the same amount.
  bool hasPerspective() const { return fMat[6] != 0 || fMat[7] != 0 || fMat[8] != 1; }
  bool isFinite() const;
  // False (and `inverse` untouched) when the matrix is singular.
  bool invert(SkMatrix* inverse) const;

  SkPoint mapXY(SkScalar x, SkScalar y) const;
  SkPoint mapPoint(SkPoint p) const { return mapXY(p.fX, p.fY); }
  void mapPoints(SkPoint dst[], const SkPoint src[], int count) const;
  // Maps in place by passing one array as both source and destination, so the longer form must
  // read both coordinates of a point before overwriting it.
  void mapPoints(SkPoint pts[], int count) const { mapPoints(pts, pts, count); }
  // The bounds of the mapped corners.
  SkRect mapRect(const SkRect& src) const;

  // Compares by value: 0 equals -0, and a matrix containing NaN is unequal even to itself.
  bool operator==(const SkMatrix& o) const {
    for (int i = 0; i < 9; ++i) {
      if (fMat[i] != o.fMat[i]) return false;
    }
    return true;
  }
  bool operator!=(const SkMatrix& o) const { return !(*this == o); }
  friend SkMatrix operator*(const SkMatrix& a, const SkMatrix& b) { return Concat(a, b); }

 private:
  SkScalar fMat[9];
};
