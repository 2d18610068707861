// Turns accelerometer and PPG batches into published heart-rate samples. Gating events start and
// stop both sensors; their samples pass through the synchronizer, which hands them to the
// algorithm in time order, and the algorithm calls back with heart rates and mode switches. Host
// messages change the workout state or run a periodic timer that holds samples back between
// outputs. Initialize must succeed before a gating event has any effect, since it finds the sensor
// handles and registers the callbacks. Statistics and operation times are gathered along the way
// for the hourly report and the debug dump.
#define PW_LOG_MODULE_NAME "Heartrate"

#include "heartrate/heartrate_app_manager.h"

#include <cstring>

#include "distance_elevation.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::heartrate {
namespace {

using tarvix::research::sensor_algorithms::OpMode;

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventTimer = 0x0002;
constexpr uint16_t kEventDebugDump = 0x0007;
constexpr uint16_t kEventAccel = 0x0101;
constexpr uint16_t kEventPpg = 0x01C9;
constexpr uint16_t kEventPpgController = 0x01CA;
constexpr uint16_t kEventAfeOpSwitch = 0x01D4;
constexpr uint16_t kEventSamplingChange = 0x0200;
constexpr uint16_t kEventInferenceResult = 0x7000;
constexpr uint16_t kEventGatingStart = 0x7010;
constexpr uint16_t kEventGatingStop = 0x7011;
constexpr uint8_t kSensorAccel = 1;
constexpr uint8_t kSensorPpg = 201;
constexpr uint16_t kUtilityEndpoint = 0x9027;
// One hour: 3,600 s of 1,000,000,000 ns each.
constexpr uint64_t kReportPeriodNs = 3'600'000'000'000ull;
// Operation 50 + i is counted in slot i of residency_ns_.
constexpr uint16_t kFirstResidencyOp = 50;
constexpr uint32_t kWorkoutMessageType = 4;

constexpr int64_t kMs = 1'000'000, kS = 1'000'000'000;
// Each table is in nanoseconds and ascending. INT64_MIN as the first interval bound lies below any
// interval, negative ones from timestamps that run backwards included.
constexpr int64_t kAccelIntervalThresholdNs[5] = {INT64_MIN, 0, 80 * kMs, 400 * kMs, 4 * kS};
constexpr int64_t kAccelLatencyThresholdNs[4] = {0, 400 * kMs, 2 * kS, 20 * kS};
constexpr int64_t kPpgIntervalThresholdNs[5] = {INT64_MIN, 0, 80 * kMs, 400 * kMs, 4 * kS};
constexpr int64_t kPpgLatencyThresholdNs[4] = {0, 400 * kMs, 2 * kS, 20 * kS};
constexpr int64_t kPpgControllerIntervalThresholdNs[5] = {INT64_MIN, 0, 10 * kS, 60 * kS, 300 * kS};
constexpr int64_t kPpgControllerLatencyThresholdNs[4] = {0, 10 * kS, 60 * kS, 300 * kS};
constexpr int64_t kHeartRateIntervalThresholdNs[5] = {INT64_MIN, 0, 2 * kS, 4 * kS, 10 * kS};
constexpr int64_t kHeartRateLatencyThresholdNs[4] = {0, 2 * kS, 4 * kS, 10 * kS};
// Used for the output statistics alone. The three input statistics start with flat-line detection
// off, and their samples are recorded with the value 0.0f.
constexpr float kFlatLineTolerance = 0.1f;
constexpr int64_t kFlatLineMinDurationNs = 15 * kS;

}  // namespace

// Switching type 1 passes false as the algorithm's first argument, any other value true. ppg_
// works on the same source as deps_.ppg, so calls through either one reach the same client.
HeartrateAppManager::HeartrateAppManager(const Config& config, const Dependencies& deps)
    : config_(config),
      deps_(deps),
      algorithm_(config.op_mode_switching_type != 1, /*with_smoother=*/true,
                 config.preprocessor_option, config.synchronizer_option),
      ppg_(deps.ppg) {}

// Returns false when the PPG source fails to initialise or there is no accelerometer. A missing
// PPG sensor is tolerated, because its handle serves just to recognise sampling changes.
bool HeartrateAppManager::Initialize() {
  PW_LOG_INFO("%s", "Initialize");
  algorithm_.SetDependencies(&deps_.inference, &deps_.allocator);
  // This sink and the callbacks below capture this, so the manager has to stay at one address for
  // as long as algorithm_ can call them.
  algorithm_.SetAtomSink([this](uint32_t atom, std::span<const int64_t> values) {
    deps_.platform.LogAlgorithmAtom(atom, values);
  });
  if (!deps_.ppg.Init()) {
    PW_LOG_ERROR("Couldn't init PPG data helper");
    return false;
  }
  // Without its sensor the PPG handle matches no sampling change.
  if (!chreSensorFindDefault(kSensorPpg, &ppg_handle_)) ppg_handle_ = UINT32_MAX;
  if (!chreSensorFindDefault(kSensorAccel, &accel_handle_)) {
    PW_LOG_ERROR("Couldn't find Accel");
    return false;
  }
  // Set after both checks have passed; StartSensors and StopSensors log an error and return
  // without it.
  handles_ = true;
  deps_.platform.RegisterForGatingEvents(true);
  chreConfigureDebugDumpEvent(true);
  algorithm_.RegisterOpModeSwitchCallback([this](OpMode mode) { OnOpModeSwitch(mode); });
  algorithm_.RegisterHeartrateEventCallback(
      [this](int64_t ts, float bpm, uint8_t confidence) { OnHeartRateEvent(ts, bpm, confidence); });
  const uint64_t now = chreGetTime();
  using Stats = common::SensorStatsUtil;
  // The four statistics share one start time, so their durations cover the same span.
  stats_[kAccelStats].stats.Start(now, kAccelIntervalThresholdNs, kAccelLatencyThresholdNs, 0.0f,
                                  Stats::kFlatLineOff);
  stats_[kControllerStats].stats.Start(now, kPpgControllerIntervalThresholdNs,
                                       kPpgControllerLatencyThresholdNs, 0.0f, Stats::kFlatLineOff);
  stats_[kPpgStats].stats.Start(now, kPpgIntervalThresholdNs, kPpgLatencyThresholdNs, 0.0f,
                                Stats::kFlatLineOff);
  stats_[kOutputStats].stats.Start(now, kHeartRateIntervalThresholdNs, kHeartRateLatencyThresholdNs,
                                   kFlatLineTolerance, kFlatLineMinDurationNs);
  // Nothing flows until the first start.
  for (NamedStats& s : stats_) s.stats.Disable(now);
  return true;
}

// Dispatches on the event type alone and ignores the sender. A null payload is caught here or at
// the top of the handler. The payload is read as the type that the event number implies, so a new
// event needs both its number and its layout to match.
void HeartrateAppManager::HandleEvent(uint32_t, uint16_t type, const void* data) {
  switch (type) {
    case kEventHostMessage:
      if (data != nullptr)
        HandleMessageFromHost(*static_cast<const chreMessageFromHostData*>(data));
      break;
    case kEventTimer:
      // Opens the gate in SamplesGated; OnHeartRateEvent closes it again after the next output.
      utility_tick_ = true;
      break;
    case kEventDebugDump:
      DebugDump();
      break;
    case kEventAccel:
      if (data != nullptr)
        HandleAccelerometerData(*static_cast<const chreSensorThreeAxisData*>(data));
      break;
    case kEventPpg:
      HandlePpgData(data);
      break;
    case kEventPpgController:
      HandlePpgControllerData(data);
      break;
    case kEventAfeOpSwitch:
      HandleAfeOpSwitchEvent(data);
      break;
    case kEventSamplingChange:
      if (data != nullptr) {
        HandleSamplingChange(*static_cast<const chreSensorSamplingStatusEvent*>(data));
      }
      break;
    case kEventInferenceResult:
      HandleInferenceResult(data);
      break;
    case kEventGatingStart:
      StartSensors();
      break;
    case kEventGatingStop:
      StopSensors();
      break;
    default:
      PW_LOG_WARN("Heartrate unknown event_type %hu", type);
      break;
  }
}

// Begins a session; a start while running_ is set changes nothing. The rates are set before the
// PPG starts, and the algorithm and synchronizer are cleared so that samples of an earlier session
// cannot mix with new ones. If the PPG does not start, running_ stays false and the next gating
// event tries again.
void HeartrateAppManager::StartSensors() {
  if (!handles_) {
    PW_LOG_ERROR("Uninitialized sensor handle");
    return;
  }
  if (running_) return;
  deps_.ppg.SetRates(kSampleIntervalNs, kSampleLatencyNs);
  algorithm_.Reset();
  synchronizer_.Clear();
  // Makes the session's first PPG sample deliver controller data ahead of itself, unless a
  // controller event has done so by then.
  controller_delivered_ = false;
  if (!ppg_.StartPpgData()) {
    PW_LOG_ERROR("Failed to enable PPG LED channels");
    return;
  }
  running_ = true;
  uint16_t op = 0;
  // The time booked at the next operation switch is measured from here.
  if (deps_.ppg.GetCurrentOperationId(&op)) {
    operation_ = op;
    operation_since_ns_ = chreGetTime();
  }
  if (!chreSensorConfigure(accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kSampleIntervalNs,
                           kSampleLatencyNs)) {
    PW_LOG_ERROR("Failed to configure accel");
  }
  // Reached after the PPG has started, so a failed start adds no enabled time.
  for (NamedStats& s : stats_) s.stats.Enable(chreGetTime());
  PW_LOG_INFO("Sensors enabled");
}

// Ends a session, PPG first. If the PPG does not stop, running_ stays true and the accelerometer
// is left on, so a later stop event can go through the whole sequence again.
void HeartrateAppManager::StopSensors() {
  if (!handles_) {
    PW_LOG_ERROR("Uninitialized sensor handle");
    return;
  }
  if (!running_) return;
  if (!ppg_.StopPpgData()) {
    PW_LOG_ERROR("Failed to disable PPG LED channels");
    return;
  }
  running_ = false;
  if (!chreSensorConfigureModeOnly(accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_ERROR("Failed to stop accel");
  }
  for (NamedStats& s : stats_) s.stats.Disable(chreGetTime());
  PW_LOG_INFO("Sensors disabled");
}

// The accelerometer may run faster than requested, but the PPG has to match exactly. With the
// requested 40 ms, a change to 20 ms keeps accelerometer samples flowing and shuts PPG samples
// out, while 40,000,001 ns shuts out the accelerometer too. The flags take effect at the next
// batch.
void HeartrateAppManager::HandleSamplingChange(const chreSensorSamplingStatusEvent& event) {
  // Copied to unsigned long long to match %llu, since uint64_t may be a different type on some
  // platforms.
  const unsigned long long interval = event.status.interval;
  if (event.sensorHandle == accel_handle_) {
    accel_interval_ok_ = event.status.interval <= kSampleIntervalNs;
    if (accel_interval_ok_) {
      PW_LOG_INFO("Accel sampling interval changed to %llu", interval);
    } else {
      PW_LOG_WARN("Accel sampling interval changed to unexpected %llu", interval);
    }
  } else if (event.sensorHandle == ppg_handle_) {
    ppg_interval_ok_ = event.status.interval == kSampleIntervalNs;
    if (ppg_interval_ok_) {
      PW_LOG_INFO("PPG sampling interval has changed to expected value of %llu.", interval);
    } else {
      PW_LOG_WARN("PPG sampling interval has changed to unexpected value of %llu.", interval);
    }
  } else {
    PW_LOG_INFO("Sensor handle %u interval changed to %llu",
                static_cast<unsigned>(event.sensorHandle), interval);
  }
}

// Without a utility timer this is false and samples flow freely. With one, batches of both sensors
// are dropped while utility_tick_ is false, that is, from one published heart rate to the next
// timer event.
bool HeartrateAppManager::SamplesGated() const {
  // Periodic sampling: one heart-rate output per utility tick.
  return utility_timer_ != CHRE_TIMER_INVALID && !utility_tick_;
}

void HeartrateAppManager::HandleAccelerometerData(const chreSensorThreeAxisData& data) {
  if (SamplesGated() || !accel_interval_ok_) return;
  // Batches turned away above leave no trace in the statistics. One turned away by workout mode 4
  // below still counts as an event, but its samples do not.
  stats_[kAccelStats].stats.OnEvent(chreGetTime(), data.header.accuracy);
  if (workout_mode_ == 4 && !config_.allow_workout_mode_4) return;
  int64_t ts = static_cast<int64_t>(data.header.baseTimestamp);
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    // Each delta counts from the reading before, the first one from baseTimestamp: a base of
    // 2,000,000,000 with deltas 0 and 40,000,000 gives samples at 2.00 s and 2.04 s.
    ts += data.readings[i].timestampDelta;
    stats_[kAccelStats].stats.OnSample(static_cast<uint64_t>(ts), 0.0f);
    ppg_run_ = 0;
    // A run is the number of samples in a row from one sensor, so each sample resets the other
    // sensor's counter. The increment comes first so that the maximum includes this sample.
    max_accel_run_ = std::max(max_accel_run_, ++accel_run_);
    const auto& v = data.readings[i].values;
    // True means that a sample was lost: with no PPG samples arriving, 208 accelerometer samples
    // fit and the 209th returns true. The logged timestamp is that of the arriving sample.
    if (synchronizer_.AddAccelerometerSample({ts, v[0], v[1], v[2]})) {
      PW_LOG_WARN("Accel synchronizer dropped sample at timestamp %llu",
                  static_cast<unsigned long long>(ts));
      ++dropped_accel_;
    }
    // Draining after each sample, not after the batch, keeps a long batch from filling the
    // synchronizer when its samples could already go on.
    synchronizer_.ProvideSamplesInOrder(algorithm_);
  }
}

// Follows the same path as the accelerometer batch, but copies the header and each reading out
// with memcpy, so the payload needs no particular alignment.
void HeartrateAppManager::HandlePpgData(const void* data) {
  if (data == nullptr || SamplesGated() || !ppg_interval_ok_) return;
  chreSensorDataHeader header;
  std::memcpy(&header, data, sizeof(header));
  stats_[kPpgStats].stats.OnEvent(chreGetTime(), header.accuracy);
  if (workout_mode_ == 4 && !config_.allow_workout_mode_4) return;
  if (header.readingCount == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data) + sizeof(chreSensorDataHeader);
  int64_t ts = static_cast<int64_t>(header.baseTimestamp);
  for (uint16_t i = 0; i < header.readingCount; ++i) {
    PpgReading reading;
    std::memcpy(&reading, bytes + i * sizeof(PpgReading), sizeof(reading));
    ts += reading.timestampDelta;
    stats_[kPpgStats].stats.OnSample(static_cast<uint64_t>(ts), 0.0f);
    // The algorithm gets controller data before the session's first PPG sample. No controller
    // event has supplied a time yet, so this sample's timestamp is used.
    if (!controller_delivered_) {
      PW_LOG_INFO("Get latest PPG controller samples");
      algorithm_.AddPpgControllerData(ts, ppg_.GeneratePpgControllerData());
      controller_delivered_ = true;
    }
    // BuildPpgSampleData below takes no reading as an argument, so ppg_ has to be given this one
    // first.
    ppg_.UpdatePpgData(reading);
    accel_run_ = 0;
    max_ppg_run_ = std::max(max_ppg_run_, ++ppg_run_);
    if (synchronizer_.AddPpgSample({ts, ppg_.BuildPpgSampleData()})) {
      PW_LOG_WARN("PPG synchronizer dropped sample at timestamp %llu",
                  static_cast<unsigned long long>(ts));
      ++dropped_ppg_;
    }
    synchronizer_.ProvideSamplesInOrder(algorithm_);
  }
}

// Neither the utility gate nor the interval flags apply here, so the controller state stays
// current while samples are being dropped. All readings of a batch update ppg_ in turn, and the
// algorithm then gets one result stamped with the last reading's time: three readings lead to
// three updates and one delivery. An empty batch is ignored.
void HeartrateAppManager::HandlePpgControllerData(const void* data) {
  if (data == nullptr) return;
  chreSensorDataHeader header;
  std::memcpy(&header, data, sizeof(header));
  if (header.readingCount == 0) return;
  stats_[kControllerStats].stats.OnEvent(chreGetTime(), header.accuracy);
  const auto* bytes = static_cast<const uint8_t*>(data) + sizeof(chreSensorDataHeader);
  int64_t ts = static_cast<int64_t>(header.baseTimestamp);
  for (uint16_t i = 0; i < header.readingCount; ++i) {
    chrexSensorPpgControllerSampleData reading;
    std::memcpy(&reading, bytes + i * sizeof(reading), sizeof(reading));
    ts += reading.timestampDelta;
    stats_[kControllerStats].stats.OnSample(static_cast<uint64_t>(ts), 0.0f);
    ppg_.UpdatePpgControllerData(reading);
  }
  algorithm_.AddPpgControllerData(ts, ppg_.GeneratePpgControllerData());
  controller_delivered_ = true;
}

// Books the time spent in the operation that is ending, then makes the new one current.
void HeartrateAppManager::HandleAfeOpSwitchEvent(const void* data) {
  if (data == nullptr) return;
  chrexPpgOpContext context;
  // Just the id at the front of the payload is needed here; the PPG source gets the whole payload
  // below.
  std::memcpy(&context.operationId, data, sizeof(context.operationId));
  PW_LOG_INFO("Op mode switch update %hu received.", context.operationId);
  // The source handles the switch before ppg_ updates its channels, so that the update sees the
  // source's state after the switch.
  deps_.ppg.ProcessOpSwitchEvent(data);
  ppg_.UpdateChannels();
  const uint64_t now = chreGetTime();
  // Empty when no operation is known yet; then there is no time to book and the new operation is
  // simply stored.
  if (operation_) {
    const uint64_t elapsed = now - operation_since_ns_;
    // The range check guards the array index: operation 50 adds to slot 0 and 53 to slot 3, while
    // an id outside the table is not counted.
    if (*operation_ >= kFirstResidencyOp &&
        *operation_ < kFirstResidencyOp + residency_ns_.size()) {
      residency_ns_[*operation_ - kFirstResidencyOp] += elapsed;
    }
    // At most ten records an hour; the residency keeps counting.
    if (op_record_count_ < kMaxOpModeRecords) {
      // The requested value reflects the mode in force when this operation began: 53 if it was
      // non-zero, otherwise 50. The count returns to zero after the hourly report in
      // OnHeartRateEvent.
      op_records_[op_record_count_++] = {*operation_, op_mode_at_switch_ != 0 ? 53u : 50u, elapsed};
    }
  }
  operation_ = context.operationId;
  operation_since_ns_ = now;
  // Saved now because op_mode_ may have changed by the time this operation ends and its record is
  // written.
  op_mode_at_switch_ = op_mode_;
}

// The cookie ties a result to its request, so a result without one is ignored. A null output
// becomes an empty span whatever outputSize says, and the success flag goes on to the algorithm.
void HeartrateAppManager::HandleInferenceResult(const void* data) {
  if (data == nullptr) return;
  const auto& result = *static_cast<const chrexTflmInferenceResult*>(data);
  if (result.cookie == nullptr) {
    PW_LOG_DEBUG("CHRE inference result cookie is nullptr");
    return;
  }
  algorithm_.OnInferenceResult(std::span(static_cast<const uint8_t*>(result.output),
                                         result.output == nullptr ? 0 : result.outputSize),
                               result.cookie, result.success);
}

// A new workout is accepted even while another runs. A request that is not new is ignored while
// workout_mode_ is non-zero, and otherwise taken as a restart after a crash. If the is-new field
// is missing, nothing happens; if the mode is missing, workout_mode_ keeps its value.
void HeartrateAppManager::HandleStartWorkout(bool has_mode, uint32_t mode, bool has_new,
                                             bool is_new) {
  if (!has_new) return;
  if (is_new) {
    PW_LOG_INFO("start workout");
  } else if (workout_mode_ != 0) {
    PW_LOG_INFO("resume workout ignored.");
    return;
  } else {
    PW_LOG_INFO("restarting workout after crash");
  }
  if (has_mode) {
    // Stored before ProcessWorkoutState, since a mode switch during that call reaches
    // OnOpModeSwitch, which picks the channel category by workout_mode_.
    workout_mode_ = static_cast<uint8_t>(mode);
    PW_LOG_INFO("workout mode: %u", static_cast<unsigned>(workout_mode_));
  }
  if (workout_mode_ != 4 || config_.allow_workout_mode_4) {
    algorithm_.ProcessWorkoutState(true);
    return;
  }
  PW_LOG_WARN("heart rate not supported for workout");
  // The zeroed struct is one reading of 0 bpm at accuracy 0. It goes straight to the platform, so
  // it uses up no overwrite and does not appear in the output statistics.
  chreSensorFloatData reading{};
  reading.header.baseTimestamp = chreGetTime();
  reading.header.readingCount = 1;
  deps_.platform.PublishHeartRate(reading);
}

// A body that does not decode is logged and leaves the workout state unchanged.
void HeartrateAppManager::HandleWorkoutRequest(pw::ConstByteSpan body) {
  distance_elevation_Request request = distance_elevation_Request_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(body.data()), body.size());
  if (!pb_decode(&stream, distance_elevation_Request_fields, &request)) {
    const char* error = PB_GET_ERROR(&stream);
    PW_LOG_ERROR("Failed to decode request: %s", error != nullptr ? error : "(none)");
    return;
  }
  switch (request.which_request) {
    case distance_elevation_Request_start_workout_tag: {
      const auto& start = request.request.start_workout;
      HandleStartWorkout(start.has_workout_mode, static_cast<uint32_t>(start.workout_mode),
                         start.has_is_new_workout, start.is_new_workout);
      break;
    }
    case distance_elevation_Request_stop_workout_tag:
      // An explicit is_pause of false is needed to end the workout. A pause, or a request without
      // the field, leaves the mode and the algorithm as they are.
      if (!request.request.stop_workout.has_is_pause || request.request.stop_workout.is_pause) {
        break;
      }
      PW_LOG_INFO("stop workout");
      PW_LOG_INFO("Total dropped samples (since boot) - accel: %zu ppg: %zu", dropped_accel_,
                  dropped_ppg_);
      PW_LOG_INFO("Maximum consecutive samples (since boot) - accel: %zu ppg: %zu", max_accel_run_,
                  max_ppg_run_);
      // Cleared before the algorithm is told, so that a mode switch it makes in response no longer
      // counts as being in a workout.
      workout_mode_ = 0;
      algorithm_.ProcessWorkoutState(false);
      break;
    // A known request that needs nothing done, kept apart from default so that it logs no warning.
    case distance_elevation_Request_request_data_tag:
      break;
    default:
      PW_LOG_WARN("Unhandled request message: %u", static_cast<unsigned>(request.which_request));
      break;
  }
}

// The endpoint selects the protocol: kUtilityEndpoint carries utility requests whatever their
// message type, and other endpoints carry workout requests. A null message is handled as an empty
// body.
void HeartrateAppManager::HandleMessageFromHost(const chreMessageFromHostData& message) {
  const pw::ConstByteSpan body(static_cast<const std::byte*>(message.message),
                               message.message == nullptr ? 0 : message.messageSize);
  if (message.hostEndpoint != kUtilityEndpoint) {
    // The low byte alone is compared, so 0x0104 is accepted as type 4 as well.
    if ((message.messageType & 0xFF) == kWorkoutMessageType) {
      HandleWorkoutRequest(body);
    } else {
      PW_LOG_WARN("Unhandled host message: %u", static_cast<unsigned>(message.messageType));
    }
    return;
  }
  // Changes utility_ itself and returns the steps that need the algorithm or the timer. An empty
  // optional means that step is not wanted.
  const UtilityActions actions = ApplyUtilityRequest(
      body, deps_.debug_commands, utility_timer_ != CHRE_TIMER_INVALID, utility_);
  if (actions.workout_state) algorithm_.ProcessWorkoutState(*actions.workout_state);
  if (actions.enable_sampling) {
    if (!*actions.enable_sampling) {
      PW_LOG_INFO("Disabling HR sampling");
      if (utility_timer_ == CHRE_TIMER_INVALID) {
        PW_LOG_INFO("Periodic sampling has already been stopped");
      } else if (chreTimerCancel(utility_timer_)) {
        PW_LOG_INFO("utility_timer has been successfully disabled!");
        utility_timer_ = CHRE_TIMER_INVALID;
      } else {
        PW_LOG_ERROR("utility_timer could not be disabled!");
      }
    } else if (utility_timer_ != CHRE_TIMER_INVALID) {
      PW_LOG_WARN("utility_timer is already running or is not available");
    } else {
      // Widened before the multiplication: 5,000 ms becomes 5,000,000,000 ns, more than 32 bits
      // can hold.
      const unsigned long long period_ns = uint64_t{utility_.sampling_period_ms} * 1'000'000;
      if (period_ns == 0) {
        PW_LOG_ERROR("Invalid sampling_period_ns %llu ns.", period_ns);
      } else if ((utility_timer_ = chreTimerSet(period_ns, nullptr, false)) == CHRE_TIMER_INVALID) {
        PW_LOG_ERROR("the system is unable to obtain a timer, no more available timers");
        PW_LOG_ERROR("ConfigureUtilityTimer failed");
      } else {
        PW_LOG_INFO("HR periodic Timer HR is enabled with a period of %llu ns.", period_ns);
        PW_LOG_INFO("EnableUtilitySamplingProcedure is successful");
      }
    }
  }
}

// A lowered mode asks for category 1, an elevated one for category 10 during a workout and 2
// outside it. Any other mode leaves the category alone. The mode is stored in each case, for the
// record written at a later operation switch.
void HeartrateAppManager::OnOpModeSwitch(OpMode mode) {
  if (mode == OpMode::kLowered) {
    ppg_.RequestChannelCategory(1);
  } else if (mode == OpMode::kElevated) {
    ppg_.RequestChannelCategory(workout_mode_ != 0 ? 10 : 2);
  }
  op_mode_ = static_cast<uint8_t>(mode);
}

void HeartrateAppManager::OnHeartRateEvent(int64_t ts, float bpm, uint8_t confidence) {
  // An active overwrite uses up one of its readings per output: 90 bpm at confidence 3 with two
  // readings left replaces the next two results, and the third passes unchanged. The replaced
  // values also enter the statistics below.
  if (const auto overwrite = utility_.overwrite.Take()) {
    bpm = static_cast<float>(overwrite->first);
    confidence = overwrite->second;
  }
  chreSensorFloatData reading{};
  reading.header.baseTimestamp = static_cast<uint64_t>(ts);
  reading.header.readingCount = 1;
  reading.header.accuracy = confidence;
  reading.readings[0].timestampDelta = 0;
  reading.readings[0].value = bpm;
  deps_.platform.PublishHeartRate(reading);
  // Ends the current tick: with a utility timer running, samples are dropped from here until it
  // fires again.
  utility_tick_ = false;

  const uint64_t now = chreGetTime();
  stats_[kOutputStats].stats.OnEvent(now, confidence);
  stats_[kOutputStats].stats.OnSample(static_cast<uint64_t>(ts), bpm);
  // The report is checked for on each output and not by a timer, so it waits for the first heart
  // rate after the hour is up. The algorithm therefore gets the real elapsed time, which can be
  // longer than an hour.
  if (now - last_report_ns_ >= kReportPeriodNs) {
    for (size_t i = 0; i < op_record_count_; ++i) {
      deps_.platform.LogOpModeRecord(static_cast<int32_t>(op_records_[i].operation),
                                     static_cast<int32_t>(op_records_[i].requested),
                                     static_cast<int64_t>(op_records_[i].duration_ns));
    }
    algorithm_.LogHRConfidenceStats(now - last_report_ns_);
    last_report_ns_ = now;
    // Makes room for the next period's records; residency_ns_ is not reset.
    op_record_count_ = 0;
  }
}

// Takes a single time for all statistics, so their figures can be compared with each other.
// Reading them out resets nothing.
void HeartrateAppManager::DebugDump() {
  const uint64_t now = chreGetTime();
  for (const NamedStats& named : stats_) {
    common::SensorStatsUtil::Stats s;
    named.stats.GetStats(now, &s);
    chreDebugDumpLog("%s\n  Duration %.1f sec, Enabled duration %.1f sec\n", named.name,
                     static_cast<double>(s.duration_s), static_cast<double>(s.enabled_duration_s));
    chreDebugDumpLog("  Time Since Last Event %.1f sec\n",
                     static_cast<double>(s.time_since_last_event_s));
    chreDebugDumpLog("  Enabled %d, Enable count %u, Disable count %u\n", s.enabled ? 1 : 0,
                     static_cast<unsigned>(s.enable_count), static_cast<unsigned>(s.disable_count));
    chreDebugDumpLog("  Interval:");
    for (uint32_t c : s.interval_counts) chreDebugDumpLog(" %u", static_cast<unsigned>(c));
    chreDebugDumpLog(
        ", min %.1f ms, max %.1f ms\n  Latency: ", static_cast<double>(s.interval_min_ms),
        static_cast<double>(s.interval_max_ms));
    for (uint32_t c : s.latency_counts) chreDebugDumpLog(" %u", static_cast<unsigned>(c));
    chreDebugDumpLog(", min %.1f ms, max %.1f ms\n  Accuracy:",
                     static_cast<double>(s.latency_min_ms), static_cast<double>(s.latency_max_ms));
    for (uint32_t c : s.accuracy_counts) chreDebugDumpLog(" %u", static_cast<unsigned>(c));
    chreDebugDumpLog("\n");
    // Matched by address, because flat-line detection is on for the output statistics alone.
    if (&named == &stats_[kOutputStats]) {
      chreDebugDumpLog("  Flatline: count %u, max duration %.1f sec\n",
                       static_cast<unsigned>(s.flat_line_count),
                       static_cast<double>(s.flat_line_max_duration_s));
    }
  }
  algorithm_.DebugDump(chreDebugDumpLog);
  chreDebugDumpLog("\nOperation Mode Durations");
  for (size_t i = 0; i < residency_ns_.size(); ++i) {
    // The operation id is rebuilt from the slot, so slot 3 prints as 53. The cast matches %hhu,
    // which holds ids up to 255.
    chreDebugDumpLog("\n  Op Mode [%hhu] duration: %llu nanoseconds",
                     static_cast<unsigned char>(kFirstResidencyOp + i),
                     static_cast<unsigned long long>(residency_ns_[i]));
  }
  chreDebugDumpLog("\nOperation Mode Telemetry");
  for (size_t i = 0; i < op_record_count_; ++i) {
    chreDebugDumpLog("\n  Curr [%d] - Requested [%d]: Duration NS: %llu.",
                     static_cast<int>(op_records_[i].operation),
                     static_cast<int>(op_records_[i].requested),
                     static_cast<unsigned long long>(op_records_[i].duration_ns));
  }
  chreDebugDumpLog("\n Sensor Synchronizer Stats (since boot)");
  chreDebugDumpLog("\n   Consecutive PPG samples: %zu", max_ppg_run_);
  chreDebugDumpLog("\n   Consecutive Accel samples: %zu", max_accel_run_);
  chreDebugDumpLog("\n   Dropped PPG samples: %zu", dropped_ppg_);
  chreDebugDumpLog("\n   Dropped Accel samples: %zu", dropped_accel_);
}

}  // namespace chre::heartrate
