/*
 * Joins the still-period bias estimator and the over-temperature model into one gyroscope
 * calibrator. Samples enter through SetMeasurement; raw biases pass from gyro_cal_ to
 * over_temp_cal_, whose compensated offset and fitted line are copied into cal_data_ for
 * publication. Initialize has to run first because it sets up both stages, after which
 * SetInitialCalibration may seed them from a stored result. The last temperature is remembered and
 * attached to later gyroscope samples, so it should arrive ahead of them.
 */
#include "calibration/gyro/gyro_offset_otc_cal.h"

namespace online_calibration {
namespace {

constexpr float kGyroQualityHigh = 0.0010472f;     // rad/s
constexpr float kGyroQualityMedium = 0.00523599f;  // rad/s

}  // namespace

void GyroOffsetOtcCal::Initialize(const GyroCalParameters& gyro_cal_parameters,
                                  const OverTempCalParameters& otc_parameters) {
  gyro_enabled_ = true;
  gyroCalInit(&gyro_cal_, &gyro_cal_parameters);
  overTempCalInit(&over_temp_cal_, &otc_parameters);
  cal_data_.reset();
  cal_data_.offset_temp_celsius = 0.0f;
  cal_data_.type = get_sensor_type();
  cal_update_polling_flags_ = CalibrationTypeFlags::kNone;
}

void GyroOffsetOtcCal::UpdateSensorEnableState(SensorType type, uint8_t index, bool enabled) {
  if (type == get_sensor_type() && index == sensor_index_) gyro_enabled_ = enabled;
}

// The result names what this measurement updated (see AccelOffsetCal).
CalibrationTypeFlags GyroOffsetOtcCal::SetMeasurement(const SensorData& sample) {
  cal_update_polling_flags_ = CalibrationTypeFlags::kNone;
  if (!gyro_enabled_) {
    // Stored even while disabled, so that the first gyroscope samples after enabling do not carry
    // an outdated temperature.
    if (sample.type == SensorType::kTemperature) temperature_celsius_ = sample.data[0];
    return CalibrationTypeFlags::kNone;
  }
  switch (sample.type) {
    case SensorType::kAccelerometer:
      gyroCalUpdateAccel(&gyro_cal_, sample.timestamp_nanos, sample.data[0], sample.data[1],
                         sample.data[2]);
      break;
    case SensorType::kGyroscope:
      gyroCalUpdateGyro(&gyro_cal_, sample.timestamp_nanos, sample.data[0], sample.data[1],
                        sample.data[2], temperature_celsius_);
      break;
    case SensorType::kMagnetometer:
      gyroCalUpdateMag(&gyro_cal_, sample.timestamp_nanos, sample.data[0], sample.data[1],
                       sample.data[2]);
      break;
    case SensorType::kTemperature:
      temperature_celsius_ = sample.data[0];
      overTempCalSetTemperature(&over_temp_cal_, sample.timestamp_nanos, temperature_celsius_);
      break;
    default:
      return CalibrationTypeFlags::kNone;
  }

  CalibrationTypeFlags flags = CalibrationTypeFlags::kNone;
  // The raw estimate is handed on before the two checks below because it can produce a new offset
  // and a new model, which are then reported in the same call.
  if (gyroCalNewBiasAvailable(&gyro_cal_)) {
    float offset[3];
    float temperature = kInvalidTemperatureCelsius;
    uint64_t time = 0;
    gyroCalGetBias(&gyro_cal_, &offset[0], &offset[1], &offset[2], &temperature, &time);
    // An estimate without a valid temperature cannot be placed in the temperature model, so it is
    // dropped and raises no flag.
    if (temperature > kInvalidTemperatureCelsius) {
      overTempCalUpdateSensorEstimate(&over_temp_cal_, time, offset, temperature);
      flags |= CalibrationTypeFlags::kNewRawGyroOffset;
    }
  }
  if (overTempCalNewOffsetAvailable(&over_temp_cal_)) {
    overTempCalGetOffset(&over_temp_cal_, &cal_data_.offset_temp_celsius, cal_data_.offset);
    cal_data_.cal_update_time_nanos = sample.timestamp_nanos;
    flags |= CalibrationTypeFlags::kBias;
  }
  if (overTempCalNewModelUpdateAvailable(&over_temp_cal_)) {
    // Points into the table inside over_temp_cal_ rather than at a copy, so its contents change as
    // later estimates arrive.
    cal_data_.otc_model_data = over_temp_cal_.model_data;
    cal_data_.num_model_pts = over_temp_cal_.num_model_pts;
    // Overwrites the update time set above with the time of the fit.
    overTempCalGetModel(&over_temp_cal_, cal_data_.offset, &cal_data_.offset_temp_celsius,
                        &cal_data_.cal_update_time_nanos, cal_data_.temp_sensitivity,
                        cal_data_.temp_intercept);
    flags |= CalibrationTypeFlags::kOverTempCalibration;
  }
  // Several updates from one sample are combined into a single notification.
  if (Any(flags)) {
    cal_data_.quality_level = CalibrationQualityLevel::kHighQuality;
    cal_data_.quality_value = kGyroQualityHigh;
    cal_update_polling_flags_ = flags;
    NotifyCalibration(flags);
  }
  return cal_update_polling_flags_;
}

bool GyroOffsetOtcCal::SetInitialCalibration(const CalibrationDataThreeAxis& cal_data) {
  if (cal_data.type != get_sensor_type()) return false;
  cal_data_ = cal_data;
  gyroCalSetBias(&gyro_cal_, cal_data.offset[0], cal_data.offset[1], cal_data.offset[2],
                 cal_data.offset_temp_celsius, cal_data.cal_update_time_nanos);
  // Must precede overTempCalSetModelData, which uses the offset temperature set here to find the
  // nearest point.
  overTempCalSetModel(&over_temp_cal_, cal_data.offset, cal_data.offset_temp_celsius,
                      cal_data.cal_update_time_nanos, cal_data.temp_sensitivity,
                      cal_data.temp_intercept, false);
  cal_data_.quality_level = CalibrationQualityLevel::kMediumQuality;
  cal_data_.quality_value = kGyroQualityMedium;
  // Loading points discards the stored slopes and refits them. A successful fit leaves the
  // new-model flag raised, so the refitted slopes reach cal_data_ on a later SetMeasurement.
  if (cal_data.otc_model_data != nullptr && cal_data.num_model_pts > 0) {
    overTempCalSetModelData(&over_temp_cal_, cal_data.num_model_pts, cal_data.cal_update_time_nanos,
                            cal_data.otc_model_data);
  }
  // Replaces the caller's pointer, carried over by the struct copy above, so cal_data_ does not
  // depend on the caller's array.
  cal_data_.otc_model_data = over_temp_cal_.model_data;
  cal_data_.num_model_pts = over_temp_cal_.num_model_pts;
  return true;
}

}  // namespace online_calibration
