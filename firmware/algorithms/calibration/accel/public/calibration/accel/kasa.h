#pragma once

// Kasa's algebraic sphere fit over accumulated points. Points are taken
// relative to the first one, which keeps the sums well conditioned.

#include <cstdint>

#include "calibration/math/vec.h"

struct KasaFit {
  Vec3 first_point;
  // Sums over d = p - first_point and w = |d|^2 (means after kasaNormalize).
  float acc_x, acc_y, acc_z, acc_w;
  float acc_xx, acc_xy, acc_xz, acc_xw;
  float acc_yy, acc_yz, acc_yw;
  float acc_zz, acc_zw;
  uint32_t nsamples;
};

void kasaInit(KasaFit* kasa);
void kasaReset(KasaFit* kasa);
void kasaAccumulate(KasaFit* kasa, float x, float y, float z);
// Divides every sum by the point count (nothing when there are none).
void kasaNormalize(KasaFit* kasa);
// Fits a sphere to the normalised sums; writes the centre and radius and
// returns min_fit < radius < max_fit.
bool kasaFit(const KasaFit* kasa, Vec3* bias, float* radius, float max_fit, float min_fit);
