/*
 * Fits a sphere to points by linear least squares while storing only running sums. The order is
 * reset, accumulate, normalize once, then fit; the fit itself changes nothing in the accumulator
 * and can be repeated.
 */
#include "calibration/accel/kasa.h"

#include <cmath>

#include "calibration/math/mat.h"
#include "pw_assert/check.h"

// Three floats for the first point, 13 sums and the count: 17 words of 4 bytes.
static_assert(sizeof(KasaFit) == 68, "the accumulator is 68 bytes");

void kasaInit(KasaFit* kasa) { kasaReset(kasa); }

void kasaReset(KasaFit* kasa) {
  PW_CHECK_NOTNULL(kasa);
  *kasa = KasaFit{};
}

void kasaAccumulate(KasaFit* kasa, float x, float y, float z) {
  PW_CHECK_NOTNULL(kasa);
  // Sums are taken relative to the first point, which keeps the values small and saves float
  // precision when the points lie far from zero.
  if (kasa->nsamples == 0) kasa->first_point = {x, y, z};
  const float dx = x - kasa->first_point.x;
  const float dy = y - kasa->first_point.y;
  const float dz = z - kasa->first_point.z;
  const float w = dx * dx + dy * dy + dz * dz;
  kasa->acc_x += dx;
  kasa->acc_y += dy;
  kasa->acc_z += dz;
  kasa->acc_w += w;
  kasa->acc_xx += dx * dx;
  kasa->acc_xy += dx * dy;
  kasa->acc_xz += dx * dz;
  kasa->acc_xw += dx * w;
  kasa->acc_yy += dy * dy;
  kasa->acc_yz += dy * dz;
  kasa->acc_yw += dy * w;
  kasa->acc_zz += dz * dz;
  kasa->acc_zw += dz * w;
  ++kasa->nsamples;
}

void kasaNormalize(KasaFit* kasa) {
  PW_CHECK_NOTNULL(kasa);
  // Avoids dividing by zero. The count stays unchanged, so a second call would divide the sums
  // again.
  if (kasa->nsamples == 0) return;
  const float inv = 1.0f / static_cast<float>(kasa->nsamples);
  float* sums[] = {&kasa->acc_x,  &kasa->acc_y,  &kasa->acc_z,  &kasa->acc_w,  &kasa->acc_xx,
                   &kasa->acc_xy, &kasa->acc_xz, &kasa->acc_xw, &kasa->acc_yy, &kasa->acc_yz,
                   &kasa->acc_yw, &kasa->acc_zz, &kasa->acc_zw};
  for (float* s : sums) *s *= inv;
}

bool kasaFit(const KasaFit* kasa, Vec3* bias, float* radius, float max_fit, float min_fit) {
  PW_CHECK_NOTNULL(kasa);
  PW_CHECK_NOTNULL(bias);
  PW_CHECK_NOTNULL(radius);
  // Normal equations of x² + y² + z² + ax + by + cz + d = 0. The corner is 1 because the sums are
  // already means.
  Mat44 A = {{{kasa->acc_xx, kasa->acc_xy, kasa->acc_xz, kasa->acc_x},
              {kasa->acc_xy, kasa->acc_yy, kasa->acc_yz, kasa->acc_y},
              {kasa->acc_xz, kasa->acc_yz, kasa->acc_zz, kasa->acc_z},
              {kasa->acc_x, kasa->acc_y, kasa->acc_z, 1.0f}}};
  const Vec4 b = {-kasa->acc_xw, -kasa->acc_yw, -kasa->acc_zw, -kasa->acc_w};
  uint32_t pivot[4];
  mat44DecomposeLup(&A, pivot);
  Vec4 sol = {0.0f, 0.0f, 0.0f, 0.0f};
  const bool solved = mat44Solve(&A, &sol, &b, pivot);
  // Since a = -2·cx, the centre is -a/2, and r² = |c|² - d. Centre (1, 0, 0) with radius 2 gives a
  // = -2, d = -3 and r² = 1 + 3 = 4.
  Vec3 centre = {-0.5f * sol.x, -0.5f * sol.y, -0.5f * sol.z};
  const float r_square = vec3NormSquared(&centre) - sol.w;
  *radius = solved && r_square > 0.0f ? std::sqrt(r_square) : 0.0f;
  // Shifts back to the caller's coordinates. It must follow the radius, which needs the centre in
  // the shifted ones.
  vec3Add(&centre, &kasa->first_point);
  *bias = centre;
  // The outputs are written even when this is false. The limits themselves are excluded.
  return solved && min_fit < *radius && *radius < max_fit;
}
