#pragma once

// Daily statistics of the online calibration per sensor: calibration counts
// by quality, the gyroscope's temperature range, time in the power-hungry
// modes, the magnetometer's magnetisation events and recovery times. An
// epoch of 24 hours ends at the first calibration event after it; its
// statistics then go out as one atom 100091 per sensor with calibrations.

#include <cstdint>

#include "calibration/online_calibration/calibration_types.h"

namespace online_calibration::telemetry {

inline constexpr int kUncalibratedTimeBins = 17;
inline constexpr uint32_t kImuCalibrationStatsAtomId = 100091;

class ChreTelemetryAtomSinkInterface {
 public:
  virtual ~ChreTelemetryAtomSinkInterface() = default;
  virtual void SetImuCalibrationStatsReported(
      int64_t report_time_ms, int64_t epoch_start_ms, int32_t sensor_code,
      int32_t total_calibrations, float max_temp_c, float min_temp_c, int32_t high_quality_count,
      int32_t medium_quality_count, int32_t low_quality_count, int32_t num_magnetization_events,
      int32_t high_power_consumption_time_seconds,
      const int32_t (&uncalibrated_time_seconds_log2_bins)[kUncalibratedTimeBins]) = 0;
};

// Posts atom 100091 through the statistics service.
class ZandrelAtomSink final : public ChreTelemetryAtomSinkInterface {
 public:
  void SetImuCalibrationStatsReported(
      int64_t report_time_ms, int64_t epoch_start_ms, int32_t sensor_code,
      int32_t total_calibrations, float max_temp_c, float min_temp_c, int32_t high_quality_count,
      int32_t medium_quality_count, int32_t low_quality_count, int32_t num_magnetization_events,
      int32_t high_power_consumption_time_seconds,
      const int32_t (&uncalibrated_time_seconds_log2_bins)[kUncalibratedTimeBins]) override;
  uint32_t lost() const { return lost_; }

 private:
  uint32_t lost_ = 0;
};

struct CalibrationStats {
  int32_t high_quality_calibration_count = 0;
  int32_t medium_quality_calibration_count = 0;
  int32_t low_quality_calibration_count = 0;
  int32_t num_magnetization_events = 0;
  float min_temp_c = kInvalidTemperatureCelsius;
  float max_temp_c = kInvalidTemperatureCelsius;
  int32_t high_power_consumption_time_seconds = 0;
  int32_t uncalibrated_time_seconds_log2_bins[kUncalibratedTimeBins] = {};
  uint64_t uncalibrated_since_nanos = 0;
  bool waiting_for_recovery = false;

  int32_t total() const {
    return high_quality_calibration_count + medium_quality_calibration_count +
           low_quality_calibration_count;
  }
  // A new epoch: counts cleared, a running wait restarts at `t`.
  void ResetForEpoch(uint64_t t);
};

struct PreviousStats {
  CalibrationStats stats;
  bool present = false;
};

class ChreTelemetryLogger {
 public:
  // A print function of the debug dump.
  using Print = void (*)(const char* format, ...);

  static constexpr uint64_t kEpochNanos = 86400000000000;

  void set_sink(ChreTelemetryAtomSinkInterface* sink) { sink_ = sink; }

  void SetCalibrationEvent(uint64_t time_nanos, SensorType type, uint8_t sensor_index,
                           uint8_t calibration_index, CalibrationTypeFlags flags,
                           const CalibrationDataThreeAxis& record);
  void SetConfigChangeType(ConfigChangeType type, uint8_t value, uint64_t time_nanos);
  void EncodeAndLogAllReports(uint64_t time_nanos);
  void DebugPrint(Print print) const;

  const CalibrationStats& gyro() const { return gyro_; }
  const CalibrationStats& accel() const { return accel_; }
  const CalibrationStats& mag() const { return mag_; }
  const PreviousStats& previous_mag() const { return previous_mag_; }
  uint64_t epoch_start() const { return epoch_start_nanos_; }

 private:
  CalibrationStats gyro_;
  CalibrationStats accel_;
  CalibrationStats mag_;
  PreviousStats previous_gyro_;
  PreviousStats previous_accel_;
  PreviousStats previous_mag_;
  uint64_t epoch_start_nanos_ = 0;
  ChreTelemetryAtomSinkInterface* sink_ = nullptr;
  uint64_t fast_mag_gyro_start_nanos_ = 0;
  uint64_t fast_mag_gyro_duration_nanos_ = 0;
  uint64_t active_gyro_start_nanos_ = 0;
  uint64_t active_gyro_duration_nanos_ = 0;
};

}  // namespace online_calibration::telemetry
