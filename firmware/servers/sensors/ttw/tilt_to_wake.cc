// Turns detector callbacks into on-change sensor events: IMU and off-body samples feed the
// algorithm's detector, its gesture callbacks call the handler each sensor installed in
// StartSampling, and that handler reports 1.0 or 0.0 through the reporter, which may withhold the
// event from the application processor. Display requests and settings take the other direction,
// from the sensors into the algorithm, where UpdateSensorSubscriptions decides whether the
// detector is paused and which IMU clients run. Both sensors share one algorithm, so its setters
// can see the same value twice. Init has to succeed before subscriptions take effect, and gating
// depends on whether the gaze sensor is started.
#define PW_LOG_MODULE_NAME "TTW"

#include "vek/sensors/ttw/tilt_to_wake.h"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_server.h"

namespace vek::sensors::ttw {
namespace {

constexpr char kVendor[] = "Norvale";
constexpr int64_t kNsPerSecond = 1'000'000'000;
// Two sample periods at the default 50 Hz: 1,000,000,000 / 50 is 20,000,000 ns per sample.
constexpr int64_t kImuLatencyNs = 40'000'000;
constexpr float kDisplayTimeoutS = 3600.0f;

constexpr char kWristOrientationKey[] = "wrist_orientation";
constexpr char kBedtimeKey[] = "bedtime_mode";
constexpr char kTheaterKey[] = "theater_mode";
constexpr char kPowerTestingKey[] = "ttw_power_testing_config";
constexpr char kForceGazeKey[] = "ttw_force_gaze_event";
constexpr char kSensitivityKey[] = "ttw_sensitivity_mode";

// Start options 0, 1, 0, 1, 1, 3 in the declared order of the config.
ClientDefaultConfig StartConfig(int64_t period_ns, int64_t latency_ns) {
  ClientDefaultConfig c;
  c.sampling_period_ns = period_ns;
  c.max_latency_ns = latency_ns;
  c.passive = false;
  c.unused = true;
  c.android_time = false;
  c.src = true;
  c.reporting_mode = 1;
  c.transform_level = 3;
  return c;
}

// 32,768 Hz ticks to nanoseconds: ticks x 1,953,125 / 64, without overflow.
int64_t TicksToNs(uint64_t ticks) {
  // One tick is 1,000,000,000 / 32,768 = 1,953,125 / 64 ns. Whole groups of 64 ticks convert
  // exactly, and only the remainder is divided, so the fraction is cut once. For 100 ticks: 1 x
  // 1,953,125 plus 36 x 1,953,125 / 64 = 1,098,632 gives 3,051,757 ns; 32,768 ticks give exactly
  // one second.
  return static_cast<int64_t>((ticks / 64) * 1'953'125 + (ticks % 64) * 1'953'125 / 64);
}

// Handed to the worker's queue as raw bytes with a size and read back through a void pointer, so
// it has to stay plain data. The algorithm pointer is borrowed and must still be valid when the
// queued work runs.
struct ActivityWork {
  TiltToWakeAlgorithm* algorithm;
  uint32_t activity;
  uint64_t ticks;
};

}  // namespace

// There is no default case, so a compiler can point out an enumerator added later. The final
// return serves values outside the enum, which a cast from an integer or another enum can produce.
const char* TiltToWakeResultName(TiltToWakeResult r) {
  switch (r) {
    case TiltToWakeResult::kOffGaze:
      return "kOffGaze";
    case TiltToWakeResult::kOnGaze:
      return "kOnGaze";
    case TiltToWakeResult::kNoGesture:
      return "kNoGesture";
    case TiltToWakeResult::kNumGestureResultEnums:
      return "kNumGestureResultEnums";
  }
  return "kUndefined";
}

// --- Algorithm -----------------------------------------------------------------

TiltToWakeAlgorithm::TiltToWakeAlgorithm(const Config& config)
    : config_(config),
      llob_client_([this](obd::LowLatencyOffBodyDetectClient::Iterator* it) {
        // Only the newest state in a batch counts; earlier on/off changes in the same batch are
        // skipped. An empty batch leaves the wrist state as it was.
        obd::LowLatencyObdSample last{};
        if (obd::LastSample(it, last)) OnWristSample(last.value);
      }),
      accel_client_([this](imu::AccelClient::Iterator* it) {
        while (const imu::ThreeAxesSample* s = it->GetNext()) SetAccelInput(*s);
      }),
      gyro_client_([this](imu::GyroClient::Iterator* it) {
        while (const imu::ThreeAxesSample* s = it->GetNext()) SetGyroInput(*s);
      }),
      // The publisher calls on its own queue: each event moves to the worker.
      ar_listener_([this](mf_services::event_publisher::LatencyEvent event) {
        const ActivityWork work{this, event.recognized_activity, event.timestamp};
        // Without a worker, or when the queue refuses the work, the event is logged and dropped.
        // The driving state then stays as it was until a later event gets through.
        if (worker_ == nullptr || worker_->Enqueue(
                                      [](void* data) {
                                        const auto* w = static_cast<const ActivityWork*>(data);
                                        w->algorithm->HandleActivityRecognition(w->activity,
                                                                                w->ticks);
                                      },
                                      &work, sizeof(work)) != vud::kErrNone) {
          PW_LOG_ERROR("AR event dropped");
        }
      }) {
  // Only the vehicle activity is configured on this gate, so its Update result can be used
  // directly as the driving flag.
  activity_gate_.Configure(morvel::sensors::GatingActivity::kVehicle,
                           morvel::sensors::StepGatingParameters{});
  activity_gate_.ClearDynamicState();
}

void TiltToWakeAlgorithm::HandleActivityRecognition(uint32_t activity, uint64_t ticks) {
  const int64_t t = TicksToNs(ticks);
  // The event goes in before Update is asked about the same instant, so the answer already takes
  // this event into account.
  activity_gate_.AddEvent(t, morvel::sensors::ToGatingActivity(static_cast<int32_t>(activity)));
  const bool driving = activity_gate_.Update(t);
  // The detector's thresholds are switched only when the driving state changes; repeated events
  // with the same outcome end here.
  if (driving == driving_) return;
  driving_ = driving;
  detector_.enable_driving_thresholds(driving);
  PW_LOG_INFO("GazeOFF sensitivity: %s", driving ? "Driving-Mode" : "Nominal");
}

void TiltToWakeAlgorithm::SimulateTtwEvent(TiltToWakeResult result, uint64_t timestamp_ns) {
  PW_LOG_INFO("Sending simulated TTW event: %s", TiltToWakeResultName(result));
  // A no-gesture result must not reach the callbacks: the sensors map everything except kOnGaze to
  // 0.0, so it would be reported as an untilt.
  if (result == TiltToWakeResult::kNoGesture) return;
  const Result r{timestamp_ns, result};
  if (callbacks_[kTiltToWake]) callbacks_[kTiltToWake](r);
  // A simulated gaze off goes to the tilt callback alone, in line with the detector path, where
  // the gaze callback passes on nothing but gaze on.
  if (result == TiltToWakeResult::kOnGaze && callbacks_[kGaze]) callbacks_[kGaze](r);
}

vud::VudErr TiltToWakeAlgorithm::Init(vud::VudWorker* worker) {
  // Both sensors call this on the shared algorithm, so the second call ends here. After a failed
  // attempt the flag is still false and the next call runs the whole sequence again.
  if (initialized_) return vud::kErrNone;
  if (worker == nullptr) {
    PW_LOG_ERROR("Null worker");
    return vud::kErrInvalidArg;
  }
  // The detector is configured before any client is started, so the first sample already meets
  // these options.
  detector_.set_model_version_metric(static_cast<uint32_t>(detector_.GetLogModelVersion()));
  detector_.enable_external_display(true);
  detector_.enable_low_power_standby_detection(true);
  detector_.enable_ambient_gaze_on_detection(false);
  if (config_.low_sensitivity == 1) {
    detector_.SetTtwSensitivityMode(morvel::sensors::TtwSensitivityMode::kLow);
  }
  detector_.update_display_timeout(kDisplayTimeoutS);

  vud::VudErr err = accel_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init accel client", static_cast<int>(err));
    return err;
  }
  err = gyro_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init gyro client", static_cast<int>(err));
    return err;
  }
  err = llob_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init LLOB client", static_cast<int>(err));
    return err;
  }
  // The worker is stored before the publisher is registered below, because the listener drops
  // events while it is null. The flag must be set before UpdateSensorSubscriptions, which
  // otherwise returns without starting anything.
  worker_ = worker;
  initialized_ = true;
  // With no pause condition set, this starts the accelerometer and gyroscope straight away, before
  // either sensor has been started. Start and Stop later control only the off-body client and the
  // callbacks.
  UpdateSensorSubscriptions();
  if (publisher_ != nullptr) publisher_->RegisterLowLatency(ar_listener_);
  return vud::kErrNone;
}

void TiltToWakeAlgorithm::StopClients() {
  for (ClientCore* c :
       {static_cast<ClientCore*>(&accel_client_), static_cast<ClientCore*>(&gyro_client_),
        static_cast<ClientCore*>(&llob_client_)}) {
    // The off-body client runs only while tilt-to-wake is started and the IMU clients may be
    // paused, hence the check before each stop.
    if (c->started()) (void)c->Stop();
  }
  // The flags are cleared whatever the stops returned. With started_ reset, a later Stop for
  // either type returns at once instead of stopping the off-body client a second time.
  accel_on_ = gyro_on_ = false;
  started_.reset();
}

void TiltToWakeAlgorithm::Deinit() {
  if (!initialized_) return;
  StopClients();
  accel_client_.Deinit();
  gyro_client_.Deinit();
  llob_client_.Deinit();
  initialized_ = false;
}

// Keeps the sensor's handler in callbacks_ and installs detector callbacks that look it up on each
// call. Stop can therefore silence a sensor by clearing its slot alone, while the detector
// callbacks stay installed. The standby callback belongs to the tilt-to-wake branch but steers the
// subscriptions for both sensors.
void TiltToWakeAlgorithm::SetTiltToWakeCallback(AlgorithmType type, ResultCallback&& callback) {
  callbacks_[type] = std::move(callback);
  using morvel::sensors::GestureResult;
  if (type == kTiltToWake) {
    detector_.set_gesture_callback([this](int64_t t, GestureResult r) {
      // Display changes are the detector's own bookkeeping for this purpose and are not passed on
      // as gestures.
      if (r == GestureResult::kDisplayChange || !callbacks_[kTiltToWake]) return;
      // The result is cast by number, so GestureResult and TiltToWakeResult must keep matching
      // values for the results that pass the filter above.
      callbacks_[kTiltToWake](Result{static_cast<uint64_t>(t), static_cast<TiltToWakeResult>(r)});
    });
    detector_.set_standby_callback([this](int64_t, bool standby) {
      standby_requested_ = standby;
      UpdateSensorSubscriptions();
    });
  } else {
    detector_.set_gaze_sensor_callback([this](int64_t t, GestureResult r) {
      if (r != GestureResult::kGazeOn || !callbacks_[kGaze]) return;
      callbacks_[kGaze](Result{static_cast<uint64_t>(t), TiltToWakeResult::kOnGaze});
    });
  }
}

vud::VudErr TiltToWakeAlgorithm::Start(AlgorithmType type) {
  // Only tilt-to-wake subscribes to the off-body sensor. With the gaze sensor started alone,
  // on_wrist_ keeps its last value, which is true from construction. The started_ check keeps a
  // repeated Start from starting the client twice.
  if (type == kTiltToWake && !started_[kTiltToWake]) {
    const vud::VudErr err = llob_client_.Start(StartConfig(0, 0));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to start LLOB client", static_cast<int>(err));
      return err;
    }
  }
  // Setting the bit for kGaze has an effect beyond this class: IsGatingTtwEventsToAp returns false
  // from here on.
  started_[type] = true;
  return vud::kErrNone;
}

vud::VudErr TiltToWakeAlgorithm::Stop(AlgorithmType type) {
  if (!started_[type]) return vud::kErrNone;
  // The handler goes first, so no further result reaches the sensor even if stopping the client
  // fails. In that case started_ stays true, and another Stop tries the client again.
  callbacks_[type] = nullptr;
  if (type == kTiltToWake) {
    const vud::VudErr err = llob_client_.Stop();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to stop LLOB client", static_cast<int>(err));
      return err;
    }
  }
  started_[type] = false;
  return vud::kErrNone;
}

vud::VudErr TiltToWakeAlgorithm::StartImu(imu::ThreeAxesClient& client, bool& on,
                                          const char* name) {
  // The flag makes the call repeatable: UpdateSensorSubscriptions asks for the wanted state each
  // time and relies on this check to avoid a second start. The flag is set only on success, so a
  // failed start is tried again at the next update.
  if (on) return vud::kErrNone;
  // The period is an integer division by the configured rate, so sample_rate_hz must not be zero.
  const vud::VudErr err =
      client.Start(StartConfig(kNsPerSecond / config_.sample_rate_hz, kImuLatencyNs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start %s", static_cast<int>(err), name);
    return err;
  }
  on = true;
  PW_LOG_INFO("%s started", name);
  return vud::kErrNone;
}

void TiltToWakeAlgorithm::StopImu(imu::ThreeAxesClient& client, bool& on, const char* name) {
  if (!on) return;
  const vud::VudErr err = client.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop %s", static_cast<int>(err), name);
    // The flag stays true after a failed stop, so the next update that wants the client off tries
    // again.
    return;
  }
  on = false;
  PW_LOG_INFO("%s stopped", name);
}

// Derives the whole pause and subscription state from the flags, so callers just change a flag and
// call it. Repeated calls with unchanged flags do not pause or resume again, and touch a client
// only if its last start or stop failed.
void TiltToWakeAlgorithm::UpdateSensorSubscriptions() {
  if (!initialized_) return;
  // A lit display overrides bedtime, theatre and standby, but not the test mode. For example,
  // bedtime on with the display off pauses; the display turning on resumes; with the test mode
  // set, the detector stays paused in both cases.
  const bool pause =
      paused_by_test_mode_ || (!display_on_ && (bedtime_ || theater_ || standby_requested_));
  if (pause != paused_) {
    paused_ = pause;
    if (pause) {
      detector_.Pause();
      PW_LOG_INFO("Algo paused");
    } else {
      detector_.Resume();
      PW_LOG_INFO("Algo resumed");
    }
  }
  // The resulting states are: running, both clients on; paused by standby alone, accelerometer on
  // and gyroscope off; paused for another reason, even together with standby, both off.
  if (!pause) {
    (void)StartImu(accel_client_, accel_on_, "accel");
    (void)StartImu(gyro_client_, gyro_on_, "gyro");
  } else {
    // In standby the accelerometer keeps watching for motion.
    if (!standby_requested_ || paused_by_test_mode_ || bedtime_ || theater_) {
      StopImu(accel_client_, accel_on_, "accel");
    } else {
      (void)StartImu(accel_client_, accel_on_, "accel");
    }
    StopImu(gyro_client_, gyro_on_, "gyro");
  }
  // Runs even when the pause state is unchanged, because bedtime and theatre mode also feed this
  // condition.
  UpdateNonGlanceableCondition();
}

void TiltToWakeAlgorithm::UpdateNonGlanceableCondition() {
  // True only for a worn watch in always-on display mode with neither bedtime nor theatre mode
  // set. Whoever changes one of these four inputs has to call this again.
  detector_.set_non_glanceable_condition(on_wrist_ && !bedtime_ && !theater_ && aod_);
}

void TiltToWakeAlgorithm::SetAccelInput(const imu::ThreeAxesSample& s) {
  const int64_t t = static_cast<int64_t>(s.timestamp);
  // A forced event waits for the next accelerometer sample to borrow its timestamp, so it stays on
  // the sensor's time line. While the accelerometer is off the event stays pending, and a newer
  // one replaces it.
  switch (forced_event_) {
    case 0:
      detector_.ForceGestureState(t, morvel::sensors::GestureResult::kGazeOff);
      PW_LOG_INFO("Manual UnGaze event (%lli)", static_cast<long long>(t));
      break;
    case 1:
      detector_.ForceGestureState(t, morvel::sensors::GestureResult::kGazeOn);
      PW_LOG_INFO("Manual GazeON event (%lli)", static_cast<long long>(t));
      break;
    case 2:
      detector_.ForceHighSensitivityGesture(t);
      PW_LOG_INFO("Manual GazeSensor event (%lli)", static_cast<long long>(t));
      break;
    default:
      break;
  }
  // Cleared after each sample, so a forced event fires once; a value other than 0, 1 or 2 is
  // discarded here without effect.
  forced_event_ = kNoForcedEvent;
  detector_.ProcessAccelSample(t, s.x, s.y, s.z);
}

void TiltToWakeAlgorithm::SetGyroInput(const imu::ThreeAxesSample& s) {
  detector_.ProcessGyroSample(static_cast<int64_t>(s.timestamp), s.x, s.y, s.z);
}

void TiltToWakeAlgorithm::OnWristSample(float value) {
  const bool on = value != 0.0f;
  // The state starts as on-wrist, so a first sample that says on-wrist changes nothing and the
  // detector is told only about real transitions.
  if (on == on_wrist_) return;
  on_wrist_ = on;
  detector_.SetOnWristState(on);
  UpdateNonGlanceableCondition();
}

void TiltToWakeAlgorithm::SetWristOrientation(uint8_t orientation) {
  using morvel::sensors::WearingOrientation;
  // Indexed directly by the setting's value, so the order of the rows is part of the setting's
  // meaning and the range check below must match their number.
  static constexpr struct {
    WearingOrientation wearing;
    const char* name;
  } kMap[] = {
      {WearingOrientation::kLeftWristCrownRight, "LeftWristCrownToHand"},
      {WearingOrientation::kLeftWristCrownLeft, "LeftWristCrownToBody"},
      {WearingOrientation::kRightWristCrownLeft, "RightWristCrownToBody"},
      {WearingOrientation::kRightWristCrownRight, "RightWristCrownToHand"},
  };
  if (orientation >= 4) {
    PW_LOG_ERROR("invalid wrist orientation, %d", static_cast<int>(orientation));
    return;
  }
  detector_.set_wearing_orientation(kMap[orientation].wearing);
  PW_LOG_INFO("%s", kMap[orientation].name);
}

void TiltToWakeAlgorithm::SetBedtimeMode(bool on) {
  if (on == bedtime_) return;
  bedtime_ = on;
  PW_LOG_INFO("Bedtime mode %s", on ? "ON" : "OFF");
  UpdateSensorSubscriptions();
}

void TiltToWakeAlgorithm::SetTheaterMode(bool on) {
  if (on == theater_) return;
  theater_ = on;
  PW_LOG_INFO("Theater mode %s", on ? "ON" : "OFF");
  UpdateSensorSubscriptions();
}

void TiltToWakeAlgorithm::SetTtwSensitivityMode(int mode) {
  detector_.SetTtwSensitivityMode(static_cast<morvel::sensors::TtwSensitivityMode>(mode & 0xFF));
}

void TiltToWakeAlgorithm::SetTtwPowerTestingConfig(int config) {
  // This mode pauses regardless of the display and stops both IMU clients. Any other value lifts
  // this pause reason, though bedtime, theatre or standby may still hold the detector paused.
  paused_by_test_mode_ = config == 4;
  detector_.SetPowerTestingConfig(static_cast<morvel::sensors::PowerTestingConfig>(config & 0xFF));
  UpdateSensorSubscriptions();
}

void TiltToWakeAlgorithm::SetExternalDisplayState(DisplayMode mode, AodMode aod) {
  display_on_ = mode == DisplayMode::kOn;
  // The request brings no timestamp, so the detector's last paired sample time is used to place
  // the change on the sample time line.
  detector_.SetExternalDisplayState(detector_.last_paired_time(), display_on_);
  const bool aod_on = aod == AodMode::kOn;
  if (aod_on != aod_) {
    aod_ = aod_on;
    UpdateNonGlanceableCondition();
  }
  // Without one of these three flags the display has no influence on the pause decision, so the
  // update can be skipped. The always-on display change has already been handled above.
  if (bedtime_ || theater_ || standby_requested_) UpdateSensorSubscriptions();
}

bool TiltToWakeAlgorithm::IsGatingTtwEventsToAp() const {
  if (!gate_events_to_ap_.load()) return false;
  // A started gaze sensor lifts the gate for both sensors' reporters, since they ask the same
  // algorithm.
  if (started_[kGaze]) {
    PW_LOG_INFO("Not gated, Gaze Sensor active");
    return false;
  }
  return true;
}

// --- Reporter ------------------------------------------------------------------

vud::VudErr TtwOnChangeSampleReporter::PostProcess(vud::VudSampleEventBatchNew* batch,
                                                   bool may_gate) {
  const vud::VudTransport* t = transport();
  // Gating concerns application processor clients only; batches for other transports go straight
  // to the base reporter.
  if (t != nullptr && t->kind() == vud::kVudTransportKindAp && batch != nullptr) {
    // Read once per batch, so the log lines and the decision below agree even if the flag is
    // changed from another thread in the meantime.
    const bool gating = may_gate && algorithm_.IsGatingTtwEventsToAp();
    for (uint32_t i = 0; i < batch->count(); ++i) {
      const vud::VudSampleEventNew* e = batch->Get(i);
      if (e == nullptr) continue;
      PW_LOG_INFO("%s %s(%llu)", gating ? "Gating" : "Sending",
                  e->count > 0 && e->values[0] == 1.0f ? "Tilt" : "Untilt",
                  static_cast<unsigned long long>(e->timestamp_ns));
    }
    // Withholding counts as success, so the caller sees no error, and the base reporter does not
    // see the batch at all.
    if (gating) return vud::kErrNone;
  }
  return VudOnChangeSampleReporter::PostProcessSampleEvents(batch);
}

// --- Sensors -------------------------------------------------------------------

TiltSensorBase::TiltSensorBase(const char* name, vud::VudSensorType type,
                               TiltToWakeAlgorithm& algorithm)
    : OnChangeSensorBase(name, kVendor, type, 3.0f, /*skip_reconfiguration=*/false),
      algorithm_(algorithm),
      algorithm_type_(kTiltToWake) {
  resolution = 1.0f;
  if (type == TiltToWake::kType) {
    algorithm_type_ = kTiltToWake;
  } else if (type == GazeSensor::kType) {
    algorithm_type_ = kGaze;
  } else {
    // An unknown type is only logged; the sensor then acts as tilt-to-wake, the value set in the
    // initializer list.
    PW_LOG_ERROR("Invalid sensor type:%u", static_cast<unsigned>(type));
  }
}

vud::VudErr TiltSensorBase::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  err = algorithm_.Init(worker());
  if (err != vud::kErrNone) return err;
  // The listener is registered before the current values are read, so a change made around that
  // time is still delivered through OnSettingsChange.
  err = RegisterConfigurationListener();
  if (err != vud::kErrNone) return err;
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  err = vud::VudRegistryMgr::FindNodeByPath(kSettingsPath, &settings);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to get settings node", static_cast<int>(err));
    return err;
  }
  // The power testing and forced gaze keys are left out, so these two act only on a change event
  // and a stored value is not replayed at start-up.
  for (const char* key : {kWristOrientationKey, kBedtimeKey, kTheaterKey, kSensitivityKey}) {
    ApplySetting(settings.get(), key);
  }
  return vud::kErrNone;
}

void TiltSensorBase::OnSettingsChange(vud::VudRegistryEvent* event) {
  if (event == nullptr || event->node() == nullptr) return;
  // Sensitivity, orientation and the other keys arrive here one property at a time; a key unknown
  // to ApplySetting is ignored without a log.
  ApplySetting(event->node(), event->prop_name());
}

void TiltSensorBase::ApplySetting(vud::VudRegistryNode* node, const char* key) {
  if (node == nullptr || key == nullptr) return;
  // The row index selects the case in the switch below, and row 5 also gets the milder log level.
  // Rows and cases must be changed together.
  static constexpr struct {
    const char* key;
    const char* failure;
  } kKeys[] = {
      {kWristOrientationKey, "Failed to get wrist orientation, %d"},
      {kBedtimeKey, "Failed to get bedtime mode, %d"},
      {kTheaterKey, "Failed to get theater mode, %d"},
      {kPowerTestingKey, "Failed to get power testing config, %d"},
      {kForceGazeKey, "Failed to get forced gaze event, %d"},
      {kSensitivityKey, "Failed to get sensitivity config, %d"},
  };
  for (size_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i) {
    if (std::strcmp(key, kKeys[i].key) != 0) continue;
    int value = 0;
    const vud::VudErr err = node->GetPropValue(key, &value);
    if (err != vud::kErrNone) {
      if (i == 5) {
        PW_LOG_WARN("Failed to get sensitivity config, %d", static_cast<int>(err));
      } else {
        PW_LOG_ERROR("Failed to get setting %s, %d", key, static_cast<int>(err));
      }
      // A failed read leaves the algorithm's previous setting in force.
      return;
    }
    switch (i) {
      case 0:
        algorithm_.SetWristOrientation(static_cast<uint8_t>(value & 0xFF));
        break;
      case 1:
        // Any value above zero means on; zero and negative values mean off.
        algorithm_.SetBedtimeMode(value > 0);
        break;
      case 2:
        algorithm_.SetTheaterMode(value > 0);
        break;
      case 3:
        algorithm_.SetTtwPowerTestingConfig(value);
        break;
      case 4:
        // The mask keeps one byte, so 2 requests a gaze-sensor event, while 255 equals
        // kNoForcedEvent and cancels a pending one.
        algorithm_.ForceGazeEvent(static_cast<ForcedTtwEvent>(value & 0xFF));
        break;
      default:
        algorithm_.SetTtwSensitivityMode(value & 0xFF);
        break;
    }
    return;
  }
}

vud::VudErr TiltSensorBase::ProcessReq(vud::VudServerReq* req) {
  if (req->GetReqType() == vud::kVudReqDisplayInfo) return ProcessDisplayStatus(req);
  return SensorBase::ProcessReq(req);
}

vud::VudErr TiltSensorBase::ProcessDisplayStatus(vud::VudServerReq* req) {
  const vud::VudMsgDisplayInfoEvent* msg = nullptr;
  vud::VudErr err = req->GetMsgReq(&msg);
  if (err != vud::kErrNone || msg == nullptr) {
    // A request that resolves without error but carries no message must not be returned as
    // success, so it gets an error of its own.
    if (err == vud::kErrNone) err = vud::kErrInvalidValue;
    PW_LOG_ERROR("Failed to resolve TiltToWake display status, %d", static_cast<int>(err));
    return err;
  }
  // Always-on display counts as display off with the AOD flag set, so bedtime or theatre mode can
  // still pause the detector; high brightness is treated like plain on. The sensor's own
  // display_on_ follows the same split and is what GazeSensor checks before it notifies.
  switch (msg->status()) {
    case vud::kVudMsgDisplayStatusOff:
      display_on_ = false;
      algorithm_.SetExternalDisplayState(DisplayMode::kOff, AodMode::kOff);
      PW_LOG_DEBUG("display=OFF");
      break;
    case vud::kVudMsgDisplayStatusOn:
      display_on_ = true;
      algorithm_.SetExternalDisplayState(DisplayMode::kOn, AodMode::kOff);
      PW_LOG_DEBUG("display=ON");
      break;
    case vud::kVudMsgDisplayStatusAod:
      display_on_ = false;
      algorithm_.SetExternalDisplayState(DisplayMode::kOff, AodMode::kOn);
      PW_LOG_DEBUG("display=AOD");
      break;
    case vud::kVudMsgDisplayStatusHbm:
      display_on_ = true;
      algorithm_.SetExternalDisplayState(DisplayMode::kOn, AodMode::kOff);
      PW_LOG_DEBUG("display=HBM");
      break;
    default:
      // An unknown status changes neither the sensor nor the algorithm, but the request is still
      // answered below.
      PW_LOG_ERROR("display state unknown");
      break;
  }
  vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
  fbb.Finish(vud::CreateVudMsgDisplayInfoEventResp(fbb));
  return Answer(req, fbb);
}

vud::VudErr TiltSensorBase::StartSampling() {
  // The handler is installed before Start, so it is in place when the off-body client comes up. It
  // calls the virtual method, which lets GazeSensor's override run. It captures this sensor, which
  // must outlive the installed callback.
  algorithm_.SetTiltToWakeCallback(algorithm_type_,
                                   [this](const Result& r) { OnTiltToWakeCallback(r); });
  const vud::VudErr err = algorithm_.Start(algorithm_type_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start TiltToWake", static_cast<int>(err));
  }
  return err;
}

vud::VudErr TiltSensorBase::StopSampling() {
  const vud::VudErr err = algorithm_.Stop(algorithm_type_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop TiltToWake", static_cast<int>(err));
  }
  return err;
}

vud::VudErr TiltSensorBase::CreateOnChangeSampleReporter(
    refcount::reffed_ptr<vud::VudSampleReporter>* out) {
  out->reset(new (vud::kVudHeapMain) TtwOnChangeSampleReporter(algorithm_), refcount::kAdoptRef);
  // A failed allocation leaves the pointer empty and is reported as out of memory.
  return *out ? vud::kErrNone : vud::kErrNoMem;
}

void TiltSensorBase::OnTiltToWakeCallback(const Result& result) {
  // Only gaze on becomes 1.0; every other result is reported as 0.0.
  const float value = result.result == TiltToWakeResult::kOnGaze ? 1.0f : 0.0f;
  const vud::VudErr err =
      ProcessSampleEvent(&value, 1, result.timestamp_ns, vud::kVudSampleAccuracyUnknown);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process TiltToWake sample event, %d", static_cast<int>(err));
  }
}

vud::VudErr GazeSensor::StartSampling() {
  PW_LOG_INFO("Start sampling");
  // This has to come before the base StartSampling: Start marks the gaze sensor as started, after
  // which IsGatingTtwEventsToAp returns false and the held-back tilt would not be resent.
  if (algorithm().IsGatingTtwEventsToAp() && algorithm().ui_data_tilt_flag()) {
    (void)SendLastTiltSampleEvent();
  }
  return TiltSensorBase::StartSampling();
}

vud::VudErr GazeSensor::SendLastTiltSampleEvent() {
  PW_LOG_INFO("Send last tilt");
  vud::VudVector<refcount::reffed_ptr<vud::VudSensor>> sensors;
  vud::VudErr err = vud::VudSensorMgr::GetSensorList(&sensors);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Error getting sensor list");
    return err;
  }
  if (sensors.size() == 0) {
    PW_LOG_ERROR("Error, sensor list empty");
    return vud::kErrNotFound;
  }
  // A raw pointer is enough because the sensors vector holds a reference to the sensor until this
  // method returns.
  const vud::VudSensor* tilt = nullptr;
  for (uint32_t i = 0; i < sensors.size() && tilt == nullptr; ++i) {
    if (sensors[i] && sensors[i]->type == TiltToWake::kType) tilt = sensors[i].get();
  }
  // A tilt sensor that has not reported yet has no valid last sample, so there is nothing to
  // resend.
  if (tilt == nullptr || !tilt->last_sample_valid()) {
    PW_LOG_ERROR("Error getting sample event");
    return vud::kErrUnknown;
  }
  vud::VudSampleEventBatchNew* batch = nullptr;
  err = vud::VudSensorMgr::SampleEventBatchAlloc(1, tilt->last_sample().count, &batch);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to allocate a sample event batch with error %d", static_cast<int>(err));
    return err;
  }
  batch->CopyEvent(0, tilt->last_sample());
  batch->SetSampleEventCount(1);
  bool found = false;
  err = vud::kErrNone;
  // Walks this sensor's own reporters. The on-change check in the filter is also what makes the
  // static_cast below valid.
  for (vud::VudListEntry* e = reporters().head(); e != nullptr; e = e->next()) {
    vud::VudSampleReporter* r = vud::VudSampleReporter::FromEntry(e);
    const vud::VudTransport* t = r->transport();
    // Every reporter of this sensor's on-change kind is one of ours.
    if (r->kind() != vud::kVudReporterOnChange || t == nullptr ||
        t->kind() != vud::kVudTransportKindAp || r->sensor() == nullptr ||
        (r->sensor()->type != GazeSensor::kType && r->sensor()->type != TiltToWake::kType)) {
      continue;
    }
    found = true;
    // Each reporter may drop events it has reported already: a fresh copy.
    batch->CopyEvent(0, tilt->last_sample());
    batch->SetSampleEventCount(1);
    // The injected path skips gating, which is still in force here because the gaze sensor is not
    // yet marked as started.
    const vud::VudErr sent =
        static_cast<TtwOnChangeSampleReporter*>(r)->PostProcessInjectedEvents(batch);
    if (sent != vud::kErrNone) {
      PW_LOG_ERROR("Error injecting tilt sample batch");
      // One failing reporter does not keep the others from getting the event; the last error is
      // what the caller receives.
      err = sent;
    }
  }
  // Every path after the allocation passes through here, so the batch is freed also when no
  // reporter matched.
  vud::VudSensorMgr::SampleEventBatchFree(batch);
  if (!found) {
    PW_LOG_ERROR("No sample reporter found");
    return vud::kErrNotFound;
  }
  return err;
}

vud::VudErr GazeSensor::StopSampling() {
  PW_LOG_INFO("Stop sampling");
  return TiltSensorBase::StopSampling();
}

void GazeSensor::OnTiltToWakeCallback(const Result& result) {
  // The notification callback is for a display that is off or in always-on mode. The sample event
  // below is reported in either case.
  if (result.result == TiltToWakeResult::kOnGaze && !display_on_) {
    algorithm().OnNotificationGazeEvent(result);
  }
  TiltSensorBase::OnTiltToWakeCallback(result);
}

}  // namespace vek::sensors::ttw
