/*
 * Runs two magnetometer offset estimators side by side, one fed with magnetometer samples alone
 * and one with synchronized magnetometer and gyroscope pairs, and publishes their results through
 * NewOffset. SetMeasurement is the entry point for samples: it routes them by sensor type, lets
 * the detectors hold back or restart the work, and returns what is left in pending_flags_. Quality
 * values fall as quality rises, so a smaller number is better. Initialize has to run first,
 * because it sets up the estimators, detectors and queues that the other methods share.
 */
#include "calibration/mag/mag_gyro_diverse_cal.h"

#include <cmath>

namespace online_calibration {

void MagGyroDiverseCal::Initialize(const MagGyroDiverseCalParameters& p,
                                   bool limit_interpolation_gap, bool smoothing,
                                   uint8_t config_sensor_type) {
  config_sensor_type_ = config_sensor_type;
  smoothing_ = smoothing;
  synchronizer_.SetSyncBaseDataSensorType(SensorType::kMagnetometer);
  synchronizer_.SetDataToInterpolateSensorType(SensorType::kGyroscope);
  synchronizer_.SetMaxInterpolationGapNanos(limit_interpolation_gap ? kMaxInterpolationGapNanos
                                                                    : 0);
  synchronizer_.ResetQueues();
  NormThresholdDetectInit(&norm_detector_, &p.norm_threshold);
  InitMagCal(&mag_cal_, &p.mag_cal, &p.diversity);
  MagGyroCalInit(&mag_gyro_cal_, &p.mag_gyro);
  MagGyroStateMachineInitialize(&state_machine_, &p.state_machine);
  MagGyroTemperatureTrackerInit(&temperature_tracker_, &p.temperature_tracker);
  MagGyroMotionGateInit(&motion_gate_, &p.motion_gate);
  HighFrequencyDetectorInit(&high_frequency_, &p.high_frequency);
  for (int i = 0; i < 6; ++i) {
    movingAverageInitialize(&averages_[i], average_storage_[i], kSmoothingWindow);
  }
  cal_data_.reset();
  cal_data_.type = get_sensor_type();
  fast_mode_requested_ = false;
  first_mag_sample_ = true;
  pending_flags_ = CalibrationTypeFlags::kNone;
}

// Clears every stage that holds samples from before the reset, so old and new data do not mix in
// one estimate. The offset inside mag_gyro_cal_ survives, as MagGyroCalReset does not touch it.
void MagGyroDiverseCal::ResetEstimators() {
  MagCalReset(&mag_cal_);
  MagGyroCalReset(&mag_gyro_cal_);
  synchronizer_.ResetQueues();
  for (MovingAverageData& m : averages_) movingAverageReset(&m);
}

// Downgrades the quality but keeps the offset in cal_data_, so users still have the last
// correction while a new one is sought. Telling the state machine about the low quality is what
// lets the gyroscope-based estimator become active again.
void MagGyroDiverseCal::SwitchToLowQualityState() {
  cal_data_.quality_value = kLowQualityValue;
  cal_data_.quality_level = CalibrationQualityLevel::kLowQuality;
  pending_flags_ = CalibrationTypeFlags::kQualityChange;
  NotifyCalibration(CalibrationTypeFlags::kQualityChange);
  ResetEstimators();
  MagGyroStateMachineUpdateCalQuality(&state_machine_, kLowQualityValue);
}

void MagGyroDiverseCal::NewOffset(const float offset[3], uint64_t time, float quality_value,
                                  CalibrationQualityLevel level) {
  for (int i = 0; i < 3; ++i) cal_data_.offset[i] = offset[i];
  cal_data_.cal_update_time_nanos = time;
  cal_data_.offset_temp_celsius = temperature_celsius_;
  cal_data_.quality_value = quality_value;
  cal_data_.quality_level = level;
  // The detector compares the corrected field with its threshold, so it needs the new offset, and
  // an anomaly that was being timed against the old offset no longer counts.
  NormThresholdDetectSetOffset(&norm_detector_, offset[0], offset[1], offset[2]);
  NormThresholdDetectReset(&norm_detector_);
  MagGyroStateMachineUpdateCalQuality(&state_machine_, quality_value);
  pending_flags_ = CalibrationTypeFlags::kBias;
  NotifyCalibration(CalibrationTypeFlags::kBias);
}

void MagGyroDiverseCal::UpdateDeviceIsInMotion(bool in_motion) {
  MagGyroMotionGateUpdateInMotion(&motion_gate_, in_motion);
  // Estimation needs motion and a gate that is not armed. The accelerometer path can only clear
  // this flag; raising it takes a call to this method.
  state_machine_.enabled = in_motion && !motion_gate_.armed;
}

// The result names what this measurement updated (see AccelOffsetCal).
CalibrationTypeFlags MagGyroDiverseCal::SetMeasurement(const SensorData& sample) {
  pending_flags_ = CalibrationTypeFlags::kNone;
  const float x = sample.data[0], y = sample.data[1], z = sample.data[2];
  switch (sample.type) {
    case SensorType::kAccelerometer:
      MagGyroMotionGateUpdateAccel(&motion_gate_, sample.timestamp_nanos, x, y, z);
      // True only at the moment the gate arms, which is when the estimator has to be stopped.
      if (MagGyroMotionGateCheckConditionsAndUpdateState(&motion_gate_)) {
        state_machine_.enabled = false;
      }
      (void)HighFrequencyDetectorSetSensorData(&high_frequency_, sample.timestamp_nanos, x, y, z);
      break;
    case SensorType::kGyroscope:
      SendSampleToMagGyroSynchronizerAndConsume(sample);
      break;
    case SensorType::kMagnetometer: {
      // Comes first because it sets the period_restarted and active values that the rest of this
      // case relies on. It also runs during high-frequency motion, so the period keeps advancing.
      MagGyroStateMachineUpdateTimestamp(&state_machine_, sample.timestamp_nanos);
      // The first magnetometer sample turns any starting quality, including the undetermined one
      // from SetInitialCalibration, into low quality without a notification.
      if (first_mag_sample_) {
        first_mag_sample_ = false;
        cal_data_.quality_value = kLowQualityValue;
        cal_data_.quality_level = CalibrationQualityLevel::kLowQuality;
        ResetEstimators();
        MagGyroStateMachineUpdateCalQuality(&state_machine_, kLowQualityValue);
      }
      if (state_machine_.period_restarted) {
        state_machine_.period_restarted = false;
        SwitchToLowQualityState();
      }
      // While high-frequency motion is detected, magnetometer samples reach neither the estimators
      // nor the anomaly detector.
      if (!high_frequency_.detected) {
        SendSampleToMagCal(sample);
        const int anomaly =
            NormThresholdDetectUpdate(&norm_detector_, sample.timestamp_nanos, x, y, z);
        // Only a medium or better calibration is downgraded; at low quality there is nothing to
        // lose, and a reset would throw away the data being gathered.
        if ((anomaly == kNormAnomalyEnded || anomaly == kNormAnomalyLong) &&
            cal_data_.quality_value <= kMediumQualityValue) {
          SwitchToLowQualityState();
        }
        SendSampleToMagGyroSynchronizerAndConsume(sample);
      }
      break;
    }
    case SensorType::kTemperature:
      // Kept because NewOffset stamps later offsets with this temperature.
      temperature_celsius_ = x;
      MagGyroTemperatureTrackerUpdate(&temperature_tracker_, sample.timestamp_nanos, x);
      if (MagGyroTemperatureTrackerIsSignificantChange(&temperature_tracker_)) {
        SwitchToLowQualityState();
      }
      break;
    case SensorType::kStepCount:
      // A count that is not a finite number (or beyond 64 bits) is no count.
      if (!(std::fabs(x) < 9.0e18f)) return CalibrationTypeFlags::kNone;
      MagGyroMotionGateUpdateStepCount(&motion_gate_, static_cast<int64_t>(x));
      break;
    default:
      return CalibrationTypeFlags::kNone;
  }
  ReviseFastModeRequest();
  return pending_flags_;
}

void MagGyroDiverseCal::ReviseFastModeRequest() {
  // Acts on changes only, so the callback gets one request when fast sampling becomes wanted and
  // one release when it stops. The flag follows the wish even if no callback is set.
  const bool wanted = !motion_gate_.armed && state_machine_.active;
  if (fast_mode_requested_ && !wanted) {
    fast_mode_requested_ = false;
    if (config_callback_ != nullptr) {
      config_callback_->UpdateConfiguration(ConfigChangeType::kReleaseFastMagGyroSampling,
                                            config_sensor_type_);
    }
  } else if (!fast_mode_requested_ && wanted) {
    fast_mode_requested_ = true;
    if (config_callback_ != nullptr) {
      config_callback_->UpdateConfiguration(ConfigChangeType::kFastMagGyroSampling,
                                            config_sensor_type_);
    }
  }
}

void MagGyroDiverseCal::SendSampleToMagCal(const SensorData& sample) {
  // The timestamp is converted from nanoseconds to microseconds: 5,000,000 becomes 5,000. A false
  // result means there is no new offset to publish.
  if (!MagCalUpdate(&mag_cal_, sample.timestamp_nanos / 1000, sample.data[0], sample.data[1],
                    sample.data[2])) {
    return;
  }
  float offset[3];
  MagCalGetBias(&mag_cal_, &offset[0], &offset[1], &offset[2]);
  NewOffset(offset, sample.timestamp_nanos, kHighQualityValue,
            CalibrationQualityLevel::kHighQuality);
}

void MagGyroDiverseCal::SendSampleToMagGyroSynchronizerAndConsume(const SensorData& sample) {
  synchronizer_.AddMeasurement(sample);
  SensorData mag, gyro;
  // One added sample may complete several pairs, so the queues are drained until none is left.
  // This goes on while the estimator is inactive, and the pairs are then dropped.
  while (synchronizer_.ConsumeSynchronizedMeasurementQueues(mag, gyro)) {
    SendSyncedSamplePairToMagGyroAlgorithm(mag, gyro);
  }
}

void MagGyroDiverseCal::SendSyncedSamplePairToMagGyroAlgorithm(SensorData mag, SensorData gyro) {
  if (!state_machine_.active) return;
  if (smoothing_) {
    for (int i = 0; i < 3; ++i) {
      movingAverageUpdate(&averages_[i], mag.data[i]);
      movingAverageUpdate(&averages_[3 + i], gyro.data[i]);
    }
    // All six averages are updated and reset together, so the first one speaks for the rest. Using
    // the same window for both sensors delays them equally and keeps each pair aligned.
    if (!movingAverageIsReady(&averages_[0])) return;
    for (int i = 0; i < 3; ++i) {
      mag.data[i] = movingAverageOutput(&averages_[i]);
      gyro.data[i] = movingAverageOutput(&averages_[3 + i]);
    }
  }
  const uint32_t result =
      MagGyroCalRun(&mag_gyro_cal_, mag.data[0], mag.data[1], mag.data[2], gyro.data[0],
                    gyro.data[1], gyro.data[2], mag.timestamp_nanos);
  float offset[3];
  MagGyroCalGetBias(&mag_gyro_cal_, &offset[0], &offset[1], &offset[2]);
  // A high quality result is taken at once, a medium one only if the present quality is medium or
  // worse, so it cannot replace a high quality offset.
  if ((result & kMagGyroHighQualityOffset) != 0) {
    NewOffset(offset, mag.timestamp_nanos, kHighQualityValue,
              CalibrationQualityLevel::kHighQuality);
  } else if ((result & kMagGyroMediumQualityOffset) != 0 &&
             cal_data_.quality_value >= kMediumQualityValue) {
    NewOffset(offset, mag.timestamp_nanos, kMediumQualityValue,
              CalibrationQualityLevel::kMediumQuality);
  }
  // Has to follow MagGyroCalRun, which opens the batch and clears its smoothness state. If that
  // call has just closed the batch, this one returns without effect.
  magGyroGyroDifferentiator(&mag_gyro_cal_.batch, &mag_gyro_cal_, gyro.timestamp_nanos,
                            gyro.data[0], gyro.data[1], gyro.data[2]);
}

bool MagGyroDiverseCal::SetInitialCalibration(const CalibrationDataThreeAxis& cal_data) {
  // On a type mismatch nothing has been changed yet.
  if (cal_data.type != get_sensor_type()) return false;
  cal_data_ = cal_data;
  // The stored quality is not carried over, because an offset loaded from outside has not been
  // confirmed by current measurements.
  cal_data_.quality_level = CalibrationQualityLevel::kUndetermined;
  cal_data_.quality_value = kUndeterminedCalibrationQuality;
  MagCalReset(&mag_cal_);
  // Zeroed so that no earlier bias is left for MagCalAddBias to combine with the loaded one.
  mag_cal_.x_bias = mag_cal_.y_bias = mag_cal_.z_bias = 0.0f;
  MagCalAddBias(&mag_cal_, cal_data.offset[0], cal_data.offset[1], cal_data.offset[2]);
  NormThresholdDetectSetOffset(&norm_detector_, cal_data.offset[0], cal_data.offset[1],
                               cal_data.offset[2]);
  mag_gyro_cal_.offset = {cal_data.offset[0], cal_data.offset[1], cal_data.offset[2]};
  return true;
}

}  // namespace online_calibration
