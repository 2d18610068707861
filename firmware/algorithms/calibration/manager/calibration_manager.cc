// Feeds the hub's sensor samples to the accelerometer, gyroscope and magnetometer calibrators,
// hands new results to the store and keeps the sensor subscriptions in step with what calibration
// needs. Requests for faster or active sampling arrive through UpdateConfiguration, which sets
// flags in the SensorStateData records. The manager holds pointers to those same records, and
// DynamicConfigure turns the flags into sensor requests. A periodic timer drives the activator,
// which asks for active gyroscope sampling while the device is still. Initialize has to come
// first, since it collects the records and finds the handles that the event handlers look up.
#define PW_LOG_MODULE_NAME "ImuCal"

#include "calibration/manager/calibration_manager.h"

#include "chre/event.h"
#include "chre/sensor.h"
#include "pw_log/log.h"

namespace online_calibration {
namespace {

constexpr uint64_t kMs = 1000000;
// 64 bits wide, because products such as 5 * kSecondNanos do not fit in 32.
constexpr uint64_t kSecondNanos = 1000000000;
constexpr uint64_t kMinuteNanos = 60 * kSecondNanos;

// Values a fast-sampling request may carry: 0 and 1, and the uncalibrated
// magnetometer's sensor type that the magnetometer calibration sends with
// its own requests.
bool isFastRequestValue(uint8_t value) {
  // A fast-sampling request with another value is ignored by both ImuConfig and MagConfig.
  return value == 0 || value == 1 || value == kChreMagnetometerUncal;
}

SensorStateData stateOf(uint8_t type, uint64_t interval, uint64_t latency, uint8_t mode) {
  // Starts from the defaults so that the fields not set here, such as the index and the flags,
  // have known values.
  SensorStateData s = kDefaultSensorState;
  s.sensor_type = type;
  s.interval = interval;
  s.latency = latency;
  s.mode = mode;
  return s;
}

}  // namespace

// --- ImuConfig / MagConfig ---------------------------------------------------

void ImuConfig::Initialize() {
  // Passive subscriptions receive samples when something else runs the sensor but do not switch it
  // on. The active and fast flags raise them to active later, in DynamicConfigure.
  states_[kAccel] =
      stateOf(kChreAccelerometerUncal, 20 * kMs, kSecondNanos, kModePassiveContinuous);
  states_[kGyro] = stateOf(kChreGyroscopeUncal, 20 * kMs, kSecondNanos, kModePassiveContinuous);
  states_[kTemp] = stateOf(kChreAccelTemperature, 500 * kMs, kSecondNanos, kModePassiveContinuous);
  accel_.Initialize(kAccelCalParameters);
  gyro_.Initialize(kGyroCalParameters, kGyroOtcParameters);
}

void ImuConfig::UpdateConfiguration(ConfigChangeType type, uint8_t value) {
  SensorStateData& gyro = states_[kGyro];
  if (type == ConfigChangeType::kEnterActiveGyroCalibration ||
      type == ConfigChangeType::kLeaveActiveGyroCalibration) {
    // Enter sets the flag and leave clears it; the value plays no part for these two types.
    gyro.active = type == ConfigChangeType::kEnterActiveGyroCalibration;
    gyro.changed = 1;
  } else if ((type == ConfigChangeType::kFastMagGyroSampling ||
              type == ConfigChangeType::kReleaseFastMagGyroSampling) &&
             isFastRequestValue(value)) {
    gyro.fast = type == ConfigChangeType::kFastMagGyroSampling;
    // Marks the record for the next DynamicConfigure, which skips unmarked sensors unless forced.
    gyro.changed = 1;
  }
}

void ImuConfig::UpdateGyroEnableState(bool enabled) {
  gyro_.UpdateSensorEnableState(SensorType::kGyroscope, states_[kGyro].index, enabled);
}

void ImuConfig::LoadAshCalibration(nano_calibration::NanoSensorCal& store) {
  store.LoadAshCalibration(&accel_);
  store.LoadAshCalibration(&gyro_);
}

void MagConfig::Initialize() {
  // Unlike the IMU sensors, the magnetometer is kept on by this subscription itself. At 200 ms
  // with 5 s of latency, up to about 25 samples may arrive together.
  states_[0] = stateOf(kChreMagnetometerUncal, 200 * kMs, 5 * kSecondNanos, kModeActiveContinuous);
  states_[1] =
      stateOf(kChreStepCounter, CHRE_SENSOR_INTERVAL_DEFAULT, 50 * kMs, kModeActiveContinuous);
  // The last argument comes back as the value of the calibration's own configuration requests, so
  // isFastRequestValue has to accept it.
  mag_.Initialize(kMagGyroDiverseCalParameters, true, true, kChreMagnetometerUncal);
}

void MagConfig::UpdateConfiguration(ConfigChangeType type, uint8_t value) {
  if ((type == ConfigChangeType::kFastMagGyroSampling ||
       type == ConfigChangeType::kReleaseFastMagGyroSampling) &&
      isFastRequestValue(value)) {
    // ImuConfig reacts to the same two types, so one request speeds up the magnetometer and the
    // gyroscope together.
    states_[0].fast = type == ConfigChangeType::kFastMagGyroSampling;
    states_[0].changed = 1;
  }
}

void MagConfig::LoadAshCalibration(nano_calibration::NanoSensorCal& store) {
  store.LoadAshCalibration(&mag_);
}

// --- SensorPeriodicActivator -------------------------------------------------

void SensorPeriodicActivator::Initialize(CalibrationTypeFlags mask, SensorType sensor,
                                         uint32_t period_minutes, uint32_t window_seconds,
                                         ConfigCallback* callback) {
  mask_ = mask;
  sensor_ = sensor;
  // The product is taken in 64 bits: 20 minutes are 1.2e12 ns.
  timestampTimerInitialize(&period_timer_, static_cast<int64_t>(period_minutes * kMinuteNanos));
  timestampTimerInitialize(&window_timer_, static_cast<int64_t>(window_seconds * kSecondNanos));
  timestampTimerReset(&period_timer_);
  timestampTimerReset(&window_timer_);
  state_ = State::kWaitingForStillness;
  // Motion is assumed until stillness is reported, so active sampling does not start on a guess.
  in_motion_ = true;
  calibration_received_ = false;
  callback_ = callback;
  if (callback_ != nullptr) {
    callback_->UpdateConfiguration(ConfigChangeType::kLeaveActiveGyroCalibration, 0);
    PW_LOG_DEBUG("[SensorPeriodicActivator] Sensor activation enabled");
  }
}

void SensorPeriodicActivator::Change(ConfigChangeType type) {
  if (callback_ != nullptr) callback_->UpdateConfiguration(type, 0);
}

void SensorPeriodicActivator::UpdateDeviceInMotion(bool in_motion) {
  // Only recorded here; the state machine acts on it at the next UpdateTime.
  in_motion_ = in_motion;
  if (in_motion) {
    PW_LOG_DEBUG("[SensorPeriodicActivator] Device in motion");
  } else {
    PW_LOG_DEBUG("[SensorPeriodicActivator] Device still");
  }
}

void SensorPeriodicActivator::UpdateCalibration(CalibrationTypeFlags flags, SensorType sensor) {
  // Latched until UpdateTime consumes it. Results from other sensors, or without a flag in the
  // mask, do not count.
  if (!calibration_received_ && Any(flags & mask_) && sensor == sensor_) {
    calibration_received_ = true;
  }
}

void SensorPeriodicActivator::UpdateTime(uint64_t now_u) {
  const int64_t now = static_cast<int64_t>(now_u);
  switch (state_) {
    case State::kWaitingForStillness:
      if (!in_motion_) {
        // Each active session gets a full window, whatever an earlier one had used up.
        timestampTimerReset(&window_timer_);
        Change(ConfigChangeType::kEnterActiveGyroCalibration);
        state_ = State::kActive;
        PW_LOG_DEBUG("[SensorPeriodicActivator] Active calibration mode");
      }
      if (calibration_received_) {
        calibration_received_ = false;
        timestampTimerReset(&period_timer_);
        state_ = State::kSleeping;
        PW_LOG_DEBUG("[SensorPeriodicActivator] Calibration received. Going to sleep");
      }
      break;
    case State::kActive: {
      timestampTimerStart(&window_timer_, now);
      // Tested before the window, so motion ends the session even on the tick when the time runs
      // out, and the activator then waits for stillness instead of sleeping for a period.
      if (in_motion_) {
        state_ = State::kWaitingForStillness;
        Change(ConfigChangeType::kLeaveActiveGyroCalibration);
        PW_LOG_DEBUG("[SensorPeriodicActivator] Waiting for stillness");
        break;
      }
      const bool elapsed = timestampTimerUpdate(&window_timer_, now);
      // Stays active while time is left and no calibration has come; either event ends the
      // session.
      if (!elapsed && !calibration_received_) break;
      if (calibration_received_) {
        PW_LOG_DEBUG("[SensorPeriodicActivator] Calibration received. Going to sleep");
      } else {
        PW_LOG_DEBUG("[SensorPeriodicActivator] No calibration. Going to sleep");
      }
      calibration_received_ = false;
      timestampTimerReset(&period_timer_);
      // Without this the gyroscope would be kept in active mode through the whole sleep.
      Change(ConfigChangeType::kLeaveActiveGyroCalibration);
      state_ = State::kSleeping;
      break;
    }
    case State::kSleeping:
      // A calibration that arrives during sleep starts the period afresh. With a 20 minute period,
      // one that comes after 15 minutes moves the next wake-up to about 35 minutes after falling
      // asleep.
      if (calibration_received_) {
        calibration_received_ = false;
        timestampTimerReset(&period_timer_);
      }
      timestampTimerStart(&period_timer_, now);
      if (timestampTimerUpdate(&period_timer_, now)) {
        timestampTimerReset(&period_timer_);
        timestampTimerReset(&window_timer_);
        // The end of the period does not switch the gyroscope on by itself; the device has to be
        // still first.
        state_ = State::kWaitingForStillness;
        PW_LOG_DEBUG("[SensorPeriodicActivator] Calibration required. Waiting for stillness");
      }
      break;
  }
}

// --- CalibrationManager ------------------------------------------------------

CalibrationManager::CalibrationManager(ContextHubApi& api)
    : api_(api),
      store_([](void* context) { return static_cast<ContextHubApi*>(context)->Now(); }, &api) {}

void CalibrationManager::Initialize() {
  // Both configurations fill in their records before the pointers to them are collected below.
  imu_.Initialize();
  mag_.Initialize();
  store_.set_config_callback(this);
  telemetry_logger_.set_sink(&atom_sink_);

  num_states_ = 0;
  SensorStateData* candidates[] = {imu_.GetSensorStatePtr(ImuConfig::kAccel),
                                   imu_.GetSensorStatePtr(ImuConfig::kGyro),
                                   imu_.GetSensorStatePtr(ImuConfig::kTemp),
                                   mag_.GetSensorStatePtr(MagConfig::kMag),
                                   mag_.GetSensorStatePtr(MagConfig::kMagSecondary),
                                   mag_.GetSensorStatePtr(MagConfig::kStepCounter)};
  for (SensorStateData* s : candidates) {
    // A configuration may have no record for a slot, so null entries are left out and states_
    // holds only usable pointers.
    if (s == nullptr) continue;
    if (num_states_ >= kMaxSensors) {
      PW_LOG_ERROR("Exceeded max sensors");
      break;
    }
    states_[num_states_++] = s;
  }

  imu_.LoadAshCalibration(store_);
  mag_.LoadAshCalibration(store_);
  mag_.mag().set_config_callback(this);

  // A period of 20 minutes and a window of 5 s. Only a new raw gyroscope offset counts as the
  // calibration waited for.
  activator_.Initialize(CalibrationTypeFlags::kNewRawGyroOffset, SensorType::kGyroscope, 20, 5,
                        this);

  for (int i = 0; i < num_states_; ++i) {
    SensorStateData* s = states_[i];
    uint32_t handle = 0;
    s->found = api_.SensorFind(s->sensor_type, s->index, &handle) ? 1 : 0;
    if (s->found == 0) {
      // With found at 0 the record stays in the list but is passed over by DynamicConfigure,
      // FindState and UnsubscribeAllSensors.
      s->enabled = 0;
      s->handle = 0;
      PW_LOG_ERROR("Sensor init fail [%hhu]", s->sensor_type);
      continue;
    }
    s->handle = handle;
    chreSensorSamplingStatus status = {};
    // Reads the starting state, because HandleSamplingChange acts only on differences from the
    // stored one.
    if (!api_.GetSamplingStatus(handle, &status)) {
      PW_LOG_ERROR("Sampling status fail [%hhu]", s->sensor_type);
    } else {
      s->enabled = status.enabled ? 1 : 0;
    }
  }

  if (!api_.SensorFind(kChreInstantMotion, 0, &instant_motion_handle_)) {
    instant_motion_handle_ = 0;
    PW_LOG_ERROR("Instant motion detector fail");
  } else {
    if (instant_motion_handle_ != 0 &&
        !api_.SensorConfigure(instant_motion_handle_, kModeActiveOneShot,
                              CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
      PW_LOG_ERROR("%s motion detect fail", "Instant");
    }
    // The device counts as still until the instant motion detector fires. This replaces the
    // activator's initial assumption of motion, which stays in place when the detector is not
    // found.
    mag_.mag().UpdateDeviceIsInMotion(false);
    activator_.UpdateDeviceInMotion(false);
  }
  // Only looked up here; HandleMotionEvent arms it once motion is reported.
  if (!api_.SensorFind(kChreStationaryDetect, 0, &stationary_handle_)) {
    stationary_handle_ = 0;
    PW_LOG_ERROR("Stationary motion detector fail");
  }

  // The ticks of this timer are what moves the activator from state to state.
  timer_id_ = api_.TimerSet(kTimerPeriodNanos, &timer_id_, false);
  // Forced, so that every sensor found gets its first subscription even if its record is not
  // marked as changed.
  DynamicConfigure(true);
  api_.ConfigureDebugDumpEvent(true);
}

bool CalibrationManager::CheckMinSensorRequirements() {
  // Accelerometer calibration counts as possible only with the temperature sensor, and the
  // gyroscope check below builds on the same pair.
  const bool accel_set = imu_.GetSensorStatePtr(ImuConfig::kAccel)->found != 0 &&
                         imu_.GetSensorStatePtr(ImuConfig::kTemp)->found != 0;
  const bool gyro = imu_.GetSensorStatePtr(ImuConfig::kGyro)->found != 0;
  const bool mag = mag_.GetSensorStatePtr(MagConfig::kMag)->found != 0;
  if (!accel_set) PW_LOG_WARN("[%s] Req. sensors missing", "AccelCal");
  if (!accel_set || !gyro) PW_LOG_WARN("[%s] Req. sensors missing", "GyroCal");
  if (!mag) PW_LOG_WARN("[%s] Req. sensors missing", "MagCal");
  // A missing gyroscope only logs a warning, and a gyroscope alone is not enough: either the
  // accelerometer with its temperature or the magnetometer has to be there.
  return accel_set || mag;
}

void CalibrationManager::UnsubscribeAllSensors() {
  for (int i = 0; i < num_states_; ++i) {
    if (states_[i]->found != 0) {
      (void)api_.SensorConfigure(states_[i]->handle, kModeDone, CHRE_SENSOR_INTERVAL_DEFAULT,
                                 CHRE_SENSOR_LATENCY_DEFAULT);
    }
  }
  for (uint32_t handle : {instant_motion_handle_, stationary_handle_}) {
    // Zero marks a detector that was not found.
    if (handle != 0) {
      (void)api_.SensorConfigure(handle, kModeDone, CHRE_SENSOR_INTERVAL_DEFAULT,
                                 CHRE_SENSOR_LATENCY_DEFAULT);
    }
  }
  (void)api_.TimerCancel(timer_id_);
  api_.ConfigureDebugDumpEvent(false);
  PW_LOG_INFO("All sensors unsubscribed");
}

SensorStateData* CalibrationManager::FindState(uint32_t handle) {
  for (int i = 0; i < num_states_; ++i) {
    // The found test matters because missing sensors all hold handle 0.
    if (states_[i]->found != 0 && states_[i]->handle == handle) return states_[i];
  }
  return nullptr;
}

void CalibrationManager::ProcessSample(const SensorData& sample, uint32_t handle) {
  const SensorStateData* state = FindState(handle);
  if (state == nullptr || state->index != 0) return;  // no secondary sets in this build
  // Every sample is offered to all three calibrators, whatever its type, since one may need
  // another sensor's data, as the magnetometer's does the gyroscope's.
  CalibrationTypeFlags f = imu_.accel().SetMeasurement(sample);
  if (Any(f)) store_.UpdateCalibration(f, &imu_.accel());
  f = imu_.gyro().SetMeasurement(sample);
  if (Any(f)) {
    store_.UpdateCalibration(f, &imu_.gyro());
    // Lets the activator end its active session, or restart its sleep, at the next tick.
    activator_.UpdateCalibration(f, SensorType::kGyroscope);
  }
  f = mag_.mag().SetMeasurement(sample);
  if (Any(f)) store_.UpdateCalibration(f, &mag_.mag());
}

void CalibrationManager::HandleMotionEvent(bool in_motion) {
  // The detectors are one-shot, so each event arms the opposite one: after motion the stationary
  // detector, after stillness the instant motion detector.
  const uint32_t handle = in_motion ? stationary_handle_ : instant_motion_handle_;
  if (handle != 0 && !api_.SensorConfigure(handle, kModeActiveOneShot, CHRE_SENSOR_INTERVAL_DEFAULT,
                                           CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("%s motion detect fail", in_motion ? "Stationary" : "Instant");
  }
  mag_.mag().UpdateDeviceIsInMotion(in_motion);
  activator_.UpdateDeviceInMotion(in_motion);
}

void CalibrationManager::HandleTimerEvent(uint32_t timer_id) {
  if (timer_id == timer_id_) activator_.UpdateTime(api_.Now());
}

void CalibrationManager::HandleSamplingChange(const chreSensorSamplingStatusEvent& event) {
  const uint8_t enabled = event.status.enabled ? 1 : 0;
  for (int i = 0; i < num_states_; ++i) {
    SensorStateData* s = states_[i];
    // An event that repeats the stored state is dropped, so it causes no new sensor requests.
    if (s->found == 0 || s->handle != event.sensorHandle || s->enabled == enabled) continue;
    s->enabled = enabled;
    if (s->sensor_type == kChreGyroscopeUncal) imu_.UpdateGyroEnableState(enabled != 0);
    // The enabled states of the accelerometer and gyroscope decide how other sensors are run, so
    // the requests are worked out again.
    DynamicConfigure(false);
    return;
  }
}

void CalibrationManager::DetermineSensorStateChanges() {
  SensorStateData* accel = imu_.GetSensorStatePtr(ImuConfig::kAccel);
  SensorStateData* gyro = imu_.GetSensorStatePtr(ImuConfig::kGyro);
  SensorStateData* temp = imu_.GetSensorStatePtr(ImuConfig::kTemp);
  SensorStateData* mag = mag_.GetSensorStatePtr(MagConfig::kMag);
  const uint8_t G = gyro->enabled != 0 ? 1 : 0;
  const uint8_t A = accel->enabled != 0 ? 1 : 0;
  // The temperature follows either sensor, the accelerometer only the gyroscope. With just the
  // accelerometer on, G = 0 and AG = 1: the temperature becomes active and the accelerometer keeps
  // its own mode.
  const uint8_t AG = (A | G) != 0 ? 1 : 0;
  // Has to be computed before the assignments below overwrite the old values. It covers the
  // reduced latencies too, because they follow G and a change of G shows in accel->active.
  const bool changed = accel->active != G || temp->active != AG;
  accel->active = G;
  accel->reduced_latency = G;
  temp->active = AG;
  temp->reduced_latency = G;
  accel->changed = changed ? 1 : 0;
  temp->changed = changed ? 1 : 0;

  // The magnetometer and gyroscope share one latency choice: reduced while the gyroscope is on or
  // the magnetometer runs fast.
  const uint8_t M = G != 0 ? 1 : (mag->fast != 0 ? 1 : 0);
  for (SensorStateData* s : {mag, gyro}) {
    if (s->reduced_latency != M) {
      s->reduced_latency = M;
      // Only ever set here, not cleared, so a change already marked by UpdateConfiguration
      // survives.
      s->changed = 1;
    }
  }
}

void CalibrationManager::DynamicConfigure(bool force) {
  // Runs first because it may mark further records as changed, which the loop then picks up.
  DetermineSensorStateChanges();
  for (int i = 0; i < num_states_; ++i) {
    SensorStateData* s = states_[i];
    if (s->found == 0 || (!force && s->changed == 0)) continue;
    s->changed = 0;
    const uint64_t latency = s->reduced_latency != 0 ? kReducedLatencyNanos : s->latency;
    uint8_t mode;
    uint64_t interval = s->interval;
    // A fast request outranks both the active flag and the sensor's own mode. The shorter
    // intervals apply to the gyroscope and magnetometer; other types would keep theirs.
    if (s->fast != 0) {
      mode = kModeActiveContinuous;
      if (s->sensor_type == kChreGyroscopeUncal) interval = kFastGyroIntervalNanos;
      if (s->sensor_type == kChreMagnetometerUncal) interval = kFastMagIntervalNanos;
    } else {
      // For the gyroscope this means passive at 20 ms until the activator enters active
      // calibration, and passive again after it leaves.
      mode = s->active != 0 ? kModeActiveContinuous : s->mode;
    }
    if (!api_.SensorConfigure(s->handle, mode, interval, latency)) {
      PW_LOG_ERROR("Config fail [%hhu]", s->sensor_type);
    }
  }
}

void CalibrationManager::UpdateConfiguration(ConfigChangeType type, uint8_t value) {
  // Both configurations see every request and ignore the types that are not theirs, so the caller
  // need not know which sensors are affected.
  imu_.UpdateConfiguration(type, value);
  mag_.UpdateConfiguration(type, value);
  DynamicConfigure(false);
  telemetry_logger_.SetConfigChangeType(type, value, api_.Now());
}

void CalibrationManager::SetCalibrationEvent(uint64_t time_nanos, SensorType sensor_type,
                                             uint8_t sensor_index, uint8_t calibration_index,
                                             CalibrationTypeFlags flags,
                                             const CalibrationDataThreeAxis& cal_data) {
  telemetry_logger_.SetCalibrationEvent(time_nanos, sensor_type, sensor_index, calibration_index,
                                        flags, cal_data);
}

void CalibrationManager::DumpDebugStats(telemetry::ChreTelemetryLogger::Print print) const {
  telemetry_logger_.DebugPrint(print);
}

// --- ImuCalWrapper -----------------------------------------------------------

bool ImuCalWrapper::Initialize() {
  // Has to precede the requirements check, which reads the found flags set during it.
  manager_.Initialize();
  initialized_ = manager_.CheckMinSensorRequirements();
  if (initialized_) {
    PW_LOG_DEBUG("Runtime calibration initialized");
  } else {
    // Initialize has already subscribed sensors and set the timer, so they are released when too
    // few sensors exist to calibrate.
    manager_.UnsubscribeAllSensors();
  }
  return initialized_;
}

}  // namespace online_calibration
