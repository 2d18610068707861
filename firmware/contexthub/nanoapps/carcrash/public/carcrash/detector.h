/*
 * Declares the detector, the event types it collects and the listener it reports to. Sensor
 * samples and GPS notices arrive through the two handler interfaces it implements, other events
 * through HandleEvent. Evidence around a candidate is gathered in one CarCrashSnapshot, which goes
 * to the listener together with a final status. The sensor, GPS and sleep objects are shared by
 * reference and belong to someone else.
 */
#pragma once

// The car crash detector: a crash candidate from the integrated
// acceleration magnitude of a watch worn in a car, confirmed or rejected
// with the activity history, the energy before the crash, recent sensor
// faults and GNSS fixes before and after it.

#include <cstdint>

#include "carcrash/inputs.h"
#include "carcrash/sensor_checks.h"
#include "chre/util/array_queue.h"
#include "chre/util/fixed_size_vector.h"

namespace carcrash {

// Time is in milliseconds here but in nanoseconds in ActivityEvent, so convert before comparing
// the two.
struct AccelEvent {
  uint64_t time_ms;
  float x, y, z;
};

struct ActivityEvent {
  uint64_t time_ns;
  ActivityType type;
  float confidence;
};

// The numbers are visible to the host, because the message encoder sends the status as a float.
// Renumbering changes what a receiver reads.
enum CarCrashFinalizationStatus : uint8_t {
  kCrashConfirmed = 1,
  kRejectNotInCar = 3,
  kRejectNoMovement = 4,
  kRejectTooFast = 5,
  kRejectSensorFault = 6,
  kRejectHighEnergy = 7,
  kRejectTooFewFixes = 9,
};

enum InCarState : uint8_t { kNotInCar = 0, kInCar = 1 };

namespace audio {
struct RmseSegment {
  uint64_t time_ns;
  float values[126];
  // How many entries of values are filled, at most 126; the encoder reads exactly this many.
  uint8_t count;
};
// Records and reports nothing.
class AudioManagerNoOp {};
}  // namespace audio

// All storage is inline. An AccelEvent takes 24 bytes with padding, so the accel queue alone is
// about 19,200 bytes; avoid copies and stack instances.
struct CarCrashSnapshot {
  uint64_t crash_time_ms = 0;
  float peak_a = 0, peak_b = 0;
  float in_vehicle_confidence = 0;
  float pre_crash_energy = 0;
  // At one sample every 5 ms, 800 events cover 4 seconds.
  chre::ArrayQueue<AccelEvent, 800> accel;
  chre::ArrayQueue<GpsEvent, 10> pre_fixes;
  chre::FixedSizeVector<GpsEvent, 10> post_fixes;
  chre::ArrayQueue<ActivityEvent, 10> pre_activities;
  chre::FixedSizeVector<ActivityEvent, 10> post_activities;
  chre::ArrayQueue<audio::RmseSegment, 5> pre_audio;
  chre::ArrayQueue<audio::RmseSegment, 5> post_audio;
  uint64_t last_audio_ns = 0;
};

// Snapshot and samples are passed by reference, so a listener that needs them after the call must
// copy them.
class CarCrashEventListenerInterface {
 public:
  virtual ~CarCrashEventListenerInterface() = default;
  virtual void OnCarCrashEvent(CarCrashFinalizationStatus status,
                               const CarCrashSnapshot& snapshot) = 0;
  virtual void OnCarCrashEarlyEvent() = 0;
  virtual void OnHealthEvent() = 0;
  virtual void OnAccelerometerCorruption(CorruptionType type,
                                         const chre::ArrayQueue<AccelEvent, 800>& samples) = 0;
  virtual void OnInCarStateChanged(InCarState state) = 0;
};

struct SessionStats {
  uint64_t accel_samples = 0;
  uint64_t other = 0;
  uint64_t in_car_ns = 0;
  uint32_t segment_secs[20] = {};
  size_t segment_count = 0;
};

class CarCrashDetector : public XGpsEventsReadyListenerInterface, public SensorHandlerInterface {
 public:
  CarCrashDetector(SensorManager& sensors, GpsTracker& gps, audio::AudioManagerNoOp& audio,
                   SleepStateTracker& sleep);
  ~CarCrashDetector() override;

  void Start();
  void Stop();
  void OnConfigUpdated();
  bool HandleEvent(uint32_t sender, uint16_t event_type, const void* data);
  // Holds one listener without owning it: a second call replaces the first, and the listener must
  // outlive its registration.
  void RegisterListener(CarCrashEventListenerInterface* listener) { listener_ = listener; }
  void DebugDump();

  void OnAccelerometerSamples(const chreSensorThreeAxisData& data) override;
  // Gyroscope and barometer samples are accepted and ignored; detection here takes its motion data
  // from the accelerometer.
  void OnGyroscopeSamples(const chreSensorThreeAxisData&) override {}
  void OnBarometerSamples(const chreSensorFloatData&) override {}
  void OnXGpsEventsReady() override;

  void OnActivitySample(ActivityType type, float confidence);
  void OnActivityTransition(ActivityType type);

  SessionStats CompleteSession();

  uint8_t state() const { return state_; }
  InCarState in_car_state() const { return in_car_; }
  // Refers to the live member, whose contents can change as the detector runs.
  const CarCrashSnapshot& snapshot() const { return snapshot_; }
  float integration_a() const { return integration_a_; }
  float integration_b() const { return integration_b_; }

 private:
  struct InCarSegment {
    uint64_t start_ns;
    uint64_t duration_ns;
    bool reported;
  };

  void OnSample(uint64_t time_ns, float x, float y, float z);
  void UpdateAccelMagnitudeIntegrations();
  // Updates the sum it is given, so the same code can serve windows of different lengths.
  void UpdateAccelMagnitudeTrapezoidalSum(size_t window, float& sum);
  void CheckPeakIntegrations(uint64_t time_ns);
  void ConfirmCrash();
  void ConfirmCrashFinal();
  void CancelConfirmTimer();
  void TakeSnapshot();
  void CompleteSnapshot();
  void ReportCarCrashEvent(CarCrashFinalizationStatus status);
  float CalculateInVehicleConfidence() const;
  float ComputePreCrashEnergyLevel();
  void EnableOrDisableInCarSensors(bool on);
  bool IsGpsRequestAllowedInSleepSession();
  void DetectAndHandleAccelerometerCorruption(uint64_t time_ns, float x, float y, float z);
  size_t WindowSamples(uint32_t window_ms) const;

  // References, not copies: these three objects must outlive the detector.
  SensorManager& sensors_;
  GpsTracker& gps_;
  SleepStateTracker& sleep_;
  CarCrashEventListenerInterface* listener_ = nullptr;

  uint8_t state_ = 0;
  InCarState in_car_ = kNotInCar;
  bool gps_allowed_ = false;
  ActivityTracker activities_;
  FreeFallDetector free_fall_;
  HealthGestureDetector gesture_;
  chre::ArrayQueue<float, 5> peaks_;
  // Half the length of the snapshot's accel queue: 2 seconds at 5 ms per sample, which bounds the
  // window that can be summed from it.
  chre::ArrayQueue<float, 400> magnitudes_;
  CarCrashSnapshot snapshot_;
  AccelerometerCorruptionDetector corruption_;
  uint64_t last_fault_ns_ = 0;
  bool fault_seen_ = false;
  uint32_t confirm_timer_ = CHRE_TIMER_INVALID;
  float sum_a_ = 0, sum_b_ = 0;
  float integration_a_ = 0, integration_b_ = 0;
  float last_peak_a_ = 0, last_peak_b_ = 0;
  uint64_t last_peak_b_ns_ = 0;
  float current_peak_a_ = 0, current_peak_b_ = 0;
  uint64_t current_peak_b_ns_ = 0;
  uint64_t current_second_ = 0;
  uint64_t accel_samples_ = 0;
  uint64_t enter_car_ns_ = 0;
  uint64_t in_car_total_ns_ = 0;
  // Holds 20 segments, the same number segment_secs in SessionStats has room for, so change both
  // together.
  chre::ArrayQueue<InCarSegment, 20> segments_;
};

}  // namespace carcrash
