// Feeds motion samples to a gesture algorithm and publishes the gestures it finds, while keeping
// the sensors stopped when gestures are not wanted. Samples go from the clients through the
// wrapper, which corrects the axes and drops them when stopped, into the algorithm; its events
// come back through the wrapper to the sensor, which debounces and publishes them. Off-body
// decisions, charger, display status and registry settings are stored as flags, and
// EvaluateGatingConditions turns these into started or stopped clients. A change to a flag
// therefore has to be followed by that call to take effect. Init has to come before StartSampling,
// since it prepares the clients and settles whether gravity is used.
#define PW_LOG_MODULE_NAME "OhgSensor"

#include "vek/sensors/ohg/ohg_sensor.h"

#include <algorithm>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vek/sensors/wear_settings.h"
#include "vud/vud_registry.h"

namespace vek::sensors::ohg {
namespace {

using mf_services::debug_log::DebugLogServiceInterface;
using vud::VudErr;

int Err(VudErr e) { return static_cast<int>(e); }
int I(OneHandedGesturesEvent e) { return static_cast<int>(e); }

// 10 ms is 100 Hz for the accelerometer and gyro; the 40 ms below is 25 Hz for gravity, so about
// four motion samples arrive per gravity sample.
constexpr uint64_t kImuPeriodNs = 10'000'000;
constexpr uint64_t kGravityPeriodNs = 40'000'000;
// A dropped-sample message is written on the first drop, then once every
// 401 drops.
constexpr uint32_t kDropLogEvery = 401;

ClientDefaultConfig Continuous(uint64_t period_ns) {
  ClientDefaultConfig c;
  c.sampling_period_ns = static_cast<int64_t>(period_ns);
  c.reporting_mode = vud::kVudReportingModeContinuous;
  return c;
}

// Returns true when the counter is 0 and wraps it at 401: drops 1, 402 and 803 are logged. Start
// does not clear the counters, so the first drop after a later stop can go unlogged.
bool LogDrop(uint32_t& drops) {
  const bool log = drops == 0;
  drops = drops + 1 == kDropLogEvery ? 0 : drops + 1;
  return log;
}

}  // namespace

const char* DisplayStatusName(uint8_t status) {
  static constexpr const char* kNames[] = {"OFF",  "ON",       "AOD",    "GHBM",
                                           "LHBM", "RICH_AOD", "INVALID"};
  // The bound keeps the index inside the seven names; 7 and above give an empty string, which is
  // still valid for the %s in the log.
  return status < 7 ? kNames[status] : "";
}

// Decides both whether the display gate is open and the second value of a published event. Only 1
// and 3 count as interactive; an unknown status such as 7 is logged and treated as not
// interactive, which closes the gate when petc_enabled is set.
bool IsInteractive(uint8_t status) {
  switch (status) {
    case 1:
    case 3:
      return true;
    case 0:
    case 2:
    case 4:
    case 5:
      return false;
    default:
      PW_LOG_WARN("Unexpected display status: %d", status);
      return false;
  }
}

// --- wrapper -----------------------------------------------------------------

OneHandedGesturesWrapper::OneHandedGesturesWrapper(OneHandedGesturesAlgoBase& algo,
                                                   EventCallback callback)
    : algo_(algo), callback_(std::move(callback)) {
  // The algorithm keeps a callback holding this wrapper's address, so the wrapper must stay in
  // place and outlive the events the algorithm raises.
  algo_.SetEventCallback([this](OneHandedGesturesEvent e) { OnOneHandedGesturesEventCallback(e); });
}

// A repeated call returns before Reset, so the gating code can call this on each pass without
// losing the algorithm's progress on a gesture.
void OneHandedGesturesWrapper::Start() {
  if (started_) {
    PW_LOG_INFO("OHG wrapper already started.");
    return;
  }
  PW_LOG_INFO("Starting OHG Algo");
  algo_.Reset();
  // Forgetting the last event lets the first kNone after a start through, even if the previous run
  // also ended with kNone.
  last_forwarded_.reset();
  started_ = true;
}

void OneHandedGesturesWrapper::Stop() {
  if (!started_) {
    PW_LOG_INFO("OHG wrapper already stopped.");
    return;
  }
  PW_LOG_INFO("Stopping OHG algo.");
  started_ = false;
}

void OneHandedGesturesWrapper::SetDebugMode(bool debug) {
  if (debug == debug_) {
    PW_LOG_INFO("Got request to set debug mode to %d, but already set to it.", debug);
    return;
  }
  PW_LOG_INFO("Setting debug mode to %d", debug);
  debug_ = debug;
  algo_.SetDebugMode(debug);
}

void OneHandedGesturesWrapper::SetBypassLowMotion(bool bypass) {
  PW_LOG_INFO("Setting bypass low motion to %d", bypass);
  algo_.SetBypassLowMotion(bypass);
}

// Stores the orientation for the sample methods to read, so a change applies from the next sample
// on, without a restart or reset of the algorithm.
void OneHandedGesturesWrapper::SetWristOrientation(WristOrientationSettings orientation) {
  if (orientation == wrist_orientation_) {
    PW_LOG_INFO("Got request to set wrist orientation to %d, but already set to it.", orientation);
    return;
  }
  PW_LOG_INFO("Setting wrist orientation to %d", orientation);
  wrist_orientation_ = orientation;
}

// Flips axes by wrist orientation before the algorithm sees them. For a sample (1, 2, 9),
// orientation 1 gives (-1, -2, 9), 2 gives (-1, 2, 9), 3 gives (1, -2, 9), and other values leave
// it as it is.
void OneHandedGesturesWrapper::ProcessAccelSample(uint64_t timestamp_ns, float x, float y,
                                                  float z) {
  if (!started_) {
    if (LogDrop(accel_drops_)) PW_LOG_INFO("Received accel sample while stopped.");
    return;
  }
  switch (wrist_orientation_) {
    case 1:
      x = -x;
      y = -y;
      break;
    case 2:
      x = -x;
      break;
    case 3:
      y = -y;
      break;
    default:
      break;
  }
  algo_.ProcessAccelSample(timestamp_ns, x, y, z);
}

void OneHandedGesturesWrapper::ProcessGyroSample(uint64_t timestamp_ns, float x, float y, float z) {
  if (!started_) {
    if (LogDrop(gyro_drops_)) PW_LOG_INFO("Received gyro sample while stopped.");
    return;
  }
  // The gyro has its own mapping, so this switch can't be shared with the accelerometer's: 2
  // changes nothing here, and 3 flips x instead of y.
  switch (wrist_orientation_) {
    case 1:
      x = -x;
      y = -y;
      break;
    case 3:
      x = -x;
      break;
    default:
      break;
  }
  algo_.ProcessGyroSample(timestamp_ns, x, y, z);
}

void OneHandedGesturesWrapper::ProcessGravitySample(uint64_t timestamp_ns, float x, float y,
                                                    float z) {
  if (!started_) {
    if (LogDrop(gravity_drops_)) PW_LOG_INFO("Received gravity sample while stopped.");
    return;
  }
  algo_.ProcessGravitySample(timestamp_ns, x, y, z);
}

// Drops a kNone that directly follows another kNone, but passes repeated gestures on. The run
// kNone, kNone, kWristTurn, kWristTurn, kNone reaches the callback as kNone, kWristTurn,
// kWristTurn, kNone.
void OneHandedGesturesWrapper::OnOneHandedGesturesEventCallback(OneHandedGesturesEvent event) {
  if (!started_) {
    PW_LOG_INFO("Got OHG event %d while stopped, ignoring.", I(event));
    return;
  }
  if (event == OneHandedGesturesEvent::kNone && last_forwarded_ == OneHandedGesturesEvent::kNone) {
    return;
  }
  if (callback_) callback_(event);
  // Records what was handed to the callback, whether or not the sensor's debounce then dropped it.
  last_forwarded_ = event;
}

// --- sensor ------------------------------------------------------------------

OneHandedGesturesSensor::OneHandedGesturesSensor(OneHandedGesturesAlgoBase& algo,
                                                 const Config& config)
    : OnChangeSensorBase(kOhgSensorName, kVendor, kType, 1.0f, false),
      accel_client_([this](imu::AccelClient::Iterator* it) {
        while (const imu::ThreeAxesSample* s = it->GetNext()) {
          wrapper_.ProcessAccelSample(s->timestamp, s->x, s->y, s->z);
        }
      }),
      gyro_client_([this](imu::GyroClient::Iterator* it) {
        while (const imu::ThreeAxesSample* s = it->GetNext()) {
          wrapper_.ProcessGyroSample(s->timestamp, s->x, s->y, s->z);
        }
      }),
      gravity_client_([this](gravity::GravityClient::Iterator* it) {
        if (!gravity_needed_) {
          PW_LOG_INFO("Got gravity sensor when not needed");
          return;
        }
        while (const gravity::GravitySample* s = it->GetNext()) {
          wrapper_.ProcessGravitySample(s->timestamp, s->x, s->y, s->z);
        }
      }),
      llob_client_([this](obd::LowLatencyOffBodyDetectClient::Iterator* it) {
        obd::LowLatencyObdSample last{};
        // An empty batch leaves the worn state untouched; without the check, the zeroed sample
        // would read as a removal.
        if (obd::LastSample(it, last)) OnLlobDecision(last.value);
      }),
      wrapper_(algo, [this](OneHandedGesturesEvent e) { OnOneHandedGesturesEventCallback(e); }),
      algo_(algo),
      config_(config) {
  algo_.SetDebugCallback(
      [this](pw::span<const std::byte> bytes) { OnOneHandedGesturesDebugCallback(bytes); });
}

VudErr OneHandedGesturesSensor::Init(vud::VudRegistryNode* node) {
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  if ((err = accel_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init accel client", Err(err));
    return err;
  }
  if ((err = gyro_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init accel client", Err(err));
    return err;
  }
  // Asked once and kept, so that starting and stopping agree with whether the gravity client was
  // initialised here.
  gravity_needed_ = algo_.NeedGravitySamples();
  if (gravity_needed_ && (err = gravity_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init gravity client", Err(err));
    return err;
  }
  if ((err = llob_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init llob client", Err(err));
    return err;
  }
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  PW_LOG_INFO("Success registering clients");
  return vud::kErrNone;
}

VudErr OneHandedGesturesSensor::StartSampling() {
  // Has to be set before OnConfigurationChange below, which would otherwise stop the clients and
  // return without reading the node.
  enabled_ = true;
  // The settings as they stand; later changes arrive as events.
  ReadCurrentWearSettings([this](WristOrientationSettings o) { wrapper_.SetWristOrientation(o); },
                          [this](bool online) { charger_online_ = online; });
  // The charger callback above just stores its value, so this call is what evaluates the gate,
  // with both settings already in place.
  OnConfigurationChange(registry_path());
  return vud::kErrNone;
}

// Clearing the flag first makes gesture events and gating calls no-ops from here on. The timer and
// grace period are cleaned up even when a client fails to stop, and that error is still returned.
VudErr OneHandedGesturesSensor::StopSampling() {
  enabled_ = false;
  wrapper_.Stop();
  const VudErr err = StopAllClients();
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error stopping clients", Err(err));
  CancelDisplayOffTimer();
  grace_period_ = false;
  return err;
}

VudErr OneHandedGesturesSensor::ProcessReq(vud::VudServerReq* req) {
  if (req->GetReqType() == vud::kVudReqDisplayInfo) return ProcessSetDisplayReq(req);
  return SensorBase::ProcessReq(req);
}

VudErr OneHandedGesturesSensor::ProcessSetDisplayReq(vud::VudServerReq* req) {
  const vud::VudMsgDisplayInfoEvent* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != vud::kErrNone || msg == nullptr) {
    // A request that resolves without error but yields no message is turned into an invalid-value
    // error, so the caller doesn't see success.
    if (err == vud::kErrNone) err = vud::kErrInvalidValue;
    PW_LOG_ERROR("Failed to resolve OHG set display, %d", Err(err));
    return err;
  }
  // Accepted while sampling is off too: the gating call is then ignored, but the stored status
  // counts at the next StartSampling.
  SetDisplayStatus(static_cast<uint8_t>(msg->status()));
  vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
  fbb.Finish(vud::CreateVudMsgDisplayInfoEventResp(fbb));
  return Answer(req, fbb);
}

// Evaluates the gate first, then reads the node's keys in a fixed order. A failed read ends the
// pass, so the keys after it keep their earlier values until the next change.
void OneHandedGesturesSensor::OnConfigurationChange(const char* path) {
  (void)path;
  if (enabled_) {
    EvaluateGatingConditions();
  } else {
    (void)StopAllClients();
    PW_LOG_INFO("Publish value ignored because sampling is inactive");
    return;
  }
  vud::VudRegistryNode* own = node();
  if (own == nullptr) return;
  auto read = [own](const char* key, uint8_t* out) {
    const VudErr err = own->GetPropValue(key, out);
    if (err != vud::kErrNone) PW_LOG_WARN("Failed to get %s value: %d", key, Err(err));
    return err == vud::kErrNone;
  };
  uint8_t value = 0;
  if (!read("debug_mode", &value)) return;
  if ((value == 1) != debug_mode_) {
    PW_LOG_INFO("Setting debug_mode to %d", value);
    debug_mode_ = value != 0;
    wrapper_.SetDebugMode(debug_mode_);
  }
  if (!read("force_gesture", &value)) return;
  // Publishes directly, bypassing the algorithm, the wrapper and the worn and display gates. A
  // node left at 1, 2 or 5 publishes again on each pass, including the one from StartSampling,
  // unless the debounce drops it.
  if (value == 1 || value == 2 || value == 5) {
    PublishEvent(static_cast<OneHandedGesturesEvent>(value));
  } else {
    PW_LOG_INFO("Value is not a valid gesture: %d", value);
  }
  if (!read("bypass_low_motion", &value)) return;
  if ((value == 1) != bypass_low_motion_) {
    PW_LOG_INFO("Setting bypass low motion_mode to %d", value);
    bypass_low_motion_ = value != 0;
    wrapper_.SetBypassLowMotion(bypass_low_motion_);
  }
  if (!read("petc_enabled", &value)) return;
  if ((value != 0) != petc_enabled_) {
    PW_LOG_INFO("Setting petc_enabled to %d", value);
    petc_enabled_ = value != 0;
    // The evaluation at the top of this method used the old petc_enabled_, so the gate has to be
    // worked out again.
    EvaluateGatingConditions();
  }
}

void OneHandedGesturesSensor::OnSettingsChange(vud::VudRegistryEvent* event) {
  ReadWearSettings(
      event, [this](WristOrientationSettings o) { wrapper_.SetWristOrientation(o); },
      [this](bool online) {
        // StartSampling has already stored the current charger state, so a repeat of it needs no
        // new evaluation.
        if (online == charger_online_) return;
        charger_online_ = online;
        EvaluateGatingConditions();
      });
}

void OneHandedGesturesSensor::OnLlobDecision(float value) {
  // Exactly 1.0 means worn; 0.0 and anything else count as not worn.
  const bool on_body = value == 1.0f;
  if (on_body == on_body_) {
    PW_LOG_INFO("Dropping duplicate LLOB decision: %f", static_cast<double>(value));
    return;
  }
  on_body_ = on_body;
  PW_LOG_INFO("is on wrist %i", on_body_);
  EvaluateGatingConditions();
}

// The display counts only while petc_enabled_ is set. Worn, off the charger and with display
// status 2, the algorithm stops if petc_enabled_ is true and runs if it is false.
bool OneHandedGesturesSensor::ShouldRunAlgo() const {
  return enabled_ && on_body_ && !charger_online_ &&
         (!petc_enabled_ || IsInteractive(display_status_));
}

// Brings clients and wrapper in line with the flags. It may be called repeatedly, since the start
// and stop steps skip what is already done. The off-body client runs whenever sampling is on and
// the charger is offline, even while the algorithm is stopped, because its decision is what can
// open the gate again.
void OneHandedGesturesSensor::EvaluateGatingConditions() {
  if (!enabled_) {
    PW_LOG_INFO("Call to EvaluateGatingConditions while not enabled, ignoring");
    return;
  }
  if (charger_online_) {
    (void)StopAllClients();
  } else if (llob_client_started_) {
    PW_LOG_INFO("Clients already started");
  } else {
    PW_LOG_INFO("Starting llob client");
    ClientDefaultConfig c;
    c.reporting_mode = vud::kVudReportingModeOnChange;
    const VudErr err = llob_client_.Start(c);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error starting llob client", Err(err));
    } else {
      // Set only on success, so a failed start is tried again at the next evaluation.
      llob_client_started_ = true;
    }
  }
  if (ShouldRunAlgo()) {
    // The wrapper starts before the clients and stops after them; otherwise it would drop the
    // first samples as received while stopped.
    wrapper_.Start();
    const VudErr err = StartPhysicalClients();
    if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error starting OHG clients", Err(err));
    PW_LOG_INFO("Running primary model: %s, auth model: %s", "v1.7", "v1.7");
  } else {
    const VudErr err = StopPhysicalClients();
    if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error stopping OHG clients", Err(err));
    wrapper_.Stop();
  }
}

// Starts the motion clients as a group: if a later one fails, those already started are stopped
// again. The flag is set last, so a failure leaves the group marked stopped and the next
// evaluation retries it.
VudErr OneHandedGesturesSensor::StartPhysicalClients() {
  if (physical_clients_started_) {
    PW_LOG_INFO("Accel and gyro clients already started");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Starting OHG Clients");
  VudErr err = accel_client_.Start(Continuous(kImuPeriodNs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start accel", Err(err));
    return err;
  }
  if ((err = gyro_client_.Start(Continuous(kImuPeriodNs))) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start gyro", Err(err));
    (void)accel_client_.Stop();
    return err;
  }
  if (gravity_needed_ &&
      (err = gravity_client_.Start(Continuous(kGravityPeriodNs))) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start gravity", Err(err));
    (void)accel_client_.Stop();
    (void)gyro_client_.Stop();
    return err;
  }
  physical_clients_started_ = true;
  return vud::kErrNone;
}

VudErr OneHandedGesturesSensor::StopPhysicalClients() {
  if (!physical_clients_started_) {
    if (debug_mode_) PW_LOG_INFO("Accel and Gyro client already stopped");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Stopping Accel and Gyro client");
  // Cleared before the stops, so the group counts as stopped even if one fails, and a later start
  // goes through all its clients again.
  physical_clients_started_ = false;
  // Each client gets its stop call despite earlier failures, and the first error is returned: if
  // gyro and gravity both fail, the caller sees the gyro's.
  VudErr first = vud::kErrNone;
  VudErr err = accel_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error stopping Accel client", Err(err));
    first = err;
  }
  if ((err = gyro_client_.Stop()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error stopping Gyro client", Err(err));
    if (first == vud::kErrNone) first = err;
  }
  if (gravity_needed_ && (err = gravity_client_.Stop()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error stopping Gravity client", Err(err));
    if (first == vud::kErrNone) first = err;
  }
  return first;
}

VudErr OneHandedGesturesSensor::StopAllClients() {
  if (!llob_client_started_ && !physical_clients_started_) {
    PW_LOG_INFO("Clients already stopped");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Stopping all clients");
  VudErr err = vud::kErrNone;
  if (llob_client_started_) {
    llob_client_started_ = false;
    if ((err = llob_client_.Stop()) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error stopping llob client", Err(err));
    }
  }
  const VudErr physical = StopPhysicalClients();
  // The motion clients are stopped even when the off-body client fails, but its error takes
  // precedence over theirs.
  return err != vud::kErrNone ? err : physical;
}

// Delays the step from interactive to not interactive and applies other changes at once. On 1 then
// 0, display_status_ stays 1 and 0 waits as pending; if 1 returns in time, the timer is cancelled
// and nothing restarts; if not, the timeout applies 0.
void OneHandedGesturesSensor::SetDisplayStatus(uint8_t status) {
  if (IsInteractive(display_status_) && !IsInteractive(status)) {
    if (!grace_period_) {
      PW_LOG_INFO("Display turning off, starting grace period.");
      CancelDisplayOffTimer();
      const VudErr err =
          vud::VudTimer::AddTimer(kDisplayOffGraceNs, vud::VudTimer::kOneShot, worker(),
                                  &OnDelayedDisplayOffTimeout, this, &display_off_timer_);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("Error: %d starting display off timer", Err(err));
        display_off_timer_ = nullptr;
      }
    }
    // Outside the timer branch, so the latest status wins without extending the period: 1, 0, 2
    // ends in 2, timed from the 0.
    pending_display_status_ = status;
    grace_period_ = true;
    return;
  }
  if (grace_period_) {
    CancelDisplayOffTimer();
    grace_period_ = false;
  }
  // Also the path for a display that came back to its old status during the grace period; the
  // algorithm has been running all along.
  if (status == display_status_) return;
  PW_LOG_INFO("Display status changed: %s (%d)", DisplayStatusName(status), status);
  display_status_ = status;
  EvaluateGatingConditions();
}

void OneHandedGesturesSensor::CancelDisplayOffTimer() {
  if (display_off_timer_ != nullptr) display_off_timer_->Cancel();
  display_off_timer_ = nullptr;
}

void OneHandedGesturesSensor::OnDelayedDisplayOffTimeout(void* context) {
  auto* self = static_cast<OneHandedGesturesSensor*>(context);
  PW_LOG_INFO("Display off grace period expired.");
  // The one-shot timer has fired, so its reference is dropped before anything could try to cancel
  // it.
  self->display_off_timer_ = nullptr;
  // The flag check keeps a timeout from applying a pending status after the grace period has been
  // called off.
  if (self->grace_period_ && self->pending_display_status_ != self->display_status_) {
    self->display_status_ = self->pending_display_status_;
    self->EvaluateGatingConditions();
  }
  self->grace_period_ = false;
}

void OneHandedGesturesSensor::OnOneHandedGesturesEventCallback(OneHandedGesturesEvent event) {
  if (!enabled_) {
    PW_LOG_INFO("Received gesture event while not enabled, ignoring");
    return;
  }
  if (event == OneHandedGesturesEvent::kWristTurn && grace_period_) {
    PW_LOG_INFO("Wrist Turn detected during grace period, cancelling display off.");
    CancelDisplayOffTimer();
    // display_status_ still holds the interactive value, so the algorithm keeps running and this
    // wrist turn is published with 1.0 as its second value. The pending status is not applied.
    grace_period_ = false;
  }
  PublishEvent(event);
}

// All events, kNone and forced gestures included, share one debounce window. It runs from the last
// accepted event, not from dropped ones, so a steady stream still gets through. An event exactly
// kDebounceNs later is dropped; one a nanosecond after that passes.
void OneHandedGesturesSensor::PublishEvent(OneHandedGesturesEvent event) {
  const uint64_t now = vud::VudGetCurrentTimeNs();
  if (last_publication_ns_.has_value() && now - *last_publication_ns_ <= kDebounceNs) {
    PW_LOG_INFO("Dropping event: %d, debounced", I(event));
    return;
  }
  // Set before sending, so an event that fails to send also opens a debounce window.
  last_publication_ns_ = now;
  // The gesture number, then whether the display is interactive: gesture 2 with status 2 gives
  // {2.0, 0.0}. During a grace period the second value is still 1.0.
  const float values[2] = {static_cast<float>(static_cast<uint8_t>(event)),
                           IsInteractive(display_status_) ? 1.0f : 0.0f};
  const VudErr err =
      ProcessSampleEventWithAccuracy(values, 2, now, static_cast<vud::VudSampleAccuracy>(0));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process OHG sample event %d, error: %d", I(event), Err(err));
  } else {
    PW_LOG_INFO("Sent OHG event %d", I(event));
  }
}

// Writes a debug record as its length in a varint, then the bytes in pieces the log can take, so a
// reader can find where the record ends. With a 128-byte limit, 300 bytes become a two-byte length
// followed by pieces of 128, 128 and 44.
void OneHandedGesturesSensor::OnOneHandedGesturesDebugCallback(pw::span<const std::byte> bytes) {
  // A varint holds 7 bits per byte, so ten bytes fit any 64-bit length.
  std::byte varint[10] = {};
  const size_t varint_size = pw::protobuf::EncodeVarint(bytes.size(), varint);
  PW_CHECK_INT_GT(static_cast<int>(varint_size), 0);
  DebugLogServiceInterface* log = config_.debug_log_service;
  auto refused = [this](pw::Status status) {
    // A full debug log drops the record; the gesture itself is published.
    ++dropped_debug_records_;
    PW_LOG_WARN("Debug log refused an OHG debug record (%s), %u dropped", status.str(),
                static_cast<unsigned>(dropped_debug_records_));
  };
  if (log == nullptr) {
    refused(pw::Status::FailedPrecondition());
    return;
  }
  const auto tag = DebugLogServiceInterface::LogTag::kOneHandedGestureData;
  pw::Status status = log->Log(tag, varint, varint_size);
  if (!status.ok()) {
    refused(status);
    return;
  }
  const size_t chunk = log->MaxMessageSizeBytes();
  // A zero piece size would keep the loop below from advancing.
  if (chunk == 0) {
    refused(pw::Status::FailedPrecondition());
    return;
  }
  for (size_t offset = 0; offset < bytes.size(); offset += chunk) {
    const size_t n = std::min(chunk, bytes.size() - offset);
    status = log->Log(tag, bytes.data() + offset, n);
    if (!status.ok()) {
      // The rest of the record is abandoned at the first refused piece and counted as one drop,
      // however many pieces were left.
      refused(status);
      return;
    }
  }
}

}  // namespace vek::sensors::ohg
