#pragma once

// "TiltToWake" (type 43: gaze on / off for the display) and "GazeSensor"
// (type 62: the lighter gaze notification) over one TiltToWakeAlgorithm. The
// algorithm subscribes to the accelerometer, the gyroscope and the
// low-latency off-body sensor, feeds the gaze detector, follows the display,
// bedtime and theatre modes, and can hold back tilt events that would wake
// the application processor (the brightness service sets the gating flag).
// The display reaches both sensors as request 1001.
//
// Samples, requests and settings run on the sensors' worker; the brightness
// service writes the gating flag from its own thread (a single byte).

#include <atomic>
#include <bitset>
#include <cstdint>

#include "morvel/sensors/stepdetection/step_gating.h"
#include "morvel/sensors/ttw/ttw_wrapper.h"
#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/ttw/client.h"
#include "vud/vud_err.h"
#include "vud/vud_msg.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_work.h"

namespace vek::sensors::ttw {

inline constexpr char kGazeSensorName[] = "GazeSensor";
inline constexpr char kSettingsPath[] = "/settings";

const char* TiltToWakeResultName(TiltToWakeResult r);

enum AlgorithmType : uint8_t { kTiltToWake = 0, kGaze = 1 };

// Display status of request 1001.
enum class DisplayMode : uint8_t { kOff = 0, kOn = 1 };
enum class AodMode : uint8_t { kOff = 0, kOn = 1 };
// "ttw_force_gaze_event": 0 gaze off, 1 gaze on, 2 a gaze-sensor event.
using ForcedTtwEvent = uint8_t;
inline constexpr ForcedTtwEvent kNoForcedEvent = 255;

class TiltToWakeAlgorithm : public TiltToWakeGestureControl {
 public:
  struct Config {
    uint16_t sample_rate_hz = 50;
    uint8_t reserved0 = 0;
    uint8_t reserved1 = 0;
    uint8_t low_sensitivity = 0;  // 1: low sensitivity
  };
  using TiltToWakeGestureControl::ResultCallback;

  explicit TiltToWakeAlgorithm(const Config& config);

  // Before Init: the publisher whose activity-recognition events tell
  // whether the wearer is driving (null: never driving).
  void SetEventPublisher(mf_services::event_publisher::Publisher* publisher) {
    publisher_ = publisher;
  }
  // On the worker: one activity-recognition event (32,768 Hz ticks).
  void HandleActivityRecognition(uint32_t activity, uint64_t ticks);
  bool driving() const { return driving_; }
  // A simulated result: the tilt-to-wake callback, and for gaze on also the
  // gaze callback.
  void SimulateTtwEvent(TiltToWakeResult result, uint64_t timestamp_ns) override;

  // Once; later calls succeed without effect.
  vud::VudErr Init(vud::VudWorker* worker);
  // Stops the clients; Deinit also releases them (both on the worker, a
  // stop's answer settling in between). Init may run again.
  void StopClients();
  void Deinit();
  vud::VudErr Start(AlgorithmType type);
  vud::VudErr Stop(AlgorithmType type);
  void SetTiltToWakeCallback(AlgorithmType type, ResultCallback&& callback);
  void SetNotificationGazeCallback(ResultCallback&& callback) override {
    notification_gaze_cb_ = std::move(callback);
  }
  void OnNotificationGazeEvent(const Result& result) {
    if (notification_gaze_cb_) notification_gaze_cb_(result);
  }

  void SetWristOrientation(uint8_t orientation);
  void SetBedtimeMode(bool on);
  void SetTheaterMode(bool on);
  void SetTtwSensitivityMode(int mode);
  void SetTtwPowerTestingConfig(int config);
  void ForceGazeEvent(ForcedTtwEvent event) { forced_event_ = event; }
  void SetExternalDisplayState(DisplayMode mode, AodMode aod);

  // The brightness service's flag: hold back tilt events to the AP.
  void set_gate_events_to_ap(bool gate) override { gate_events_to_ap_.store(gate); }
  bool IsGatingTtwEventsToAp() const override;
  // The UI data snapshot's flag (written by the UI data service): the
  // low-power face has shown a tilt that the AP has not been told of, so a
  // gaze sensor started while events are gated resends the last tilt.
  void set_ui_data_tilt_flag(bool set) { ui_data_tilt_flag_.store(set); }
  bool ui_data_tilt_flag() const { return ui_data_tilt_flag_.load(); }

  // The detector (the gesture ML double and tests reach it here).
  morvel::sensors::TtwWrapperML& detector() { return detector_; }
  bool accel_subscribed() const { return accel_on_; }
  bool gyro_subscribed() const { return gyro_on_; }
  bool paused() const { return paused_; }
  bool started(AlgorithmType type) const { return started_[type]; }
  bool on_wrist() const { return on_wrist_; }

  // Sample entries (public for the clients' callbacks and tests).
  void SetAccelInput(const imu::ThreeAxesSample& s);
  void SetGyroInput(const imu::ThreeAxesSample& s);
  void OnWristSample(float value);

 private:
  void UpdateSensorSubscriptions();
  void UpdateNonGlanceableCondition();
  vud::VudErr StartImu(imu::ThreeAxesClient& client, bool& on, const char* name);
  void StopImu(imu::ThreeAxesClient& client, bool& on, const char* name);

  Config config_;
  morvel::sensors::TtwWrapperML detector_;
  ResultCallback callbacks_[2];
  ResultCallback notification_gaze_cb_;
  obd::LowLatencyOffBodyDetectClient llob_client_;
  imu::AccelClient accel_client_;
  imu::GyroClient gyro_client_;
  bool initialized_ = false;
  std::atomic<bool> gate_events_to_ap_{false};
  std::atomic<bool> ui_data_tilt_flag_{false};
  bool bedtime_ = false;
  bool theater_ = false;
  bool display_on_ = false;
  bool aod_ = false;
  bool accel_on_ = false;
  bool gyro_on_ = false;
  bool on_wrist_ = true;
  bool paused_by_test_mode_ = false;
  bool standby_requested_ = false;
  bool paused_ = false;
  ForcedTtwEvent forced_event_ = kNoForcedEvent;
  std::bitset<2> started_;
  bool driving_ = false;
  vud::VudWorker* worker_ = nullptr;
  morvel::sensors::ActivityGating activity_gate_;
  mf_services::event_publisher::Publisher* publisher_ = nullptr;
  mf_services::event_publisher::Publisher::Listener<mf_services::event_publisher::LatencyEvent>
      ar_listener_;
};

// Holds back tilt events to the application processor while the algorithm
// gates them.
class TtwOnChangeSampleReporter : public vud::VudOnChangeSampleReporter {
 public:
  explicit TtwOnChangeSampleReporter(TiltToWakeAlgorithm& algorithm) : algorithm_(algorithm) {}
  vud::VudErr PostProcessSampleEvents(vud::VudSampleEventBatchNew* batch) override {
    return PostProcess(batch, /*may_gate=*/true);
  }
  // A resent event: processed as a new one but never gated (the gating flag
  // itself is left alone, its writer runs on another thread).
  vud::VudErr PostProcessInjectedEvents(vud::VudSampleEventBatchNew* batch) {
    return PostProcess(batch, /*may_gate=*/false);
  }

 private:
  vud::VudErr PostProcess(vud::VudSampleEventBatchNew* batch, bool may_gate);

  TiltToWakeAlgorithm& algorithm_;
};

class TiltSensorBase : public OnChangeSensorBase {
 public:
  TiltSensorBase(const char* name, vud::VudSensorType type, TiltToWakeAlgorithm& algorithm);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr CreateOnChangeSampleReporter(
      refcount::reffed_ptr<vud::VudSampleReporter>* out) override;

  virtual void OnTiltToWakeCallback(const Result& result);
  void ApplySetting(vud::VudRegistryNode* node, const char* key);

  TiltToWakeAlgorithm& algorithm() const { return algorithm_; }
  AlgorithmType algorithm_type() const { return algorithm_type_; }

 protected:
  void OnSettingsChange(vud::VudRegistryEvent* event) override;
  bool display_on_ = false;

 private:
  vud::VudErr ProcessDisplayStatus(vud::VudServerReq* req);

  TiltToWakeAlgorithm& algorithm_;
  AlgorithmType algorithm_type_;
};

class TiltToWake : public TiltSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 43;
  explicit TiltToWake(TiltToWakeAlgorithm& algorithm)
      : TiltSensorBase(kTiltToWakeName, kType, algorithm) {}
};

class GazeSensor : public TiltSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 62;
  explicit GazeSensor(TiltToWakeAlgorithm& algorithm)
      : TiltSensorBase(kGazeSensorName, kType, algorithm) {}
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  void OnTiltToWakeCallback(const Result& result) override;
  // Hands the tilt-to-wake sensor's last reported event to this sensor's
  // application-processor clients.
  vud::VudErr SendLastTiltSampleEvent();
};

}  // namespace vek::sensors::ttw
