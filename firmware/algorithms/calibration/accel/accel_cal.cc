/*
 * Turns a stream of accelerometer samples into an offset, with all state in an AccelCal owned by
 * the caller. accelCalRun drives the work: it gathers samples into a window, tests the window for
 * stillness, files its mean in a temperature bucket and fits that bucket once its axis bins are
 * full. A successful fit only writes the "new" fields; the caller polls accelCalNewBiasAvailable
 * and takes the result with accelCalUpdateBias, which makes it the reported one. accelCalInit has
 * to come first, since it sets the bin limits and the window limits that the other steps compare
 * against.
 */
#include "calibration/accel/accel_cal.h"

#include <cmath>

#include "calibration/math/mat.h"
#include "pw_assert/check.h"

namespace {

constexpr float kMinTemperatureCelsius = 20.0f;
constexpr float kMaxTemperatureCelsius = 45.0f;
// Two buckets cover the range: 20 to 32.5 and 32.5 to 45 degrees.
constexpr float kTemperatureBucketWidth = 12.5f;
constexpr float kMetersPerSecondSquaredToG = 0.1019368f;
constexpr float kGToMetersPerSecondSquared = 9.81f;
constexpr uint64_t kExtraWindowNanos = 100000000;
// These limits apply to the squared norm, so they admit means of about 0.82 g to 1.17 g.
constexpr float kMinMeanNormSquared = 0.68f;  // g^2
constexpr float kMaxMeanNormSquared = 1.38f;
constexpr float kMinFitRadius = 0.68f;
constexpr float kMaxFitRadius = 1.38f;
constexpr float kMaxCentreG = 0.1f;
// About cos 45°, and the z limit below is about cos 30°. For a mean of 1 g, x or y may therefore
// tilt up to 45° from vertical but z only up to 30°.
constexpr float kAxisThreshold = 0.707f;
constexpr float kZThreshold = 0.866f;
constexpr float kMinSpread = 0.97f;
constexpr float kMinEigenvalueRatio = 0.35f;

// Clears the sums and the count only. The means stay, and accelCalRun reads them after this call.
// The start time is set again by the next sample because the count is zero.
void resetStillWindow(AccelStillDet* asd) {
  asd->nsamples = 0;
  asd->acc_x = asd->acc_y = asd->acc_z = 0.0f;
  asd->acc_xx = asd->acc_yy = asd->acc_zz = 0.0f;
}

// The bin limits in nmax survive, so the bucket can fill again without another init.
void resetBucket(AccelCalAlgo* bucket) {
  for (uint32_t& n : bucket->n) n = 0;
  bucket->t_sum = 0.0f;
  bucket->t_sum_sq = 0.0f;
  kasaReset(&bucket->akf);
}

void initBucket(AccelCalAlgo* bucket, const AccelCalParameters& p) {
  *bucket = AccelCalAlgo{};
  // This order defines the bin numbers (+x, -x, +y, -y, +z, -z, none dominant), and the addPoint
  // calls in accelCalRun must match it.
  const uint32_t limits[kAccelCalNumBins] = {p.fx, p.fxb, p.fy, p.fyb, p.fz, p.fzb, p.fle};
  for (int i = 0; i < kAccelCalNumBins; ++i) bucket->nmax[i] = limits[i];
  kasaInit(&bucket->akf);
}

void addPoint(AccelCalAlgo* bucket, int bin, float mx, float my, float mz, float temp) {
  // A full bin ignores further points, so a device resting one way for hours cannot outweigh the
  // other orientations in the fit.
  if (bucket->n[bin] >= bucket->nmax[bin]) return;
  ++bucket->n[bin];
  bucket->t_sum += temp;
  bucket->t_sum_sq += temp * temp;
  kasaAccumulate(&bucket->akf, mx, my, mz);
}

// The accumulated points fill enough of the sphere: the covariance's
// eigenvalues add up to a spread near the radius and none is small.
bool pointsAreSpread(const KasaFit& k) {
  // Valid only after kasaNormalize, when the fields are means: each entry is then the mean of a
  // product minus the product of the means. The shift by the first point cancels out.
  Mat33 cov = {
      {{k.acc_xx - k.acc_x * k.acc_x, k.acc_xy - k.acc_x * k.acc_y, k.acc_xz - k.acc_x * k.acc_z},
       {k.acc_xy - k.acc_x * k.acc_y, k.acc_yy - k.acc_y * k.acc_y, k.acc_yz - k.acc_y * k.acc_z},
       {k.acc_xz - k.acc_x * k.acc_z, k.acc_yz - k.acc_y * k.acc_z, k.acc_zz - k.acc_z * k.acc_z}}};
  Vec3 eigenvalues;
  Mat33 eigenvectors;
  mat33GetEigenbasis(&cov, &eigenvalues, &eigenvectors);
  const float sum = eigenvalues.x + eigenvalues.y + eigenvalues.z;
  const float smallest = std::fmin(eigenvalues.x, std::fmin(eigenvalues.y, eigenvalues.z));
  const float largest = std::fmax(eigenvalues.x, std::fmax(eigenvalues.y, eigenvalues.z));
  // Points at ±1 g on all three axes give eigenvalues of 1/3 each, so the spread is 1 and the
  // ratio 1. Points near one plane give a smallest eigenvalue near 0 and are refused.
  return sum > 0.0f && std::sqrt(sum) > kMinSpread && smallest > kMinEigenvalueRatio * largest;
}

// Uses up the bucket whatever the outcome: a refused fit also discards its points, and collection
// starts over.
void fitBucket(AccelCal* acc, AccelCalAlgo* bucket) {
  // With all six axis limits at zero a bucket counts as complete without a point, and the
  // divisions by n below would fail.
  if (bucket->akf.nsamples == 0) {
    resetBucket(bucket);
    return;
  }
  const float n = static_cast<float>(bucket->akf.nsamples);
  // Both kasaFit and pointsAreSpread expect means, so this has to come before them.
  kasaNormalize(&bucket->akf);
  bucket->t_mean = bucket->t_sum / n;
  bucket->t_var = (bucket->t_sum_sq - bucket->t_sum * bucket->t_sum / n) / n;
  Vec3 centre;
  float radius;
  // The fit's own radius test is not what decides here.
  (void)kasaFit(&bucket->akf, &centre, &radius, kMaxFitRadius, kMinFitRadius);
  // Each axis may be off by less than 0.1 g, which is 0.981 m/s². Otherwise the earlier result
  // stays in place.
  if (std::fabs(centre.x) < kMaxCentreG && std::fabs(centre.y) < kMaxCentreG &&
      std::fabs(centre.z) < kMaxCentreG && pointsAreSpread(bucket->akf)) {
    acc->x_bias_new = centre.x * kGToMetersPerSecondSquared;
    acc->y_bias_new = centre.y * kGToMetersPerSecondSquared;
    acc->z_bias_new = centre.z * kGToMetersPerSecondSquared;
    acc->average_temperature_celsius_new = bucket->t_mean;
  }
  resetBucket(bucket);
}

}  // namespace

void accelCalInit(AccelCal* acc, const AccelCalParameters* parameters) {
  PW_CHECK_NOTNULL(acc);
  PW_CHECK_NOTNULL(parameters);
  *acc = AccelCal{};
  for (AccelCalAlgo& bucket : acc->ac1) initBucket(&bucket, *parameters);
  acc->asd.min_batch_window = parameters->t0;
  acc->asd.max_batch_window = uint64_t{parameters->t0} + kExtraWindowNanos;
  acc->asd.min_batch_size = parameters->n_s;
  acc->asd.var_th = parameters->th;
}

void accelCalRun(AccelCal* acc, uint64_t sample_time_nanos, float x, float y, float z,
                 float temp_celsius) {
  PW_CHECK_NOTNULL(acc);
  // The negated form also turns away a NaN temperature. The open window is left as it is, so after
  // a long gap it is found too old and restarted.
  if (!(temp_celsius > kMinTemperatureCelsius && temp_celsius < kMaxTemperatureCelsius)) {
    return;
  }
  AccelStillDet* asd = &acc->asd;
  x *= kMetersPerSecondSquaredToG;
  y *= kMetersPerSecondSquaredToG;
  z *= kMetersPerSecondSquaredToG;
  if (asd->nsamples == 0) asd->start_time = sample_time_nanos;
  asd->acc_x += x;
  asd->acc_y += y;
  asd->acc_z += z;
  asd->acc_xx += x * x;
  asd->acc_yy += y * y;
  asd->acc_zz += z * z;
  ++asd->nsamples;

  // A sample older than the window's start (time went back) is a fresh start.
  if (sample_time_nanos < asd->start_time) {
    // The sample that went back is dropped with the window; the next one opens a new window.
    resetStillWindow(asd);
    return;
  }
  const uint64_t dt = sample_time_nanos - asd->start_time;
  if (dt <= asd->min_batch_window) return;
  // Exactly the minimum count waits for one more sample, even when the window is already too old.
  // The age is then judged on that next sample, so this test must stay ahead of the one below.
  if (asd->nsamples == asd->min_batch_size) return;
  if (asd->nsamples < asd->min_batch_size || dt >= asd->max_batch_window) {
    resetStillWindow(asd);
    return;
  }

  const float n = static_cast<float>(asd->nsamples);
  // Variance as the mean of squares minus the square of the mean, which needs only running sums
  // and no stored samples.
  asd->var_x = (asd->acc_xx - asd->acc_x * asd->acc_x / n) / n;
  asd->var_y = (asd->acc_yy - asd->acc_y * asd->acc_y / n) / n;
  asd->var_z = (asd->acc_zz - asd->acc_z * asd->acc_z / n) / n;
  if (!(asd->var_x < asd->var_th && asd->var_y < asd->var_th && asd->var_z < asd->var_th)) {
    resetStillWindow(asd);
    return;
  }
  asd->mean_x = asd->acc_x / n;
  asd->mean_y = asd->acc_y / n;
  asd->mean_z = asd->acc_z / n;
  const float norm_sq =
      asd->mean_x * asd->mean_x + asd->mean_y * asd->mean_y + asd->mean_z * asd->mean_z;
  if (!(norm_sq > kMinMeanNormSquared && norm_sq < kMaxMeanNormSquared)) {
    resetStillWindow(asd);
    return;
  }

  ++acc->stillness_count;
  resetStillWindow(asd);
  // For example, 30 degrees gives 0.8 and bucket 0, and 35 gives 1.2 and bucket 1. The fallback
  // below keeps an index of 2 from running past the array.
  const int index =
      static_cast<int>((temp_celsius - kMinTemperatureCelsius) / kTemperatureBucketWidth);
  AccelCalAlgo* bucket = &acc->ac1[index < kAccelCalNumTempBuckets ? index : 1];
  const float mx = asd->mean_x, my = asd->mean_y, mz = asd->mean_z;
  // The bins are not exclusive: a mean of (0.72, 0.72, 0) passes both the x and y tests and enters
  // the fit twice.
  if (mx > kAxisThreshold) addPoint(bucket, 0, mx, my, mz, temp_celsius);
  if (mx < -kAxisThreshold) addPoint(bucket, 1, mx, my, mz, temp_celsius);
  if (my > kAxisThreshold) addPoint(bucket, 2, mx, my, mz, temp_celsius);
  if (my < -kAxisThreshold) addPoint(bucket, 3, mx, my, mz, temp_celsius);
  if (mz > kZThreshold) addPoint(bucket, 4, mx, my, mz, temp_celsius);
  if (mz < -kZThreshold) addPoint(bucket, 5, mx, my, mz, temp_celsius);
  if (std::fabs(mx) < kAxisThreshold && std::fabs(my) < kAxisThreshold &&
      std::fabs(mz) < kZThreshold) {
    addPoint(bucket, 6, mx, my, mz, temp_celsius);
  }

  bool complete = true;
  bool overfull = false;
  for (int i = 0; i < kAccelCalNumBins; ++i) {
    if (bucket->n[i] > bucket->nmax[i]) overfull = true;
    // The last bin is left out: points without a dominant axis help the fit, but a bucket never
    // waits for them.
    if (i < kAccelCalNumBins - 1 && bucket->n[i] != bucket->nmax[i]) complete = false;
  }
  if (overfull) {
    resetBucket(bucket);
  } else if (complete) {
    fitBucket(acc, bucket);
  }
}

bool accelCalNewBiasAvailable(const AccelCal* acc) {
  PW_CHECK_NOTNULL(acc);
  // Exact comparison, so a fit that lands on the very same floats is not new. A changed
  // temperature alone does not count.
  return acc->x_bias_new != acc->x_bias || acc->y_bias_new != acc->y_bias ||
         acc->z_bias_new != acc->z_bias;
}

bool accelCalUpdateBias(AccelCal* acc, float* x, float* y, float* z) {
  PW_CHECK_NOTNULL(x);
  PW_CHECK_NOTNULL(y);
  PW_CHECK_NOTNULL(z);
  // Must be asked before the copies below make the two offsets equal. It also does the null check
  // on acc.
  const bool changed = accelCalNewBiasAvailable(acc);
  *x = acc->x_bias_new;
  *y = acc->y_bias_new;
  *z = acc->z_bias_new;
  acc->x_bias = acc->x_bias_new;
  acc->y_bias = acc->y_bias_new;
  acc->z_bias = acc->z_bias_new;
  acc->average_temperature_celsius = acc->average_temperature_celsius_new;
  return changed;
}

void accelCalBiasSet(AccelCal* acc, float x, float y, float z) {
  PW_CHECK_NOTNULL(acc);
  // Setting both sides keeps a restored offset from being announced as a new one.
  acc->x_bias = acc->x_bias_new = x;
  acc->y_bias = acc->y_bias_new = y;
  acc->z_bias = acc->z_bias_new = z;
}
