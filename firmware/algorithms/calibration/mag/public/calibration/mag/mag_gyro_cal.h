#pragma once

// Magnetometer offset from how the field turns with the gyroscope's rate:
// with m = field + offset, dm/dt + w x m = w x offset, solved by least
// squares over 1.5 s batches that accumulate until the offset's variance is
// small enough.

#include <cstdint>

#include "calibration/math/mat.h"

struct MagGyroCalParameters {
  uint64_t batch_duration_nanos;
  uint64_t accumulation_timeout_nanos;
  float high_quality_variance;
  float max_variance;
  float initial_variance;
  float max_high_quality_jump;
  float max_gyro_derivative;
  uint32_t check_field_ratio;
  float max_field_ratio;
  float max_mean_field_ratio;
  float min_mean_field_ratio;
  float max_offset;
  uint64_t min_sample_interval_nanos;
};

// MagGyroCalRun's result bits.
inline constexpr uint32_t kMagGyroMediumQualityOffset = 0x04;
inline constexpr uint32_t kMagGyroHighQualityOffset = 0x08;
inline constexpr uint32_t kMagGyroAccumulationTimeout = 0x10;
inline constexpr uint32_t kMagGyroSampleGap = 0x20;

struct MagGyroBatch {
  uint64_t start_time_nanos;
  uint64_t last_time_nanos;
  bool new_batch;
  Mat33 info;
  Vec3 last_mag;
  Vec3 rhs;
  bool gyro_smooth;
  bool first_gyro;
  Vec3 last_gyro;
  uint64_t last_gyro_time_nanos;
  float max_field_ratio;
  float field_ratio_sum;
  uint32_t field_ratio_count;
};

struct MagGyroCal {
  MagGyroCalParameters parameters;
  MagGyroBatch batch;
  uint64_t accumulation_start_nanos;  // 0: nothing accumulated
  Mat33 accumulated_info;
  Vec3 accumulated_rhs;
  bool medium_quality_reported;
  float offset_variance[3];
  Vec3 pending_medium_offset;
  Vec3 offset;
};

void MagGyroCalInit(MagGyroCal* cal, const MagGyroCalParameters* parameters);
void MagGyroCalReset(MagGyroCal* cal);
uint32_t MagGyroCalRun(MagGyroCal* cal, float mx, float my, float mz, float gx, float gy, float gz,
                       uint64_t time_nanos);
void MagGyroCalBatchUpdate(MagGyroBatch* batch, const Vec3* m, const Vec3* w, uint64_t time_nanos);
uint32_t MagGyroCalBiasUpdate(MagGyroCal* cal, const Mat33* P);
void MagGyroCalGetBias(const MagGyroCal* cal, float* x, float* y, float* z);
void magGyroGyroDifferentiator(MagGyroBatch* batch, const MagGyroCal* cal, uint64_t time_nanos,
                               float gx, float gy, float gz);
