/*
 * Turns CHRE events into a staged decision. Accelerometer points and PPG samples feed the gate,
 * the feature store and the phase 2 window; a decision point opens decision_, which
 * RunNextInference and the result or timer handler carry from offset to offset until
 * FinishDecision turns it into a vote. A winning vote leads to phase 2 and then to a switch of PPG
 * operation, which moves the sample path to the phase 3 handler until a verdict switches it back.
 * Sensors start only after Initialize has found both handles, and clearing the PPG buffers also
 * drops an open decision.
 */
#include "vimmo/vimmo_app_manager.h"

#include <cmath>
#include <cstring>

#include "chre.h"
#include "pw_log/log.h"

namespace chre::vimmo {
namespace {

// Sensor data events are the CHRE base 0x0100 plus the sensor type: the accelerometer, type 1,
// gives 0x0101, and the PPG type 201 (0xC9) below gives 0x01C9.
constexpr uint16_t kEventAccel = 0x0101;
constexpr uint16_t kEventPpg = 0x01C9;
constexpr uint16_t kEventPpgController = 0x01CA;
constexpr uint16_t kEventOpSwitch = 0x01D4;
constexpr uint16_t kEventGatingOn = 0x7010;
constexpr uint16_t kEventGatingOff = 0x7011;
constexpr uint16_t kEventSleepState = 0x8004;
constexpr uint8_t kSensorPpg = 201;
constexpr uint64_t kIntervalNs = 40'000'000;
// With a 40-ms interval, a 200-ms latency lets about five accelerometer readings arrive in one
// batch.
constexpr uint64_t kLatencyNs = 200'000'000;
constexpr uint64_t kDayNs = 86'400ull * 1'000'000'000ull;
constexpr float kVoteThreshold = 0.88f;
// Lengths in samples: at 40 ms each, 1750 take 70 s and 256 take 10.24 s.
constexpr uint64_t kGreenZeroRun = 1750, kInfraredZeroRun = 256;

// Phase-3 check channel c takes the operation's configured channel
// kPhase3Order[c].
constexpr size_t kPhase3Order[kVimmoChannels] = {0, 1, 2, 4, 3, 6, 5};

uint64_t Now() { return chreGetTime(); }

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

// A second start while tracking keeps the first start time: start at 10, start at 20 and stop at
// 30 adds 20.
void UptimeTracker::StartTracking(uint64_t now) {
  if (tracking_) return;
  start_ = now;
  tracking_ = true;
}

void UptimeTracker::StopTracking(uint64_t now) {
  if (!tracking_) return;
  // Only a stop adds the span, so accumulated() leaves out the one still running.
  accumulated_ += now - start_;
  tracking_ = false;
}

VimmoAppManager::VimmoAppManager(const PpgPhaseConfig& config, const Dependencies& deps)
    : config_(config), deps_(deps), ppg_(config, deps.ppg), inference_(deps.inference) {}

bool VimmoAppManager::Initialize() {
  // Without an accelerometer or a PPG client the start fails before any registration is made.
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &accel_handle_)) {
    PW_LOG_ERROR("Couldn't find Accel");
    return false;
  }
  accel_found_ = true;
  if (!deps_.ppg.Init()) {
    PW_LOG_ERROR("Failed to init PPG client");
    return false;
  }
  // A missing PPG sensor does not fail the start; StartSensors checks ppg_found_ and refuses
  // instead.
  ppg_found_ = chreSensorFindDefault(kSensorPpg, &ppg_handle_);
  if (deps_.register_gating != nullptr) deps_.register_gating(true);
  chreConfigureDebugDumpEvent(true);
  chreConfigureHostSleepStateEvents(true);
  logging_start_ = Now();
  features_.Initialize(1);
  // These objects keep a pointer to the manager and call back into it, so it must stay at one
  // address while they are in use.
  accel_.set_listener(this);
  ppg_.set_listener(this);
  phase_2_.set_listener(this);
  phase_3_.set_listener(this);
  return true;
}

void VimmoAppManager::Stop() {
  chreConfigureDebugDumpEvent(false);
  if (deps_.register_gating != nullptr) deps_.register_gating(false);
  chreConfigureHostSleepStateEvents(false);
  StopSensors();
  if (!deps_.ppg.Deinit()) PW_LOG_ERROR("Failed to deinit PPG client");
}

void VimmoAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case CHRE_EVENT_MESSAGE_FROM_HOST:
      if (data != nullptr) {
        HandleMessageFromHost(*static_cast<const chreMessageFromHostData*>(data));
      }
      break;
    case CHRE_EVENT_HOST_AWAKE:
      // Nothing fills the pending heartbeat in this system.
      pending_heartbeat_.reset();
      break;
    case CHRE_EVENT_DEBUG_DUMP:
      WriteDebugDump();
      break;
    case CHRE_EVENT_TIMER:
      HandleTimer(data);
      break;
    case kEventAccel:
      HandleAccelerometerDataEvent(data);
      break;
    case kEventPpg:
      // The operation in force, not the event type, decides how a reading is interpreted, since
      // both operations deliver the same event.
      if (ppg_.vimmo_operation()) {
        HandlePpgDataEventFromVimmoOp(data);
      } else {
        HandlePpgDataEvent(data);
      }
      break;
    case kEventPpgController:
      ppg_.HandlePpgControllerData(data);
      break;
    case kEventOpSwitch:
      deps_.ppg.ProcessOpSwitchEvent(data);
      ppg_.UpdateChannels();
      break;
    case CHRE_EVENT_SENSOR_SAMPLING_CHANGE:
      HandleSensorSamplingChange(data);
      break;
    case CHREX_EVENT_TFLM_INFERENCE_RESULT:
      HandleInferenceResult(data);
      break;
    case kEventGatingOn:
      PW_LOG_INFO("Algorithms Gating On");
      off_wrist_ = false;
      // Sensors run only for a listener: a registered host endpoint (nonzero) or the enabled HAL.
      if (host_endpoint_ != 0 || hal_enabled_) StartSensors();
      wrist_states_.PushBack({chreGetEstimatedHostTime(), true});
      break;
    case kEventGatingOff:
      PW_LOG_INFO("Algorithms Gating Off");
      // Set so that a later PPG sampling change cannot restart the sensors while the gate is off;
      // only the gating-on event clears it.
      off_wrist_ = true;
      StopSensors();
      ClearPpgBuffers();
      ClearAccelBuffers();
      wrist_states_.PushBack({chreGetEstimatedHostTime(), false});
      break;
    case kEventSleepState:
      HandleSleepState(sender, data);
      break;
    default:
      break;
  }
}

void VimmoAppManager::HandleSleepState(uint32_t sender, const void* data) {
  // The event type alone does not prove the source, so the sender's app ID must match before the
  // payload is read.
  chreNanoappInfo info{};
  if (!chreGetNanoappInfoByInstanceId(sender, &info) || info.appId != kWellnessAppId) {
    PW_LOG_WARN("Sleep state update received from non-Tarvix nanoapp!");
    return;
  }
  PW_LOG_INFO("Sleep state update received from Tarvix nanoapp!");
  if (data == nullptr) return;
  // The state is the byte at offset 20, so the sender's payload must be at least 21 bytes long.
  const uint8_t state = static_cast<const uint8_t*>(data)[20];
  const uint64_t now = chreGetEstimatedHostTime();
  PW_LOG_INFO("Updating sleep state to %u at timestamp(ns): %llu.", static_cast<unsigned>(state),
              static_cast<unsigned long long>(now));
  sleep_states_.PushBack({now, state});
  // States 0 to 2 clear the flag and 3 sets it. A higher value is still kept in the history but
  // leaves sleep_active_ as it was.
  if (state < 3) {
    sleep_active_ = false;
    PW_LOG_INFO("Inactive sleep state!");
  } else if (state == 3) {
    sleep_active_ = true;
    PW_LOG_INFO("Active sleep state!");
  } else {
    PW_LOG_WARN("Unhandled sleep state provided.");
  }
}

// --- Sensors ---------------------------------------------------------------

bool VimmoAppManager::StartSensors() {
  // Makes repeated starts harmless: a gating-on event and a sampling change can both ask for one.
  if (sensors_started_) {
    PW_LOG_INFO("Sensors already started");
    return true;
  }
  if (!accel_found_ || !ppg_found_) {
    PW_LOG_ERROR("Uninitialized sensor handle");
    return false;
  }
  if (ppg_running_ || !ppg_.StartPpgData()) return false;
  ppg_running_ = true;
  if (!chreSensorConfigure(accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kIntervalNs,
                           kLatencyNs)) {
    PW_LOG_ERROR("Failed to configure accel");
    return false;
  }
  PW_LOG_INFO("Sensors enabled");
  sensors_started_ = true;
  sensor_uptime_.StartTracking(Now());
  return true;
}

bool VimmoAppManager::StopSensors() {
  if (!sensors_started_) {
    PW_LOG_INFO("Sensors already stopped");
    return true;
  }
  if (!accel_found_ || !ppg_found_) {
    PW_LOG_ERROR("Uninitialized sensor handle");
    return false;
  }
  if (!ppg_running_) return false;
  if (!ppg_.StopPpgData()) {
    PW_LOG_ERROR("Failed to disable PPG LED channels");
    return false;
  }
  ppg_running_ = false;
  if (!chreSensorConfigureModeOnly(accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_ERROR("Failed to stop accel");
    return false;
  }
  PW_LOG_INFO("Sensors disabled");
  sensors_started_ = false;
  sensor_uptime_.StopTracking(Now());
  return true;
}

void VimmoAppManager::ClearPpgBuffers() {
  // Filter state, feature frames, gate results and votes go together, since a vote must not mix
  // samples from before and after a gap.
  ppg_.Reset();
  features_.Initialize(1);
  gating_.Clear();
  votes_.Clear();
  if (decision_.has_value()) {
    // The vote it belongs to is gone; a late result is stale.
    chreTimerCancel(decision_->timer);
    inference_.Expire();
    // With its timer cancelled and its run expired, nothing would finish this decision, and
    // DecisionPoint would skip each later point while it stayed set.
    decision_.reset();
  }
}

void VimmoAppManager::ClearAccelBuffers() {
  accel_.Reset();
  // Ends the post-detection accelerometer capture too, which runs only while this is set.
  lop_confirmed_ = false;
}

void VimmoAppManager::HandleSensorSamplingChange(const void* data) {
  if (data == nullptr) return;
  const auto* event = static_cast<const chreSensorSamplingStatusEvent*>(data);
  const auto interval = static_cast<unsigned long long>(event->status.interval);
  if (accel_found_ && event->sensorHandle == accel_handle_) {
    PW_LOG_INFO("Accel sampling interval(ns) has changed to: %llu", interval);
  } else if (ppg_found_ && event->sensorHandle == ppg_handle_) {
    // Another rate would break the sample-counted windows, so the sensors stop and history is
    // dropped. The expected rate starts them again if there is a listener and the gate is on.
    if (event->status.interval != kIntervalNs) {
      PW_LOG_WARN("PPG sampling interval(ns) has changed to unexpected value of %llu.", interval);
      StopSensors();
      ClearPpgBuffers();
      ClearAccelBuffers();
    } else {
      PW_LOG_INFO("PPG sampling interval(ns) has changed to expected value of %llu.", interval);
      if ((host_endpoint_ != 0 || hal_enabled_) && !off_wrist_) StartSensors();
    }
  } else {
    PW_LOG_INFO("Sensor handle %u interval(ns) changed to %llu",
                static_cast<unsigned>(event->sensorHandle), interval);
  }
}

// --- Sample paths ------------------------------------------------------------

void VimmoAppManager::HandleAccelerometerDataEvent(const void* data) {
  if (data == nullptr) return;
  const auto* batch = static_cast<const chreSensorThreeAxisData*>(data);
  uint64_t t = batch->header.baseTimestamp;
  bool post_detection_done = false;
  for (uint16_t i = 0; i < batch->header.readingCount; ++i) {
    const auto& r = batch->readings[i];
    // Each delta counts from the reading before it, so the time accumulates: base 100 with deltas
    // 0, 40, 40 gives 100, 140, 180.
    t += r.timestampDelta;
    accel_.HandleAccelerometerData(t, r.values[0], r.values[1], r.values[2]);
    // After a confirmed detection the same points also feed the post-detection capture. Once that
    // call returns true, the rest of this batch skips it.
    if (lop_confirmed_ && !post_detection_done) {
      post_detection_done =
          accel_.HandlePostDetectionAccelerometerData(t, r.values[0], r.values[1], r.values[2]);
    }
  }
}

void VimmoAppManager::onFeatureExtractionAccelPointEvent(const Accel& point) {
  features_.AddAccelDatapoint(point);
  // Phase 2 collects all the time, so its window is already filled when a vote succeeds. Phase 3
  // takes points only during its own operation, to match its PPG samples.
  phase_2_.PushAccel(point);
  if (ppg_.vimmo_operation()) phase_3_.PushAccel(point);
}

void VimmoAppManager::HandlePpgDataEvent(const void* data) {
  ::nanoapps::common::ppg::ForEachReading<PpgReading>(data, [&](uint64_t t, const PpgReading& r) {
    // In this callback, true moves on to the next reading and false ends the event.
    if (!ppg_.HandlePpgDataSample(r)) return true;
    const float green = ppg_.green(), infrared = ppg_.infrared(), ambient = ppg_.ambient();
    if (std::fabs(green) < 0.001f) {
      // The run restarts once counted, so 3500 zero samples in a row count as two green runs, not
      // as one or as 1751.
      if (++green_zero_run_ >= kGreenZeroRun) ++green_zero_count_, green_zero_run_ = 0;
    } else {
      green_zero_run_ = 0;
    }
    if (std::fabs(infrared) < 0.001f) {
      if (++infrared_zero_run_ >= kInfraredZeroRun) ++infrared_zero_count_, infrared_zero_run_ = 0;
    } else {
      infrared_zero_run_ = 0;
    }
    // Pushed before the gate answers, so the sample that triggers a decision is already in the
    // phase 2 window. The order is infrared, then green.
    phase_2_.PushPPG({infrared, green});
    ppg_.UpdatePpgAmbientPtp(ambient, t);
    const int answer = ppg_.RunPpgTimeDomainFilter(green, ambient, ppg_.led_current(), t);
    if (answer == PpgHandler::kNoDecision) return true;
    // The optical gate alone is not enough: the wearer must also be still at this moment.
    const bool potential = answer == PpgHandler::kPossibleLoss && accel_.still();
    if (potential) {
      PW_LOG_INFO("Potential LOP detected by the ppg-accel gating algo at timestamp_ns: %llu ns",
                  static_cast<unsigned long long>(t));
      // Counted before the cooldown test below, so a trigger during cooldown raises this total
      // even though the decision point is given false.
      ++counters_.gating_triggers;
    }
    // A verdict counts only with a full raw buffer, which is what gets sent on a detection, and
    // with no post-detection countdown running. Otherwise the point still adds a gate result and,
    // unless a decision is open, a vote.
    if (ppg_.raw_count() == kRawPpgSamples && ppg_.countdown() == 0) {
      DecisionPoint(potential, /*cooldown=*/false);
    } else {
      PW_LOG_INFO("Skip final decision result in ppg cooldown period.");
      DecisionPoint(false, /*cooldown=*/true);
    }
    // The rest of the event belongs to the everyday operation only.
    return !ppg_.vimmo_operation();
  });
}

void VimmoAppManager::HandlePpgDataEventFromVimmoOp(const void* data) {
  ::nanoapps::common::ppg::ForEachReading<PpgReading>(data, [&](uint64_t, const PpgReading& r) {
    if (!ppg_.HandlePpgDataSampleFromVimmoOp(r)) return true;
    std::array<float, kVimmoChannels> values{};
    // The order swaps two pairs: check channel 3 reads configured channel 4 and 4 reads 3, and
    // likewise 5 and 6; the first three stay in place.
    for (size_t c = 0; c < kVimmoChannels; ++c) values[c] = ppg_.vimmo_values()[kPhase3Order[c]];
    phase_3_.PushPPG(values);
    // Until the check has all its samples, no verdict is taken and the operation stays in force.
    if (!phase_3_.complete()) return true;
    PW_LOG_INFO("Phase 3 checker finished running.");
    if (!phase_3_.CheckIfPulseless()) {
      PW_LOG_INFO("LOP denied by phase 3 checker.");
      RecordLogEvent(4);
      SendAlgoEvent();
    } else {
      PW_LOG_INFO("LOP confirmed by phase 3 checker.");
      // From here the accelerometer handler also feeds the post-detection capture.
      lop_confirmed_ = true;
      ++counters_.detections;
      RecordLogEvent(5);
      SendAlgoEvent();
      detection_host_time_ = chreGetEstimatedHostTime();
      if (host_endpoint_ != 0) SendDetectionEvent(detection_host_time_, 1.0f);
      PW_LOG_INFO("Sending raw ppg data buffered right before the detection to host client...");
      // The samples before the detection go out before the countdown starts; those after it follow
      // from onPostDetectionRawPpgEvent.
      SendRawPpgSegments(/*after_detection=*/false);
      ppg_.StartPostDetectionCountdown();
    }
    // Both verdicts return to the everyday operation. The remaining readings of this event were
    // taken in the phase 3 operation, so they are dropped.
    PassivelySamplePpg();
    return false;
  });
}

void VimmoAppManager::onFeatureExtractionPpgDataEvent(uint64_t t, float filtered, float led_current,
                                                      float ambient) {
  features_.AddPpgAndGenerateFeatures(t, filtered, led_current, ambient);
}

void VimmoAppManager::onGreenPpgClippingEvent() { ++clipping_count_; }

void VimmoAppManager::onLedCurrentUpdate(float current) {
  led_currents_.PushBack({chreGetEstimatedHostTime(), current});
}

void VimmoAppManager::onOpModeSwitch(uint32_t operation) {
  op_modes_.PushBack({chreGetEstimatedHostTime(), operation});
}

void VimmoAppManager::onPostDetectionRawPpgEvent() { SendRawPpgSegments(/*after_detection=*/true); }

// --- Decisions ---------------------------------------------------------------

void VimmoAppManager::RecordLogEvent(int flags) {
  // The number is the last stage reached and sets the flags up to it: 3 sets the first three and
  // leaves the last two false.
  log_events_.PushBack(
      {chreGetEstimatedHostTime(), flags >= 1, flags >= 2, flags >= 3, flags >= 4, flags >= 5});
}

void VimmoAppManager::DecisionPoint(bool potential, bool cooldown) {
  if (decision_.has_value()) {
    // The previous decision still waits for a model result: this point
    // only adds its gate result.
    PW_LOG_INFO("Model vote still running; decision point skipped.");
    // A skipped point casts no vote. A run that times out after 10 s spans about five 2-s points,
    // more than the three results kept here, so the oldest fall out.
    gating_.PushBack(potential);
    return;
  }
  // Starts at offset 0 with no votes and no timer.
  decision_ = PendingDecision{potential, cooldown, 0, 0, CHRE_TIMER_INVALID};
  FinalDecision(potential);
}

void VimmoAppManager::FinalDecision(bool potential) {
  bool any = false;
  // Looks at earlier results only, as the current one is pushed afterwards. With three kept, a
  // single true at point 2 lets the model run at points 3, 4 and 5, just enough decisions to fill
  // the vote history.
  for (bool g : gating_) any = any || g;
  gating_.PushBack(potential);
  if (!decision_.has_value())
    decision_ = PendingDecision{potential, false, 0, 0, CHRE_TIMER_INVALID};

  const uint64_t now = Now();
  // The 24 h are a fixed window, not a sliding one: the first decision a day or more after
  // window_start_ opens a new window and sets the count to zero.
  if (now >= window_start_ + kDayNs) {
    window_start_ = now;
    window_count_ = 0;
  } else if (window_count_ > kModelRunCap) {
    PW_LOG_WARN("Skip ML runs as the number of runs exceeds the cap within 24h.");
    decision_->offset = kOffsets;  // no run
    // A decision without a run still pushes zero votes, so it ages the vote history instead of
    // leaving old votes in place.
    FinishDecision();
    return;
  }
  if (!any) {
    decision_->offset = kOffsets;
    FinishDecision();
    return;
  }
  ++counters_.model_runs;
  // Counts decisions that go to the model, not single invocations: one that tries three offsets
  // adds 1.
  ++window_count_;
  RunNextInference();
}

void VimmoAppManager::RunNextInference() {
  while (decision_->offset < kOffsets) {
    const uint32_t offset = decision_->offset;
    // Too little feature history for this offset ends the decision with the votes gathered so far;
    // the later offsets are not tried.
    if (!features_.FetchFeaturesForML(/*time_major=*/true, offset, inference_.input().data())) {
      break;
    }
    if (inference_.Invoke()) {
      // The address of decision_ is the cookie by which HandleTimer knows this timer.
      decision_->timer = chreTimerSet(kInferenceTimeoutNs, &decision_, /*oneShot=*/true);
      return;  // continues on the result event or the timer
    }
    PW_LOG_WARN("ML model inference #%u fail!", static_cast<unsigned>(offset));
    // A run that cannot start costs its vote only; the loop goes straight on to the next offset.
    ++decision_->offset;
  }
  FinishDecision();
}

void VimmoAppManager::HandleInferenceResult(const void* data) {
  if (data == nullptr) return;
  const auto& result = *static_cast<const chrexTflmInferenceResult*>(data);
  // Passed on even when no decision is open, so that inference_ can tell a late result from the
  // awaited one.
  const MicroInference::Outcome outcome = inference_.HandleResult(result);
  if (outcome == MicroInference::Outcome::kStale || !decision_.has_value()) return;
  // Must come before the next run, which sets a timer of its own; the old one would otherwise cut
  // that run short.
  chreTimerCancel(decision_->timer);
  decision_->timer = CHRE_TIMER_INVALID;
  const uint32_t offset = decision_->offset;
  if (outcome == MicroInference::Outcome::kFailed) {
    PW_LOG_WARN("ML model inference #%u fail!", static_cast<unsigned>(offset));
  } else {
    const float output = inference_.GetOutput(0);
    PW_LOG_INFO("ML model inference output #%u: %f", static_cast<unsigned>(offset),
                static_cast<double>(output));
    // Strictly above: an output of exactly 0.88 gives no vote. A failed run gives none either, but
    // still moves to the next offset.
    if (output > kVoteThreshold) ++decision_->votes;
  }
  ++decision_->offset;
  RunNextInference();
}

void VimmoAppManager::HandleTimer(const void* cookie) {
  // Ignores other timers, and this one if its decision or its run has already ended.
  if (cookie != &decision_ || !decision_.has_value() || !inference_.pending()) return;
  // No result within the wait: the run failed; a late result is stale.
  inference_.Expire();
  decision_->timer = CHRE_TIMER_INVALID;
  PW_LOG_WARN("ML model inference #%u fail!", static_cast<unsigned>(decision_->offset));
  ++decision_->offset;
  RunNextInference();
}

void VimmoAppManager::ProcessVotingResult(bool* detected) {
  *detected = false;
  // After a clear, three decisions must finish before a detection is possible.
  if (!votes_.full()) return;
  int sum = 0;
  for (int v : votes_) sum += v;
  // With at most three votes per decision, 3 + 3 + 1 = 7 passes and 3 + 3 + 0 = 6 does not, so
  // each of the last three decisions must contribute.
  if (sum > 6) {
    // With no gate results left, the next decision finds nothing to act on and casts zero votes,
    // which rules out a second detection straight away.
    gating_.Clear();
    *detected = true;
  }
}

void VimmoAppManager::FinishDecision() {
  const PendingDecision d = *decision_;
  // Released before the verdict is acted on, so the next decision point can open a new one.
  decision_.reset();
  votes_.PushBack(d.votes);
  bool detected = false;
  ProcessVotingResult(&detected);
  // Tested after the vote is recorded: a cooldown vote stays in the history, and a passing one has
  // already emptied the gate results, but no phase 2 check follows.
  if (d.cooldown) {
    RecordLogEvent(1);
    return;
  }
  if (detected) {
    RunPhase2Check();
  } else {
    RecordLogEvent(2);
  }
}

void VimmoAppManager::RunPhase2Check() {
  PW_LOG_INFO("LOP detected by ML model voting.");
  ++counters_.phase_2_runs;
  if (!phase_2_.CheckIfPulseless()) {
    PW_LOG_INFO("LOP denied by phase 2 checker.");
    RecordLogEvent(3);
    SendAlgoEvent();
    return;
  }
  // Only a registered host client hears of a preliminary detection.
  const bool sent = host_endpoint_ != 0 && SendEmpty(host_endpoint_, kPreliminaryDetection);
  PW_LOG_INFO(
      "LOP confirmed by phase 2 checker. Result of sending preliminary detection message: %d. "
      "Starting phase 3 checker...",
      sent ? 1 : 0);
  ActivelySamplePpg();
}

void VimmoAppManager::ActivelySamplePpg() {
  // Readings left from an earlier check would otherwise count towards this one.
  phase_3_.Reset();
  if (!ppg_.StartPpgDataFromVimmoOp()) {
    PW_LOG_ERROR("Phase 3 checker start fail.");
    RecordLogEvent(3);
    SendAlgoEvent();
    return;
  }
  PW_LOG_INFO("Phase 3 checker start success.");
  ++counters_.phase_3_runs;
}

void VimmoAppManager::PassivelySamplePpg() {
  PW_LOG_INFO("Switching to original op mode...");
  // Calls the handler directly because sensors_started_ stays true through phase 3, so
  // StartSensors would return without switching the operation.
  if (ppg_.StartPpgData()) {
    PW_LOG_INFO("Original op mode switch success!");
    return;
  }
  PW_LOG_ERROR("Original op mode switch fail!");
  // With no everyday operation to return to, sampling stops and history is cleared. A later
  // gating-on event or expected sampling change can ask for a start again.
  StopSensors();
  ClearPpgBuffers();
  ClearAccelBuffers();
}

void VimmoAppManager::OnPostCheckLoggingEvent(bool pulseless, float stillness, int channels,
                                              const float* snr, const float* periodicity) {
  // The channel count tells the checks apart: two channels (infrared and green) mean phase 2,
  // kVimmoChannels mean phase 3. Other counts are dropped, which also keeps the loop inside
  // result.channels.
  if (channels != 2 && channels != static_cast<int>(kVimmoChannels)) return;
  RingBuffer<PostCheckChannelValues, kVimmoChannels>& values =
      channels == 2 ? phase_2_values_ : phase_3_values_;
  // Holds the values of the latest check only, while post_check_results_ keeps the last two checks
  // of either phase.
  values.Clear();
  // The empty braces zero the channels, so a phase 2 result has zeros beyond its first two.
  VimmoPostCheckAlgoResult result{pulseless, stillness, channels, {}};
  for (int c = 0; c < channels; ++c) {
    values.PushBack({snr[c], periodicity[c]});
    result.channels[c] = {snr[c], periodicity[c]};
  }
  post_check_results_.PushBack(result);
}

// --- Debug dump --------------------------------------------------------------

void VimmoAppManager::WriteDebugDump() {
  const uint64_t now = Now();
  chreDebugDumpLog("--Vimmo Nanoapp Debug Dump Events--\n");
  chreDebugDumpLog("  Logging start timestamp (ns): %llu \n",
                   static_cast<unsigned long long>(logging_start_));
  chreDebugDumpLog("  Logging end timestamp (ns): %llu \n", static_cast<unsigned long long>(now));
  // Whole minutes, rounded down: 90 s prints 1.
  chreDebugDumpLog("  Logging duration (min): %llu \n",
                   static_cast<unsigned long long>((now - logging_start_) / 60'000'000'000ull));
  // Prints 0 when no host client is registered.
  chreDebugDumpLog("  Current registered host endpoint: %hu \n", host_endpoint_);
  chreDebugDumpLog("\n");
  chreDebugDumpLog("  Total number of gating algo triggers: %d \n",
                   static_cast<int>(counters_.gating_triggers));
  // This total is per decision: one with three invocations shows as 1.
  chreDebugDumpLog("  Total number of TF model runs: %d \n",
                   static_cast<int>(counters_.model_runs));
  chreDebugDumpLog("  Total number of phase 2 post check runs: %d \n",
                   static_cast<int>(counters_.phase_2_runs));
  chreDebugDumpLog("  Total number of phase 3 post check runs: %d \n",
                   static_cast<int>(counters_.phase_3_runs));
  chreDebugDumpLog("  Total number of LOP detected: %d \n", static_cast<int>(counters_.detections));
  chreDebugDumpLog("\n");
  chreDebugDumpLog("  Recent log event list: \n");
  // One entry is built from several calls and closed by the newline at the end of the loop body.
  // The ring keeps 20 entries, so the totals above can exceed what is listed.
  for (const VimmoLogEvent& e : log_events_) {
    chreDebugDumpLog("  timestamp(ns)=%llu ", static_cast<unsigned long long>(e.timestamp));
    chreDebugDumpLog("gating_algo_trigger=%s ", Bool(e.gating_algo_trigger));
    chreDebugDumpLog("tflm_model_trigger=%s ", Bool(e.tflm_model_trigger));
    chreDebugDumpLog("phase_2_post_check_trigger=%s ", Bool(e.phase_2_post_check_trigger));
    chreDebugDumpLog("phase_3_post_check_trigger=%s ", Bool(e.phase_3_post_check_trigger));
    chreDebugDumpLog("loss_of_pulse_detected=%s ", Bool(e.loss_of_pulse_detected));
    chreDebugDumpLog("\n");
  }
  chreDebugDumpLog("  Recent sleep state list: \n");
  for (const VimmoSleepState& s : sleep_states_) {
    chreDebugDumpLog("  timestamp(ns)=%llu ", static_cast<unsigned long long>(s.timestamp));
    chreDebugDumpLog("sleep_state=%u ", static_cast<unsigned>(s.state));
    chreDebugDumpLog("\n");
  }
  chreDebugDumpLog("--Vimmo Nanoapp Debug Dump Events--\n");
}

}  // namespace chre::vimmo
