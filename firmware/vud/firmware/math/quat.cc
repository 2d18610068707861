/*
 * Converts between rotation matrices and quaternions and scales quaternions to unit length. Both
 * conversions share one sign convention, m[0][1] - m[1][0] = 4wz, so a sign changed in one must
 * change in the other.
 */
#include "calibration/math/quat.h"

#include <algorithm>
#include <cmath>

#include "pw_assert/check.h"

namespace {

float signedRoot(float square, float sign_of) {
  // Rounding can push a square that should be zero slightly negative; the clamp avoids a NaN root.
  const float r = std::sqrt(std::max(0.0f, square));
  return sign_of < 0.0f ? -r : r;
}

}  // namespace

void initQuat(Quat* q, const Mat33* R) {
  PW_CHECK_NOTNULL(q);
  PW_CHECK_NOTNULL(R);
  const auto& m = R->elem;
  q->x = signedRoot((1.0f + m[0][0] - m[1][1] - m[2][2]) * 0.25f, m[1][2] - m[2][1]);
  q->y = signedRoot((1.0f - m[0][0] + m[1][1] - m[2][2]) * 0.25f, m[2][0] - m[0][2]);
  q->z = signedRoot((1.0f - m[0][0] - m[1][1] + m[2][2]) * 0.25f, m[0][1] - m[1][0]);
  q->w = std::sqrt(std::max(0.0f, (1.0f + m[0][0] + m[1][1] + m[2][2]) * 0.25f));
}

// Expects a unit quaternion. With z = w = 0.7071, m[0][1] is 1 and m[1][0] is -1.
void quatToMatrix(Mat33* R, const Quat* q) {
  PW_CHECK_NOTNULL(R);
  PW_CHECK_NOTNULL(q);
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  auto& m = R->elem;
  m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
  m[0][1] = 2.0f * x * y + 2.0f * w * z;
  m[0][2] = 2.0f * x * z - 2.0f * w * y;
  m[1][0] = 2.0f * x * y - 2.0f * w * z;
  m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
  m[1][2] = 2.0f * y * z + 2.0f * w * x;
  m[2][0] = 2.0f * x * z + 2.0f * w * y;
  m[2][1] = 2.0f * y * z - 2.0f * w * x;
  m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void quatNormalize(Quat* q) {
  PW_CHECK_NOTNULL(q);
  // Negating all four components keeps the same rotation.
  if (q->w < 0.0f) *q = {-q->x, -q->y, -q->z, -q->w};
  const float norm = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  // The negated test also sends a NaN norm to the identity.
  if (!(norm > 0.0f)) {
    *q = {0.0f, 0.0f, 0.0f, 1.0f};
    return;
  }
  const float inv = 1.0f / norm;
  *q = {q->x * inv, q->y * inv, q->z * inv, q->w * inv};
}
