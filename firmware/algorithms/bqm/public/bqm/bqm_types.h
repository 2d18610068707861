#pragma once

// The breathing-quality algorithm's data: its inputs (PPG at 25 Hz, the PPG
// controller's LED currents, the accelerometer), the per-second records of
// the oximetry stage, the per-minute masks, the output, the model's and
// stages' configuration, and the error events the stages report.

#include <array>
#include <cstddef>
#include <cstdint>

#include "tarvix/algorithms/filters.h"

namespace tarvix::device::algorithms::bqm {

struct PpgSampleData {
  uint64_t timestamp_ns;
  float green;
  float red;
  float infrared;
};

struct AccelerometerData {
  uint64_t timestamp_ns;
  float x, y, z;  // m/s²
};

struct AccelerometerCountsData {
  uint64_t timestamp_ns;
  int16_t x, y, z;
};

inline constexpr float kAccelerometerCountsPerMps2 = 835.0662f;
AccelerometerCountsData ToCounts(const AccelerometerData& data);

struct PpgControllerData {
  uint64_t timestamp_ns;
  float green, red, infrared;  // LED currents
};

// One second of the oximetry stage's filtered AC values (25 of each).
struct SignalQualityData {
  uint64_t timestamp_ns;
  float sum_red, sum_infrared, sum_green;
  float sum_square_red, sum_square_infrared, sum_square_green;
  float sum_red_infrared, sum_green_infrared, sum_green_red;
};

// One second of the accelerometer (counts): mean squares and means per axis.
struct SleepWakeData {
  uint64_t timestamp_ns;
  float mean_square_x, mean_square_y, mean_square_z;
  float mean_x, mean_y, mean_z;
};

struct DcRatioData {
  uint64_t timestamp_ns;
  float value;
};

struct QuantizedPpgSampleData {
  uint64_t timestamp_ns;
  int8_t green, red, infrared;
};

struct QuantizedDcRatioData {
  uint64_t timestamp_ns;
  int8_t value;
};

struct SignalQualityMask {
  uint64_t timestamp_ns;  // the minute's first second
  bool good;
};

struct SleepWakeMask {
  uint64_t timestamp_ns;  // the window's start
  uint8_t value;          // 1: at most the limit of wakeful seconds
};

struct ApneaAlgorithmOutputs {
  uint64_t timestamp_ns;
  uint32_t score;  // 0..65535
  uint8_t sleep_wake_mask;
  uint8_t signal_quality_mask;
};

enum class ModelId : uint8_t { kModel1 = 1, kModel2 = 2, kModel3 = 3 };

struct Range {
  float min, max;
};

struct Quantization {
  float scale;
  int8_t zero_point;
};

struct ModelConfiguration {
  size_t ppg_samples_per_window;
  size_t dc_ratio_values_per_window;
  bool flag;
  Range green, red, infrared, dc_ratio;
  Quantization input, output;
};

ModelConfiguration GetModelConfiguration(ModelId id);

struct PpgFilterConfiguration {
  tarvix::algorithms::ExtractAc::Configuration ac_extraction;
  float amplitude_tracking_factor;
  Range range;
  Quantization input;
};

struct OximetryPreprocessorConfiguration {
  size_t hop_kept;
  float gain;
  Range range;
  Quantization input;
};

struct SignalQualityConfiguration {
  float good_second_fraction;
  float led_current_jump_threshold;
  uint32_t samples_per_second;
  float r2_thresholds[3];
};

struct WakefulMovementConfiguration {
  uint32_t window_length_s;
  uint32_t wakeful_seconds_limit;
  float movement_threshold;  // counts²
  uint32_t closing_quiet_seconds;
  uint32_t settling_quiet_seconds;
  uint32_t wakeful_block_length_s;
  uint32_t wakeful_moving_seconds;
  float wakeful_posture_change_rad;
};

struct AlgorithmConfiguration {
  ModelConfiguration model;
  PpgFilterConfiguration green, red, infrared;
  OximetryPreprocessorConfiguration oximetry;
  Quantization output;
  SignalQualityConfiguration signal_quality;
  WakefulMovementConfiguration wakeful_movement;
};

AlgorithmConfiguration CreateAlgorithmConfiguration(ModelId id);

// The stages' error events (also the debug history's event types).
enum class BqmErrorEventType : uint8_t {
  kSynchronizerAddSampleErrorPpg = 0,
  kSynchronizerAddSampleErrorAccel,
  kDownsamplerErrorPpg,
  kDownsamplerErrorAccel,
  kTimestampJumpDetectedAccel,
  kTimestampJumpDetectedPpg,
  kTimestampJumpDetectedPpgController,
  kPpgPreprocessorEmaFilterError,
  kPpgPreprocessorMinMaxNormalizationFilterError,
  kOximetryPreprocessorError,
  kInferenceRequestFailure,
  kInferenceResultFailure,
  kPostProcessorFailure,
  kStaleSignalQualityMask,
  kStaleSleepWakeMask,
  kDroppedSignalQualityMask,
  kDroppedSleepWakeMask,
};
inline constexpr size_t kNumErrorEventTypes = 17;
using EventType = BqmErrorEventType;
const char* ToString(BqmErrorEventType type);  // "kUnknownErrorEventType" out of range

}  // namespace tarvix::device::algorithms::bqm
