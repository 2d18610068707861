/*
 * Puts an AccelCal behind the OnlineCalibration interface for three-axis data, reporting a bias
 * for the accelerometer. Initialize takes the parameters, samples arrive through SetMeasurement,
 * and core() exposes the wrapped object read-only.
 */
#pragma once

// The accelerometer offset calibration as an online calibration algorithm.

#include "calibration/accel/accel_cal.h"
#include "calibration/online_calibration/calibration_types.h"

namespace online_calibration {

class AccelOffsetCal final : public OnlineCalibration<CalibrationDataThreeAxis> {
 public:
  AccelOffsetCal() = default;

  void Initialize(const AccelCalParameters& parameters);

  CalibrationTypeFlags SetMeasurement(const SensorData& sample) override;
  bool SetInitialCalibration(const CalibrationDataThreeAxis& cal_data) override;
  CalibrationTypeFlags which_calibration_flags() const override {
    return CalibrationTypeFlags::kBias;
  }
  SensorType get_sensor_type() const override { return SensorType::kAccelerometer; }

  // The reference points at a member, so it must not outlive this object.
  const AccelCal& core() const { return accel_cal_; }

 private:
  // Starts at the invalid marker, so no temperature is assumed at construction.
  float temperature_celsius_ = kInvalidTemperatureCelsius;
  CalibrationTypeFlags cal_update_polling_flags_ = CalibrationTypeFlags::kNone;
  AccelCal accel_cal_{};
};

// The board's parameters.
inline constexpr AccelCalParameters kAccelCalParameters = {
    800000000, 5, 15, 15, 15, 15, 15, 15, 15, 0.00025f,
};

}  // namespace online_calibration
