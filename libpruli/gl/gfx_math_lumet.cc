// Matrix arithmetic of the Lumet engine: 3x3 matrices in row order
// (GLMatrix layout 4), each operation applied after what the matrix holds.
#include <math.h>
#include <string.h>

#include "gl/gfx_engine_lumet.h"
#include "log/log.h"

namespace {

// Used to turn radians into degrees in getRotationZ.
constexpr float kPi = 3.14159265358979f;

// Gate for the methods below: a null pointer and a matrix with another layout tag both fail, so a
// matrix that passes can be dereferenced.
bool Tagged(const GLMatrix* m) { return m != nullptr && m->layout == kGLMatrixLayoutLumet; }

// Works on a local copy and writes back at the end, so a refused matrix keeps its elements and its
// tag.
int PreConcat(GLMatrix* matrix, const lumet::SkMatrix& right) {
  if (!Tagged(matrix)) return PRULI_REPORT(kPruliInvalid);
  lumet::SkMatrix m = GfxMathLumet::ToSk(*matrix);
  m.preConcat(right);
  GfxMathLumet::FromSk(m, matrix);
  return 0;
}

}  // namespace

// Reads the first nine floats and checks no tag, so callers test Tagged first.
lumet::SkMatrix GfxMathLumet::ToSk(const GLMatrix& matrix) {
  lumet::SkMatrix m;
  for (int i = 0; i < 9; ++i) m[i] = matrix.m[i];
  return m;
}

void GfxMathLumet::FromSk(const lumet::SkMatrix& sk, GLMatrix* matrix) {
  // The clear comes before the copy because nine floats do not fill the array; the rest then holds
  // zeros rather than leftovers of another layout.
  memset(matrix->m, 0, sizeof matrix->m);
  memcpy(matrix->m, sk.data(), 9 * sizeof(float));
  matrix->layout = kGLMatrixLayoutLumet;
}

int GfxMathLumet::setIdentityMatrix(GLMatrix* matrix) {
  // Only null is refused here: this call gives a matrix its tag, so any previous layout must be
  // accepted.
  if (matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  FromSk(lumet::SkMatrix{}, matrix);
  return 0;
}

// The z offset is ignored, as a 3x3 matrix has no place for it.
int GfxMathLumet::translateMatrix(GLMatrix* matrix, float x, float y, float) {
  lumet::SkMatrix t;
  t.preTranslate(x, y);
  return PreConcat(matrix, t);
}

int GfxMathLumet::scaleMatrix(GLMatrix* matrix, float x, float y, float) {
  lumet::SkMatrix s;
  s.preScale(x, y);
  return PreConcat(matrix, s);
}

int GfxMathLumet::rotateMatrix(GLMatrix* matrix, float degrees, float x, float y, float z) {
  // Checked here as well as in PreConcat, because the early return for other axes would otherwise
  // report success for a bad matrix.
  if (!Tagged(matrix)) return PRULI_REPORT(kPruliInvalid);
  // A 2D matrix turns only about z; the axis's sign gives the direction.
  if (!gfxEqualf(x, 0) || !gfxEqualf(y, 0) || gfxEqualf(z, 0)) return 0;
  // Only the sign of z counts, not its size: 30 degrees about z = -2 turns by -30.
  return PreConcat(matrix, lumet::SkMatrix::MakeRotation(z < 0 ? -degrees : degrees));
}

int GfxMathLumet::multiplyMatrix(GLMatrix* a, const GLMatrix* b) {
  if (!Tagged(b)) return PRULI_REPORT(kPruliInvalid);
  // ToSk makes a copy of b, so a and b may be the same matrix.
  return PreConcat(a, ToSk(*b));
}

int GfxMathLumet::mapVectors(const GLMatrix* matrix, Graphics::Vector2* vectors, int count) {
  // A null array is accepted with a count of 0; a negative count is an error.
  if (!Tagged(matrix) || count < 0 || (vectors == nullptr && count > 0)) return PRULI_REPORT(kPruliInvalid);
  lumet::SkMatrix m = ToSk(*matrix);
  for (int i = 0; i < count; ++i) {
    lumet::SkPoint p = m.mapXY(vectors[i].x, vectors[i].y);
    vectors[i] = {p.fX, p.fY};
  }
  return 0;
}

int GfxMathLumet::mapVectors(const GLMatrix* matrix, Graphics::Vector3* vectors, int count) {
  if (!Tagged(matrix) || count < 0 || (vectors == nullptr && count > 0)) return PRULI_REPORT(kPruliInvalid);
  lumet::SkMatrix m = ToSk(*matrix);
  for (int i = 0; i < count; ++i) {
    lumet::SkPoint p = m.mapXY(vectors[i].x, vectors[i].y);
    vectors[i].x = p.fX;
    vectors[i].y = p.fY;
  }
  return 0;
}

// Maps x and y in place; z and w are neither read nor changed.
int GfxMathLumet::mapVectors(const GLMatrix* matrix, Graphics::Vector4* vectors, int count) {
  if (!Tagged(matrix) || count < 0 || (vectors == nullptr && count > 0)) return PRULI_REPORT(kPruliInvalid);
  lumet::SkMatrix m = ToSk(*matrix);
  for (int i = 0; i < count; ++i) {
    lumet::SkPoint p = m.mapXY(vectors[i].x, vectors[i].y);
    vectors[i].x = p.fX;
    vectors[i].y = p.fY;
  }
  return 0;
}

// An invalid matrix gives 0, the same value as an unturned one, so only the reported error tells
// them apart. With m[3] = 1 and m[0] = 0 the result is 90.
float GfxMathLumet::getRotationZ(const GLMatrix* matrix) {
  if (!Tagged(matrix)) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  // The first column (scale x, skew y) is the turned x axis; a quarter
  // turn reads 90 like any other angle, as on the other engine.
  return atan2f(matrix->m[3], matrix->m[0]) * 180.0f / kPi;
}

bool GfxMathLumet::invertMatrix(GLMatrix* matrix) {
  if (!Tagged(matrix)) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  lumet::SkMatrix m = ToSk(*matrix);
  // A singular matrix returns before FromSk, so the caller's matrix stays as it was.
  if (!m.invert()) return false;
  FromSk(m, matrix);
  return true;
}

bool GfxMathLumet::isIdentity(const GLMatrix* matrix) {
  if (!Tagged(matrix)) return false;
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    float d = matrix->m[i] - kIdentity[i];
    // The limit is on the square, so an element may be off by about 0.003. The negated comparison
    // also makes a NaN element fail.
    if (!(d * d < 1e-5f)) return false;
  }
  return true;
}
