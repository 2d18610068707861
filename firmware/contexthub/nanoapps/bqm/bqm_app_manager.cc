// Feeds accelerometer and PPG samples to a breathing-quality algorithm and passes its outputs to a
// health-metrics consumer. HandleEvent takes in the runtime's events: the AFE control nanoapp's
// state and the debug enable request both lead to CheckAndUpdateAlgorithmState, which starts or
// stops the sensors and the session. While running_ is set, sensor batches become algorithm
// samples; inference results come back as events, and outputs reach AlgorithmOutputCallback, which
// updates session_ and delivers a sample only while tracking_ is set. Initialize creates the
// algorithm and installs the callbacks, so it has to run first.
#define PW_LOG_MODULE_NAME "BQM"

#include "bqm_app/bqm_app_manager.h"

#include <cstring>
#include <new>

#include "chre.h"
#include "chre/extensions/chrex.h"
#include "nanoapps/common/helpers.h"
#include "pw_log/log.h"

namespace chre::bqm {
namespace {

using ::chre::extensions::sensors::ppg::PpgClientId;

constexpr PpgClientId kBqmPpgClient = 7;
constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventAccelerometer = 0x0101;
constexpr uint16_t kEventSamplingChange = 0x0200;
// Attached to each sample given to the consumer, whatever its signal-quality flag says.
constexpr uint8_t kAccuracy = 5;

// StartAlgorithm passes the number of entries as a literal 3, so a change in length has to be made
// there too.
constexpr chrexPpgLedChannel kPpgClientLedChannels[] = {{0, 0x2}, {1, 0x800}, {2, 0x800}};

constexpr const char* YesNo(bool b) { return b ? "y" : "n"; }

}  // namespace

// Returns the first entry with this id, as a pointer into the constant table, or null when the id
// is not configured; callers have to check for null.
const OpConfig* FindOpConfig(uint16_t operation_id) {
  for (const OpConfig& config : kBqmOpConfigs) {
    if (config.operation_id == operation_id) return &config;
  }
  return nullptr;
}

// Returns the number of bytes used in `out`. The masks shrink to flags, so any nonzero mask is
// written as true.
size_t EncodeBreathingQuality(const algo::ApneaAlgorithmOutputs& outputs, pw::ByteSpan out) {
  // Field by field, so that zero masks are written too.
  BqmMessage::MemoryEncoder encoder(out);
  encoder.WriteScore(static_cast<int32_t>(outputs.score)).IgnoreError();
  encoder.WriteSleepFlag(outputs.sleep_wake_mask != 0).IgnoreError();
  encoder.WriteSignalQualityFlag(outputs.signal_quality_mask != 0).IgnoreError();
  return encoder.size();
}

// Notes the time before the request goes out, so that HandleInferenceResult can work out the
// duration. One time is kept, that of the latest request.
bool TimedInference::RequestInference(std::span<const uint8_t> input, const void* cookie) {
  last_request_ns_ = chreGetTime();
  return AsynchronousInference::RequestInference(input, cookie);
}

BqmAppManager::BqmAppManager()
    : hmo::HealthMetricsProvider(Name("BQM", 3)),
      ppg_client_(kBqmPpgClient),
      consumer_([this](const BqmMessage::Message& message) -> pw::ConstByteSpan {
        // The message's flags are turned back into 0/1 masks so that EncodeBreathingQuality can
        // serve here too. The timestamp is 0 because that function does not encode it.
        const algo::ApneaAlgorithmOutputs outputs{
            0, static_cast<uint32_t>(message.score),
            static_cast<uint8_t>(message.sleep_flag ? 1 : 0),
            static_cast<uint8_t>(message.signal_quality_flag ? 1 : 0)};
        // The returned span points into the encode_buffer_ member, so its bytes hold only until
        // the next message is encoded.
        const size_t n = EncodeBreathingQuality(outputs, encode_buffer_);
        return pw::ConstByteSpan(encode_buffer_.data(), n);
      }) {}

// Built-in nanoapps end with the process, off the runtime's loop: no
// runtime call here (the heap goes with the process; ReleaseAlgorithm frees
// it on the loop).
BqmAppManager::~BqmAppManager() { algorithm_.DestroyAtExit(); }

// BqmApp::ReleaseManager calls this before it destroys the manager, because the destructor itself
// takes the at-exit path.
void BqmAppManager::ReleaseAlgorithm() { algorithm_.Destroy(); }

// Each failed step returns false, which BqmApp::DoStart passes on as the result of the nanoapp's
// start. A failed subscription is the exception: it is only logged, and a debug request can still
// enable the algorithm.
bool BqmAppManager::Initialize() {
  PW_LOG_INFO("Initializing");
  uint32_t handle = 0;
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &handle)) {
    PW_LOG_ERROR("Couldn't find Accel");
    return false;
  }
  accel_handle_ = handle;
  ppg_client_.interval_ns = kPpgIntervalNs;
  ppg_client_.latency_ns = kPpgLatencyNs;
  if (!ppg_client_.Init()) {
    PW_LOG_ERROR("Failed to init ppg client");
    return false;
  }
  // The algorithm gets inference_, the object whose last request time is read when a result
  // arrives.
  if (!algorithm_.Create(inference_, algo::CreateAlgorithmConfiguration(algo::ModelId::kModel3))) {
    PW_LOG_ERROR("Failed to allocate the BQM algorithm");
    return false;
  }
  Subscribe(true);
  ppg_handler_.SetSampleCallback([this](std::span<const PpgData> data) { PpgDataCallback(data); });
  ppg_handler_.SetControllerCallback(
      [this](std::span<const Handler::Controller> data) { PpgControllerDataCallback(data); });
  // The predicate accepts each exercise type, in line with StartTracking, which ignores the
  // exercise type it is given.
  if (!consumer_.ReportCapabilities([](hmo::ExerciseType) { return true; }).ok()) {
    PW_LOG_ERROR("Failed to register bqm consumer capabilities");
    return false;
  }
  if (!RegisterConsumer(consumer_).ok()) {
    PW_LOG_ERROR("Failed to register bqm consumer against health_metrics_provider.");
    return false;
  }
  algorithm_->RegisterOutputReadyCallback(
      [this](const algo::ApneaAlgorithmOutputs& outputs) { AlgorithmOutputCallback(outputs); });
  algorithm_->SetEventLogger(event_logger_);
  event_logger_.SetEventConsumer([this](const algo::DebugEvent& event) {
    const size_t i = static_cast<size_t>(event.type);
    // The event type is the array index, so a type beyond the array is not counted in the session;
    // telemetry still receives it.
    if (i < session_.events.size()) ++session_.events[i];
    telemetry_.AddErrorEvent(event.type);
  });
  return true;
}

// The result tells whether the message was sent, not whether the other nanoapp acted on it. Its
// answer comes later as a kEventBqmAfeState event.
bool BqmAppManager::Subscribe(bool subscribe) {
  const bool sent = chre::common::helpers::SendChreMessageToNanoapp(
      kBqmAfeControlAppId, subscribe ? kEventSubscribe : kEventUnsubscribe);
  if (subscribe) {
    if (sent) {
      PW_LOG_INFO("Registered to the BQM AFE control nanoapp");
    } else {
      PW_LOG_ERROR("Failed to register to the BQM AFE control nanoapp");
    }
  } else if (sent) {
    PW_LOG_INFO("Unregistered from the BQM AFE control nanoapp");
  } else {
    PW_LOG_ERROR("Failed to unregister from the BQM AFE control nanoapp");
  }
  return sent;
}

void BqmAppManager::Stop() {
  PW_LOG_INFO("Stopping");
  Subscribe(false);
  // Stopping only when running keeps a second Stop from reporting and flushing the same session
  // again.
  if (running_) StopAlgorithm();
  running_ = false;
}

// Events handled in a case are also offered to the provider after the switch. The default case
// offers them itself and returns, so the provider sees an event once.
void BqmAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case kEventBqmAfeState: {
      // The sender is known by its instance id, which CHRE assigns when a nanoapp is loaded, so
      // the id is looked up from the fixed app id for each event.
      const auto afe = chre::common::helpers::GetNanoappInstanceId(kBqmAfeControlAppId);
      if (afe.has_value() && *afe == sender && data != nullptr) {
        HandleNewApneaAfeState(*static_cast<const uint8_t*>(data));
      } else {
        PW_LOG_WARN("Unrecognized event 0x%hx from sender 0x%x", type,
                    static_cast<unsigned>(sender));
      }
      break;
    }
    case kEventAccelerometer:
      // Accelerometer batches are dropped here while stopped. PPG events go to the handler in
      // either state, and the PPG callbacks check running_ themselves.
      if (running_) HandleAccelerometer(data);
      break;
    case kEventPpgData:
      ppg_handler_.HandleSensorData(data);
      break;
    case kEventPpgControllerData:
      ppg_handler_.HandleControllerData(data);
      break;
    case kEventAfeOperationSwitch:
      ppg_handler_.HandleAfeOperationSwitch(data);
      break;
    case kEventSamplingChange:
      // The new interval is only logged; the requested rate and the algorithm stay as they are.
      if (data != nullptr) {
        const auto& change = *static_cast<const chreSensorSamplingStatusEvent*>(data);
        PW_LOG_INFO("Sensor handle %u interval changed to %llu ns",
                    static_cast<unsigned>(change.sensorHandle),
                    static_cast<unsigned long long>(change.status.interval));
      }
      break;
    case kEventInferenceResult:
      HandleInferenceResult(data);
      break;
    case kEventHostMessage:
      // Only the utility endpoint can send debug requests. A message from another endpoint passes
      // through to the provider below.
      if (data != nullptr &&
          static_cast<const chreMessageFromHostData*>(data)->hostEndpoint == kUtilityEndpoint) {
        HandleDebugMessage(data);
      }
      break;
    default:
      // The provider's own events (its timers, the host waking) are no strangers.
      if (!HandleChreEvent(sender, type, data)) {
        PW_LOG_WARN("Unrecognized event 0x%hx from sender 0x%x", type,
                    static_cast<unsigned>(sender));
      }
      return;
  }
  // The result is not needed here, since the event was already recognized above.
  HandleChreEvent(sender, type, data);
}

// Only opens the way to the consumer. Sensors and algorithm follow the AFE state and the debug
// switch, so a session can run and gather statistics without tracking.
void BqmAppManager::StartTracking(hmo::CanonicalType type, hmo::ExerciseType) {
  if (static_cast<uint32_t>(type) != kBreathingQualityMetrics) return;
  PW_LOG_INFO("Starting tracking for breathing quality metrics");
  tracking_ = true;
}

// Ends delivery to the consumer; a running session goes on.
void BqmAppManager::StopTracking(hmo::CanonicalType type) {
  if (static_cast<uint32_t>(type) != kBreathingQualityMetrics) return;
  PW_LOG_INFO("Stopping tracking for breathing quality metrics");
  tracking_ = false;
}

void BqmAppManager::HandleNewApneaAfeState(uint8_t state) {
  // A repeated state is dropped, so the log shows changes only.
  if (state == afe_state_) return;
  PW_LOG_INFO("New apnea AFE state: %s", state != 0 ? "enabled" : "disabled");
  afe_state_ = state;
  CheckAndUpdateAlgorithmState();
}

void BqmAppManager::CheckAndUpdateAlgorithmState() {
  // Either source is enough to keep the algorithm running. With both on, an AFE state of 0 changes
  // nothing until the debug switch is turned off as well.
  const bool should_run = afe_state_ == 1 || debug_enable_;
  if (should_run == running_) return;
  PW_LOG_INFO("BQM enable requests - AACS: %s nanoapp_cli_util: %s", YesNo(afe_state_ == 1),
              YesNo(debug_enable_));
  if (should_run) {
    StartAlgorithm();
  } else {
    StopAlgorithm();
  }
  // A failed start is retried at the next change.
  running_ = should_run;
}

bool BqmAppManager::StartAlgorithm() {
  PW_LOG_INFO("Starting BQM algorithm");
  if (!algorithm_) return false;
  // Algorithm, statistics and event log are cleared before the sensors are requested, so the new
  // session does not mix with data of the previous one.
  algorithm_->Reset();
  session_ = {};
  event_logger_.Reset();
  if (!accel_handle_.has_value()) {
    PW_LOG_ERROR("Uninitialized sensor handle");
    return false;
  }
  // An accelerometer failure is logged and the start goes on, while a PPG failure below ends it.
  if (!chreSensorConfigure(*accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kAccelIntervalNs,
                           CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Failed to configure accel");
  }
  if (!ppg_client_.SetLedChannels(kPpgClientLedChannels, 3)) {
    PW_LOG_ERROR("Failed to set LED channels");
    return false;
  }
  if (!ppg_client_.Start()) {
    PW_LOG_ERROR("Failed to start PPG client");
    return false;
  }
  ppg_handler_.Reset();
  // StopAlgorithm measures the active duration from here.
  session_start_ns_ = chreGetTime();
  return true;
}

void BqmAppManager::StopAlgorithm() {
  PW_LOG_INFO("Stopping BQM algorithm");
  // Has to come before the next StartAlgorithm, which clears session_ and the event logger.
  PrintBqmSessionDebugData();
  // The active duration goes with this session's atoms (added after the
  // flush it would be lost when the next session resets them).
  const uint64_t now = chreGetTime();
  // Whole seconds, rounded down: 59.9 s is reported as 59. The comparison gives 0 where the
  // unsigned subtraction would otherwise wrap.
  const uint64_t active_s =
      now > session_start_ns_ ? (now - session_start_ns_) / 1'000'000'000ull : 0;
  telemetry_.AddActiveDuration(algo::BqmActiveDurationMetricType::kBqmActiveDurationSeconds,
                               static_cast<int64_t>(active_s));
  telemetry_.Flush();
  // DONE withdraws this nanoapp's own request; the sensor may stay on for other clients.
  if (accel_handle_.has_value() &&
      !chreSensorConfigureModeOnly(*accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_ERROR("Failed to stop accel");
  }
  ppg_client_.Stop();
}

void BqmAppManager::HandleAccelerometer(const void* data) {
  if (data == nullptr || !algorithm_) return;
  const auto& batch = *static_cast<const chreSensorThreeAxisData*>(data);
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    const auto& r = batch.readings[i];
    // Each delta counts from the previous reading, the first from the base timestamp, so the times
    // have to be summed in order. A base of 1000 with deltas 0, 40, 40 gives 1000, 1040 and 1080.
    t += r.timestampDelta;
    algorithm_->AddAccelerometerSample({t, r.values[0], r.values[1], r.values[2]}).IgnoreError();
  }
}

void BqmAppManager::PpgDataCallback(std::span<const PpgData> data) {
  if (data.empty()) {
    PW_LOG_WARN("Empty PpgData in PpgDataCallback");
    return;
  }
  // The whole span becomes one sample with the first entry's timestamp. A colour without an entry
  // stays 0, unlike the currents in PpgControllerDataCallback, which are carried over.
  algo::PpgSampleData sample{data[0].timestamp_ns, 0, 0, 0};
  for (const PpgData& d : data) {
    if (d.led_id == 4) sample.green = d.value;
    // Two LED ids share a colour here and below, and the later entry wins: id 5 with 100 followed
    // by id 6 with 120 gives red 120.
    if (d.led_id == 5 || d.led_id == 6) sample.red = d.value;
    if (d.led_id == 7 || d.led_id == 10) sample.infrared = d.value;
  }
  if (running_ && algorithm_) algorithm_->AddPpgSample(sample).IgnoreError();
}

void BqmAppManager::PpgControllerDataCallback(std::span<const Handler::Controller> data) {
  if (data.empty()) {
    PW_LOG_WARN("Empty ControllerData in PpgControllerDataCallback");
    return;
  }
  // A LED absent from this batch keeps its last current.
  currents_.timestamp_ns = data[0].timestamp_ns;
  for (const auto& d : data) {
    const float current = d.phase_sample.ledCurrent;
    if (d.led_id == 4) currents_.green = current;
    if (d.led_id == 5 || d.led_id == 6) currents_.red = current;
    if (d.led_id == 7 || d.led_id == 10) currents_.infrared = current;
  }
  // The currents above are updated even while stopped, so a new session begins with the latest
  // known values.
  if (running_ && algorithm_) algorithm_->AddPpgControllerData(currents_).IgnoreError();
}

void BqmAppManager::HandleInferenceResult(const void* data) {
  if (data == nullptr || !algorithm_) return;
  const auto& result = *static_cast<const chrexTflmInferenceResult*>(data);
  // The cookie is the one passed to RequestInference and goes back to the algorithm with the
  // result; a result without one is dropped.
  if (result.cookie == nullptr) {
    PW_LOG_WARN("CHRE inference result cookie is nullptr");
    return;
  }
  // A null output becomes an empty span, whatever size the event states.
  const std::span<const uint8_t> output(static_cast<const uint8_t*>(result.output),
                                        result.output == nullptr ? 0 : result.outputSize);
  // Failed inferences are passed on too, with their success flag, so the algorithm learns that the
  // request has ended.
  algorithm_->OnInferenceResult(output, result.cookie, result.success).IgnoreError();
  algo::Metric metric;
  metric.kind = algo::Metric::kInference;
  const uint64_t now = chreGetTime();
  // Runs from the latest request to this point, so it includes the event's wait in the queue and
  // the OnInferenceResult call above. A clock not past the request time gives 0 instead of
  // wrapping.
  metric.inference.duration_ns =
      now > inference_.last_request_ns() ? now - inference_.last_request_ns() : 0;
  event_logger_.Log(metric);
}

// Called for algorithm outputs and for loop-back data, so injected samples count in the session
// statistics as well.
void BqmAppManager::AlgorithmOutputCallback(const algo::ApneaAlgorithmOutputs& outputs) {
  if (session_.samples == 0) session_.first_sample_ns = outputs.timestamp_ns;
  session_.last_sample_ns = outputs.timestamp_ns;
  ++session_.samples;
  session_.score_sum += outputs.score;
  if (outputs.signal_quality_mask == 1) ++session_.valid_signal_quality;
  // A sample is valid overall only with both masks set. Scores 80 (both masks), 60 (sleep mask
  // only) and 40 (neither) give 3 samples averaging 60, 2 valid for movement, and 1 valid overall
  // averaging 80.
  if (outputs.sleep_wake_mask == 1) {
    ++session_.valid_movement;
    if (outputs.signal_quality_mask != 0) {
      ++session_.valid;
      session_.valid_score_sum += outputs.score;
    }
  }
  event_logger_.FlushEvents();
  if (logging_enable_) {
    PW_LOG_INFO("BQM sample: %llu score: %u sq_mask: %s sleep_mask: %s",
                static_cast<unsigned long long>(outputs.timestamp_ns),
                static_cast<unsigned>(outputs.score), YesNo(outputs.signal_quality_mask != 0),
                YesNo(outputs.sleep_wake_mask != 0));
  }
  // Statistics and logging above do not depend on tracking; only the delivery to the consumer
  // does.
  if (!tracking_) return;
  BqmMessage::Message message;
  message.score = static_cast<int32_t>(outputs.score);
  message.sleep_flag = outputs.sleep_wake_mask != 0;
  message.signal_quality_flag = outputs.signal_quality_mask != 0;
  consumer_.OnSample(hmo::Sample<BqmMessage::Message>{outputs.timestamp_ns, kAccuracy, message});
}

// HandleEvent has already checked that `data` is not null and that the message comes from the
// utility endpoint. A null payload is decoded as empty, and a request that cannot be decoded is
// ignored without a log line.
void BqmAppManager::HandleDebugMessage(const void* data) {
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  const auto request =
      DecodeDebugRequest(pw::ConstByteSpan(static_cast<const std::byte*>(message.message),
                                           message.message == nullptr ? 0 : message.messageSize));
  if (!request.has_value()) return;
  switch (request->kind) {
    case DebugRequest::Kind::kEnableFeature:
      // Turning the switch off does not stop the algorithm while the AFE state is 1.
      debug_enable_ = request->value;
      CheckAndUpdateAlgorithmState();
      return;
    case DebugRequest::Kind::kLoopBack: {
      // Tracking has to be on before the output callback below, which otherwise returns before it
      // reaches the consumer. It stays on afterwards, until StopTracking.
      StartTracking(static_cast<hmo::CanonicalType>(kBreathingQualityMetrics),
                    static_cast<hmo::ExerciseType>(0));
      consumer_.GetDataUpdatesBatchController()->SetStreamingMode();
      const LoopBackData& d = request->loop_back;
      PW_LOG_INFO("Loopback data - ts: %llu score: %u sleep_mask: %u signal quality mask: %u ",
                  static_cast<unsigned long long>(d.timestamp_ns), static_cast<unsigned>(d.score),
                  static_cast<unsigned>(d.sleep_mask),
                  static_cast<unsigned>(d.signal_quality_mask));
      // Takes the same path as a real output, so the whole way to the consumer can be tried
      // without sensors or a running algorithm.
      AlgorithmOutputCallback({d.timestamp_ns, d.score, d.sleep_mask, d.signal_quality_mask});
      return;
    }
    case DebugRequest::Kind::kLoggingEnable:
      PW_LOG_INFO("Logging %s", request->value ? "enabled" : "disabled");
      logging_enable_ = request->value;
      return;
  }
}

// Reads the session without changing it. Averages are guarded against a count of zero, since a
// session can end before its first output.
void BqmAppManager::PrintBqmSessionDebugData() const {
  telemetry_.PrintAtoms();
  PW_LOG_INFO("BQM session debug data:");
  PW_LOG_INFO("  First sample: %llu ns", static_cast<unsigned long long>(session_.first_sample_ns));
  PW_LOG_INFO("  Last sample: %llu ns", static_cast<unsigned long long>(session_.last_sample_ns));
  PW_LOG_INFO("  Number of samples: %u", static_cast<unsigned>(session_.samples));
  PW_LOG_INFO("  Number of valid signal quality samples: %u",
              static_cast<unsigned>(session_.valid_signal_quality));
  PW_LOG_INFO("  Number of valid movement mask samples: %u",
              static_cast<unsigned>(session_.valid_movement));
  PW_LOG_INFO("  Number of overall valid samples: %u", static_cast<unsigned>(session_.valid));
  // The fraction is dropped: scores 70 and 75 print as 72.
  PW_LOG_INFO("  Average breathing quality score: %llu",
              static_cast<unsigned long long>(
                  session_.samples == 0 ? 0 : session_.score_sum / session_.samples));
  PW_LOG_INFO("  Average valid breathing quality score: %llu",
              static_cast<unsigned long long>(
                  session_.valid == 0 ? 0 : session_.valid_score_sum / session_.valid));
  // The heading is printed only when at least one event type was counted.
  bool any = false;
  for (uint16_t count : session_.events) any |= count != 0;
  if (any) {
    PW_LOG_INFO("BQM Algorithm event history: ");
    for (size_t i = 0; i < session_.events.size(); ++i) {
      if (session_.events[i] == 0) continue;
      // The index is the event type itself, matching how the event consumer set in Initialize
      // counts.
      PW_LOG_INFO("  Event %s count: %hu", algo::ToString(static_cast<algo::EventType>(i)),
                  session_.events[i]);
    }
  }
  const algo::DebugMetrics& m = event_logger_.metrics();
  // Without any metrics the report ends here; otherwise each group below is printed only if it has
  // data.
  if (m.signal_quality_metrics == 0 && m.inferences == 0) return;
  PW_LOG_INFO("BQM Algorithm metrics: ");
  if (m.signal_quality_metrics != 0) {
    PW_LOG_INFO("Signal Quality Metrics:");
    PW_LOG_INFO("  Good r2 signal quality seconds: %zu", static_cast<size_t>(m.good_seconds));
    PW_LOG_INFO("  Bad r2 signal quality seconds: %zu", static_cast<size_t>(m.bad_seconds));
    PW_LOG_INFO("  Marginal r2 signal quality seconds: %zu",
                static_cast<size_t>(m.marginal_seconds));
    PW_LOG_INFO("  Bad r2 minutes: %zu", static_cast<size_t>(m.poor_r2_minutes));
    PW_LOG_INFO("  Bad TX jump minutes: %zu", static_cast<size_t>(m.tx_jump_minutes));
  }
  if (m.inferences != 0) {
    PW_LOG_INFO("Inference Metrics:");
    // The average is in nanoseconds; the check on the inference count above also keeps this
    // division from dividing by zero.
    PW_LOG_INFO("  Average inference duration: %llu",
                static_cast<unsigned long long>(m.total_inference_ns / m.inferences));
    PW_LOG_INFO("  Latency greater than 1s count: %zu", static_cast<size_t>(m.latency_over_1s));
    PW_LOG_INFO("  Latency greater than 3s count: %zu", static_cast<size_t>(m.latency_over_3s));
    PW_LOG_INFO("  Latency greater than 5s count: %zu", static_cast<size_t>(m.latency_over_5s));
  }
}

}  // namespace chre::bqm
