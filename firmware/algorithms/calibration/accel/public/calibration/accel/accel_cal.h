#pragma once

// Accelerometer offset from still periods: each still window contributes its
// mean (in g) as a point of the gravity sphere, binned by orientation and
// bucketed by temperature; a bucket whose six axis bins are full is fitted
// with the Kasa sphere fit and its centre is the offset.

#include <cstdint>

#include "calibration/accel/kasa.h"

inline constexpr int kAccelCalNumBins = 7;
inline constexpr int kAccelCalNumTempBuckets = 2;

struct AccelCalParameters {
  uint32_t t0;   // minimum duration of a still window (ns)
  uint32_t n_s;  // a window needs more than this many samples
  uint32_t fx;   // points wanted with x up
  uint32_t fxb;  // x down
  uint32_t fy;   // y up
  uint32_t fyb;  // y down
  uint32_t fz;   // z up
  uint32_t fzb;  // z down
  uint32_t fle;  // no axis dominant
  float th;      // per-axis variance limit of a still window (g^2)
};

// One temperature bucket.
struct AccelCalAlgo {
  uint32_t n[kAccelCalNumBins];
  uint32_t nmax[kAccelCalNumBins];
  float t_sum;
  float t_sum_sq;
  float t_var;
  float t_mean;
  KasaFit akf;
};

struct AccelStillDet {
  uint64_t start_time;
  float acc_x, acc_y, acc_z;
  float acc_xx, acc_yy, acc_zz;
  float var_x, var_y, var_z;
  float mean_x, mean_y, mean_z;
  uint32_t nsamples;
  uint64_t min_batch_window;
  uint64_t max_batch_window;
  uint32_t min_batch_size;
  float var_th;
};

struct AccelCal {
  AccelCalAlgo ac1[kAccelCalNumTempBuckets];
  AccelStillDet asd;
  uint32_t stillness_count;                  // accepted still windows
  float x_bias_new, y_bias_new, z_bias_new;  // m/s^2
  float average_temperature_celsius_new;
  float x_bias, y_bias, z_bias;  // the last reported offset
  float average_temperature_celsius;
};

void accelCalInit(AccelCal* acc, const AccelCalParameters* parameters);
// One sample: time (ns), acceleration (m/s^2), temperature (deg C).
void accelCalRun(AccelCal* acc, uint64_t sample_time_nanos, float x, float y, float z,
                 float temp_celsius);
bool accelCalNewBiasAvailable(const AccelCal* acc);
// Writes the new offset, makes it the reported one; true when it differed.
bool accelCalUpdateBias(AccelCal* acc, float* x, float* y, float* z);
// A restored offset: both the new and the reported one.
void accelCalBiasSet(AccelCal* acc, float x, float y, float z);
