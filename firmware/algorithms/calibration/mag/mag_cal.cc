/*
 * Estimates the constant offset of a magnetometer by fitting a sphere to batches of samples. Each
 * sample goes both to a diversity checker and to the running sums of the fit. When a batch has
 * enough points and time, it must pass a spread test, the fit and a check of the distances to the
 * fitted centre before it replaces the bias. The batch is then dropped whatever the outcome, while
 * bias and radius stay until a later batch succeeds. The Init functions must run before the
 * others.
 */
#include "calibration/mag/mag_cal.h"

#include <cmath>

#include "pw_assert/check.h"

namespace {

constexpr uint32_t kMinBatchPoints = 26;
constexpr uint64_t kMaxBatchWindowMicros = 15000000;
// The smallest variance along a principal axis must exceed a fifteenth of the largest. Points
// lying almost in a plane fail this, because they leave the centre poorly determined across that
// plane.
constexpr float kMinEigenRatio = 15.0f;
constexpr float kMinFieldRadius = 20.0f;  // uT
constexpr float kMaxFieldRadius = 70.0f;
constexpr uint32_t kMaxDistanceViolations = 2;

float squaredDistance(const float* p, float x, float y, float z) {
  const float dx = p[0] - x, dy = p[1] - y, dz = p[2] - z;
  return dx * dx + dy * dy + dz * dz;
}

// Leaves start_time_us alone, because the cleared batching flag makes the next sample set it.
// Bias, radius and the checker's distance thresholds carry over.
void startNewBatch(MagCal* cal) {
  kasaReset(&cal->kasa);
  diversityCheckerReset(&cal->diversity_checker);
  cal->batching = false;
}

}  // namespace

void diversityCheckerInit(DiversityChecker* c, const DiversityCheckerParameters* p) {
  PW_CHECK_NOTNULL(c);
  PW_CHECK_NOTNULL(p);
  *c = DiversityChecker{};
  // Squared here once, so that thresholds can be compared with squared distances and no square
  // root is needed per stored point.
  c->threshold_tuning_param_sq = p->threshold_tuning_param * p->threshold_tuning_param;
  c->max_distance_tuning_param_sq = p->max_distance_tuning_param * p->max_distance_tuning_param;
  c->min_num_diverse_vectors = p->min_num_diverse_vectors < 1 ? 1 : p->min_num_diverse_vectors;
  c->max_num_max_distance = p->max_num_max_distance;
  c->var_threshold = p->var_threshold;
  c->max_min_threshold = p->max_min_threshold;
  diversityCheckerLocalFieldUpdate(c, p->local_field > 0.0f ? p->local_field : 1.0f);
}

// The stored vectors need no clearing, since num_points bounds every loop over them.
void diversityCheckerReset(DiversityChecker* c) {
  PW_CHECK_NOTNULL(c);
  c->num_points = 0;
  c->num_max_dist_violations = 0;
  c->data_full = false;
}

void diversityCheckerUpdate(DiversityChecker* c, float x, float y, float z) {
  PW_CHECK_NOTNULL(c);
  if (c->data_full) return;
  // The first stored point that is too near or too far decides, so a sample adds at most one
  // violation. A sample is stored only if it passes against all points; the first one of a batch
  // always is.
  for (uint32_t i = 0; i < c->num_points; ++i) {
    const float d = squaredDistance(c->diverse_data[i], x, y, z);
    if (d < c->threshold) return;
    if (d > c->max_distance) {
      ++c->num_max_dist_violations;
      return;
    }
  }
  c->diverse_data[c->num_points][0] = x;
  c->diverse_data[c->num_points][1] = y;
  c->diverse_data[c->num_points][2] = z;
  // Setting the flag as the last slot fills keeps later samples from writing past the end of the
  // array.
  if (++c->num_points == kDiversityMaxPoints) c->data_full = true;
}

void diversityCheckerLocalFieldUpdate(DiversityChecker* c, float local_field) {
  PW_CHECK_NOTNULL(c);
  // Written as a negation so that NaN is turned away too and the old thresholds stay.
  if (!(local_field > 0.0f)) return;
  const float field_sq = local_field * local_field;
  // Distances scale with the field. For a field of 48 and a tuning parameter of 0.5, the threshold
  // is 2304 * 0.25 = 576, which means points at least 24 apart.
  c->threshold = field_sq * c->threshold_tuning_param_sq;
  c->max_distance = field_sq * c->max_distance_tuning_param_sq;
}

bool diversityCheckerNormQuality(const DiversityChecker* c, float x_bias, float y_bias,
                                 float z_bias) {
  PW_CHECK_NOTNULL(c);
  if (c->num_points <= c->min_num_diverse_vectors ||
      c->num_max_dist_violations >= c->max_num_max_distance) {
    return false;
  }
  float sum = 0.0f, sum_sq = 0.0f, smallest = 0.0f, largest = 0.0f;
  for (uint32_t i = 0; i < c->num_points; ++i) {
    const float d = std::sqrt(squaredDistance(c->diverse_data[i], x_bias, y_bias, z_bias));
    if (i == 0 || d < smallest) smallest = d;
    if (i == 0 || d > largest) largest = d;
    // The gap between largest and smallest can only grow, so failing early gives the same answer
    // as finishing the loop.
    if (largest - smallest > c->max_min_threshold) return false;
    sum += d;
    sum_sq += d * d;
  }
  const float n = static_cast<float>(c->num_points);
  // Variance as the mean square less the squared mean. Distances 49 and 51 give (5002 - 10000 / 2)
  // / 2 = 1.
  return (sum_sq - sum * sum / n) / n < c->var_threshold;
}

void InitMagCal(MagCal* cal, const MagCalParameters* p, const DiversityCheckerParameters* dp) {
  PW_CHECK_NOTNULL(cal);
  PW_CHECK_NOTNULL(p);
  *cal = MagCal{};
  diversityCheckerInit(&cal->diversity_checker, dp);
  kasaInit(&cal->kasa);
  cal->x_bias = p->x_bias;
  cal->y_bias = p->y_bias;
  cal->z_bias = p->z_bias;
  cal->soft_iron =
      Mat33{{{p->c00, p->c01, p->c02}, {p->c10, p->c11, p->c12}, {p->c20, p->c21, p->c22}}};
  cal->min_batch_window_in_micros = p->min_batch_window_in_micros;
}

void MagCalReset(MagCal* cal) {
  PW_CHECK_NOTNULL(cal);
  startNewBatch(cal);
  cal->start_time_us = 0;
}

// Returns true only when this sample completed a batch that replaced the bias. Times are in
// microseconds.
bool MagCalUpdate(MagCal* cal, uint64_t t, float x, float y, float z) {
  PW_CHECK_NOTNULL(cal);
  diversityCheckerUpdate(&cal->diversity_checker, x, y, z);
  kasaAccumulate(&cal->kasa, x, y, z);
  if (!cal->batching) {
    cal->start_time_us = t;
    cal->batching = true;
    return false;
  }
  // A time before the batch start counts as zero elapsed; the unsigned difference would otherwise
  // wrap to a huge value and end the batch.
  const uint64_t elapsed = t >= cal->start_time_us ? t - cal->start_time_us : 0;
  if (cal->kasa.nsamples >= kMinBatchPoints && elapsed > cal->min_batch_window_in_micros) {
    bool result = false;
    // Must come before the covariance, whose formula needs means rather than sums.
    kasaNormalize(&cal->kasa);
    const KasaFit& k = cal->kasa;
    Mat33 cov = {
        {{k.acc_xx - k.acc_x * k.acc_x, k.acc_xy - k.acc_x * k.acc_y, k.acc_xz - k.acc_x * k.acc_z},
         {k.acc_xy - k.acc_x * k.acc_y, k.acc_yy - k.acc_y * k.acc_y, k.acc_yz - k.acc_y * k.acc_z},
         {k.acc_xz - k.acc_x * k.acc_z, k.acc_yz - k.acc_y * k.acc_z,
          k.acc_zz - k.acc_z * k.acc_z}}};
    Vec3 e;
    Mat33 vectors;
    mat33GetEigenbasis(&cov, &e, &vectors);
    const float smallest = std::fmin(e.x, std::fmin(e.y, e.z));
    const float largest = std::fmax(e.x, std::fmax(e.y, e.z));
    const float spread = e.x + e.y + e.z;
    Vec3 centre;
    float radius = 0.0f;
    // The eigenvalues add up to the total variance. Points spread evenly over a 50 uT sphere give
    // about 833 per axis, 2500 in all, and a root of 50, so the root serves as a rough radius
    // before the fit.
    if (smallest * kMinEigenRatio > largest && spread > 0.0f &&
        std::sqrt(spread) > kMinFieldRadius && std::sqrt(spread) < kMaxFieldRadius &&
        kasaFit(&cal->kasa, &centre, &radius, kMaxFieldRadius, kMinFieldRadius)) {
      // The points of this batch were already selected with the old thresholds, so the new ones
      // take effect from the next batch, even if the quality check below fails.
      diversityCheckerLocalFieldUpdate(&cal->diversity_checker, radius);
      if (diversityCheckerNormQuality(&cal->diversity_checker, centre.x, centre.y, centre.z) &&
          cal->diversity_checker.num_max_dist_violations <= kMaxDistanceViolations) {
        cal->x_bias = centre.x;
        cal->y_bias = centre.y;
        cal->z_bias = centre.z;
        cal->radius = radius;
        cal->update_time_us = t;
        result = true;
      }
    }
    // The sums have been normalised, so further samples could not be added to them correctly.
    startNewBatch(cal);
    return result;
  }
  // Reached while the batch is still short of points or time. The sample just added is dropped
  // with the rest.
  if (elapsed > kMaxBatchWindowMicros) startNewBatch(cal);
  return false;
}

void MagCalGetBias(const MagCal* cal, float* x, float* y, float* z) {
  PW_CHECK_NOTNULL(cal);
  *x = cal->x_bias;
  *y = cal->y_bias;
  *z = cal->z_bias;
}

// Shifts the stored bias only; the running batch and the radius are not touched.
void MagCalAddBias(MagCal* cal, float x, float y, float z) {
  PW_CHECK_NOTNULL(cal);
  cal->x_bias += x;
  cal->y_bias += y;
  cal->z_bias += z;
}
