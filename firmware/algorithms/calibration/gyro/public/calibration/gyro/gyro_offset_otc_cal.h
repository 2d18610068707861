/*
 * Wraps the still-period gyroscope calibration and the over-temperature model in one class behind
 * the common calibration interface. Both states are held by value and receive their parameters
 * through Initialize, because the constructor takes none. Samples of all sensor types enter
 * through SetMeasurement, which answers with flags for what changed.
 */
#pragma once

// Gyroscope offset at rest with its over-temperature model, as one online
// calibration algorithm.

#include "calibration/gyro/gyro_cal.h"
#include "calibration/gyro/over_temp_cal.h"
#include "calibration/online_calibration/calibration_types.h"

namespace online_calibration {

class GyroOffsetOtcCal final : public OnlineCalibration<CalibrationDataThreeAxis> {
 public:
  GyroOffsetOtcCal() = default;

  void Initialize(const GyroCalParameters& gyro_cal_parameters,
                  const OverTempCalParameters& otc_parameters);

  CalibrationTypeFlags SetMeasurement(const SensorData& sample) override;
  bool SetInitialCalibration(const CalibrationDataThreeAxis& cal_data) override;
  // This is the fixed set of result kinds for the class, not the outcome of the latest sample.
  CalibrationTypeFlags which_calibration_flags() const override {
    return CalibrationTypeFlags::kBias | CalibrationTypeFlags::kOverTempCalibration |
           CalibrationTypeFlags::kNewRawGyroOffset;
  }
  void UpdateSensorEnableState(SensorType type, uint8_t index, bool enabled) override;
  SensorType get_sensor_type() const override { return SensorType::kGyroscope; }

  const GyroCal& gyro_cal() const { return gyro_cal_; }
  const OverTempCal& over_temp_cal() const { return over_temp_cal_; }

 private:
  // Starts out invalid, so that no real temperature is assumed before one is known.
  float temperature_celsius_ = kInvalidTemperatureCelsius;
  bool gyro_enabled_ = true;
  CalibrationTypeFlags cal_update_polling_flags_ = CalibrationTypeFlags::kNone;
  GyroCal gyro_cal_{};
  OverTempCal over_temp_cal_{};
};

// The board's parameters.
inline constexpr GyroCalParameters kGyroCalParameters = {
    1400000000, 1400000000, 0,       500000000, 0.0f, 0.0f, 0.0f, 0.95f, 0.0010471975f, 3.0e-5f,
    3.0e-6f,    0.0045f,    0.0009f, 5.0f,      1.0f, 1.5f, 0.2f, true,  false,
};

// The values follow the field order of OverTempCalParameters: 0.1 s between temperature updates, a
// 48 h age limit, then 0.75 °C bins.
inline constexpr OverTempCalParameters kGyroOtcParameters = {
    100000000,    172800000000000, 0.75f, 0.00069813168f, 0.00087266462f, 0.00087266462f,
    0.052359879f, 8.726646e-06f,   5,     true,
};

}  // namespace online_calibration
