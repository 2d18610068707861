/*
 * ImuCalWrapper takes hub events and passes them to CalibrationManager, which owns the two
 * configurations, the store, the activator and the telemetry. ImuConfig and MagConfig keep the
 * calibrations together with the state records of their sensors, and hand those records out by
 * pointer. The manager is itself the ConfigCallback, so requests to speed up or release sensors
 * come back to it through UpdateConfiguration. Times are in nanoseconds unless a name says
 * otherwise.
 */
#pragma once

// The online calibration nanoapp's manager: subscribes the uncalibrated
// IMU and magnetometer, the IMU temperature, the step counter and the two
// motion detectors, feeds every reading to the accelerometer, gyroscope and
// magnetometer calibrations and stores what they produce. It picks each
// sensor's mode, interval and latency so that it normally rides on other
// clients' sampling and powers sensors only when a calibration is due.

#include <cstdint>

#include "calibration/accel/accel_offset_cal.h"
#include "calibration/gyro/gyro_offset_otc_cal.h"
#include "calibration/mag/mag_gyro_diverse_cal.h"
#include "calibration/manager/context_hub_api.h"
#include "calibration/online_calibration/calibration_types.h"
#include "calibration/store/chre_telemetry_logger.h"
#include "calibration/store/nano_sensor_cal.h"
#include "morvel/sensors/common/signal_utils.h"

struct chreSensorSamplingStatusEvent;

namespace online_calibration {

struct SensorStateData {
  // The defaults are 20 ms between readings and 1 s of allowed batching delay.
  uint64_t interval = 20000000;
  uint64_t latency = 1000000000;
  uint32_t handle = 0xFFFFFFFF;
  uint8_t sensor_type = 0;
  uint8_t index = 0;
  // Equals kModePassiveContinuous, so a fresh record asks for no sampling of its own.
  uint8_t mode = 2;
  uint8_t found = 0;
  uint8_t enabled = 0;
  uint8_t active = 0;
  uint8_t reduced_latency = 0;
  uint8_t fast = 0;
  uint8_t changed = 0;
};

inline constexpr SensorStateData kDefaultSensorState = {};

// Context-hub sensor types and configure modes the manager uses.
inline constexpr uint8_t kChreAccelerometerUncal = 55;
// The wrapper adds these types to 0x0100 to recognise data events, so a changed value also changes
// which event is taken for the sensor.
inline constexpr uint8_t kChreGyroscopeUncal = 7;
inline constexpr uint8_t kChreMagnetometerUncal = 9;
inline constexpr uint8_t kChreAccelTemperature = 56;
inline constexpr uint8_t kChreStepCounter = 24;
inline constexpr uint8_t kChreInstantMotion = 2;
inline constexpr uint8_t kChreStationaryDetect = 3;
// The modes are cast straight to CHRE's configure enum, so they must keep its numbering.
inline constexpr uint8_t kModeDone = 0;
inline constexpr uint8_t kModePassiveContinuous = 2;
inline constexpr uint8_t kModeActiveContinuous = 3;
inline constexpr uint8_t kModeActiveOneShot = 5;

class ImuConfig {
 public:
  enum Sensor { kAccel = 0, kGyro = 1, kTemp = 2 };

  void Initialize();
  // The enum value is the index into states_. Pass an enumerator: 3 or more gives null, and a
  // negative value must not be used.
  SensorStateData* GetSensorStatePtr(int sensor) { return sensor < 3 ? &states_[sensor] : nullptr; }
  AccelOffsetCal& accel() { return accel_; }
  GyroOffsetOtcCal& gyro() { return gyro_; }
  void UpdateConfiguration(ConfigChangeType type, uint8_t value);
  void UpdateGyroEnableState(bool enabled);
  void LoadAshCalibration(nano_calibration::NanoSensorCal& store);

 private:
  AccelOffsetCal accel_;
  GyroOffsetOtcCal gyro_;
  SensorStateData states_[3];
};

class MagConfig {
 public:
  enum Sensor { kMag = 0, kMagSecondary = 1, kStepCounter = 2 };

  void Initialize();
  // Here the enum value is not the index: kStepCounter is 2 but lives in states_[1]. kMagSecondary
  // has no record, so callers must be ready for null.
  SensorStateData* GetSensorStatePtr(int sensor) {
    if (sensor == kMag) return &states_[0];
    if (sensor == kStepCounter) return &states_[1];
    return nullptr;
  }
  MagGyroDiverseCal& mag() { return mag_; }
  void UpdateConfiguration(ConfigChangeType type, uint8_t value);
  void LoadAshCalibration(nano_calibration::NanoSensorCal& store);

 private:
  MagGyroDiverseCal mag_;
  SensorStateData states_[2];
};

// Decides when the gyroscope may be powered for a calibration. It waits for stillness, stays
// active until a matching calibration arrives or the window runs out, then sleeps for the period
// before waiting again. The state moves on in UpdateTime, so the other updates need a later time
// update to show their effect.
class SensorPeriodicActivator {
 public:
  enum class State : uint8_t { kWaitingForStillness = 0, kActive = 1, kSleeping = 2 };

  // The callback is kept as a raw pointer and has to outlive the activator. It is already called
  // during this method, so it must be ready by then.
  void Initialize(CalibrationTypeFlags mask, SensorType sensor, uint32_t period_minutes,
                  uint32_t window_seconds, ConfigCallback* callback);
  void UpdateDeviceInMotion(bool in_motion);
  void UpdateCalibration(CalibrationTypeFlags flags, SensorType sensor);
  void UpdateTime(uint64_t now);
  State state() const { return state_; }

 private:
  void Change(ConfigChangeType type);

  ConfigCallback* callback_ = nullptr;
  TimestampTimerData period_timer_{};
  TimestampTimerData window_timer_{};
  SensorType sensor_ = SensorType::kUndefined;
  CalibrationTypeFlags mask_ = CalibrationTypeFlags::kNone;
  State state_ = State::kWaitingForStillness;
  // Starts as moving, so the activator does not turn active before stillness has been reported.
  bool in_motion_ = true;
  bool calibration_received_ = false;
};

class CalibrationManager final : public ConfigCallback {
 public:
  // Capacity of states_. ImuConfig holds three records and MagConfig two, so five fit with room to
  // spare; raise it if more than nine are to be registered.
  static constexpr int kMaxSensors = 9;
  static constexpr uint64_t kTimerPeriodNanos = 1000000000;
  // 500 ms latency, 5 ms between gyroscope readings and 20 ms between magnetometer readings, the
  // settings used while sampling is sped up.
  static constexpr uint64_t kReducedLatencyNanos = 500000000;
  static constexpr uint64_t kFastGyroIntervalNanos = 5000000;
  static constexpr uint64_t kFastMagIntervalNanos = 20000000;

  explicit CalibrationManager(ContextHubApi& api);

  void Initialize();
  bool CheckMinSensorRequirements();
  void UnsubscribeAllSensors();
  void ProcessSample(const SensorData& sample, uint32_t handle);
  void HandleMotionEvent(bool in_motion);
  void HandleTimerEvent(uint32_t timer_id);
  void HandleSamplingChange(const chreSensorSamplingStatusEvent& event);
  void DumpDebugStats(telemetry::ChreTelemetryLogger::Print print) const;
  void DynamicConfigure(bool force);

  // ConfigCallback.
  void UpdateConfiguration(ConfigChangeType type, uint8_t value) override;
  void SetCalibrationEvent(uint64_t time_nanos, SensorType sensor_type, uint8_t sensor_index,
                           uint8_t calibration_index, CalibrationTypeFlags flags,
                           const CalibrationDataThreeAxis& cal_data) override;

  ImuConfig& imu() { return imu_; }
  MagConfig& mag() { return mag_; }
  const SensorPeriodicActivator& activator() const { return activator_; }
  const telemetry::ChreTelemetryLogger& telemetry() const { return telemetry_logger_; }
  // Gives the address, not the value, so the pointer is good just as long as the manager lives and
  // follows later changes of the id.
  const uint32_t* timer_id() const { return &timer_id_; }
  ContextHubApi& api() { return api_; }

 private:
  void DetermineSensorStateChanges();
  SensorStateData* FindState(uint32_t handle);

  // Held by reference, so the hub object must outlive the manager.
  ContextHubApi& api_;
  SensorStateData* states_[kMaxSensors] = {};
  int num_states_ = 0;
  ImuConfig imu_;
  MagConfig mag_;
  nano_calibration::NanoSensorCal store_;
  uint32_t instant_motion_handle_ = 0;
  uint32_t stationary_handle_ = 0;
  SensorPeriodicActivator activator_;
  uint32_t timer_id_ = 0;
  telemetry::ChreTelemetryLogger telemetry_logger_;
  telemetry::ZandrelAtomSink atom_sink_;
};

// The nanoapp's object: the manager and whether it set up.
class ImuCalWrapper {
 public:
  explicit ImuCalWrapper(ContextHubApi& api) : manager_(api) {}
  bool Initialize();
  // Does nothing until initialized_ is true, so Initialize must come first.
  void HandleEvent(uint32_t sender, uint16_t event_type, const void* event_data);
  bool initialized() const { return initialized_; }
  CalibrationManager& manager() { return manager_; }

 private:
  CalibrationManager manager_;
  bool initialized_ = false;
};

}  // namespace online_calibration
