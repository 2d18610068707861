#pragma once

// Magnetometer hard-iron offset by a sphere fit over samples spread across
// many directions, graded by a diversity checker.

#include <cstdint>

#include "calibration/accel/kasa.h"
#include "calibration/math/mat.h"

inline constexpr int kDiversityMaxPoints = 30;

struct DiversityCheckerParameters {
  float var_threshold;
  float max_min_threshold;
  float local_field;
  float threshold_tuning_param;
  float max_distance_tuning_param;
  uint32_t min_num_diverse_vectors;
  uint32_t max_num_max_distance;
};

struct DiversityChecker {
  float diverse_data[kDiversityMaxPoints][3];
  uint32_t num_points;
  uint32_t num_max_dist_violations;
  float threshold;     // squared distance below which a point adds nothing
  float max_distance;  // squared distance beyond which a point is a violation
  float threshold_tuning_param_sq;
  float max_distance_tuning_param_sq;
  bool data_full;
  uint32_t min_num_diverse_vectors;
  uint32_t max_num_max_distance;
  float var_threshold;
  float max_min_threshold;
};

void diversityCheckerInit(DiversityChecker* checker, const DiversityCheckerParameters* p);
void diversityCheckerReset(DiversityChecker* checker);
void diversityCheckerUpdate(DiversityChecker* checker, float x, float y, float z);
void diversityCheckerLocalFieldUpdate(DiversityChecker* checker, float local_field);
bool diversityCheckerNormQuality(const DiversityChecker* checker, float x_bias, float y_bias,
                                 float z_bias);

struct MagCalParameters {
  uint32_t min_batch_window_in_micros;
  float x_bias, y_bias, z_bias;
  float c00, c01, c02, c10, c11, c12, c20, c21, c22;  // soft iron
};

struct MagCal {
  DiversityChecker diversity_checker;
  KasaFit kasa;
  uint64_t start_time_us;
  uint64_t update_time_us;
  float x_bias, y_bias, z_bias;
  Mat33 soft_iron;
  uint32_t min_batch_window_in_micros;
  float radius;
  bool batching;
};

void InitMagCal(MagCal* cal, const MagCalParameters* parameters,
                const DiversityCheckerParameters* diversity_parameters);
void MagCalReset(MagCal* cal);
// One sample (time in microseconds); true when it gave a new offset.
bool MagCalUpdate(MagCal* cal, uint64_t sample_time_us, float x, float y, float z);
void MagCalGetBias(const MagCal* cal, float* x, float* y, float* z);
void MagCalAddBias(MagCal* cal, float x, float y, float z);
