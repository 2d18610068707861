#pragma once

// The vocabulary of the online calibration: samples, calibration records,
// the algorithm interface and the manager's configuration callback.

#include <cstdint>

// One point of the gyroscope's over-temperature model (age, temperature,
// offset); defined with that model.
struct OverTempModelThreeAxis;

namespace online_calibration {

enum class SensorType : uint8_t {
  kUndefined = 0,
  kAccelerometer = 1,
  kGyroscope = 2,
  kMagnetometer = 3,
  kTemperature = 4,
  kBarometer = 5,
  kStepCount = 10,
};

// x, y, z; a temperature (deg C), a pressure or a step count travels in x.
struct SensorData {
  uint64_t timestamp_nanos = 0;
  float data[3] = {0.0f, 0.0f, 0.0f};
  SensorType type = SensorType::kUndefined;
  uint8_t sensor_index = 0;
};

enum class CalibrationTypeFlags : uint8_t {
  kNone = 0x00,
  kBias = 0x01,
  kOverTempCalibration = 0x08,
  kQualityChange = 0x10,
  kNewRawGyroOffset = 0x20,
};

constexpr CalibrationTypeFlags operator|(CalibrationTypeFlags a, CalibrationTypeFlags b) {
  return static_cast<CalibrationTypeFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr CalibrationTypeFlags operator&(CalibrationTypeFlags a, CalibrationTypeFlags b) {
  return static_cast<CalibrationTypeFlags>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr CalibrationTypeFlags& operator|=(CalibrationTypeFlags& a, CalibrationTypeFlags b) {
  a = a | b;
  return a;
}
constexpr bool Any(CalibrationTypeFlags f) { return f != CalibrationTypeFlags::kNone; }

// Offset temperature meaning that no temperature is known.
inline constexpr float kInvalidTemperatureCelsius = -274.0f;
// Quality value meaning that no quality is known.
inline constexpr float kUndeterminedCalibrationQuality = 1.0e9f;

// Quality levels shared by the algorithms and the store.
enum class CalibrationQualityLevel : uint8_t {
  kUndetermined = 0,
  kLowQuality = 1,
  kMediumQuality = 2,
  kHighQuality = 4,
};

struct CalibrationDataThreeAxis {
  uint64_t cal_update_time_nanos = 0;
  float offset[3] = {0.0f, 0.0f, 0.0f};
  float offset_temp_celsius = 0.0f;
  float temp_sensitivity[3] = {0.0f, 0.0f, 0.0f};
  float temp_intercept[3] = {0.0f, 0.0f, 0.0f};
  float scale_factor[3] = {1.0f, 1.0f, 1.0f};
  float cross_axis[3] = {0.0f, 0.0f, 0.0f};
  CalibrationQualityLevel quality_level = CalibrationQualityLevel::kUndetermined;
  float quality_value = kUndeterminedCalibrationQuality;
  SensorType type = SensorType::kUndefined;
  // The gyroscope's over-temperature model points travel with its record.
  const OverTempModelThreeAxis* otc_model_data = nullptr;
  uint32_t num_model_pts = 0;

  void reset() { *this = CalibrationDataThreeAxis{}; }
};

enum class PhysicalStateType : uint8_t { kUnknown = 0 };

// Configuration requests of the algorithms to the manager.
enum class ConfigChangeType : uint8_t {
  kNone = 0,
  kFastMagGyroSampling = 1,
  kReleaseFastMagGyroSampling = 2,
  kEnterActiveGyroCalibration = 3,
  kLeaveActiveGyroCalibration = 4,
  kDualMagPrimary = 5,
  kDualMagSecondary = 6,
};

class ConfigCallback {
 public:
  virtual ~ConfigCallback() = default;
  virtual void UpdateConfiguration(ConfigChangeType type, uint8_t value) = 0;
  virtual void SetCalibrationEvent(uint64_t time_nanos, SensorType sensor_type,
                                   uint8_t sensor_index, uint8_t calibration_index,
                                   CalibrationTypeFlags flags,
                                   const CalibrationDataThreeAxis& cal_data) = 0;
};

// Told of every calibration an algorithm produces.
template <class CalibrationType>
class CalibrationUpdateListener {
 public:
  virtual ~CalibrationUpdateListener() = default;
  virtual void OnCalibrationUpdate(const CalibrationType& cal_data, CalibrationTypeFlags flags) = 0;
};

template <class CalibrationType>
class OnlineCalibration {
 public:
  virtual ~OnlineCalibration() = default;

  // The calibration kinds this measurement updated (none: kNone).
  virtual CalibrationTypeFlags SetMeasurement(const SensorData& sample) = 0;
  virtual CalibrationTypeFlags SetMultiSensorMeasurement(const SensorData& sample,
                                                         uint8_t /*sensor_index*/) {
    return SetMeasurement(sample);
  }
  virtual bool SetInitialCalibration(const CalibrationType& cal_data) = 0;
  virtual CalibrationTypeFlags which_calibration_flags() const = 0;
  virtual void UpdateSensorEnableState(SensorType /*type*/, uint8_t /*index*/, bool /*enabled*/) {}
  virtual SensorType get_sensor_type() const = 0;
  virtual CalibrationTypeFlags UpdatePhysicalState(PhysicalStateType /*state*/,
                                                   uint64_t /*time_nanos*/) {
    return CalibrationTypeFlags::kNone;
  }

  const CalibrationType& GetSensorCalibration() const { return cal_data_; }
  uint8_t sensor_index() const { return sensor_index_; }
  uint8_t calibration_index() const { return calibration_index_; }
  bool new_calibration() const { return new_calibration_; }
  void ClearNewCalibration() { new_calibration_ = false; }
  void set_config_callback(ConfigCallback* callback) { config_callback_ = callback; }
  void set_listener(CalibrationUpdateListener<CalibrationType>* listener) { listener_ = listener; }

 protected:
  void NotifyCalibration(CalibrationTypeFlags flags) {
    new_calibration_ = true;
    if (listener_ != nullptr) listener_->OnCalibrationUpdate(cal_data_, flags);
  }

  CalibrationType cal_data_{};
  uint8_t sensor_index_ = 0;
  uint8_t calibration_index_ = 0;
  bool new_calibration_ = false;
  ConfigCallback* config_callback_ = nullptr;
  CalibrationUpdateListener<CalibrationType>* listener_ = nullptr;
};

}  // namespace online_calibration
