// Publishes glanceability events by feeding rotation samples to an algorithm, but only while
// sampling is on, the watch is on the wrist and the charger is offline. Configuration changes,
// charger changes and LLOB values each update a member and then go through
// RunAlgoOnGatingConditionsPass, which starts or stops the clients to match. Rotation samples flow
// from OnRotationInput to wrapper_, whose events come back through a callback and leave through
// PublishEvent. The flag sampling_ guards these paths, so StartSampling must set it before
// anything else can take effect. Per-client started flags let the gating be evaluated repeatedly
// without subscribing twice.
#define PW_LOG_MODULE_NAME "GssSensor"

#include "vek/sensors/gss/gss_sensor.h"

#include "pw_log/log.h"
#include "vek/sensors/wear_settings.h"
#include "vud/vud_registry.h"
#include "vud/vud_time.h"

namespace vek::sensors::gss {
namespace {

using Event = GlanceabilityStatusDetectionEvent;
using vud::VudErr;

// The log formats use %d, and a scoped enum does not convert to int by itself when passed as a
// variadic argument.
int Err(VudErr e) { return static_cast<int>(e); }
// uint64_t may be unsigned long on some targets, while %llu needs exactly unsigned long long.
unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// Start options in the declared order of ClientDefaultConfig.
ClientDefaultConfig Options(int64_t period_ns, int64_t latency_ns, uint8_t reporting_mode) {
  // The two subscriptions differ only in period, latency and reporting mode; the other fields are
  // the same for both.
  ClientDefaultConfig c;
  c.sampling_period_ns = period_ns;
  c.max_latency_ns = latency_ns;
  c.passive = false;
  c.unused = true;
  c.android_time = false;
  c.src = true;
  c.reporting_mode = reporting_mode;
  c.transform_level = 3;
  return c;
}

}  // namespace

// The lambdas capture this, so the object must stay at its address for as long as the clients and
// the wrapper can call back. Nothing is subscribed here: Init binds the clients to the worker and
// StartSampling leads to the first subscription.
GssSensor::GssSensor(const Config& config, Clock clock,
                     telemetry::GssTelemetryHandler::AtomSink atoms)
    : OnChangeSensorBase(kGssSensorName, kVendor, kType, 1.0f, false),
      rotation_client_(
          [this](game_rotation::GameRotationClient::Iterator* it) { OnRotationInput(it); }),
      llob_client_([this](obd::LowLatencyOffBodyDetectClient::Iterator* it) { OnLlobInput(it); }),
      telemetry_(clock, std::move(atoms)),
      wrapper_(
          config.inference, [this](Event e) { OnGlanceabilityStatusDetectionEventCallback(e); },
          telemetry_, clock) {}

// Runs the steps in order and returns the first error, so a later step can rely on the earlier
// ones having succeeded.
VudErr GssSensor::Init(vud::VudRegistryNode* node) {
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  if ((err = rotation_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error initializing rotation client", Err(err));
    return err;
  }
  if ((err = llob_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error initializing llob client", Err(err));
    return err;
  }
  if ((err = telemetry_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error initializing telemetry handler", Err(err));
    return err;
  }
  // Comes last because a configuration change reaches telemetry_, wrapper_ and both clients, which
  // have to be initialized by then.
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  PW_LOG_INFO("Success registering clients");
  return vud::kErrNone;
}

VudErr GssSensor::StartSampling() {
  // Must precede the OnConfigurationChange call below, which ignores everything except debug_mode
  // while this is false.
  sampling_ = true;
  // The settings as they stand (a start on the charger stays gated); later
  // changes arrive as events.
  ReadCurrentWearSettings([this](WristOrientationSettings o) { wrapper_.SetWristOrientation(o); },
                          [this](bool online) { charger_online_ = online; });
  // Loads the properties and ends in the gating evaluation, which is what starts the clients. The
  // charger state has to be read before this, or the gating would use an old value.
  OnConfigurationChange(nullptr);
  return vud::kErrNone;
}

VudErr GssSensor::StopSampling() {
  // Still sampling while the clients stop, so that the algorithm's none
  // event reaches the clients.
  const VudErr err = StopAllClients();
  // Cleared even when stopping failed, so rotation samples and algorithm events that still arrive
  // are dropped.
  sampling_ = false;
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error stopping clients", Err(err));
  return err;
}

// The path is ignored and the properties are read again whichever one changed, which is why
// StartSampling can pass nullptr.
void GssSensor::OnConfigurationChange(const char* path) {
  (void)path;
  vud::VudRegistryNode* own = node();
  if (own == nullptr) return;
  auto read = [own](const char* key, auto* out) {
    const VudErr err = own->GetPropValue(key, out);
    if (err != vud::kErrNone) PW_LOG_WARN("Failed to get %s value: %d", key, Err(err));
    return err == vud::kErrNone;
  };
  uint8_t debug = 0;
  // A failed read here, or of the three properties read together below, ends the pass before the
  // gating is evaluated.
  if (!read("debug_mode", &debug)) return;
  if ((debug == 1) != debug_) {
    PW_LOG_INFO("Setting debug_mode to %d", debug);
    debug_ = debug != 0;
    // Debug mode is applied ahead of the sampling check, so it can be switched while the sensor is
    // idle.
    wrapper_.SetDebugMode(debug_);
    telemetry_.SetDebugMode(debug_);
  }
  if (!sampling_) {
    PW_LOG_WARN("Registry node values ignored because sampling is inactive");
    return;
  }
  uint8_t forced = 0;
  uint8_t bypass = 0;
  uint8_t right_wrist = 0;
  if (!read("forced_state", &forced) || !read("bypass_low_motion", &bypass) ||
      !read("run_gss_for_right_wrist", &right_wrist)) {
    return;
  }
  PW_LOG_INFO("Config for RunGSSForRightWrist is %d, now setting it in wrapper", right_wrist);
  wrapper_.SetRunGssForRightWrist(right_wrist);

  unsigned int frequency = kDefaultFrequencyHz;
  // Unlike the properties above, a failed read does not end the pass; the default is assigned
  // again so that the result does not depend on what the failed call left in the variable.
  if (!read("rotation_sample_frequency_hz", &frequency)) frequency = kDefaultFrequencyHz;
  if (frequency == 0) {
    // The subscription period and the inference period divide by it.
    PW_LOG_WARN("Refusing rotation_sample_frequency_hz 0, keeping %llu Hz",
                U(rotation_sample_frequency_hz_));
  } else {
    rotation_sample_frequency_hz_ = frequency;
    inference_frequency_hz_ = frequency;
    PW_LOG_INFO("Rotation sample frequency set to %llu Hz, Inference Frequency set to %llu Hz",
                U(rotation_sample_frequency_hz_), U(inference_frequency_hz_));
    // The argument is a frequency in Hz despite the method's name: GssAlgo's method of the same
    // name turns 25 into an interval of 40 ms.
    wrapper_.UpdateInferencePeriodNs(inference_frequency_hz_);
  }

  PW_LOG_INFO("GSS->OnConfigurationChanged: Calling RunAlgoOnGatingConditionsPass");
  RunAlgoOnGatingConditionsPass();
  // A forced state goes straight to PublishEvent without passing through the algorithm, after the
  // gating has started or stopped the clients. It is sent again at each configuration pass that
  // gets this far; 0 and values above 3 publish nothing.
  if (forced >= 1 && forced <= 3) PublishEvent(static_cast<Event>(forced));
  if ((bypass == 1) != bypass_low_motion_) {
    PW_LOG_INFO("Setting bypass low motion_mode to %d", bypass);
    bypass_low_motion_ = bypass != 0;
    wrapper_.SetBypassLowMotion(bypass_low_motion_);
  }
}

void GssSensor::OnSettingsChange(vud::VudRegistryEvent* event) {
  ReadWearSettings(
      event, [this](WristOrientationSettings o) { wrapper_.SetWristOrientation(o); },
      [this](bool online) {
        // Only a real change re-evaluates the gating. The new value is stored even while sampling
        // is off, when the evaluation itself returns early.
        if (online == charger_online_) return;
        PW_LOG_INFO("Charger online status changed to %d", online);
        charger_online_ = online;
        RunAlgoOnGatingConditionsPass();
      });
}

void GssSensor::OnLlobInput(obd::LowLatencyOffBodyDetectClient::Iterator* it) {
  obd::LowLatencyObdSample last{};
  // One callback leads to at most one wrist decision, however many samples it carries.
  if (obd::LastSample(it, last)) OnLlobValue(last.value);
}

void GssSensor::OnLlobValue(float value) {
  // The comparison is exact: 1.0 means on the wrist, and any other value, such as 0.0 or NaN,
  // means off.
  const bool on_wrist = value == 1.0f;
  if (on_wrist == on_wrist_) {
    PW_LOG_INFO("Dropping duplicate LLOB decision: %f", static_cast<double>(value));
    return;
  }
  on_wrist_ = on_wrist;
  RunAlgoOnGatingConditionsPass();
}

void GssSensor::OnRotationInput(game_rotation::GameRotationClient::Iterator* it) {
  if (!sampling_) {
    PW_LOG_INFO("Received rotation sample while not enabled, ignoring");
    return;
  }
  while (const game_rotation::GameRotationSample* s = it->GetNext()) OnRotationSample(*s);
}

// Checks sampling_ for each sample too, so a batch stops being processed if sampling ends partway
// through it.
void GssSensor::OnRotationSample(const game_rotation::GameRotationSample& s) {
  if (!sampling_) {
    PW_LOG_INFO("Received rotation sample while not enabled, ignoring");
    return;
  }
  wrapper_.ProcessRotationSample(s.timestamp, s.x, s.y, s.z, s.w);
}

// Brings the clients in line with the current state and can be called at any time. With the
// charger online, StopAllClients runs first and the failed gating then calls
// StopAllSamplingClients again; the started flag and timer_armed() keep that second pass from
// stopping rotation or flushing telemetry twice, though wrapper_.Stop() is repeated.
void GssSensor::RunAlgoOnGatingConditionsPass() {
  if (!sampling_) {
    PW_LOG_WARN("Call to RunAlgoOnGatingConditionsPass while not enabled, ignoring");
    return;
  }
  if (charger_online_) {
    PW_LOG_INFO("GSS->RunAlgoOnGatingConditionsPass: Charger is online, stopping all clients");
    (void)StopAllClients();
  } else {
    // LLOB runs even off the wrist, since its values are what reports the watch being put back on.
    PW_LOG_INFO("GSS->RunAlgoOnGatingConditionsPass: Starting LLOB client");
    (void)StartLlobClient();
  }
  if (ShouldRunAlgo()) {
    if (debug_) {
      PW_LOG_DEBUG(
          "GSS->RunAlgoOnGatingConditionsPass: Gating conditions passed, starting all sampling "
          "clients");
    }
    const VudErr err = StartAllSamplingClients();
    if (err != vud::kErrNone) PW_LOG_ERROR("Error starting sampling clients: %d", Err(err));
  } else {
    if (debug_) {
      PW_LOG_DEBUG(
          "GSS->RunAlgoOnGatingConditionsPass: Gating conditions failed, stopping all sampling "
          "clients");
    }
    const VudErr err = StopAllSamplingClients();
    if (err != vud::kErrNone) PW_LOG_ERROR("Error stopping sampling clients: %d", Err(err));
  }
}

bool GssSensor::ShouldRunAlgo() const {
  if (debug_) {
    PW_LOG_DEBUG("GSS->ShouldRunAlgo: is_on_wrist_: %d, is_charger_online_: %d", on_wrist_,
                 charger_online_);
  }
  // On the wrist with the charger offline and sampling on gives true; changing any one of the
  // three gives false.
  return on_wrist_ && !charger_online_ && sampling_;
}

VudErr GssSensor::StartAllSamplingClients() {
  if (!sampling_) {
    PW_LOG_WARN("Attempted to start clients while not enabled");
    return StopSampling();
  }
  PW_LOG_INFO("Starting all sampling clients");
  // Called at every passing evaluation, not just the first, and before the rotation client starts
  // so that the algorithm is ready for the first sample.
  wrapper_.Start();
  // Once per run of the algorithm: activating again would drop the
  // period's totals unreported.
  if (!telemetry_.timer_armed()) {
    PW_LOG_INFO("Activating GSS telemetry logging");
    const VudErr timer_err = telemetry_.ActivateAtomLogging();
    // A telemetry failure is only logged, because detection does not depend on it.
    if (timer_err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error starting telemetry timer", Err(timer_err));
    }
  }
  return StartRotationClient();
}

VudErr GssSensor::StopAllSamplingClients() {
  PW_LOG_INFO("Stopping all sampling clients");
  // Rotation stops first to cut off the algorithm's input. If that fails, telemetry and the
  // algorithm are left running and the client still counts as started, so the next call tries
  // again.
  const VudErr err = StopRotationClient();
  if (err != vud::kErrNone) return err;
  // Only a running period is flushed (no empty atom at every evaluation
  // off the wrist).
  if (telemetry_.timer_armed()) {
    PW_LOG_INFO("Deactivating GSS telemetry logging");
    telemetry_.DeactivateAtomLogging();
  }
  wrapper_.Stop();
  return vud::kErrNone;
}

// LLOB goes first because a wrist change arriving while sampling_ is still true would evaluate the
// gating and could start the sampling clients again.
VudErr GssSensor::StopAllClients() {
  PW_LOG_INFO("Stopping all clients");
  const VudErr err = StopLlobClient();
  if (err != vud::kErrNone) return err;
  return StopAllSamplingClients();
}

VudErr GssSensor::StartLlobClient() {
  if (!sampling_) {
    PW_LOG_WARN("Attempted to start llob client while not enabled");
    return vud::kErrNone;
  }
  if (llob_client_started_) {
    PW_LOG_WARN("LLOB Client already started");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Starting llob client");
  // Period and latency are 0 because this source reports on change rather than at a rate.
  const VudErr err = llob_client_.Start(Options(0, 0, vud::kVudReportingModeOnChange));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error starting llob client", Err(err));
    return err;
  }
  // Set only after a successful start, so a failed one is retried at the next evaluation off the
  // charger.
  llob_client_started_ = true;
  return vud::kErrNone;
}

VudErr GssSensor::StartRotationClient() {
  if (rotation_client_started_) {
    PW_LOG_WARN("Rotation client already started");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Starting rotation client");
  // Integer division truncates: 10 Hz gives 100,000,000 ns with a latency of 150,000,000 ns, and 3
  // Hz gives 333,333,333 ns with 499,999,999 ns. The latency of one and a half periods leaves
  // little room for batching.
  const int64_t period = static_cast<int64_t>(1'000'000'000ull / rotation_sample_frequency_hz_);
  const int64_t latency = period + period / 2;
  const VudErr err =
      rotation_client_.Start(Options(period, latency, vud::kVudReportingModeContinuous));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error starting rotation client", Err(err));
    return err;
  }
  // Recorded only on success, so the two values describe a subscription that was actually made.
  rotation_period_ns_ = period;
  rotation_latency_ns_ = latency;
  rotation_client_started_ = true;
  return vud::kErrNone;
}

VudErr GssSensor::StopLlobClient() {
  if (!llob_client_started_) {
    PW_LOG_WARN("LLOB client already stopped");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Stopping LLOB client");
  const VudErr err = llob_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error stopping LLOB client", Err(err));
    return err;
  }
  // Cleared only after a successful stop; otherwise the next stop would be skipped as already
  // done.
  llob_client_started_ = false;
  return vud::kErrNone;
}

VudErr GssSensor::StopRotationClient() {
  if (!rotation_client_started_) {
    PW_LOG_WARN("Rotation client already stopped");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Stopping rotation client");
  const VudErr err = rotation_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error stopping rotation client", Err(err));
    return err;
  }
  rotation_client_started_ = false;
  return vud::kErrNone;
}

// Gate for the algorithm's events only; forced states do not pass through here.
void GssSensor::OnGlanceabilityStatusDetectionEventCallback(Event event) {
  if (!sampling_) {
    PW_LOG_WARN("Received glanceability detection event while not enabled, ignoring");
    return;
  }
  PublishEvent(event);
}

void GssSensor::PublishEvent(Event event) {
  // The event travels as its numeric value in a single float, so state 3 is sent as 3.0. The
  // timestamp is the time of publishing, not that of the rotation sample behind it.
  const float value = static_cast<float>(static_cast<uint8_t>(event));
  const VudErr err = ProcessSampleEventWithAccuracy(&value, 1, vud::VudGetCurrentTimeNs(),
                                                    static_cast<vud::VudSampleAccuracy>(0));
  // A failed publish is logged and not retried.
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process GSS sample event %d, error: %d", static_cast<int>(event),
                 Err(err));
  } else if (debug_) {
    PW_LOG_DEBUG("Sent GSS event %d", static_cast<int>(event));
  }
}

}  // namespace vek::sensors::gss
