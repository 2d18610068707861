// Feeds the detector with sensor samples, GPS fixes, activity results and sleep state. GpsTracker
// picks a GNSS service on first use, buffers the fixes from it or from host messages, and tells
// its listener when a requested number has arrived. ActivityServiceWear passes on each recognized
// activity and lets ActivityFilter turn the stream into enter and leave transitions. Timers
// throughout use the address of their own handle field as the cookie, so a handler accepts an
// expiry only if the address matches and the handle is still valid.
#define PW_LOG_MODULE_NAME "CarCrash"

#include "carcrash/inputs.h"

#include <cstring>
#include <new>

#include "carcrash/config.h"
#include "carcrash/format.h"
#include "carcrash/sensor_checks.h"
#include "minion/nano_minion.h"
#include "pw_log/log.h"

namespace carcrash {
namespace {

constexpr uint8_t kSensorAccel = 1;
constexpr uint8_t kSensorGyro = 6;
constexpr uint8_t kSensorBaro = 10;
constexpr uint32_t kGnssLocationCapability = 1;
constexpr size_t kSleepStateOffset = 20;
constexpr uint8_t kActiveSleep = 3;

// A zero handle means no subscription, so releasing twice does nothing the second time.
void Release(uint32_t& handle) {
  if (handle == 0) return;
  chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_DONE, CHRE_SENSOR_INTERVAL_DEFAULT,
                      CHRE_SENSOR_LATENCY_DEFAULT);
  handle = 0;
}

void Configure(uint8_t type, uint32_t& handle, uint64_t interval, uint64_t latency) {
  if (!chreSensorFindDefault(type, &handle)) {
    PW_LOG_ERROR("Failed at chreSensorFindDefault(), type=%hhu", type);
    // Zeroing the handle on failure keeps Release() from configuring a sensor that was never
    // subscribed.
    handle = 0;
    return;
  }
  if (!chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, interval, latency)) {
    PW_LOG_ERROR("Failed at chreSensorConfigure(), handle=%u, interval_ns=%llu, latency_ns=%llu",
                 static_cast<unsigned>(handle), static_cast<unsigned long long>(interval),
                 static_cast<unsigned long long>(latency));
    handle = 0;
  }
}

// Takes the handle by reference and invalidates it, which lets the event handlers tell a cancelled
// timer from a running one.
void CancelTimer(uint32_t& timer) {
  if (timer != CHRE_TIMER_INVALID) chreTimerCancel(timer);
  timer = CHRE_TIMER_INVALID;
}

uint64_t Now() { return chreGetTime(); }

}  // namespace

// --- Sensors ---

void SensorManager::StartSensors(bool accel, bool gyro, bool baro) {
  accel_ = accel;
  gyro_ = gyro;
  baro_ = baro;
  UpdateSensorRequest();
}

// Sends requests for the sensors whose flag is set, using the current intervals. Handles of unset
// sensors are not released here; StopSensors() does that.
void SensorManager::UpdateSensorRequest() {
  const auto& sensors = GetConfig().sensor_config;
  if (accel_)
    Configure(kSensorAccel, accel_handle_, sensors.accel_interval_ns, sensors.accel_latency_ns);
  if (gyro_)
    Configure(kSensorGyro, gyro_handle_, sensors.gyro_interval_ns, sensors.gyro_latency_ns);
  if (baro_)
    Configure(kSensorBaro, baro_handle_, sensors.baro_interval_ns, sensors.baro_latency_ns);
}

void SensorManager::StopSensors() {
  Release(accel_handle_);
  Release(gyro_handle_);
  Release(baro_handle_);
  accel_ = gyro_ = baro_ = false;
}

bool SensorManager::HandleEvent(uint16_t event_type, const void* data) {
  switch (event_type) {
    case kEventAccelerometer:
      // The flag is checked again because samples can still be queued after StopSensors() has
      // cleared it. The event is consumed either way.
      if (accel_)
        handler_->OnAccelerometerSamples(*static_cast<const chreSensorThreeAxisData*>(data));
      return true;
    case kEventGyroscope:
      if (gyro_) handler_->OnGyroscopeSamples(*static_cast<const chreSensorThreeAxisData*>(data));
      return true;
    case kEventPressure:
      if (baro_) handler_->OnBarometerSamples(*static_cast<const chreSensorFloatData*>(data));
      return true;
    case kEventSamplingChange: {
      const auto* status = static_cast<const chreSensorSamplingStatusEvent*>(data);
      const char* name = status->sensorHandle == accel_handle_  ? "accel"
                         : status->sensorHandle == gyro_handle_ ? "gyro"
                                                                : "baro";
      PW_LOG_INFO("Sampling rate changed: %s, interval=%llu", name,
                  static_cast<unsigned long long>(status->status.interval));
      return true;
    }
    default:
      return false;
  }
}

// --- Own GNSS ---

AutoRetryGpsService::~AutoRetryGpsService() { CancelTimers(); }

void AutoRetryGpsService::CancelTimers() {
  CancelTimer(timeout_timer_);
  CancelTimer(retry_timer_);
}

void AutoRetryGpsService::StopSession() {
  chreGnssLocationSessionStopAsync(this);
  last_stop_ns_ = Now();
}

void AutoRetryGpsService::StartContinuous() {
  Start(GetConfig().sensor_config.continuous_gps_interval_ms);
}

// Starts a session, or changes the interval of a running one by stopping it first. If the request
// fails, interval_ms_ and enabled_ keep their earlier values.
void AutoRetryGpsService::Start(uint32_t interval_ms) {
  CancelTimers();
  if (enabled_ && interval_ms_ != interval_ms) StopSession();
  if (!StartGps(interval_ms)) return;
  // Guards the wait for the first fix; the location handler re-arms it for each later one.
  timeout_timer_ = chreTimerSet(MsToNsSaturating(GetConfig().sensor_config.gps_fix_timeout_ms),
                                &timeout_timer_, true);
  interval_ms_ = interval_ms;
  enabled_ = true;
}

bool AutoRetryGpsService::StartGps(uint32_t interval_ms) {
  if (!chreGnssLocationSessionStartAsync(interval_ms, 0, this)) {
    PW_LOG_ERROR("Failed to start GPS.");
    return false;
  }
  last_start_ns_ = Now();
  last_start_interval_ns_ = MsToNsSaturating(interval_ms);
  PW_LOG_INFO("GPS started.");
  return true;
}

void AutoRetryGpsService::Stop() {
  CancelTimers();
  StopSession();
  PW_LOG_INFO("GPS stopped.");
  interval_ms_ = 0;
  enabled_ = false;
}

bool AutoRetryGpsService::HandleEvent(uint16_t event_type, const void* data) {
  const auto& sensors = GetConfig().sensor_config;
  // Handled ahead of the enabled_ test so that the dump also works while GPS is off.
  if (event_type == kEventDebugDump) {
    char interval[12];
    FormatNanoseconds(MsToNsSaturating(interval_ms_), interval);
    chreDebugDumpLog("GpsTracker: enabled=%d, interval=%s", enabled_, interval);
    char text[12];
    if (last_start_ns_ != 0) {
      FormatNanoseconds(Now() - last_start_ns_, text);
      chreDebugDumpLog(", last_start=%s ago", text);
      FormatNanoseconds(last_start_interval_ns_, text);
      chreDebugDumpLog(", last_start_interval=%s", text);
    }
    if (last_stop_ns_ != 0) {
      FormatNanoseconds(Now() - last_stop_ns_, text);
      chreDebugDumpLog(", last_stop=%s ago", text);
    }
    if (last_location_ns_ != 0) {
      FormatNanoseconds(Now() - last_location_ns_, text);
      chreDebugDumpLog(", last_location=%s ago", text);
    }
    chreDebugDumpLog("\n");
    return false;
  }
  if (event_type == kEventGnssAsyncResult) {
    const auto* result = static_cast<const chreAsyncResult*>(data);
    PW_LOG_INFO("gnss async result, request_type=%d, success=%d, error_code=%d",
                result->requestType, result->success, result->errorCode);
    return true;
  }
  if (!enabled_) return false;
  if (event_type == kEventGnssLocation) {
    const auto* location = static_cast<const chreGnssLocationEvent*>(data);
    // Each fix restarts the watchdog with one interval added, as the next fix is not due sooner.
    // An interval of 60000 ms and a timeout of 30000 ms allow 90 s. The sum is made in 64 bits so
    // it cannot wrap.
    CancelTimer(timeout_timer_);
    timeout_timer_ =
        chreTimerSet(MsToNsSaturating(uint64_t{interval_ms_} + sensors.gps_fix_timeout_ms),
                     &timeout_timer_, true);
    PW_LOG_DEBUG("gps event, ts=%llu, speed=%f",
                 static_cast<unsigned long long>(location->timestamp),
                 static_cast<double>(location->speed));
    last_location_ns_ = Now();
    if (listener_ != nullptr) {
      // Carries the receive time as well as the location's own timestamp; the detector orders
      // fixes against the crash by receive time.
      listener_->OnGpsEvent(GpsEvent{Now(), location->latitude_deg_e7, location->longitude_deg_e7,
                                     location->speed, location->timestamp});
    }
    return true;
  }
  if (event_type == kEventTimer) {
    if (data == &timeout_timer_ && timeout_timer_ != CHRE_TIMER_INVALID) {
      timeout_timer_ = CHRE_TIMER_INVALID;
      // Only the session stops here. enabled_ and interval_ms_ stay set, because the retry branch
      // below is reached and restarted with them.
      StopSession();
      PW_LOG_INFO("GPS stopped due to timeout.");
      retry_timer_ =
          chreTimerSet(MsToNsSaturating(sensors.gps_retry_delay_ms), &retry_timer_, true);
      return true;
    }
    if (data == &retry_timer_ && retry_timer_ != CHRE_TIMER_INVALID) {
      retry_timer_ = CHRE_TIMER_INVALID;
      if (StartGps(interval_ms_)) {
        timeout_timer_ =
            chreTimerSet(MsToNsSaturating(sensors.gps_fix_timeout_ms), &timeout_timer_, true);
      }
      return true;
    }
  }
  return false;
}

// --- Host-relayed GNSS ---

void HostBackedGpsService::StartScattered(uint32_t) {
  PW_LOG_INFO("Start host location request: scattered");
  if (NanoMinionSendMessageNew(kMinionStartLocations, 1, nullptr, nullptr, 0) != 0) {
    PW_LOG_ERROR("start location request failed to send");
  }
}

void HostBackedGpsService::StartContinuous() {
  PW_LOG_INFO("Start host location request: continuous");
  if (NanoMinionSendMessageNew(kMinionStartLocations, 1, nullptr, nullptr, 0) != 0) {
    PW_LOG_ERROR("start location request failed to send");
  }
}

void HostBackedGpsService::Stop() {
  PW_LOG_INFO("Stop host location request");
  if (NanoMinionSendMessageNew(kMinionStopLocations, 1, nullptr, nullptr, 0) != 0) {
    PW_LOG_ERROR("stop location request failed to send");
  }
}

// --- Tracker ---

GpsTracker::~GpsTracker() {
  // The service was built with placement new inside storage_, so its destructor has to be called
  // by hand and no memory is freed. A tracker that was never used has nothing to destroy.
  if (service_ != nullptr) service_->~GpsServiceInterface();
}

// Creates the service on first use and keeps that choice for the tracker's lifetime: local if the
// platform reports GNSS location support, host-relayed otherwise.
GpsServiceInterface& GpsTracker::Service() {
  if (service_ == nullptr) {
    if ((chreGnssGetCapabilities() & kGnssLocationCapability) != 0) {
      PW_LOG_INFO("Using local GPS service");
      service_ = new (&storage_.local) AutoRetryGpsService();
    } else {
      PW_LOG_INFO("Using host GPS service");
      service_ = new (&storage_.host) HostBackedGpsService();
    }
    service_->RegisterListener(this);
  }
  return *service_;
}

void GpsTracker::OnGpsEvent(const GpsEvent& fix) {
  // Buffered before the listener is called, so ConfirmCrashFinal() can already see the fix that
  // completed the count.
  buffer_.kick_push(fix);
  // Scattered tracking may want a single fix, in which case the first one to arrive ends the
  // request.
  if (single_fix_) {
    single_fix_ = false;
    Service().Stop();
  }
  if (counting_) {
    ++count_;
    if (count_ >= target_) {
      // Counting ends before the callback, so a listener that starts a new count from inside it is
      // not overwritten afterwards.
      counting_ = false;
      count_ = 0;
      if (ready_listener_ != nullptr) ready_listener_->OnXGpsEventsReady();
    }
  }
}

// Restarts from zero even if a count is under way. With a count of 3, the third fix from now on
// triggers the listener.
void GpsTracker::StartCountingGpsEvents(uint16_t count) {
  target_ = count;
  count_ = 0;
  counting_ = true;
}

void GpsTracker::StopCountingGpsEvents() {
  count_ = 0;
  counting_ = false;
}

void GpsTracker::StartScatteredTracking(uint32_t interval_ms) {
  Service().StartScattered(interval_ms);
  single_fix_ = GetConfig().sensor_config.scattered_single_fix;
}

void GpsTracker::StartContinuousTracking() {
  Service().StartContinuous();
  // Clears a leftover single-fix request, which would otherwise stop continuous tracking at the
  // first fix.
  single_fix_ = false;
}

void GpsTracker::Stop() { Service().Stop(); }

bool GpsTracker::HandleEvent(uint16_t event_type, const void* data) {
  return Service().HandleEvent(event_type, data);
}

// Fixes sent by the host take the same path as local ones and are stamped with the time they
// arrive here.
void GpsTracker::OnLocationEvent(const carcrash_LocationEvent& event) {
  OnGpsEvent(GpsEvent{Now(), event.latitude, event.longitude, event.speed, event.timestamp});
}

// --- Activities ---

ActivityType MapRecognizedActivity(uint32_t recognized) {
  static constexpr ActivityType kMap[] = {
      kActivityOnFoot,       kActivityOnFoot,    kActivityUnknown, kActivityBicycle,
      kActivityLeaveVehicle, kActivityInVehicle, kActivityStill};
  if (recognized < 1 || recognized > 7) return kActivityUnknown;
  return kMap[recognized - 1];
}

// The timer's cookie points into this object, so it is cancelled before the object goes away.
ActivityFilter::~ActivityFilter() { Stop(); }

void ActivityFilter::Stop() { CancelTimer(timer_); }

void ActivityFilter::ArmTimer() {
  CancelTimer(timer_);
  const uint64_t timeout_ns =
      uint64_t{GetConfig().activity_recognition_config.in_vehicle_timeout_s} * 1'000'000'000;
  timer_ = chreTimerSet(timeout_ns, &timer_, true);
}

// Reports entering at the first in-vehicle result but ignores all other types, so a brief
// misreading in traffic does not end the ride. Leaving is decided by the timer alone.
void ActivityFilter::OnActivity(ActivityType type) {
  if (type != kActivityInVehicle) return;
  last_in_vehicle_ns_ = Now();
  // A running timer is left as it is; its expiry checks last_in_vehicle_ns_, which saves re-arming
  // for each result.
  if (timer_ == CHRE_TIMER_INVALID) ArmTimer();
  if (!in_vehicle_) {
    in_vehicle_ = true;
    callback_(context_, kActivityInVehicle);
  }
}

bool ActivityFilter::HandleEvent(uint16_t event_type, const void* data) {
  if (event_type != kEventTimer || data != &timer_ || timer_ == CHRE_TIMER_INVALID) return false;
  timer_ = CHRE_TIMER_INVALID;
  if (!in_vehicle_) return true;
  const uint64_t timeout_ns =
      uint64_t{GetConfig().activity_recognition_config.in_vehicle_timeout_s} * 1'000'000'000;
  // With a timeout of 60 s and in-vehicle results at 0 s and 45 s, the expiry at 60 s finds the
  // last one 15 s old and waits 45 s more. The leave is then reported at 105 s.
  if (Now() - last_in_vehicle_ns_ >= timeout_ns) {
    in_vehicle_ = false;
    callback_(context_, kActivityLeaveVehicle);
  } else {
    PW_LOG_DEBUG("In vehicle state timeout timer rings but last_vehicle_activity_time is fresh");
    // Look again when the freshest in-vehicle result has aged out.
    timer_ = chreTimerSet(timeout_ns - (Now() - last_in_vehicle_ns_), &timer_, true);
  }
  return true;
}

// Events are addressed by instance id, which must be looked up from the app id at run time. If the
// nanoapp is not found, the start is logged and given up.
void ActivityServiceWear::Start() {
  chreNanoappInfo info;
  if (!chreGetNanoappInfoByAppId(kActivityRecognitionAppId, &info)) {
    PW_LOG_WARN("AR start error: nanoapp with id %llu not found",
                static_cast<unsigned long long>(kActivityRecognitionAppId));
    return;
  }
  chreSendEvent(kEventActivityStart, nullptr, nullptr, info.instanceId);
}

void ActivityServiceWear::Stop() {
  // Comes before the lookup, so the timer is cancelled even if the activity nanoapp is not there.
  filter_.Stop();
  chreNanoappInfo info;
  if (!chreGetNanoappInfoByAppId(kActivityRecognitionAppId, &info)) {
    PW_LOG_WARN("AR stop error: nanoapp with id %llu not found",
                static_cast<unsigned long long>(kActivityRecognitionAppId));
    return;
  }
  chreSendEvent(kEventActivityStop, nullptr, nullptr, info.instanceId);
}

bool ActivityServiceWear::HandleEvent(uint32_t, uint16_t event_type, const void* data) {
  // The filter goes first because its timer expiry is not an activity result and would be turned
  // away by the next test.
  if (filter_.HandleEvent(event_type, data)) return true;
  if (event_type != kEventActivityResult || data == nullptr) return false;
  uint32_t recognized;
  // The code is copied out of the raw event at byte 8, which avoids relying on the alignment of
  // the data.
  std::memcpy(&recognized, static_cast<const uint8_t*>(data) + 8, sizeof(recognized));
  // The sample is delivered before the transition, so the detector's history already holds it when
  // OnActivityTransition() runs.
  HandleActivitySample(MapRecognizedActivity(recognized), 1.0f);
  filter_.OnActivity(MapRecognizedActivity(recognized));
  return true;
}

void ActivityServiceWear::HandleActivitySample(ActivityType type, float confidence) {
  sample_(context_, type, confidence);
}

// --- Sleep ---

bool SleepStateTracker::HandleEvent(uint32_t sender, uint16_t event_type, const void* data) {
  if (event_type != kEventActivityResult || data == nullptr) return false;
  chreNanoappInfo info;
  // Activity results use the same event type, so the sender's instance id is what tells a sleep
  // update apart.
  if (!chreGetNanoappInfoByAppId(kWellnessAppId, &info) || info.instanceId != sender) return false;
  const uint8_t state = static_cast<const uint8_t*>(data)[kSleepStateOffset];
  PW_LOG_INFO("Updating sleep state to %hhu", state);
  if (state < kActiveSleep) {
    PW_LOG_INFO("Inactive sleep state!");
    active_sleep_ = false;
  } else if (state == kActiveSleep) {
    PW_LOG_INFO("Active sleep state!");
    active_sleep_ = true;
  } else {
    // An unknown state keeps the previous active_sleep_ value.
    PW_LOG_WARN("Unhandled sleep state provided.");
  }
  // Each accepted update, even one that repeats the same state, renews the single allowance given
  // out below.
  first_call_done_ = false;
  return true;
}

// Returns true once after each sleep update and false from then on. Asking uses up the answer, so
// call it only when about to act on it.
bool SleepStateTracker::IsFirstCallInCurrentSleepSession() {
  const bool first = !first_call_done_;
  first_call_done_ = true;
  return first;
}

}  // namespace carcrash
