// Estimates a constant magnetometer offset from how the measured field turns with the gyroscope
// rate. Samples add least-squares terms to a batch; a batch that lasts long enough and passes the
// smoothness and field-ratio checks is merged into running sums, which are inverted to solve for
// the offset. Those sums live in MagGyroCal across batches and are dropped on timeout, on an
// implausible solution, or once a high quality decision is made. Callers pass a pair to
// MagGyroCalRun first and then to magGyroGyroDifferentiator, which ignores a batch that is not
// open.
#define PW_LOG_MODULE_NAME "MagGyro"

#include "calibration/mag/mag_gyro_cal.h"

#include <cmath>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace {

constexpr float kMinDeterminant = 0.0001f;

void resetBatch(MagGyroBatch* b) {
  *b = MagGyroBatch{};
  b->new_batch = true;
}

// Leaves offset and parameters alone, so MagGyroCalGetBias keeps returning the last offset after a
// reset. A start time of 0 means that no accumulation has begun.
void resetAll(MagGyroCal* cal) {
  resetBatch(&cal->batch);
  initZeroMatrix(&cal->accumulated_info);
  cal->accumulated_rhs = {0.0f, 0.0f, 0.0f};
  cal->accumulation_start_nanos = 0;
  cal->medium_quality_reported = false;
  for (float& v : cal->offset_variance) v = cal->parameters.initial_variance;
}

void crossMatrix(Mat33* out, const Vec3& v) {
  *out = Mat33{{{0.0f, -v.z, v.y}, {v.z, 0.0f, -v.x}, {-v.y, v.x, 0.0f}}};
}

// The comparisons are false for NaN, so an estimate that is not a number is rejected as well.
bool withinMaxOffset(const MagGyroCal& cal, const Vec3& e) {
  const float limit = cal.parameters.max_offset;
  return std::fabs(e.x) < limit && std::fabs(e.y) < limit && std::fabs(e.z) < limit;
}

}  // namespace

void MagGyroCalInit(MagGyroCal* cal, const MagGyroCalParameters* parameters) {
  PW_CHECK_NOTNULL(cal);
  PW_CHECK_NOTNULL(parameters);
  *cal = MagGyroCal{};
  cal->parameters = *parameters;
  // resetAll copies initial_variance out of the parameters, so they have to be in place first.
  resetAll(cal);
}

void MagGyroCalReset(MagGyroCal* cal) {
  PW_CHECK_NOTNULL(cal);
  resetAll(cal);
}

void MagGyroCalBatchUpdate(MagGyroBatch* b, const Vec3* m, const Vec3* w, uint64_t t) {
  PW_CHECK_NOTNULL(b);
  PW_CHECK_NOTNULL(m);
  PW_CHECK_NOTNULL(w);
  // A repeated or backward timestamp restarts the batch from this sample, which keeps the dt
  // computed below positive.
  if (!b->new_batch && t <= b->last_time_nanos) resetBatch(b);
  if (b->new_batch) {
    resetBatch(b);
    b->new_batch = false;
    b->start_time_nanos = t;
    b->last_time_nanos = t;
    b->last_mag = *m;
    b->gyro_smooth = true;
    b->first_gyro = true;
    return;
  }
  const float dt = static_cast<float>(t - b->last_time_nanos) * 1e-9f;
  Vec3 mdot = *m;
  vec3Sub(&mdot, &b->last_mag);
  vec3ScalarMul(&mdot, 1.0f / dt);
  Vec3 w_cross_m;
  vec3Cross(&w_cross_m, w, m);
  Vec3 r = mdot;
  // For a steady outside field and a constant offset o, mdot = -w x (m - o), so mdot + w x m = w x
  // o. That makes r linear in the unknown: A * o = r, with A the cross matrix of w.
  vec3Add(&r, &w_cross_m);
  Mat33 A, AtA;
  crossMatrix(&A, *w);
  mat33MultiplyTransposed(&AtA, &A, &A);
  // Builds the normal equations from A^T A and A^T r. Turning about a single axis is not enough: w
  // = (0, 0, 1) adds diag(1, 1, 0), which holds nothing about z and has determinant 0.
  mat33Add(&b->info, &AtA);
  Mat33 At;
  mat33Transpose(&At, &A);
  Vec3 Atr;
  mat33Apply(&Atr, &At, &r);
  vec3Add(&b->rhs, &Atr);
  const float w_norm = vec3Norm(w);
  if (w_norm > 0.0f) {
    const float ratio = vec3Norm(&mdot) / w_norm;
    b->field_ratio_sum += ratio;
    ++b->field_ratio_count;
    if (ratio > b->max_field_ratio) b->max_field_ratio = ratio;
  }
  b->last_mag = *m;
  b->last_time_nanos = t;
}

uint32_t MagGyroCalBiasUpdate(MagGyroCal* cal, const Mat33* P) {
  PW_CHECK_NOTNULL(cal);
  PW_CHECK_NOTNULL(P);
  const MagGyroCalParameters& p = cal->parameters;
  const float d[3] = {P->elem[0][0], P->elem[1][1], P->elem[2][2]};
  // Still too uncertain to use. The accumulated sums stay, so later batches can lower the variance
  // further.
  if (d[0] >= p.max_variance || d[1] >= p.max_variance || d[2] >= p.max_variance) {
    resetBatch(&cal->batch);
    return 0;
  }
  Vec3 e;
  mat33Apply(&e, P, &cal->accumulated_rhs);
  if (!withinMaxOffset(*cal, e)) {
    PW_LOG_INFO("%s Rejected bad bias x: %.6f, y: %.6f, z: %.6f", "[MagGyroAlgo]",
                static_cast<double>(e.x), static_cast<double>(e.y), static_cast<double>(e.z));
    resetAll(cal);
    return 0;
  }
  const bool high = d[0] < p.high_quality_variance && d[1] < p.high_quality_variance &&
                    d[2] < p.high_quality_variance;
  if (!high) {
    // One medium result is adopted per accumulation. Later ones are parked in
    // pending_medium_offset and report nothing, while the sums keep growing toward high quality.
    if (cal->medium_quality_reported) {
      cal->pending_medium_offset = e;
      resetBatch(&cal->batch);
      return 0;
    }
    cal->offset = e;
    cal->medium_quality_reported = true;
    resetBatch(&cal->batch);
    return kMagGyroMediumQualityOffset;
  }
  const Vec3 previous = cal->offset;
  const bool jumped = std::fabs(e.x - previous.x) > p.max_high_quality_jump ||
                      std::fabs(e.y - previous.y) > p.max_high_quality_jump ||
                      std::fabs(e.z - previous.z) > p.max_high_quality_jump;
  // After a medium offset from this accumulation, a high quality one may differ from it by at most
  // max_high_quality_jump per axis; otherwise the old offset stays and 0 is returned. Evaluate
  // this before resetAll clears medium_quality_reported.
  const bool accept = !cal->medium_quality_reported || !jumped;
  cal->offset = accept ? e : previous;
  resetAll(cal);
  return accept ? kMagGyroHighQualityOffset : 0;
}

uint32_t MagGyroCalRun(MagGyroCal* cal, float mx, float my, float mz, float gx, float gy, float gz,
                       uint64_t t) {
  PW_CHECK_NOTNULL(cal);
  MagGyroBatch* b = &cal->batch;
  const MagGyroCalParameters& p = cal->parameters;
  const Vec3 m = {mx, my, mz}, w = {gx, gy, gz};
  // A field derivative taken across a long gap would say little about the rotation, so the sample
  // just becomes the new reference and the batch sums stay as they were.
  if (!b->new_batch && t > b->last_time_nanos &&
      t - b->last_time_nanos > p.min_sample_interval_nanos) {
    b->last_mag = m;
    b->last_time_nanos = t;
    return kMagGyroSampleGap;
  }
  MagGyroCalBatchUpdate(b, &m, &w, t);
  if (cal->accumulation_start_nanos == 0) cal->accumulation_start_nanos = b->start_time_nanos;

  if (t > cal->accumulation_start_nanos &&
      t - cal->accumulation_start_nanos > p.accumulation_timeout_nanos) {
    resetAll(cal);
    return kMagGyroAccumulationTimeout;
  }
  if (t - b->start_time_nanos < p.batch_duration_nanos) return 0;

  const float mean_ratio = b->field_ratio_count > 0
                               ? b->field_ratio_sum / static_cast<float>(b->field_ratio_count)
                               : 0.0f;
  if (!b->gyro_smooth || (p.check_field_ratio != 0 && (b->max_field_ratio >= p.max_field_ratio ||
                                                       mean_ratio < p.min_mean_field_ratio ||
                                                       mean_ratio > p.max_mean_field_ratio))) {
    resetBatch(b);
    return 0;
  }
  mat33Add(&cal->accumulated_info, &b->info);
  Mat33 P;
  // The batch counts if it lowers the variance on all three axes. P may be read only after the
  // inversion has succeeded, hence the order of the tests.
  if (std::fabs(mat33Determinant(&cal->accumulated_info)) > kMinDeterminant &&
      mat33Invert(&P, &cal->accumulated_info) && P.elem[0][0] < cal->offset_variance[0] &&
      P.elem[1][1] < cal->offset_variance[1] && P.elem[2][2] < cal->offset_variance[2]) {
    // The right-hand side joins only now, so that both sums cover the same batches.
    vec3Add(&cal->accumulated_rhs, &b->rhs);
    for (int i = 0; i < 3; ++i) cal->offset_variance[i] = P.elem[i][i];
    return MagGyroCalBiasUpdate(cal, &P);
  }
  // Takes the rejected batch back out of the matrix, whose right-hand side was never added.
  mat33Sub(&cal->accumulated_info, &b->info);
  resetBatch(b);
  return 0;
}

void MagGyroCalGetBias(const MagGyroCal* cal, float* x, float* y, float* z) {
  PW_CHECK_NOTNULL(cal);
  *x = cal->offset.x;
  *y = cal->offset.y;
  *z = cal->offset.z;
}

void magGyroGyroDifferentiator(MagGyroBatch* b, const MagGyroCal* cal, uint64_t t, float gx,
                               float gy, float gz) {
  PW_CHECK_NOTNULL(b);
  PW_CHECK_NOTNULL(cal);
  const Vec3 w = {gx, gy, gz};
  if (b->new_batch) return;
  if (b->first_gyro) {
    b->first_gyro = false;
    b->last_gyro = w;
    b->last_gyro_time_nanos = t;
    return;
  }
  // One bad step marks the whole batch as not smooth, and MagGyroCalRun then discards it when its
  // duration is reached.
  if (t <= b->last_gyro_time_nanos) {
    b->gyro_smooth = false;
  } else {
    const float dt = static_cast<float>(t - b->last_gyro_time_nanos) * 1e-9f;
    const float limit = cal->parameters.max_gyro_derivative;
    if (std::fabs(w.x - b->last_gyro.x) / dt > limit ||
        std::fabs(w.y - b->last_gyro.y) / dt > limit ||
        std::fabs(w.z - b->last_gyro.z) / dt > limit) {
      b->gyro_smooth = false;
    }
  }
  b->last_gyro = w;
  b->last_gyro_time_nanos = t;
}
