/*
 * Takes CHRE events through HandleEvent methods and passes them on as samples, fixes or activity
 * changes, by virtual interfaces for sensors and GNSS and by function pointers with a context for
 * activity; the sleep state is kept for the caller to query instead. GNSS comes from one of two
 * services behind a common interface, and GpsTracker holds the one in use inside itself, next to a
 * buffer of fixes. Listeners, handlers and contexts are raw pointers, so they must stay valid as
 * long as the objects that hold them.
 */
#pragma once

// The car crash detector's inputs: sensor requests, GNSS fixes (the MCU's
// own GNSS with time-outs and retries, or locations relayed by the host),
// activity recognition results and the wearer's sleep state.

#include <cstdint>

#include "carcrash.pb.h"
#include "chre.h"
#include "chre/util/array_queue.h"
#include "vek/shared/nanoapp_ids.h"

namespace carcrash {

inline constexpr uint16_t kEventHostMessage = 0x0001;
inline constexpr uint16_t kEventTimer = 0x0002;
inline constexpr uint16_t kEventNanoappStarted = 0x0003;
inline constexpr uint16_t kEventNanoappStopped = 0x0004;
inline constexpr uint16_t kEventDebugDump = 0x0007;
// A sensor's data event is 0x0100 plus its CHRE sensor type: 1 gives 0x0101 for the accelerometer,
// 10 gives 0x010A for pressure and 196 (0xC4) gives 0x01C4 for the off-body sensor.
inline constexpr uint16_t kEventAccelerometer = 0x0101;
inline constexpr uint16_t kEventGyroscope = 0x0106;
inline constexpr uint16_t kEventPressure = 0x010A;
inline constexpr uint16_t kEventOffBody = 0x01C4;
inline constexpr uint16_t kEventSamplingChange = 0x0200;
inline constexpr uint16_t kEventGnssAsyncResult = 0x0300;
inline constexpr uint16_t kEventGnssLocation = 0x0301;
// CHRE leaves the values from 0x8000 up to nanoapps, so two senders may use one number for
// different events. These three have a meaning only together with the sender's ID, which
// ActivityServiceWear::HandleEvent gets as `sender`.
inline constexpr uint16_t kEventActivityStart = 0x8000;
inline constexpr uint16_t kEventActivityStop = 0x8001;
inline constexpr uint16_t kEventActivityResult = 0x8004;

inline constexpr uint64_t kActivityRecognitionAppId = vek::nanoapp_ids::kActivityRecognition;
inline constexpr uint64_t kWellnessAppId = vek::nanoapp_ids::kWellness;

// Minion message types of host-relayed locations.
inline constexpr uint16_t kMinionStartLocations = 4;
inline constexpr uint16_t kMinionStopLocations = 5;

// Receives whole CHRE data events, each of which may hold several readings. The data belongs to
// the event and is valid only until the nanoapp's event handler returns, so an implementation has
// to copy what it keeps.
class SensorHandlerInterface {
 public:
  virtual ~SensorHandlerInterface() = default;
  virtual void OnAccelerometerSamples(const chreSensorThreeAxisData& data) = 0;
  virtual void OnGyroscopeSamples(const chreSensorThreeAxisData& data) = 0;
  virtual void OnBarometerSamples(const chreSensorFloatData& data) = 0;
};

class SensorManager {
 public:
  explicit SensorManager(SensorHandlerInterface* handler) : handler_(handler) {}
  void StartSensors(bool accel, bool gyro, bool baro);
  void UpdateSensorRequest();
  void StopSensors();
  bool HandleEvent(uint16_t event_type, const void* data);
  bool accel_requested() const { return accel_; }

 private:
  bool accel_ = false, gyro_ = false, baro_ = false;
  uint32_t accel_handle_ = 0, gyro_handle_ = 0, baro_handle_ = 0;
  SensorHandlerInterface* handler_;
};

struct GpsEvent {
  uint64_t receive_ns;
  int32_t latitude;
  int32_t longitude;
  float speed;
  uint64_t fix_time;
};

class GpsEventListenerInterface {
 public:
  virtual ~GpsEventListenerInterface() = default;
  virtual void OnGpsEvent(const GpsEvent& fix) = 0;
};

class XGpsEventsReadyListenerInterface {
 public:
  virtual ~XGpsEventsReadyListenerInterface() = default;
  virtual void OnXGpsEventsReady() = 0;
};

// Lets GpsTracker start, stop and feed either GNSS source through one pointer.
class GpsServiceInterface {
 public:
  virtual ~GpsServiceInterface() = default;
  virtual void RegisterListener(GpsEventListenerInterface* listener) = 0;
  virtual void StartScattered(uint32_t interval_ms) = 0;
  virtual void StartContinuous() = 0;
  virtual void Stop() = 0;
  virtual bool HandleEvent(uint16_t event_type, const void* data) = 0;
};

// The MCU's own GNSS: a fix must come within the time-out, else GNSS rests
// for the retry delay and starts again.
class AutoRetryGpsService : public GpsServiceInterface {
 public:
  ~AutoRetryGpsService() override;
  // There is room for one listener: a second call replaces the first, and null is the state before
  // registration.
  void RegisterListener(GpsEventListenerInterface* listener) override { listener_ = listener; }
  void StartScattered(uint32_t interval_ms) override { Start(interval_ms); }
  void StartContinuous() override;
  void Stop() override;
  bool HandleEvent(uint16_t event_type, const void* data) override;
  bool enabled() const { return enabled_; }

 private:
  void Start(uint32_t interval_ms);
  bool StartGps(uint32_t interval_ms);
  void CancelTimers();
  void StopSession();

  bool enabled_ = false;
  GpsEventListenerInterface* listener_ = nullptr;
  uint32_t interval_ms_ = 0;
  // CHRE_TIMER_INVALID stands for a timer that is not set. Time-out and retry have an ID each, so
  // that the two can be told apart.
  uint32_t timeout_timer_ = CHRE_TIMER_INVALID;
  uint32_t retry_timer_ = CHRE_TIMER_INVALID;
  uint64_t last_start_ns_ = 0, last_start_interval_ns_ = 0, last_stop_ns_ = 0,
           last_location_ns_ = 0;
};

// Locations relayed by the host, asked for with minion messages.
class HostBackedGpsService : public GpsServiceInterface {
 public:
  // Relayed fixes do not pass through this service: it drops the listener, and its HandleEvent
  // takes no event. They reach the tracker through GpsTracker::OnLocationEvent.
  void RegisterListener(GpsEventListenerInterface*) override {}
  void StartScattered(uint32_t) override;
  void StartContinuous() override;
  void Stop() override;
  bool HandleEvent(uint16_t, const void*) override { return false; }
};

class GpsTracker : public GpsEventListenerInterface {
 public:
  using Buffer = chre::ArrayQueue<GpsEvent, 100>;
  ~GpsTracker() override;
  void OnGpsEvent(const GpsEvent& fix) override;
  void SetXGpsEventsReadyListener(XGpsEventsReadyListenerInterface* listener) {
    ready_listener_ = listener;
  }
  void StartCountingGpsEvents(uint16_t count);
  void StopCountingGpsEvents();
  void StartScatteredTracking(uint32_t interval_ms);
  void StartContinuousTracking();
  void Stop();
  // Passive tracking asks nothing of the service; both calls leave it and the buffer as they are.
  void StartPassive() {}
  void StopPassive() {}
  // This is the live buffer, not a snapshot: its contents change as fixes are added, so copy
  // whatever must stay the same.
  const Buffer& GetGpsBuffer() const { return buffer_; }
  bool HandleEvent(uint16_t event_type, const void* data);
  void OnLocationEvent(const carcrash_LocationEvent& event);

 private:
  GpsServiceInterface& Service();

  GpsServiceInterface* service_ = nullptr;
  // Room for either service; the one in use is built on first use.
  union Storage {
    // The members have non-trivial constructors and destructors, so the union must define its own.
    // These empty ones neither build nor destroy a service; both are up to the owner of the
    // storage, and `service_` starts as null because nothing is built yet.
    Storage() {}
    ~Storage() {}
    AutoRetryGpsService local;
    HostBackedGpsService host;
  } storage_;
  // The queue stores its entries in place, so they are part of the tracker's own size. With 8-byte
  // alignment a GpsEvent takes 32 bytes (8 + 4 + 4 + 4, 4 of padding, 8), which makes 3200 bytes
  // for 100 fixes.
  Buffer buffer_;
  bool single_fix_ = false;
  bool counting_ = false;
  uint16_t count_ = 0, target_ = 0;
  XGpsEventsReadyListenerInterface* ready_listener_ = nullptr;
};

// Activity types as the detector uses them.
enum ActivityType : uint8_t {
  kActivityInVehicle = 0,
  kActivityOnFoot = 1,
  kActivityStill = 2,
  kActivityBicycle = 3,
  kActivityLeaveVehicle = 4,
  // The value 5 is skipped, so an array indexed by type needs seven entries for these six types.
  kActivityUnknown = 6,
};
ActivityType MapRecognizedActivity(uint32_t recognized);

using ActivitySampleCallback = void (*)(void* context, ActivityType type, float confidence);
using ActivityTransitionCallback = void (*)(void* context, ActivityType type);

// Turns recognition results into in-vehicle transitions: the first
// in-vehicle result enters the vehicle; leaving takes `in_vehicle_timeout_s`
// without one.
class ActivityFilter {
 public:
  ActivityFilter(ActivityTransitionCallback callback, void* context)
      : callback_(callback), context_(context) {}
  ~ActivityFilter();
  void OnActivity(ActivityType type);
  bool HandleEvent(uint16_t event_type, const void* data);
  void Stop();

 private:
  void ArmTimer();
  ActivityTransitionCallback callback_;
  void* context_;
  bool in_vehicle_ = false;
  uint64_t last_in_vehicle_ns_ = 0;
  uint32_t timer_ = CHRE_TIMER_INVALID;
};

class ActivityServiceWear {
 public:
  // Both callbacks get the same `context`. The transition callback goes straight to filter_, so
  // this class itself keeps only the one for samples.
  ActivityServiceWear(ActivitySampleCallback sample, ActivityTransitionCallback transition,
                      void* context)
      : sample_(sample), context_(context), filter_(transition, context) {}
  virtual ~ActivityServiceWear() = default;
  virtual void Start();
  virtual void Stop();
  virtual bool HandleEvent(uint32_t sender, uint16_t event_type, const void* data);
  virtual void HandleActivitySample(ActivityType type, float confidence);

 private:
  ActivitySampleCallback sample_;
  void* context_;
  ActivityFilter filter_;
};

// Holds the service by value, so it needs no separate allocation or null check, and only forwards
// to it.
class ActivityTracker {
 public:
  ActivityTracker(ActivitySampleCallback sample, ActivityTransitionCallback transition,
                  void* context)
      : service_(sample, transition, context) {}
  void Start() { service_.Start(); }
  void Stop() { service_.Stop(); }
  bool HandleEvent(uint32_t sender, uint16_t type, const void* data) {
    return service_.HandleEvent(sender, type, data);
  }

 private:
  ActivityServiceWear service_;
};

// active_sleep() can be read any number of times, while IsFirstCallInCurrentSleepSession is not
// const: asking uses up its true answer until the next update.
class SleepStateTracker {
 public:
  bool HandleEvent(uint32_t sender, uint16_t event_type, const void* data);
  // True once per sleep-state update.
  bool IsFirstCallInCurrentSleepSession();
  bool active_sleep() const { return active_sleep_; }

 private:
  bool active_sleep_ = false;
  bool first_call_done_ = false;
};

}  // namespace carcrash
