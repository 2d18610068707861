#pragma once

// The calibration store between the online calibration algorithms and the
// sensor framework's calibration interface: restores each algorithm's
// stored calibration at start; for every update it logs the calibration
// (rate-limited for the gyroscope), reports it for telemetry, applies bias
// and accuracy to the calibrated sensor and keeps the parameters.

#include <cstdint>

#include "calibration/online_calibration/calibration_types.h"

namespace nano_calibration {

using online_calibration::CalibrationDataThreeAxis;
using online_calibration::CalibrationTypeFlags;
using OnlineCalibrationThreeAxis = online_calibration::OnlineCalibration<CalibrationDataThreeAxis>;

class NanoSensorCal {
 public:
  // The context hub's clock (ns), for restored records.
  using Clock = uint64_t (*)(void* context);

  NanoSensorCal(Clock now, void* context) : now_(now), context_(context) {}

  void set_config_callback(online_calibration::ConfigCallback* callback) {
    config_callback_ = callback;
  }

  void UpdateCalibration(CalibrationTypeFlags flags, OnlineCalibrationThreeAxis* algorithm);
  void LoadAshCalibration(OnlineCalibrationThreeAxis* algorithm);
  bool NotifyAshCalibration(uint8_t interface_type, uint8_t sensor_index, uint8_t calibration_index,
                            const CalibrationDataThreeAxis& record, CalibrationTypeFlags flags,
                            const char* name);
  void PrintCalibration(const CalibrationDataThreeAxis& record, uint8_t sensor_index,
                        uint8_t calibration_index, CalibrationTypeFlags flags,
                        const char* name) const;

 private:
  bool ShouldPrintGyro(uint8_t sensor_index, uint64_t t);

  uint64_t gyro_last_print_nanos_[2] = {0, 0};
  uint64_t gyro_print_window_nanos_[2] = {0, 0};  // 0: no window open
  online_calibration::ConfigCallback* config_callback_ = nullptr;
  Clock now_;
  void* context_;
};

}  // namespace nano_calibration
