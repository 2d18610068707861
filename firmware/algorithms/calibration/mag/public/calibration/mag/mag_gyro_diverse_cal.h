#pragma once

// The magnetometer calibration as one online calibration algorithm: the
// sphere fit over diverse samples runs all the time; the mag-gyro estimator
// runs while the quality is low, the device moves and the motion gate and
// the 12-hour budget allow it, with a fast-sampling request standing
// meanwhile. Anomalies, temperature changes and the 12-hour period drop the
// quality so that calibration starts again.

#include "calibration/mag/mag_cal.h"
#include "calibration/mag/mag_gyro_cal.h"
#include "calibration/mag/mag_gyro_support.h"
#include "calibration/online_calibration/calibration_types.h"
#include "morvel/sensors/common/signal_utils.h"
#include "synchronizer/synchronizer.h"

namespace online_calibration {

struct MagGyroDiverseCalParameters {
  MagGyroCalParameters mag_gyro;
  MagCalParameters mag_cal;
  DiversityCheckerParameters diversity;
  NormThresholdDetectorParameters norm_threshold;
  MagGyroStateMachineParameters state_machine;
  MagGyroTemperatureTrackerParameters temperature_tracker;
  MagGyroMotionGateParameters motion_gate;
  HighFrequencyDetectorParameters high_frequency;
};

class MagGyroDiverseCal final : public OnlineCalibration<CalibrationDataThreeAxis> {
 public:
  static constexpr float kHighQualityValue = 5.0f;
  static constexpr float kMediumQualityValue = 10.0f;
  static constexpr float kLowQualityValue = 1000.0f;
  static constexpr uint32_t kSmoothingWindow = 6;
  static constexpr uint64_t kMaxInterpolationGapNanos = 50000000;

  MagGyroDiverseCal() = default;

  // `config_sensor_type`: the value the configuration requests carry.
  void Initialize(const MagGyroDiverseCalParameters& parameters, bool limit_interpolation_gap,
                  bool smoothing, uint8_t config_sensor_type);

  CalibrationTypeFlags SetMeasurement(const SensorData& sample) override;
  bool SetInitialCalibration(const CalibrationDataThreeAxis& cal_data) override;
  CalibrationTypeFlags which_calibration_flags() const override {
    return CalibrationTypeFlags::kBias;
  }
  SensorType get_sensor_type() const override { return SensorType::kMagnetometer; }

  void UpdateDeviceIsInMotion(bool in_motion);

  bool fast_mode_requested() const { return fast_mode_requested_; }
  const MagCal& mag_cal() const { return mag_cal_; }
  const MagGyroCal& mag_gyro_cal() const { return mag_gyro_cal_; }
  const MagGyroStateMachine& state_machine() const { return state_machine_; }
  const MagGyroMotionGate& motion_gate() const { return motion_gate_; }

 private:
  void SendSampleToMagCal(const SensorData& sample);
  void SendSampleToMagGyroSynchronizerAndConsume(const SensorData& sample);
  void SendSyncedSamplePairToMagGyroAlgorithm(SensorData mag, SensorData gyro);
  void SwitchToLowQualityState();
  void ResetEstimators();
  void NewOffset(const float offset[3], uint64_t time, float quality_value,
                 CalibrationQualityLevel level);
  void ReviseFastModeRequest();

  float temperature_celsius_ = kInvalidTemperatureCelsius;
  uint8_t config_sensor_type_ = 0;
  CalibrationTypeFlags pending_flags_ = CalibrationTypeFlags::kNone;
  synchronizer::Synchronizer synchronizer_;
  NormThresholdDetector norm_detector_{};
  MagCal mag_cal_{};
  MagGyroCal mag_gyro_cal_{};
  MagGyroStateMachine state_machine_{};
  MagGyroTemperatureTracker temperature_tracker_{};
  MagGyroMotionGate motion_gate_{};
  bool fast_mode_requested_ = false;
  bool smoothing_ = true;
  float average_storage_[6][kSmoothingWindow] = {};
  MovingAverageData averages_[6] = {};
  HighFrequencyDetector high_frequency_{};
  bool first_mag_sample_ = true;
};

// The board's parameters.
inline constexpr MagGyroDiverseCalParameters kMagGyroDiverseCalParameters = {
    // kMagGyroParameters
    {1500000000, 420000000000, 0.00015f, 0.0008f, 0.5f, 15.0f, 2000.0f, 1, 1000.0f, 250.0f, 5.0f,
     5000.0f, 100000000},
    // kMagCalParameters
    {3000000, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
    // kMagDiversityParameters
    {5.0f, 8.0f, 48.0f, 0.35f, 2.5f, 15, 1},
    // kNormThresholdDetectorParameters
    {160000.0f, 200000000, 10000000000, 5000000000},
    // kMagGyroStateMachineParameters
    {43200000000000, 2700000000000, 5.0f},
    // kMagGyroTemperatureTrackerParameters
    {6.0f, 1200000000000},
    // kMagGyroMotionGateParameters
    {30000000000, 300000000, 3, 45.0f},
    // kAccelHighFrequencyParameters
    {200000000, 2.0f, 0},
};

}  // namespace online_calibration
