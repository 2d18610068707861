/*
 * Judges whether a sensor was still by measuring the variance of its three axes over a time
 * window. gyroStillDetUpdate accumulates samples until win_full is set, gyroStillDetCompute turns
 * the sums into a confidence from 0 to 1, and gyroStillDetReset opens the next window. Two sets of
 * sums run side by side: one per window for the variance, and one that can span several windows
 * for the mean of a longer still period.
 */
#include "calibration/gyro/gyro_still_det.h"

#include <algorithm>

#include "pw_assert/check.h"

void gyroStillDetInit(GyroStillDet* det, float var_threshold, float confidence_delta) {
  PW_CHECK_NOTNULL(det);
  *det = GyroStillDet{};
  det->var_threshold = var_threshold;
  det->confidence_delta = confidence_delta;
  det->start_new_window = true;
}

void gyroStillDetUpdate(GyroStillDet* det, uint64_t stillness_win_endtime, uint64_t sample_time,
                        float x, float y, float z) {
  PW_CHECK_NOTNULL(det);
  // An end time of zero means that no window is set, and the sample is ignored entirely.
  if (stillness_win_endtime == 0) return;
  ++det->num_acc_samples;
  det->mean_x += x;
  det->mean_y += y;
  det->mean_z += z;
  if (det->start_new_window) {
    det->window_start_time = sample_time;
    // Sums are taken relative to the first sample, which keeps them small and preserves float
    // precision. Samples 1.00, 1.02 and 1.04 give deviations 0, 0.02 and 0.04, so acc_x is 0.06
    // and acc_xx is 0.002; the variance is then (0.002 - 0.02 * 0.06) / 2 = 0.0004.
    det->assumed_mean_x = x;
    det->assumed_mean_y = y;
    det->assumed_mean_z = z;
    det->num_acc_win_samples = 1;
    det->acc_x = det->acc_y = det->acc_z = 0.0f;
    det->acc_xx = det->acc_yy = det->acc_zz = 0.0f;
    det->start_new_window = false;
  } else {
    ++det->num_acc_win_samples;
    if (det->num_acc_samples > 1 && sample_time >= stillness_win_endtime) det->win_full = true;
  }
  const float dx = x - det->assumed_mean_x;
  const float dy = y - det->assumed_mean_y;
  const float dz = z - det->assumed_mean_z;
  det->acc_x += dx;
  det->acc_y += dy;
  det->acc_z += dz;
  det->acc_xx += dx * dx;
  det->acc_yy += dy * dy;
  det->acc_zz += dz * dz;
  det->last_sample_time = sample_time;
}

namespace {

float axisConfidence(float variance, float threshold, float delta) {
  // Falls linearly from 1 at threshold - delta to 0 at threshold + delta. With threshold 4 and
  // delta 2, a variance of 3 gives 0.5 + 1 / 4 = 0.75.
  return std::clamp(0.5f - (variance - threshold) / (2.0f * delta), 0.0f, 1.0f);
}

}  // namespace

float gyroStillDetCompute(GyroStillDet* det) {
  PW_CHECK_NOTNULL(det);
  const uint32_t n = det->num_acc_win_samples;
  // The variance divides by n - 1, so fewer than two samples count as not still.
  if (n <= 1) {
    det->stillness_confidence = 0.0f;
    return 0.0f;
  }
  const float inv_n = 1.0f / static_cast<float>(n);
  const float inv_n1 = 1.0f / static_cast<float>(n - 1);
  const float mx = det->acc_x * inv_n, my = det->acc_y * inv_n, mz = det->acc_z * inv_n;
  det->win_var_x = (det->acc_xx - mx * det->acc_x) * inv_n1;
  det->win_var_y = (det->acc_yy - my * det->acc_y) * inv_n1;
  det->win_var_z = (det->acc_zz - mz * det->acc_z) * inv_n1;
  det->win_mean_x = mx + det->assumed_mean_x;
  det->win_mean_y = my + det->assumed_mean_y;
  det->win_mean_z = mz + det->assumed_mean_z;

  const float th = det->var_threshold, delta = det->confidence_delta;
  const float v[3] = {det->win_var_x, det->win_var_y, det->win_var_z};
  float confidence;
  // One restless axis is enough to give zero. With a delta of zero, one of the first two branches
  // decides, so the division by delta is not reached.
  if (v[0] > th + delta || v[1] > th + delta || v[2] > th + delta) {
    confidence = 0.0f;
  } else if (v[0] <= th - delta && v[1] <= th - delta && v[2] <= th - delta) {
    confidence = 1.0f;
  } else {
    confidence = axisConfidence(v[0], th, delta) * axisConfidence(v[1], th, delta) *
                 axisConfidence(v[2], th, delta);
  }
  det->stillness_confidence = confidence;
  return confidence;
}

void gyroStillDetReset(GyroStillDet* det, bool reset_stats) {
  PW_CHECK_NOTNULL(det);
  det->win_full = false;
  det->start_new_window = true;
  det->prev_stillness_confidence = det->stillness_confidence;
  // These sums cover everything since the last statistics reset, not just this window, and must be
  // read before they are cleared below. The divisor of 1 covers an empty run.
  const float divisor = det->num_acc_samples > 1 ? static_cast<float>(det->num_acc_samples) : 1.0f;
  det->prev_mean_x = det->mean_x / divisor;
  det->prev_mean_y = det->mean_y / divisor;
  det->prev_mean_z = det->mean_z / divisor;
  if (reset_stats) {
    det->num_acc_samples = 0;
    det->mean_x = det->mean_y = det->mean_z = 0.0f;
    det->acc_xx = det->acc_yy = det->acc_zz = 0.0f;
  }
}
