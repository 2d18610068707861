/*
 * Plain state structs are driven by free functions that take a pointer to the state, and each
 * struct carries its own copy of its parameters. MagGyroDiverseCal owns one instance of each.
 * Times come in from the caller as nanoseconds, and outcomes go back as result codes, as return
 * values or as flags in the state. The parameter structs are filled by position in
 * kMagGyroDiverseCalParameters, so reordering their fields would silently change the board's
 * settings.
 */
#pragma once

// What grades and gates the magnetometer calibration: a detector of field
// anomalies, the 12-hour quality state machine, a temperature tracker, the
// motion gate that bounds the mag-gyro mode, and the accelerometer's
// high-frequency motion detector.

#include <cstdint>

#include "calibration/math/vec.h"

// The board uses a field of 400 uT (160000 squared), with times of 0.2 s, 10 s and 5 s.
struct NormThresholdDetectorParameters {
  float norm_threshold_squared;  // uT^2
  uint64_t min_anomaly_duration_nanos;
  uint64_t long_anomaly_duration_nanos;
  uint64_t hold_time_nanos;
};

// NormThresholdDetectUpdate's results.
inline constexpr int kNormAnomalyNone = 0;
// These are consecutive codes to compare for equality, unlike the result bits of MagGyroCalRun,
// which can be combined.
inline constexpr int kNormAnomalyEnded = 1;
inline constexpr int kNormAnomalyLong = 2;

struct NormThresholdDetector {
  NormThresholdDetectorParameters parameters;
  bool above_threshold;
  uint64_t anomaly_start_nanos;
  bool long_anomaly_reported;
  bool anomaly_ended;
  uint64_t anomaly_end_nanos;
  Vec3 offset;
};

void NormThresholdDetectInit(NormThresholdDetector* d, const NormThresholdDetectorParameters* p);
void NormThresholdDetectReset(NormThresholdDetector* d);
void NormThresholdDetectSetOffset(NormThresholdDetector* d, float x, float y, float z);
int NormThresholdDetectUpdate(NormThresholdDetector* d, uint64_t time_nanos, float x, float y,
                              float z);

// The board sets a period of 12 hours with 45 minutes of active time in it. Such spans need 64
// bits, as 32 bits of nanoseconds end at about 4.3 s.
struct MagGyroStateMachineParameters {
  uint64_t period_nanos;
  uint64_t active_budget_nanos;
  // Lower quality values are better: the board's 5.0 equals MagGyroDiverseCal::kHighQualityValue,
  // while medium is 10 and low is 1000.
  float quality_threshold;
};

struct MagGyroStateMachine {
  MagGyroStateMachineParameters parameters;
  bool low_quality;
  bool active;
  bool enabled;
  bool budget_exhausted;
  uint64_t active_time_nanos;
  uint64_t period_start_nanos;
  uint64_t last_time_nanos;
  bool period_restarted;
  bool started;
};

void MagGyroStateMachineInitialize(MagGyroStateMachine* m, const MagGyroStateMachineParameters* p);
void MagGyroStateMachineUpdateCalQuality(MagGyroStateMachine* m, float quality_value);
void MagGyroStateMachineUpdateTimestamp(MagGyroStateMachine* m, uint64_t time_nanos);

// The board uses 6 degrees and 20 minutes.
struct MagGyroTemperatureTrackerParameters {
  float temperature_threshold_celsius;
  uint64_t duration_nanos;
};

struct MagGyroTemperatureTracker {
  MagGyroTemperatureTrackerParameters parameters;
  float reference_celsius;
  uint64_t reference_time_nanos;
  bool initialized;
  bool significant_change;
};

void MagGyroTemperatureTrackerInit(MagGyroTemperatureTracker* t,
                                   const MagGyroTemperatureTrackerParameters* p);
void MagGyroTemperatureTrackerUpdate(MagGyroTemperatureTracker* t, uint64_t time_nanos,
                                     float celsius);
// Returns and clears the significant-change flag.
bool MagGyroTemperatureTrackerIsSignificantChange(MagGyroTemperatureTracker* t);

// The board uses 30 s of motion, 0.3 s accelerometer windows, 3 steps and 45 degrees.
struct MagGyroMotionGateParameters {
  uint64_t motion_time_limit_nanos;
  uint64_t accel_window_nanos;
  uint32_t min_steps;
  float orientation_angle_degrees;
};

struct MagGyroMotionGate {
  MagGyroMotionGateParameters parameters;
  float cos_angle;
  uint64_t motion_time_nanos;
  uint64_t window_start_nanos;
  Vec3 window_sum;
  uint32_t window_count;
  uint64_t last_accel_nanos;
  Vec3 current_mean;
  Vec3 reference_mean;
  uint32_t steps;
  // Signed so that -1 can stand apart from a real count of 0.
  int64_t last_step_count;  // -1: none yet
  bool orientation_changed;
  bool steps_reached;
  bool in_motion;
  bool armed;
};

void MagGyroMotionGateInit(MagGyroMotionGate* g, const MagGyroMotionGateParameters* p);
void MagGyroMotionGateUpdateAccel(MagGyroMotionGate* g, uint64_t time_nanos, float x, float y,
                                  float z);
void MagGyroMotionGateUpdateInMotion(MagGyroMotionGate* g, bool in_motion);
void MagGyroMotionGateUpdateStepCount(MagGyroMotionGate* g, int64_t count);
// True when the gate armed in this call.
bool MagGyroMotionGateCheckConditionsAndUpdateState(MagGyroMotionGate* g);

struct HighFrequencyDetectorParameters {
  uint64_t hold_time_nanos;
  float energy_threshold;
  uint32_t spare;
};

// Sizes the x, y and z buffers alike, so write_index has to stay within 0 to 6.
inline constexpr int kHighFrequencyTaps = 7;

// HighFrequencyDetectorSetSensorData's results.
inline constexpr int kHighFrequencyNone = 0;
inline constexpr int kHighFrequencyBegan = 1;
inline constexpr int kHighFrequencyEnded = 2;

struct HighFrequencyDetector {
  HighFrequencyDetectorParameters parameters;
  float x[kHighFrequencyTaps];
  float y[kHighFrequencyTaps];
  float z[kHighFrequencyTaps];
  uint32_t write_index;
  bool buffer_full;
  bool detected;
  uint64_t last_above_nanos;
};

void HighFrequencyDetectorInit(HighFrequencyDetector* d, const HighFrequencyDetectorParameters* p);
int HighFrequencyDetectorSetSensorData(HighFrequencyDetector* d, uint64_t time_nanos, float x,
                                       float y, float z);
