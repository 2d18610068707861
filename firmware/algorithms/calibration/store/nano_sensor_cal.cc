// Carries three-axis calibrations between the online algorithms and the ASH storage. Loading seeds
// an algorithm from the stored parameters, and updating takes the algorithm's current calibration;
// both then pass through NotifyAshCalibration, which logs, informs the callback, applies the
// calibration and saves it. Gyroscope logging is throttled per sensor index, but the other steps
// are not. The module name is defined ahead of the includes because the logging header picks it up
// from there.
#define PW_LOG_MODULE_NAME "ImuCal"

#include "calibration/store/nano_sensor_cal.h"

#include "ash/ash.h"
#include "pw_log/log.h"

namespace nano_calibration {
namespace {

using online_calibration::CalibrationQualityLevel;
using online_calibration::SensorType;

// Written as the source of each saved parameter group and required again on loading, so parameters
// with another source are ignored.
constexpr uint8_t kSourceRuntime = 2;
// The print times are 180 s for the window, 20 s between prints inside it and 300 s outside it.
constexpr uint64_t kGyroPrintWindowNanos = 180000000000;
constexpr uint64_t kGyroFastPrintIntervalNanos = 20000000000;
constexpr uint64_t kGyroSlowPrintIntervalNanos = 300000000000;
// Used both to identify the sensor and to decide whether printing is throttled, so the two uses
// must agree.
constexpr uint8_t kAshGyroscope = 6;

struct Identity {
  uint8_t interface_type;
  const char* name;
};

// Maps a sensor type to its ASH interface number and log label. On false, out is left unwritten,
// so callers must return before using it.
bool identityOf(SensorType type, Identity* out) {
  switch (type) {
    case SensorType::kAccelerometer:
      *out = {1, "[ACCEL_MPS2]"};
      return true;
    case SensorType::kGyroscope:
      *out = {kAshGyroscope, "[GYRO_RPS]"};
      return true;
    case SensorType::kMagnetometer:
      *out = {8, "[MAG_UT]"};
      return true;
    default:
      return false;
  }
}

uint8_t accuracyOf(CalibrationQualityLevel level) {
  switch (level) {
    case CalibrationQualityLevel::kLowQuality:
      return 1;
    case CalibrationQualityLevel::kMediumQuality:
      return 2;
    case CalibrationQualityLevel::kHighQuality:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

// Does nothing without flags, without an algorithm or for an unsupported sensor type. The flags
// reported by the algorithm are added to the caller's, because saving fills in only the flagged
// groups: a bias update can thus also write the temperature model.
void NanoSensorCal::UpdateCalibration(CalibrationTypeFlags flags,
                                      OnlineCalibrationThreeAxis* algorithm) {
  if (!Any(flags) || algorithm == nullptr) return;
  Identity id;
  if (!identityOf(algorithm->get_sensor_type(), &id)) return;
  algorithm->ClearNewCalibration();
  (void)NotifyAshCalibration(id.interface_type, algorithm->sensor_index(),
                             algorithm->calibration_index(), algorithm->GetSensorCalibration(),
                             flags | algorithm->which_calibration_flags(), id.name);
}

void NanoSensorCal::LoadAshCalibration(OnlineCalibrationThreeAxis* algorithm) {
  if (algorithm == nullptr) return;
  Identity id;
  if (!identityOf(algorithm->get_sensor_type(), &id)) return;
  // This record is used even when nothing suitable is stored: the algorithm is then initialised
  // with the default values plus the time and type set here, and the notification below still
  // runs.
  CalibrationDataThreeAxis record;
  record.cal_update_time_nanos = now_ != nullptr ? now_(context_) : 0;
  record.type = algorithm->get_sensor_type();

  CalibrationTypeFlags flags = CalibrationTypeFlags::kBias;
  ashCalParams params = {};
  // The offset and its temperature are accepted only together. The temperature model is looked at
  // only after that, and likewise needs both sensitivity and intercept, so half a model is never
  // loaded.
  if (ashLoadCalibrationParams(id.interface_type, ASH_CAL_STORAGE_ASH, &params) &&
      params.offsetSource == kSourceRuntime && params.offsetTempCelsiusSource == kSourceRuntime) {
    for (int i = 0; i < 3; ++i) record.offset[i] = params.offset[i];
    record.offset_temp_celsius = params.offsetTempCelsius;
    if (params.tempSensitivitySource == kSourceRuntime &&
        params.tempInterceptSource == kSourceRuntime) {
      flags |= CalibrationTypeFlags::kOverTempCalibration;
      for (int i = 0; i < 3; ++i) {
        record.temp_sensitivity[i] = params.tempSensitivity[i];
        record.temp_intercept[i] = params.tempIntercept[i];
      }
    }
  }
  const uint8_t s = algorithm->sensor_index();
  // Zero marks the print window as unopened, so the notification below opens a new one and prints
  // at once. The index check protects the two-element arrays.
  if (id.interface_type == kAshGyroscope && s < 2) gyro_print_window_nanos_[s] = 0;
  (void)algorithm->SetInitialCalibration(record);
  algorithm->ClearNewCalibration();
  (void)NotifyAshCalibration(id.interface_type, s, algorithm->calibration_index(),
                             algorithm->GetSensorCalibration(), flags, id.name);
}

// Decides whether a gyroscope update is logged, and records the time when it is. With a window
// opened at 100 s, an update at 110 s is dropped and one at 125 s is printed, as 25 s have passed.
// From 280 s on, the gap must reach 300 s.
bool NanoSensorCal::ShouldPrintGyro(uint8_t s, uint64_t t) {
  if (s > 1) return false;
  if (gyro_print_window_nanos_[s] == 0) {
    gyro_print_window_nanos_[s] = t;
    gyro_last_print_nanos_[s] = t;
    return true;
  }
  const uint64_t w = gyro_print_window_nanos_[s];
  const uint64_t interval = t >= w && t < w + kGyroPrintWindowNanos ? kGyroFastPrintIntervalNanos
                                                                    : kGyroSlowPrintIntervalNanos;
  const uint64_t last = gyro_last_print_nanos_[s];
  // The first test covers a clock that went backwards, where the unsigned difference would be
  // meaningless; it prints and takes the earlier time as the new reference.
  if (t < last || t - last >= interval) {
    gyro_last_print_nanos_[s] = t;
    return true;
  }
  return false;
}

bool NanoSensorCal::NotifyAshCalibration(uint8_t interface_type, uint8_t s, uint8_t c,
                                         const CalibrationDataThreeAxis& record,
                                         CalibrationTypeFlags flags, const char* name) {
  const uint64_t t = record.cal_update_time_nanos;
  // The short circuit means that only the gyroscope touches the print timers.
  if (interface_type != kAshGyroscope || ShouldPrintGyro(s, t)) {
    PrintCalibration(record, s, c, flags, name);
  }
  // The callback runs before the ASH calls, so it learns of the event even if applying or saving
  // fails.
  if (config_callback_ != nullptr) {
    config_callback_->SetCalibrationEvent(t, record.type, s, c, flags, record);
  }

  ashCalInfo info = {};
  for (int i = 0; i < 3; ++i) info.bias[i] = record.offset[i];
  // Only an offset is applied here, so the compensation matrix is the identity: no scaling and no
  // cross-axis terms.
  info.compMatrix[0] = info.compMatrix[4] = info.compMatrix[8] = 1.0f;
  info.accuracy = accuracyOf(record.quality_level);
  // A calibration that could not be applied is not saved either.
  if (!ashSetCalibration(interface_type, &info)) return false;

  // Groups without a flag keep zeros, including their source fields, so the loading code will not
  // take them for runtime values.
  ashCalParams params = {};
  if (Any(flags & CalibrationTypeFlags::kBias)) {
    for (int i = 0; i < 3; ++i) params.offset[i] = record.offset[i];
    params.offsetTempCelsius = record.offset_temp_celsius;
    params.offsetSource = kSourceRuntime;
    params.offsetTempCelsiusSource = kSourceRuntime;
  }
  if (Any(flags & CalibrationTypeFlags::kOverTempCalibration)) {
    for (int i = 0; i < 3; ++i) {
      params.tempSensitivity[i] = record.temp_sensitivity[i];
      params.tempIntercept[i] = record.temp_intercept[i];
    }
    params.tempSensitivitySource = kSourceRuntime;
    params.tempInterceptSource = kSourceRuntime;
  }
  return ashSaveCalibrationParams(interface_type, &params);
}

void NanoSensorCal::PrintCalibration(const CalibrationDataThreeAxis& record, uint8_t s, uint8_t c,
                                     CalibrationTypeFlags flags, const char* name) const {
  if (Any(flags & CalibrationTypeFlags::kBias)) {
    // The floats are cast to double to match what the variadic format expects.
    PW_LOG_INFO("%s (s%d, c%d) Offset | Temp [C] | Quality: %.6f, %.6f, %.6f | %.2f | %d", name, s,
                c, static_cast<double>(record.offset[0]), static_cast<double>(record.offset[1]),
                static_cast<double>(record.offset[2]),
                static_cast<double>(record.offset_temp_celsius),
                static_cast<int>(record.quality_level));
  }
  // A record can carry both groups, so this is a separate test and one call may log three lines.
  if (Any(flags & CalibrationTypeFlags::kOverTempCalibration)) {
    PW_LOG_INFO("%s (s%d) Temp Sensitivity: %.6f, %.6f, %.6f", name, s,
                static_cast<double>(record.temp_sensitivity[0]),
                static_cast<double>(record.temp_sensitivity[1]),
                static_cast<double>(record.temp_sensitivity[2]));
    PW_LOG_INFO("%s (s%d) Temp Intercept: %.6f, %.6f, %.6f", name, s,
                static_cast<double>(record.temp_intercept[0]),
                static_cast<double>(record.temp_intercept[1]),
                static_cast<double>(record.temp_intercept[2]));
  }
}

}  // namespace nano_calibration
