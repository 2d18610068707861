// Matrix arithmetic with Skia's 4x4 matrix: GLMatrix layout 3 is its
// column-major order. New transforms go on the right.
#include "gl/gfx_math_skia.h"

#include <math.h>

#include "include/core/SkM44.h"
#include "log/log.h"

extern "C" void gfx_math_skia_function(void) {}

namespace {

constexpr float kPi = 3.1415927f;

// Checked before any element is read, since the same floats mean something else in another layout.
bool Tagged(const GLMatrix* m) { return m != nullptr && m->layout == kGLMatrixLayoutColumnMajor; }

SkM44 ToSk(const GLMatrix* m) { return SkM44::ColMajor(m->m); }

// Overwrites all 16 elements and sets the tag, so the target needs no valid contents beforehand.
void FromSk(const SkM44& s, GLMatrix* m) {
  s.getColMajor(m->m);
  m->layout = kGLMatrixLayoutColumnMajor;
}

// Computes m * right, so points meet the new transform first: after a translation by (10, 0, 0), a
// scale by (2, 3, 1) takes (1, 1) to (12, 3). The product is a temporary, so m is not overwritten
// while it is being read.
int PostConcat(GLMatrix* m, const SkM44& right) {
  if (!Tagged(m)) return PRULI_REPORT(kPruliInvalid);
  FromSk(SkM44(ToSk(m), right), m);
  return 0;
}

}  // namespace

int GfxMathSkia::setIdentityMatrix(GLMatrix* matrix) {
  if (matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  // A default SkM44 is the identity.
  FromSk(SkM44(), matrix);
  return 0;
}

int GfxMathSkia::translateMatrix(GLMatrix* matrix, float x, float y, float z) {
  return PostConcat(matrix, SkM44::Translate(x, y, z));
}

int GfxMathSkia::scaleMatrix(GLMatrix* matrix, float x, float y, float z) {
  return PostConcat(matrix, SkM44::Scale(x, y, z));
}

int GfxMathSkia::rotateMatrix(GLMatrix* matrix, float degrees, float x, float y, float z) {
  // Skia takes the angle in radians and normalises the axis, so the axis length does not matter; a
  // zero axis gives no rotation.
  return PostConcat(matrix, SkM44::Rotate({x, y, z}, degrees * kPi / 180.0f));
}

int GfxMathSkia::multiplyMatrix(GLMatrix* a, const GLMatrix* b) {
  // Only b is checked here; PostConcat checks a.
  if (!Tagged(b)) return PRULI_REPORT(kPruliInvalid);
  return PostConcat(a, ToSk(b));
}

int GfxMathSkia::mapVectors(const GLMatrix* matrix, Graphics::Vector2* vectors, int count) {
  // A count of zero or less maps nothing and returns 0, even with a null array.
  if (!Tagged(matrix) || (vectors == nullptr && count > 0)) return PRULI_REPORT(kPruliInvalid);
  SkM44 m = ToSk(matrix);
  for (int i = 0; i < count; ++i) {
    // Taking w as 1 lets the translation apply. The resulting z and w are dropped without a
    // perspective divide.
    SkV4 v = m.map(vectors[i].x, vectors[i].y, 0, 1);
    vectors[i] = {v.x, v.y};
  }
  return 0;
}

int GfxMathSkia::mapVectors(const GLMatrix* matrix, Graphics::Vector3* vectors, int count) {
  if (!Tagged(matrix) || (vectors == nullptr && count > 0)) return PRULI_REPORT(kPruliInvalid);
  SkM44 m = ToSk(matrix);
  for (int i = 0; i < count; ++i) {
    SkV4 v = m.map(vectors[i].x, vectors[i].y, vectors[i].z, 1);
    vectors[i] = {v.x, v.y, v.z};
  }
  return 0;
}

int GfxMathSkia::mapVectors(const GLMatrix* matrix, Graphics::Vector4* vectors, int count) {
  if (!Tagged(matrix) || (vectors == nullptr && count > 0)) return PRULI_REPORT(kPruliInvalid);
  SkM44 m = ToSk(matrix);
  for (int i = 0; i < count; ++i) {
    // The caller's own w is used, so a vector with w = 0 is not moved by the translation.
    SkV4 v = m.map(vectors[i].x, vectors[i].y, vectors[i].z, vectors[i].w);
    vectors[i] = {v.x, v.y, v.z, v.w};
  }
  return 0;
}

float GfxMathSkia::getRotationZ(const GLMatrix* matrix) {
  if (!Tagged(matrix)) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  // Row 0: m00 at column 0, m01 at column 1. A quarter turn (m00 exactly 0)
  // reads as 90 degrees like any other angle.
  float m00 = matrix->m[0], m01 = matrix->m[4];
  // Row 0 of a z rotation is (cos, -sin), hence the negated m01: for -30 degrees m01 is 0.5 and
  // m00 about 0.866, which gives -30 back.
  return atan2f(-m01, m00) * 180.0f / kPi;
}

bool GfxMathSkia::invertMatrix(GLMatrix* matrix) {
  if (!Tagged(matrix)) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  // The inverse goes to a separate matrix, so a failed inversion leaves the input untouched.
  SkM44 inverse;
  if (!ToSk(matrix).invert(&inverse)) return false;
  FromSk(inverse, matrix);
  return true;
}

bool GfxMathSkia::isIdentity(const GLMatrix* matrix) {
  if (!Tagged(matrix)) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  for (int i = 0; i < 16; ++i) {
    // Elements 0, 5, 10 and 15 are the diagonal, which should hold 1.
    float d = matrix->m[i] - (i % 5 == 0 ? 1.0f : 0.0f);
    // Written as a negated less-than so that NaN counts as a difference.
    if (!(d * d < 1e-5f)) return false;
  }
  return true;
}
