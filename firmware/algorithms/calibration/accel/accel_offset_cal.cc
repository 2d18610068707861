/*
 * Wraps the accelCal functions as a sensor calibrator fed with mixed measurements. SetMeasurement
 * remembers temperatures, passes accelerometer samples on with the latest one, and publishes any
 * new offset through its return value, the stored calibration and the listener. Initialize must
 * run before measurements or a restored calibration, since it sets up the core and the sensor
 * type.
 */
#include "calibration/accel/accel_offset_cal.h"

namespace online_calibration {

void AccelOffsetCal::Initialize(const AccelCalParameters& parameters) {
  accelCalInit(&accel_cal_, &parameters);
  cal_data_.reset();
  cal_data_.offset_temp_celsius = 0.0f;
  cal_data_.type = get_sensor_type();
  cal_update_polling_flags_ = CalibrationTypeFlags::kNone;
}

// The result names what this measurement updated, so that a calibration is
// handed to the store once, not again with every later sample.
CalibrationTypeFlags AccelOffsetCal::SetMeasurement(const SensorData& sample) {
  cal_update_polling_flags_ = CalibrationTypeFlags::kNone;
  switch (sample.type) {
    case SensorType::kTemperature:
      // Used for every accelerometer sample until the next temperature arrives.
      temperature_celsius_ = sample.data[0];
      break;
    case SensorType::kAccelerometer:
      accelCalRun(&accel_cal_, sample.timestamp_nanos, sample.data[0], sample.data[1],
                  sample.data[2], temperature_celsius_);
      break;
    default:
      // Other sensors leave before the check for a new offset.
      return cal_update_polling_flags_;
  }
  if (accelCalNewBiasAvailable(&accel_cal_)) {
    // Also marks the offset as reported, which makes the check above false for the next sample.
    accelCalUpdateBias(&accel_cal_, &cal_data_.offset[0], &cal_data_.offset[1],
                       &cal_data_.offset[2]);
    cal_data_.cal_update_time_nanos = sample.timestamp_nanos;
    cal_data_.quality_level = CalibrationQualityLevel::kHighQuality;
    cal_data_.quality_value = kUndeterminedCalibrationQuality;
    cal_data_.offset_temp_celsius = temperature_celsius_;
    cal_update_polling_flags_ = CalibrationTypeFlags::kBias;
    // Comes last so that the calibration data is complete when the listener is told.
    NotifyCalibration(CalibrationTypeFlags::kBias);
  }
  return cal_update_polling_flags_;
}

bool AccelOffsetCal::SetInitialCalibration(const CalibrationDataThreeAxis& cal_data) {
  // Returns before any change, so a mismatch keeps the current calibration.
  if (cal_data.type != get_sensor_type()) return false;
  accelCalBiasSet(&accel_cal_, cal_data.offset[0], cal_data.offset[1], cal_data.offset[2]);
  cal_data_ = cal_data;
  // Overrides whatever quality was stored; a new fit raises it again.
  cal_data_.quality_level = CalibrationQualityLevel::kLowQuality;
  cal_data_.quality_value = kUndeterminedCalibrationQuality;
  return true;
}

}  // namespace online_calibration
