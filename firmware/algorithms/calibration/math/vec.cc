/*
 * Float vector helpers, one group for Vec3 and one for plain arrays of length n. The norms are
 * built on the dot products, so the null checks there also cover them. The Vec3 add, subtract,
 * scale and normalise functions work in place on their first argument.
 */
#include "calibration/math/vec.h"

#include <cmath>

#include "pw_assert/check.h"

void vec3Add(Vec3* v, const Vec3* w) {
  PW_CHECK_NOTNULL(v);
  PW_CHECK_NOTNULL(w);
  v->x += w->x;
  v->y += w->y;
  v->z += w->z;
}

void vec3Sub(Vec3* v, const Vec3* w) {
  PW_CHECK_NOTNULL(v);
  PW_CHECK_NOTNULL(w);
  v->x -= w->x;
  v->y -= w->y;
  v->z -= w->z;
}

void vec3ScalarMul(Vec3* v, float c) {
  PW_CHECK_NOTNULL(v);
  v->x *= c;
  v->y *= c;
  v->z *= c;
}

void vec3Cross(Vec3* out, const Vec3* a, const Vec3* b) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(a);
  PW_CHECK_NOTNULL(b);
  // The result is completed in a temporary, so out may be the same vector as a or b.
  const Vec3 r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
}

float vec3Dot(const Vec3* a, const Vec3* b) {
  PW_CHECK_NOTNULL(a);
  PW_CHECK_NOTNULL(b);
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

float vec3NormSquared(const Vec3* v) { return vec3Dot(v, v); }

float vec3Norm(const Vec3* v) { return std::sqrt(vec3NormSquared(v)); }

bool vec3NormalizeWithMinNorm(Vec3* v) {
  const float norm = vec3Norm(v);
  // Written as a negated comparison so that a NaN norm is rejected too; v is then left unchanged.
  if (!(norm > 0.01f)) return false;
  vec3ScalarMul(v, 1.0f / norm);
  return true;
}

void findOrthogonalVector(float in_x, float in_y, float in_z, float* out_x, float* out_y,
                          float* out_z) {
  PW_CHECK_NOTNULL(out_x);
  PW_CHECK_NOTNULL(out_y);
  PW_CHECK_NOTNULL(out_z);
  const float ax = std::fabs(in_x);
  const float ay = std::fabs(in_y);
  const float az = std::fabs(in_z);
  Vec3 v;
  // The component of smallest magnitude is dropped and the other two are swapped with one sign
  // changed, which makes the dot product zero. (1, 2, 3) gives (0, 3, -2) before scaling.
  if (ax <= ay && ax <= az) {
    v = {0.0f, in_z, -in_y};
  } else if (az >= ay) {
    v = {in_z, 0.0f, -in_x};
  } else {
    v = {in_y, -in_x, 0.0f};
  }
  const float norm = vec3Norm(&v);
  // A zero input has no direction, so the output stays the zero vector instead of dividing by
  // zero.
  if (norm > 0.0f) vec3ScalarMul(&v, 1.0f / norm);
  *out_x = v.x;
  *out_y = v.y;
  *out_z = v.z;
}

void vecSub(float* out, const float* a, const float* b, size_t n) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(a);
  PW_CHECK_NOTNULL(b);
  // Each index is read before it is written, so out may be a or b itself.
  for (size_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

float vecDot(const float* a, const float* b, size_t n) {
  PW_CHECK_NOTNULL(a);
  PW_CHECK_NOTNULL(b);
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

float vecNormSquared(const float* v, size_t n) { return vecDot(v, v, n); }

float vecNorm(const float* v, size_t n) { return std::sqrt(vecNormSquared(v, n)); }

void vecScalarMulInPlace(float* v, float c, size_t n) {
  PW_CHECK_NOTNULL(v);
  for (size_t i = 0; i < n; ++i) v[i] *= c;
}
