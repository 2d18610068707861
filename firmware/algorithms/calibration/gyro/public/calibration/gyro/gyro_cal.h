/*
 * Declares the state and the functions of a calibration that callers feed sample by sample and
 * then poll for a result. All state sits in one GyroCal owned by the caller, which gyroCalInit
 * sets up from a parameter set. The three sensors share one window end time, so their sample times
 * must come from the same clock.
 */
#pragma once

// Gyroscope offset from still periods confirmed by accelerometer, gyroscope
// and (optionally) magnetometer stillness.

#include <cstdint>

#include "calibration/gyro/gyro_still_det.h"

// The board's parameter set fills this struct by position. Swapping two fields of the same type
// would still compile and would silently exchange their values.
struct GyroCalParameters {
  uint64_t min_still_duration_nanos;
  uint64_t max_still_duration_nanos;
  uint64_t calibration_time_nanos;
  uint64_t window_time_duration_nanos;
  float bias_x, bias_y, bias_z;  // initial offset (rad/s)
  float stillness_threshold;
  float stillness_mean_delta_limit;  // rad/s
  float gyro_var_threshold;
  float gyro_confidence_delta;
  float accel_var_threshold;
  float accel_confidence_delta;
  float mag_var_threshold;
  float mag_confidence_delta;
  float temperature_delta_limit_celsius;
  float offset_limit;  // rad/s; <= 0 disables the test
  bool gyro_calibration_enable;
  bool use_magnetometer;
};

struct GyroTemperatureStats {
  float temperature_min_celsius;
  float temperature_max_celsius;
  float latest_temperature_celsius;
  float temperature_mean_sum;
  uint32_t num_points;
};

struct GyroWindowMeanTracker {
  float gyro_winmean_min[3];
  float gyro_winmean_max[3];
};

// No member is a pointer, here or in the nested structs, so a plain copy of the object is a
// complete, independent snapshot.
struct GyroCal {
  GyroStillDet accel_stillness_detect;
  GyroStillDet mag_stillness_detect;
  GyroStillDet gyro_stillness_detect;
  GyroTemperatureStats temperature_stats;
  GyroWindowMeanTracker window_mean_tracker;
  GyroCalParameters parameters;
  uint64_t start_still_time_nanos;
  float bias_x, bias_y, bias_z;
  float bias_temperature_celsius;
  uint64_t calibration_time_nanos;
  float stillness_confidence;
  uint64_t stillness_win_endtime_nanos;  // 0: no window running
  uint64_t gyro_watchdog_start_nanos;
  uint64_t gyro_watchdog_timeout_duration_nanos;
  bool using_mag_sensor;
  bool mag_data_seen;  // "seen" as in the detector's input of this period
  // The parameters hold a field of the same name. They are separate storage, so writing one does
  // not change the other.
  bool gyro_calibration_enable;
  bool new_gyro_cal_available;
  bool prev_still;
};

void gyroCalInit(GyroCal* gyro_cal, const GyroCalParameters* parameters);
void gyroCalUpdateGyro(GyroCal* gyro_cal, uint64_t sample_time_nanos, float x, float y, float z,
                       float temperature_celsius);
void gyroCalUpdateAccel(GyroCal* gyro_cal, uint64_t sample_time_nanos, float x, float y, float z);
void gyroCalUpdateMag(GyroCal* gyro_cal, uint64_t sample_time_nanos, float x, float y, float z);
void deviceStillnessCheck(GyroCal* gyro_cal, uint64_t sample_time_nanos);
// Returns and clears the new-calibration flag (false while disabled).
bool gyroCalNewBiasAvailable(GyroCal* gyro_cal);
// Takes a const object, so reading the bias leaves the new-calibration flag as it was.
void gyroCalGetBias(const GyroCal* gyro_cal, float* bias_x, float* bias_y, float* bias_z,
                    float* bias_temperature_celsius, uint64_t* calibration_time_nanos);
void gyroCalSetBias(GyroCal* gyro_cal, float bias_x, float bias_y, float bias_z,
                    float bias_temperature_celsius, uint64_t calibration_time_nanos);
