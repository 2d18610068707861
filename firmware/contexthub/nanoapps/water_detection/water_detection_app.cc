// Routes CHRE events to one manager that turns barometer batches, activity results and host
// messages into a single public flag: submersed and not gated. Model results and utility overrides
// meet in SetSubmersionState, the two gates are set by HandleActivity and HandleHsvqHalEvent, and
// Publish encodes the flag for the endpoint last seen in HandlePdmsEvent. Enable clears the shared
// state and must run before batches or activities have an effect. Telemetry watches the flag from
// inside Publish, so the order of its calls around Enable and Reset decides how a transition is
// counted.
#define PW_LOG_MODULE_NAME "WaterDetection"

#include "water_detection/water_detection_app.h"

#include <cstring>
#include <type_traits>

#include "chre.h"
#include "chre/util/singleton.h"
#include "hsvq_hal_water_detection_exercise_type.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "vek/shared/nanoapp_ids.h"
#include "water_detection.pb.h"

namespace chre::water_detection {
namespace {

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventHostAwake = 0x0005;
constexpr uint16_t kEventPressure = 0x010A;
constexpr uint16_t kEventActivityStart = 0x8000;
constexpr uint16_t kEventActivityStop = 0x8001;
constexpr uint16_t kEventActivityResult = 0x8004;
constexpr uint64_t kActivityRecognitionAppId = vek::nanoapp_ids::kActivityRecognition;
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint64_t kBarometerLatencyNs = 1'000'000'000;
// The payload is packed: the class sits at byte 8 and the total is 12, whereas a C++ struct of the
// same two fields would normally be padded to 16. HandleActivity therefore copies by offset
// instead of casting.
constexpr size_t kActivityResultBytes = 12;  // u64 time, u32 recognised class

// A workout type not listed here counts as dry, and a dry workout holds the public state at not
// submersed.
bool IsWaterWorkout(uint32_t type) {
  return type == 6 || type == 7 || type == 71 || type == 84 || type == 89;
}

// Runs once CHRE is finished with a message from Publish; it pairs with the chreHeapAlloc there.
void FreeMessage(void* message, size_t) { chreHeapFree(message); }

}  // namespace

bool WaterDetectionAppManager::Initialize() {
  pdms_endpoint_ = kUnspecifiedEndpoint;
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_PRESSURE, &barometer_)) {
    PW_LOG_ERROR("Barometer sensor could not be found. Nanoapp failed to boot.");
    return false;
  }
  // The gate ignores events until enabled, and this only arms it; time is booked once activity
  // results arrive after Enable(true).
  biking_gate_.EnableActivityGating(true);
  PW_LOG_INFO("Brought up nanoapp");
  return true;
}

void WaterDetectionAppManager::HandleEvent(uint32_t, uint16_t type, const void* data) {
  // Handled ahead of the null check because this event is acted on without any payload.
  if (type == kEventHostAwake) {
    telemetry_.OnHostAwake();
    return;
  }
  if (data == nullptr) return;
  if (type == kEventHostMessage) {
    HandleHostMessage(data);
  } else if (type == kEventPressure) {
    HandleBarometer(data);
  } else if (type == kEventActivityResult) {
    HandleActivity(data);
  }
}

// Switches the feature with all state cleared first, so the Publish here reports not submersed in
// both directions. A call that changes nothing returns early, which keeps the registrations from
// being repeated and is why a hard reset has to go off and then on.
void WaterDetectionAppManager::Enable(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  algorithm_overridden_ = false;
  gated_by_dry_exercise_ = false;
  gated_by_biking_ = false;
  submersed_ = false;
  Publish();
  if (on) {
    if (chreSensorConfigure(barometer_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kPeriodNs,
                            kBarometerLatencyNs)) {
      PW_LOG_INFO("Registered barometer.");
    } else {
      PW_LOG_ERROR("Failed to register to barometer 0x%x", static_cast<unsigned>(barometer_));
    }
    // Requested even if the barometer registration failed; the two do not depend on each other.
    RegisterActivityRecognition(true);
    // Enabling an already enabled gate keeps its booked time. Only disabling clears it, so the off
    // and on pair starts the gate from nothing.
    biking_gate_.EnableActivityGating(false);
    biking_gate_.EnableActivityGating(true);
    // Zero makes HandleBarometer accept the next reading whatever its timestamp.
    next_ns_ = 0;
    model_.Reset(true);
    return;
  }
  if (chreSensorConfigure(barometer_, CHRE_SENSOR_CONFIGURE_MODE_DONE, CHRE_SENSOR_INTERVAL_DEFAULT,
                          CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_INFO("Deregistered barometer.");
  } else {
    PW_LOG_ERROR("Failed to deregister from barometer");
  }
  RegisterActivityRecognition(false);
}

// Sends the start or stop event to the activity recognition nanoapp, whose instance id is looked
// up on each call. If that nanoapp is not found this returns quietly, and without results from it
// the biking gate stays as it is.
void WaterDetectionAppManager::RegisterActivityRecognition(bool on) {
  chreNanoappInfo info;
  if (!chreGetNanoappInfoByAppId(kActivityRecognitionAppId, &info)) return;
  if (!chreSendEvent(on ? kEventActivityStart : kEventActivityStop, nullptr, nullptr,
                     info.instanceId)) {
    return;
  }
  if (on) {
    PW_LOG_INFO("Registered activity recognition.");
  } else {
    PW_LOG_INFO("Deregistered activity recognition.");
  }
}

void WaterDetectionAppManager::HandleActivity(const void* data) {
  if (!enabled_) return;
  uint64_t time_ns;
  uint32_t recognized;
  std::memcpy(&time_ns, data, sizeof(time_ns));
  std::memcpy(&recognized, static_cast<const uint8_t*>(data) + 8, sizeof(recognized));
  static_assert(sizeof(time_ns) + sizeof(recognized) == kActivityResultBytes);
  // Taken before the gate moves, so that a gate change while not submersed, which the host cannot
  // see, sends nothing.
  const bool before = public_state();
  biking_gate_.AddEvent(time_ns, ToGatingActivity(recognized));
  const bool gate = biking_gate_.enabled() && biking_gate_.gated();
  if (gate == gated_by_biking_) return;
  gated_by_biking_ = gate;
  PW_LOG_INFO("Gated on biking: %s", gate ? "true" : "false");
  if (public_state() != before) Publish();
}

void WaterDetectionAppManager::HandleBarometer(const void* data) {
  if (!enabled_) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  uint64_t t = batch.header.baseTimestamp;
  // Each delta counts from the previous reading, so the sum has to advance for skipped readings
  // too.
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    // Thins faster streams to about 8 Hz with 15 ms of slack. After a reading at 1.000 s the next
    // is due at 1.125 s: one at 1.110 s is taken, one at 1.109 s is dropped.
    if (next_ns_ != 0 && t + kEarlyToleranceNs < next_ns_) continue;
    next_ns_ = t + kPeriodNs;
    ++model_steps_;
    // The state is updated inside the loop, so the next reading in the batch is judged against the
    // result of this one. The model keeps stepping under a state override; only its result is
    // discarded.
    const bool result = model_.ProcessBarometerSample(submersed_, batch.readings[i].value);
    SetSubmersionState(WaterControlSignalSource::kAlgorithm, result, false);
  }
  // Counts batches, not readings, and only while the feature is enabled because of the early
  // return above.
  telemetry_.Tick();
}

// Lets exactly one source write at a time: the model and resets while there is no override, the
// utility while there is one. A rejected utility write is logged, a rejected model result is
// dropped silently since it recurs with each reading.
void WaterDetectionAppManager::SetSubmersionState(WaterControlSignalSource source, bool submersed,
                                                  bool force) {
  const bool utility = source == WaterControlSignalSource::kUtility;
  if (algorithm_overridden_ && !utility) return;
  if (!algorithm_overridden_ && utility) {
    PW_LOG_WARN("Failed to override algorithm state.");
    return;
  }
  // Compares the state before gating, so a change under a gate is still published, with the public
  // value unchanged.
  const bool changed = submersed != submersed_;
  submersed_ = submersed;
  if (changed || force) {
    PW_LOG_INFO("The submersion state is: %s", submersed ? "Submersed" : "NotSubmersed");
    Publish();
  }
}

// Encodes the public state and sends it to the known endpoint. A failure is logged and not
// retried; the next Publish sends the state current at that time.
void WaterDetectionAppManager::Publish() {
  // Comes before the endpoint check so that transitions are counted even when there is nobody to
  // send to.
  telemetry_.OnPublicState(public_state());
  if (pdms_endpoint_ == kUnspecifiedEndpoint) return;
  water_detection_NanoappToHost message = water_detection_NanoappToHost_init_default;
  message.has_state = true;
  message.state = public_state()
                      ? water_detection_NanoappToHost_SubmersionPublicState_SUBMERSED
                      : water_detection_NanoappToHost_SubmersionPublicState_NOT_SUBMERSED;
  size_t size = 0;
  // A first pass measures the message so that the heap buffer is exactly as large as the encoding.
  if (!pb_get_encoded_size(&size, water_detection_NanoappToHost_fields, &message)) {
    PW_LOG_ERROR("Failed to get size of SubmersionPublicState proto");
    return;
  }
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate %u bytes with chreHeapAlloc()", static_cast<unsigned>(size));
    return;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  if (!pb_encode(&stream, water_detection_NanoappToHost_fields, &message)) {
    PW_LOG_ERROR("Failed to encode SubmersionPublicState proto: %s", PB_GET_ERROR(&stream));
    chreHeapFree(buffer);
    return;
  }
  // From here CHRE owns the buffer and calls FreeMessage even when the send is refused, so freeing
  // it in the failure branch would free it twice.
  if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, 0, pdms_endpoint_,
                                     FreeMessage)) {
    PW_LOG_ERROR("Failed to send PDMS SubmersionPublicState");
  }
}

// The utility is recognised by its endpoint, the other two senders by content: what does not
// decode as a workout request goes to the settings handler. Workout messages thus never replace
// the stored settings endpoint.
void WaterDetectionAppManager::HandleHostMessage(const void* data) {
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  const uint32_t size = message.message == nullptr ? 0 : message.messageSize;
  if (message.hostEndpoint == kUtilityEndpoint) {
    HandleUtility(message.message, size);
    return;
  }
  if (HandleHsvqHalEvent(message.message, size)) return;
  HandlePdmsEvent(message.hostEndpoint, message.message, size);
}

// Returns false for bytes that do not decode and for those that decode without a request, such as
// an empty message, which leaves them to HandlePdmsEvent.
bool WaterDetectionAppManager::HandleHsvqHalEvent(const void* bytes, uint32_t size) {
  hsvq_hal_water_detection_exercise_type_Request request =
      hsvq_hal_water_detection_exercise_type_Request_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, hsvq_hal_water_detection_exercise_type_Request_fields, &request) ||
      request.which_request == 0) {
    return false;
  }
  const bool before = public_state();
  if (request.which_request == hsvq_hal_water_detection_exercise_type_Request_start_workout_tag) {
    workout_ = true;
    // The decoder stores whatever number the host sent in the enum field:
    // read it as that number, not as a value of the enum.
    const auto& field = request.request.start_workout.exercise_type;
    using Field = std::remove_cvref_t<decltype(field)>;
    // Takes the underlying integer type if the generated field is an enum and the field's own type
    // otherwise. The assertion below keeps the copy from reading or writing past either one.
    typename std::conditional_t<std::is_enum_v<Field>, std::underlying_type<Field>,
                                std::type_identity<Field>>::type type{};
    static_assert(sizeof(field) == sizeof(type));
    std::memcpy(&type, &field, sizeof(type));
    water_workout_ = IsWaterWorkout(static_cast<uint32_t>(type));
  } else {
    workout_ = false;
    water_workout_ = false;
  }
  if (enabled_) {
    const bool gate = workout_ && !water_workout_;
    if (gate != gated_by_dry_exercise_) {
      gated_by_dry_exercise_ = gate;
      PW_LOG_INFO("Gated on dry exercise: %s", gate ? "true" : "false");
      if (public_state() != before) Publish();
    }
  }
  return true;
}

void WaterDetectionAppManager::HandlePdmsEvent(uint16_t endpoint, const void* bytes,
                                               uint32_t size) {
  // The unspecified value doubles as the marker for no known endpoint, and Publish sends nothing
  // when it sees it. Storing broadcast instead keeps the states flowing.
  if (endpoint == kUnspecifiedEndpoint) {
    PW_LOG_WARN("Assumption broken: unspecified host endpoint received.");
    endpoint = kBroadcastEndpoint;
  }
  // Stored before the settings are processed, because ProcessSettings publishes and needs the
  // destination.
  pdms_endpoint_ = endpoint;
  water_detection_HostToNanoapp message = water_detection_HostToNanoapp_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, water_detection_HostToNanoapp_fields, &message)) {
    PW_LOG_ERROR("Failed to decode PDMS message with error: %s.", PB_GET_ERROR(&stream));
    return;
  }
  // All three settings must be present; a partial set is ignored as a whole.
  if (message.has_settings && message.settings.has_feature_enabled &&
      message.settings.has_touch_access && message.settings.has_touch_lock) {
    PW_LOG_INFO("Received Settings from PDMS");
    ProcessSettings(WaterControlSignalSource::kAlgorithm, message.settings.feature_enabled,
                    message.settings.touch_access, message.settings.touch_lock);
  }
  // Follows the settings, so a reset in the same message acts on the feature as just configured. 1
  // is a hard reset, any other nonzero value a soft one, and 0 none.
  if (message.has_reset && message.reset != 0) {
    PW_LOG_INFO("Received Reset from PDMS");
    // Must precede Reset, which publishes the drop to not submersed: the mark books that drop as
    // after a reset and not as an ordinary transition.
    telemetry_.MarkResetPending(public_state());
    Reset(message.reset == 1);
  }
}

void WaterDetectionAppManager::ProcessSettings(WaterControlSignalSource source, bool enabled,
                                               bool touch_access, bool touch_lock) {
  // True for the settings service without an override and for the utility with one; the other two
  // combinations leave the settings alone.
  const bool applies = settings_override_ == (source == WaterControlSignalSource::kUtility);
  if (applies) {
    if (enabled != enabled_) {
      // Telemetry flushes what the feature counted before it goes off, and
      // starts counting afresh when it comes on.
      if (!enabled) telemetry_.OnFeatureEnabled(false, public_state());
      // Switching off publishes not submersed. Telemetry has already been turned off by then, so
      // that drop is not counted as a transition.
      Enable(enabled);
      if (enabled) telemetry_.OnFeatureEnabled(true, public_state());
    }
    touch_access_ = touch_access;
    touch_lock_ = touch_lock;
    DumpSettings();
  }
  // Sent even when the settings did not apply, so the sender's message is still followed by the
  // current state.
  Publish();
}

void WaterDetectionAppManager::DumpSettings() const {
  PW_LOG_INFO("Settings received: feature %s, touch access %s, touch lock %s",
              enabled_ ? "enabled" : "disabled", touch_access_ ? "allowed" : "not allowed",
              touch_lock_ ? "active" : "inactive");
}

void WaterDetectionAppManager::HandleUtility(const void* bytes, uint32_t size) {
  water_detection_UtilityRequest request = water_detection_UtilityRequest_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, water_detection_UtilityRequest_fields, &request)) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.", PB_GET_ERROR(&stream));
    return;
  }
  // The utility endpoint also carries requests for other nanoapps. Their fields are skipped as
  // unknown by the decoder, which leaves this flag unset without a decode error.
  if (!request.has_water_detection_request) {
    PW_LOG_WARN("Incoming util request is not for Water Detection.");
    return;
  }
  const auto& command = request.water_detection_request;
  switch (command.command) {
    case water_detection_WaterDetectionNanoappRequest_Command_OVERRIDE_INTENT:
      if (!command.has_override_settings || !command.has_override_state) {
        // Both halves of the intent are required; half an intent changes nothing.
        PW_LOG_WARN("Override intent needs both override_settings and override_state.");
        return;
      }
      settings_override_ = command.override_settings;
      if (command.override_state && !enabled_) {
        PW_LOG_WARN("Couldn't apply algorithm override: %d; algorithm is disabled.", 1);
        return;
      }
      algorithm_overridden_ = command.override_state;
      return;
    case water_detection_WaterDetectionNanoappRequest_Command_SETTINGS:
      // Without a complete set of settings the command acts as a query and logs the current ones.
      if (command.has_settings && command.settings.has_feature_enabled &&
          command.settings.has_touch_access && command.settings.has_touch_lock) {
        ProcessSettings(WaterControlSignalSource::kUtility, command.settings.feature_enabled,
                        command.settings.touch_access, command.settings.touch_lock);
      } else {
        DumpSettings();
      }
      return;
    case water_detection_WaterDetectionNanoappRequest_Command_SUBMERSION_STATE:
      // As with the settings, leaving out the value turns the command into a query.
      if (command.has_submersed) {
        SetSubmersionState(WaterControlSignalSource::kUtility, command.submersed, false);
      } else {
        PW_LOG_INFO("The submersion state is: %s", submersed_ ? "Submersed" : "NotSubmersed");
      }
      return;
    default:
      PW_LOG_WARN("Unknown utility command: %u", static_cast<unsigned>(command.command));
  }
}

// Does nothing while the feature is off or the state is overridden, so a reset cannot undo what
// the utility has set.
void WaterDetectionAppManager::Reset(bool hard) {
  if (!enabled_ || algorithm_overridden_) return;
  if (hard) {
    PW_LOG_INFO("Hard reset of algorithm.");
    // Going off and on renews both registrations, clears the gates and fully resets the model.
    // Telemetry's own enable call is not involved, so its counts survive and the drop published by
    // the first call is booked as after a reset.
    Enable(false);
    Enable(true);
    return;
  }
  if (!submersed_) {
    PW_LOG_INFO("No need to soft reset algorithm.");
    return;
  }
  // The partial reset leaves registrations, gates and sample timing untouched.
  model_.Reset(false);
  SetSubmersionState(WaterControlSignalSource::kAlgorithm, false, true);
  PW_LOG_INFO("Soft reset of algorithm to NotSubmersed, with baseline: %.3f",
              model_.GetPressureBaseline());
}

// --- Activity gating ---

GatingActivity ToGatingActivity(uint32_t recognized) {
  // Indexed by class minus one, so the order is part of the contract: class 1 gives biking, class
  // 5 still and class 11 none.
  constexpr GatingActivity kByClass[] = {
      GatingActivity::kBiking,  GatingActivity::kBiking,  GatingActivity::kUnknown,
      GatingActivity::kRunning, GatingActivity::kStill,   GatingActivity::kVehicle,
      GatingActivity::kWalking, GatingActivity::kUnknown, GatingActivity::kUnknown,
      GatingActivity::kUnknown, GatingActivity::kNone};
  if (recognized < 1 || recognized > 11) return GatingActivity::kUnknown;
  return kByClass[recognized - 1];
}

// Leaves the enabled flag alone. A zero last update means that the clock has not started, and a
// zero last target that no target event was seen.
void ActivityGating::ClearDynamicState() {
  last_update_ns_ = 0;
  accumulated_ns_ = 0;
  last_target_ns_ = 0;
  current_ = GatingActivity::kNone;
  gated_ = false;
}

void ActivityGating::EnableActivityGating(bool enable) {
  enabled_ = enable;
  if (!enable) ClearDynamicState();
}

// An activity is taken to last from its own event until the next. Update therefore books the
// elapsed time to the previous activity, and only then does the new one become current.
void ActivityGating::AddEvent(uint64_t t_ns, GatingActivity activity) {
  if (!enabled_) return;
  // Set before Update, so that a target event arriving after a long silence does not trip the
  // timeout itself.
  if (activity == target_) last_target_ns_ = t_ns;
  Update(t_ns);
  current_ = activity;
}

// Books the time since the last update and flips the gate at the threshold. With the 17 s biking
// gate, events each second from 100 s start the clock at 100 s, reach 16 s at 116 s and flip at
// 117 s.
bool ActivityGating::Update(uint64_t t_ns) {
  if (!enabled_) return false;
  // A zero timeout turns this path off. The order check keeps the unsigned subtraction from
  // wrapping, and exactly the timeout is not yet enough.
  if (gated_ && timeout_ns_ >= 1 && last_target_ns_ != 0 && t_ns > last_target_ns_ &&
      t_ns - last_target_ns_ > timeout_ns_) {
    ClearDynamicState();
    return false;
  }
  if (last_update_ns_ == 0) {
    last_update_ns_ = t_ns;
    accumulated_ns_ = 0;
    return gated_;
  }
  // A timestamp that does not advance books nothing instead of wrapping to a huge interval.
  const double dt = t_ns > last_update_ns_ ? static_cast<double>(t_ns - last_update_ns_) : 0.0;
  const double w = current_ == GatingActivity::kStill ? 0.1 : 1.0;
  const bool towards = (!gated_ && current_ == target_) || (gated_ && current_ != target_);
  // Towards means target time while open and other time while gated, so the same threshold serves
  // both directions. 10 s of biking followed by 20 s of still leaves 10 - 2 = 8 s.
  accumulated_ns_ += towards ? w * dt : -w * dt;
  // Time spent against a change cannot build up a debt that later time would have to pay off.
  if (accumulated_ns_ < 0) accumulated_ns_ = 0;
  last_update_ns_ = t_ns;
  if (accumulated_ns_ >= threshold_ns_) {
    gated_ = !gated_;
    // Stops the clock, so the next event only restarts it and the gap between the flip and that
    // event is not booked.
    last_update_ns_ = 0;
    accumulated_ns_ = 0;
  }
  return gated_;
}

// --- Telemetry ---

void TelemetryHandler::ResetCounts() {
  to_submersed_ = to_not_submersed_ = after_reset_ = 0;
  ticks_ = 0;
  reset_pending_ = false;
}

// Flush reports only while enabled, so it has to run before the flag is cleared and the counts are
// wiped.
void TelemetryHandler::OnFeatureEnabled(bool enabled, bool public_state) {
  if (!enabled) Flush();
  ResetCounts();
  enabled_ = enabled;
  last_public_ = public_state;
}

// Follows the state even while disabled but counts only while enabled. A rise always counts as
// submersed; a fall uses up a pending reset mark if there is one.
void TelemetryHandler::OnPublicState(bool public_state) {
  if (public_state == last_public_) return;
  last_public_ = public_state;
  if (!enabled_) return;
  if (public_state) {
    ++to_submersed_;
  } else if (reset_pending_) {
    ++after_reset_;
    reset_pending_ = false;
  } else {
    ++to_not_submersed_;
  }
}

void TelemetryHandler::MarkResetPending(bool public_state) {
  reset_pending_ = true;
  last_public_ = public_state;
}

void TelemetryHandler::Tick() {
  if (++ticks_ >= kFlushTicks) Flush();
}

void TelemetryHandler::OnHostAwake() {
  // A host that is awake takes the report a little early, from 2800 batches on, since the
  // comparison is strict.
  if (ticks_ > kHostAwakeFlushTicks) Flush();
}

void TelemetryHandler::Flush() {
  // Restarts the interval even if there is nothing to report, so an uneventful period delays the
  // next flush by a full one.
  ticks_ = 0;
  if (!enabled_ || (to_submersed_ == 0 && to_not_submersed_ == 0 && after_reset_ == 0)) return;
  // The second and fourth values are always logged as zero; the counts fill the first, third and
  // fifth.
  PW_LOG_INFO("LogWaterSubmersionStateTransitionCountsSinceLastReported(%u, %u, %u, %u, %u)",
              static_cast<unsigned>(to_submersed_), 0u, static_cast<unsigned>(to_not_submersed_),
              0u, static_cast<unsigned>(after_reset_));
  to_submersed_ = to_not_submersed_ = after_reset_ = 0;
}

}  // namespace chre::water_detection

namespace chre {
namespace {

using Manager = ::chre::Singleton<water_detection::WaterDetectionAppManager>;

}  // namespace

WaterDetectionApp::WaterDetectionApp(water_detection::SubmersionModel& model)
    : StaticNanoapp("WaterDetectionApp", water_detection::kWaterDetectionAppId, 1, 0),
      model_(model) {}

bool WaterDetectionApp::DoStart() {
  // A repeated start discards the old manager, so no state, override or endpoint carries over.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(model_);
  // Without a pressure sensor this is false and so the start fails.
  return Manager::get()->Initialize();
}

void WaterDetectionApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  // Relies on DoStart having created the manager.
  Manager::get()->HandleEvent(sender, type, data);
}

// Null until the first start.
water_detection::WaterDetectionAppManager* WaterDetectionApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
