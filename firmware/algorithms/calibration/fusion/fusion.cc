/*
 * Estimates attitude and gyroscope bias with a Kalman filter fed one sample at a time. Each
 * handler first goes through fusion_init_complete, which averages directions until the sensors
 * named in the flags have delivered and then builds the first quaternion; after that, rates drive
 * fusionPredict and directions drive fusionUpdate. x0 turns world vectors (east, north, up) into
 * the device frame, x1 is the rate bias, and P holds the covariance of both as 2 by 2 blocks.
 * updateDt must run before fusionPredict, which takes its step from mPredictDt.
 */
#include "calibration/fusion/fusion.h"

#include <algorithm>
#include <cmath>

#include "pw_assert/check.h"

namespace {

constexpr float kGravity = 9.81f;
constexpr float kMinValidAccNormSq = 94.321014f;  // 9.712^2
constexpr float kMaxValidAccNormSq = 98.17045f;   // 9.908^2
// The square of 0.981, a tenth of kGravity.
constexpr float kFreeFallThresholdSq = 0.9623612f;
constexpr float kMaxValidMagNormSq = 5625.0f;  // 75 uT
constexpr float kMinValidMagNormSq = 400.0f;   // 20 uT
constexpr float kMinHorizontalMagSq = 1e-6f;
// Rates below this skip the prediction, which also keeps its division by the rate's norm away from
// zero.
constexpr float kMinPredictRate = 1e-4f;
constexpr float kPseudoGyroRate = 0.0001f;
constexpr float kFakeMagInterval = 1.0f;
constexpr float kSymmetryTolerance = 1e-10f;
constexpr uint32_t kInitAccSamples = 8;

constexpr FusionParam kGyroParam = {1.0e-6f, 1.0e-12f, 0.05f, 0.5f};
constexpr FusionParam kNoGyroParam = {0.0002f, 0.0001f, 0.02f, 0.02f};

// Writes the matrix whose product with a vector u is v x u.
void crossMatrix(Mat33* out, const Vec3* v) {
  *out = Mat33{{{0.0f, -v->z, v->y}, {v->z, 0.0f, -v->x}, {-v->y, v->x, 0.0f}}};
}

// out = A * B.
Mat33 mul(const Mat33& A, const Mat33& B) {
  Mat33 out;
  mat33Multiply(&out, &A, &B);
  return out;
}

// out = A * B^T.
Mat33 mulT(const Mat33& A, const Mat33& B) {
  Mat33 out;
  mat33MultiplyTransposed2(&out, &A, &B);
  return out;
}

Mat33 transposed(const Mat33& A) {
  Mat33 out;
  mat33Transpose(&out, &A);
  return out;
}

Mat33 scaled(const Mat33& A, float c) {
  Mat33 out = A;
  mat33ScalarMul(&out, c);
  return out;
}

// A is taken by value, so the result may be assigned back to the block that was passed in.
Mat33 sum(Mat33 A, const Mat33& B) {
  mat33Add(&A, &B);
  return A;
}

// The accelerometer is required whatever the flags say, since it supplies the up direction.
uint32_t requiredInitState(const Fusion& f) {
  return ACC | ((f.flags & FUSION_USE_MAG) != 0 ? MAG : 0u) |
         ((f.flags & FUSION_USE_GYRO) != 0 ? GYRO : 0u);
}

}  // namespace

// Without FUSION_REINITIALIZE only the flags, noise parameters and reference directions change,
// while attitude, bias, covariance and averages are kept. A structure that was never set up
// therefore needs that flag.
void initFusion(Fusion* fusion, uint32_t flags) {
  PW_CHECK_NOTNULL(fusion);
  fusion->flags = flags;
  fusion->param = (flags & FUSION_USE_GYRO) != 0 ? kGyroParam : kNoGyroParam;
  fusion->Ba = {0.0f, 0.0f, 1.0f};
  fusion->Bm = {0.0f, 1.0f, 0.0f};
  if ((flags & FUSION_REINITIALIZE) != 0) {
    fusion->x0 = {0.0f, 0.0f, 0.0f, 1.0f};
    fusion->x1 = {0.0f, 0.0f, 0.0f};
    for (auto& row : fusion->P) {
      for (Mat33& block : row) initZeroMatrix(&block);
    }
    for (auto& row : fusion->GQGt) {
      for (Mat33& block : row) initZeroMatrix(&block);
    }
    initDiagonalMatrix(&fusion->Phi0[0], 1.0f);
    initZeroMatrix(&fusion->Phi0[1]);
    fusion->mPredictDt = 0.0f;
    fusion->mInitState = 0;
    for (int i = 0; i < 3; ++i) {
      fusion->mData[i] = {0.0f, 0.0f, 0.0f};
      fusion->mCount[i] = 0;
    }
    fusion->trustedMagDuration = 0.0f;
    fusion->magSensorRejected = false;
    fusion->fakeMagDuration = 0.0f;
  }
}

bool fusionHasEstimate(const Fusion* fusion) {
  PW_CHECK_NOTNULL(fusion);
  return fusion->mInitState == requiredInitState(*fusion);
}

// Returns true once an estimate exists, including for the very sample that completes it, so the
// calling handler goes on to use that sample in the filter as well.
bool fusion_init_complete(Fusion* fusion, uint32_t what, const Vec3* d, float dT) {
  PW_CHECK_NOTNULL(fusion);
  PW_CHECK_NOTNULL(d);
  if (fusionHasEstimate(fusion)) return true;
  switch (what) {
    case GYRO: {
      updateDt(fusion, dT);
      Vec3 step = *d;
      vec3ScalarMul(&step, dT);
      vec3Add(&fusion->mData[2], &step);
      fusion->mInitState |= GYRO;
      ++fusion->mCount[2];
      break;
    }
    case MAG: {
      Vec3 unit = *d;
      // A vector too short to have a direction is dropped without being counted.
      if (!vec3NormalizeWithMinNorm(&unit)) return false;
      vec3Add(&fusion->mData[1], &unit);
      fusion->mInitState |= MAG;
      ++fusion->mCount[1];
      break;
    }
    case ACC: {
      // With no gyroscope the accelerometer sets the prediction step; otherwise its interval must
      // not overwrite the gyroscope's.
      if ((fusion->flags & FUSION_USE_GYRO) == 0) updateDt(fusion, dT);
      const float norm_sq = vec3NormSquared(d);
      Vec3 unit = *d;
      if (!vec3NormalizeWithMinNorm(&unit)) return false;
      if (norm_sq >= kMinValidAccNormSq && norm_sq <= kMaxValidAccNormSq) {
        vec3Add(&fusion->mData[0], &unit);
        ++fusion->mCount[0];
      } else {
        // Not at rest: start the average again from this sample.
        fusion->mData[0] = unit;
        fusion->mCount[0] = 1;
      }
      // Eight samples in a row within the norm limits suffice, or seven after one that restarted
      // the average.
      if (fusion->mCount[0] >= kInitAccSamples) fusion->mInitState |= ACC;
      break;
    }
    default:
      return false;
  }
  if (!fusionHasEstimate(fusion)) return false;

  Vec3 up = fusion->mData[0];
  if (!vec3NormalizeWithMinNorm(&up)) {
    fusion->mInitState &= ~ACC;
    return false;
  }
  Vec3 east;
  if ((fusion->flags & FUSION_USE_MAG) != 0) {
    // Field x up leaves only the horizontal part: a field of (0, 20, -40) with up (0, 0, 1) gives
    // (20, 0, 0), which is east.
    vec3Cross(&east, &fusion->mData[1], &up);
    if (!vec3NormalizeWithMinNorm(&east)) {
      // The field points along gravity: wait for other samples.
      fusion->mInitState &= ~MAG;
      fusion->mData[1] = {0.0f, 0.0f, 0.0f};
      fusion->mCount[1] = 0;
      return false;
    }
  } else {
    // Without a magnetometer the heading is arbitrary, so any horizontal direction serves as east.
    findOrthogonalVector(up.x, up.y, up.z, &east.x, &east.y, &east.z);
  }
  Vec3 north;
  vec3Cross(&north, &up, &east);
  Mat33 R;
  // The columns are the world axes seen from the device, which makes R map world to device.
  initMatrixColumns(&R, &east, &north, &up);
  initQuat(&fusion->x0, &R);
  quatNormalize(&fusion->x0);
  fusion->x1 = {0.0f, 0.0f, 0.0f};
  for (auto& row : fusion->P) {
    for (Mat33& block : row) initZeroMatrix(&block);
  }
  fusion->trustedMagDuration = 0.0f;
  return true;
}

// Rebuilds the process noise GQGt for a new step and stores the step for fusionPredict. The
// off-diagonal blocks are negative because the bias is subtracted from the measured rate.
void updateDt(Fusion* fusion, float dT) {
  PW_CHECK_NOTNULL(fusion);
  // Written as a negated comparison so that a NaN step returns here too instead of reaching the
  // noise matrices.
  if (!(std::fabs(dT - fusion->mPredictDt) > 1e-9f)) return;
  const float q = fusion->param.gyro_var;
  const float u = fusion->param.gyro_bias_var;
  initDiagonalMatrix(&fusion->GQGt[0][0], q * dT + u * dT * dT * dT * 0.33333f);
  initDiagonalMatrix(&fusion->GQGt[0][1], -0.5f * u * dT * dT);
  fusion->GQGt[1][0] = fusion->GQGt[0][1];
  initDiagonalMatrix(&fusion->GQGt[1][1], u * dT);
  fusion->mPredictDt = dT;
}

// Turns the attitude by the bias-corrected rate over mPredictDt and carries the covariance along.
// Below the rate limit nothing changes, and the covariance does not grow either.
void fusionPredict(Fusion* fusion, const Vec3* w) {
  PW_CHECK_NOTNULL(fusion);
  PW_CHECK_NOTNULL(w);
  const float dT = fusion->mPredictDt;
  Vec3 we = *w;
  vec3Sub(&we, &fusion->x1);
  const float norm_we = vec3Norm(&we);
  if (norm_we < kMinPredictRate) return;

  const float theta = dT * norm_we;
  const float sin_t = std::sin(theta), cos_t = std::cos(theta);
  const float inv = 1.0f / norm_we;
  Mat33 W, W2, I;
  crossMatrix(&W, &we);
  mat33Multiply(&W2, &W, &W);
  initDiagonalMatrix(&I, 1.0f);

  // Closed-form coefficients for a constant rate over the step. At 30 deg/s (0.5236 rad/s) and 5
  // ms, theta is 0.0026 rad.
  const float k0 = sin_t * inv;
  const float k1 = (1.0f - cos_t) * inv * inv;
  const float k2 = (theta - sin_t) * inv * inv * inv;
  Mat33 phi0 = I;
  Mat33 t = scaled(W, k0);
  mat33Sub(&phi0, &t);
  t = scaled(W2, k1);
  mat33Add(&phi0, &t);
  Mat33 phi1 = scaled(W, k1);
  t = scaled(I, dT);
  mat33Sub(&phi1, &t);
  t = scaled(W2, k2);
  mat33Sub(&phi1, &t);
  fusion->Phi0[0] = phi0;
  fusion->Phi0[1] = phi1;

  // q <- O q: right-multiplication by the rotation of this step.
  const float c = std::cos(0.5f * theta);
  Vec3 psi = we;
  vec3ScalarMul(&psi, std::sin(0.5f * theta) * inv);
  const Quat q = fusion->x0;
  const Vec3 qv = {q.x, q.y, q.z};
  Vec3 psi_cross_qv;
  vec3Cross(&psi_cross_qv, &psi, &qv);
  Quat next = {c * q.x - psi_cross_qv.x + psi.x * q.w, c * q.y - psi_cross_qv.y + psi.y * q.w,
               c * q.z - psi_cross_qv.z + psi.z * q.w, c * q.w - vec3Dot(&psi, &qv)};
  // q and -q are the same rotation; keeping w non-negative picks one of them, so outputs do not
  // jump in sign.
  if (next.w < 0.0f) next = {-next.x, -next.y, -next.z, -next.w};
  fusion->x0 = next;

  // P <- Phi P Phi^T + GQG^T with Phi = [[phi0, phi1], [0, I]].
  const Mat33& P00 = fusion->P[0][0];
  const Mat33& P01 = fusion->P[0][1];
  const Mat33& P10 = fusion->P[1][0];
  const Mat33& P11 = fusion->P[1][1];
  // P00 to P11 refer to the live blocks, so every product has to be formed before the first
  // assignment to fusion->P.
  const Mat33 A = sum(mul(phi0, P00), mul(phi1, P10));  // rows of Phi P, first block row
  const Mat33 B = sum(mul(phi0, P01), mul(phi1, P11));
  const Mat33 n00 = sum(mulT(A, phi0), mulT(B, phi1));
  // The lower row of Phi is [0, I], so this block needs no further multiplication.
  const Mat33 n01 = B;
  const Mat33 n10 = sum(mulT(P10, phi0), mulT(P11, phi1));
  fusion->P[0][0] = sum(n00, fusion->GQGt[0][0]);
  fusion->P[0][1] = sum(n01, fusion->GQGt[0][1]);
  fusion->P[1][0] = sum(n10, fusion->GQGt[1][0]);
  fusion->P[1][1] = sum(P11, fusion->GQGt[1][1]);
  fusionCheckState(fusion);
}

// Zeroes the whole covariance when either diagonal block stops being positive semidefinite. The
// gains are then zero until a prediction adds process noise again.
void fusionCheckState(Fusion* fusion) {
  PW_CHECK_NOTNULL(fusion);
  if (!mat33IsPositiveSemidefinite(&fusion->P[0][0], kSymmetryTolerance) ||
      !mat33IsPositiveSemidefinite(&fusion->P[1][1], kSymmetryTolerance)) {
    for (auto& row : fusion->P) {
      for (Mat33& block : row) initZeroMatrix(&block);
    }
  }
}

// Corrects attitude and bias so that the world direction Bi, seen from the device, moves towards
// the measured unit vector z. sigma is the measurement's standard deviation; a smaller one pulls
// harder. Any kind other than ACC is handled as the magnetometer.
void fusionUpdate(Fusion* fusion, const Vec3* z, const Vec3* Bi, float sigma, uint32_t kind) {
  PW_CHECK_NOTNULL(fusion);
  PW_CHECK_NOTNULL(z);
  PW_CHECK_NOTNULL(Bi);
  Mat33 R;
  quatToMatrix(&R, &fusion->x0);
  Vec3 Bb;
  mat33Apply(&Bb, &R, Bi);
  Mat33 L;
  crossMatrix(&L, &Bb);
  Mat33 S = mulT(mul(L, fusion->P[0][0]), L);
  // L has rank two at most, so S can be inverted only because of this noise term; sigma must not
  // be zero.
  Mat33 noise;
  initDiagonalMatrix(&noise, sigma * sigma);
  mat33Add(&S, &noise);
  Mat33 Si;
  // With no inverse the sample is skipped and the state stays as it was.
  if (!mat33Invert(&Si, &S)) return;

  const Mat33 LtSi = mul(transposed(L), Si);
  Mat33 K0 = mul(fusion->P[0][0], LtSi);
  const Mat33 K1 = mul(fusion->P[1][0], LtSi);

  // In the world frame the accelerometer may not turn the heading, nor the
  // magnetometer the tilt.
  Mat33 K0ref;
  // Row i of K0ref is the correction about world axis i: rows 0 and 1 (east, north) tilt, row 2
  // (up) turns the heading. The bias gain K1 is not masked.
  mat33MultiplyTransposed(&K0ref, &R, &K0);
  if (kind == ACC) {
    for (float& e : K0ref.elem[2]) e = 0.0f;
  } else {
    for (float& e : K0ref.elem[0]) e = 0.0f;
    for (float& e : K0ref.elem[1]) e = 0.0f;
  }
  K0 = mul(R, K0ref);

  // Both products are taken before P changes, because the lower blocks below need the old upper
  // ones.
  const Mat33 LP00 = mul(L, fusion->P[0][0]);
  const Mat33 LP01 = mul(L, fusion->P[0][1]);
  Mat33 t = mul(K0, LP00);
  mat33Sub(&fusion->P[0][0], &t);
  t = mul(K0, LP01);
  mat33Sub(&fusion->P[0][1], &t);
  t = mul(K1, LP00);
  mat33Sub(&fusion->P[1][0], &t);
  t = mul(K1, LP01);
  mat33Sub(&fusion->P[1][1], &t);

  Vec3 e = *z;
  vec3Sub(&e, &Bb);
  Vec3 dq, db;
  mat33Apply(&dq, &K0, &e);
  mat33Apply(&db, &K1, &e);

  // q <- q (x) (dq / 2, 1).
  const Quat q = fusion->x0;
  const Vec3 qv = {q.x, q.y, q.z};
  Vec3 qv_cross_dq;
  vec3Cross(&qv_cross_dq, &qv, &dq);
  Quat next = {q.x + 0.5f * (q.w * dq.x + qv_cross_dq.x), q.y + 0.5f * (q.w * dq.y + qv_cross_dq.y),
               q.z + 0.5f * (q.w * dq.z + qv_cross_dq.z), q.w - 0.5f * vec3Dot(&qv, &dq)};
  // The half-angle correction is only first order, so the length has to be restored.
  quatNormalize(&next);
  fusion->x0 = next;
  vec3Add(&fusion->x1, &db);
  fusionCheckState(fusion);
}

// Returns 0 when the sample was used, kFusionRefused during initialisation or near free fall.
// Without a gyroscope it also runs the prediction.
int fusionHandleAcc(Fusion* fusion, const Vec3* a, float dT) {
  PW_CHECK_NOTNULL(fusion);
  PW_CHECK_NOTNULL(a);
  if (!fusion_init_complete(fusion, ACC, a, dT)) return kFusionRefused;
  const float norm_sq = vec3NormSquared(a);
  // This also keeps the division by norm further down away from zero.
  if (norm_sq < kFreeFallThresholdSq) return kFusionRefused;
  const bool use_gyro = (fusion->flags & FUSION_USE_GYRO) != 0;

  if (!use_gyro) {
    updateDt(fusion, dT);
    // Less the bias, the pseudo rate is 1e-4 on each axis, with norm 1.73e-4. That is just above
    // kMinPredictRate, so the prediction runs and the covariance grows while the attitude hardly
    // moves.
    Vec3 pseudo = fusion->x1;
    const Vec3 step = {kPseudoGyroRate, kPseudoGyroRate, kPseudoGyroRate};
    vec3Add(&pseudo, &step);
    fusionPredict(fusion, &pseudo);
  }
  if ((fusion->flags & FUSION_USE_MAG) == 0) {
    fusion->fakeMagDuration += dT;
    if (fusion->fakeMagDuration > kFakeMagInterval) {
      // The measurement is the filter's own prediction, so the error is zero and the heading
      // stays; only the covariance shrinks, which limits its growth about the vertical.
      Mat33 R;
      quatToMatrix(&R, &fusion->x0);
      Vec3 m;
      mat33Apply(&m, &R, &fusion->Bm);
      fusionUpdate(fusion, &m, &fusion->Bm, fusion->param.mag_stdev, MAG);
      fusion->fakeMagDuration = 0.0f;
    }
  }

  const float norm = std::sqrt(norm_sq);
  Vec3 unit = *a;
  vec3ScalarMul(&unit, 1.0f / norm);
  const float d = std::fabs(norm - kGravity);
  float sigma = fusion->param.acc_stdev;
  if (use_gyro) {
    // With c at 0.99 or more the factor runs from exp(-3), about 0.05, at d = 0 up to 1 at d = 1.
    // A smaller c shrinks sigma, so a large direction error is corrected faster.
    if (d < 1.0f) {
      Mat33 R;
      quatToMatrix(&R, &fusion->x0);
      Vec3 predicted;
      mat33Apply(&predicted, &R, &fusion->Ba);
      const float c = vec3Dot(&predicted, &unit);
      sigma *= std::exp(3.0f * d - 300.0f * (1.0f - std::min(c, 0.99f)));
    }
  } else {
    // The factor is 1 at exactly kGravity and e, about 2.72, when the norm is off by 1 m/s^2.
    sigma *= std::exp(std::sqrt(d));
  }
  fusionUpdate(fusion, &unit, &fusion->Ba, sigma, ACC);
  return 0;
}

// Returns 0 even while the filter is still initialising, unlike the other two handlers.
int fusionHandleGyro(Fusion* fusion, const Vec3* w, float dT) {
  PW_CHECK_NOTNULL(fusion);
  PW_CHECK_NOTNULL(w);
  if (!fusion_init_complete(fusion, GYRO, w, dT)) return 0;
  updateDt(fusion, dT);
  fusionPredict(fusion, w);
  return 0;
}

// Uses only the horizontal direction of the field. A field outside 20 to 75 uT, or one parallel to
// up, is refused and marks the sensor as rejected until the next good sample.
int fusionHandleMag(Fusion* fusion, const Vec3* m, float dT) {
  PW_CHECK_NOTNULL(fusion);
  PW_CHECK_NOTNULL(m);
  if (!fusion_init_complete(fusion, MAG, m, dT)) return kFusionRefused;
  Mat33 R;
  quatToMatrix(&R, &fusion->x0);
  Vec3 up;
  mat33Apply(&up, &R, &fusion->Ba);
  Vec3 m_cross_up;
  vec3Cross(&m_cross_up, m, &up);
  const float norm_sq = vec3NormSquared(m);
  if (norm_sq > kMaxValidMagNormSq || norm_sq < kMinValidMagNormSq ||
      vec3NormSquared(&m_cross_up) < kMinHorizontalMagSq) {
    fusion->magSensorRejected = true;
    fusion->trustedMagDuration = 0.0f;
    return kFusionRefused;
  }
  if (fusion->magSensorRejected) {
    fusion->magSensorRejected = false;
    fusion->trustedMagDuration = 0.0f;
  }
  Vec3 north;
  // up x (m x up) is m without its vertical part: (0, 20, -40) on a flat device gives (0, 20, 0).
  vec3Cross(&north, &up, &m_cross_up);
  if (!vec3NormalizeWithMinNorm(&north)) return kFusionRefused;
  float sigma = fusion->param.mag_stdev;
  if ((fusion->flags & FUSION_USE_GYRO) != 0) {
    Vec3 predicted;
    mat33Apply(&predicted, &R, &fusion->Bm);
    const float c = vec3Dot(&predicted, &north);
    // At c of 0.98 or more the factor is exp(-3.5), about 0.03; it falls further as the error
    // grows, so a wrong heading is corrected faster.
    sigma *= std::exp(-175.0f * (1.0f - std::min(c, 0.98f)));
  }
  fusionUpdate(fusion, &north, &fusion->Bm, sigma, MAG);
  return 0;
}

void fusionGetAttitude(const Fusion* fusion, Quat* attitude) {
  PW_CHECK_NOTNULL(fusion);
  PW_CHECK_NOTNULL(attitude);
  *attitude = fusion->x0;
}

void fusionGetRotationMatrix(const Fusion* fusion, Mat33* R) {
  PW_CHECK_NOTNULL(fusion);
  quatToMatrix(R, &fusion->x0);
}
