// Turns rotation samples into glanceability events and totals the seconds spent in each state. The
// wrapper flips signs for the wrist setting and passes samples to GssAlgo, which drops barely
// changed ones while gating is on, limits the inference rate and gives the model's probability to
// GssStateMachine. Changes return through PublishEvent() to the wrapper's callback, and new states
// also go to GssTelemetryHandler. The state machine calls back into GssAlgo to lift the gating.
// Samples count only between the wrapper's Start() and Stop(). The log module name must be defined
// before pw_log/log.h is included.
#define PW_LOG_MODULE_NAME "Gss"

#include "vek/sensors/gss/gss_algo.h"

#include <cmath>
#include <cstring>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"
#include "pw_span/span.h"
#include "vek/ml/model_config.h"

namespace vek::ml {
namespace models {
// PLACEHOLDER: no trained weights exist for model 19 yet. The bytes only mark
// the slot; the board binds the model of its own table.
alignas(16) const uint8_t kGssModel[] = {'P', 'L', 'A', 'C', 'E', 'H', 'O', 'L',
                                         'D', 'E', 'R', ':', 'G', 'S', 'S', 0};
}  // namespace models

const ModelConfig kGssModelConfig = {kGssModelId, "GSS", models::kGssModel,
                                     sizeof(models::kGssModel), 0};
}  // namespace vek::ml

namespace vek::sensors::gss {
namespace {

using Event = GlanceabilityStatusDetectionEvent;
constexpr uint64_t kNsPerS = 1'000'000'000ull;

int I(Event e) { return static_cast<int>(e); }
unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// The two "while stopped" messages of the wrapper, each with its own
// countdown shared by every wrapper.
uint32_t rotation_while_stopped_countdown = 0;
uint32_t event_while_stopped_countdown = 0;

// Lets one message through, then swallows the next `reload` calls: with 20, calls 1, 22 and 43
// log. A reload of 0 logs every call.
bool ShouldLog(uint32_t& countdown, uint32_t reload) {
  if (countdown == 0) {
    countdown = reload;
    return true;
  }
  --countdown;
  return false;
}

}  // namespace

// --- telemetry ---------------------------------------------------------------

namespace telemetry {

GssTelemetryHandler::GssTelemetryHandler(Clock clock, AtomSink sink)
    : clock_(std::move(clock)), sink_(std::move(sink)) {}

void GssTelemetryHandler::ClearPeriod(uint64_t now) {
  period_start_ns_ = now;
  for (int i = 0; i < 3; ++i) {
    seconds_[i] = 0;
    start_ns_[i] = 0;
  }
}

// A null worker is reported and leaves worker_ as it was, but the period is cleared either way.
// Call this before ActivateAtomLogging(), which puts its timer on worker_.
vud::VudErr GssTelemetryHandler::Init(vud::VudWorker* worker) {
  PW_LOG_INFO("Initializing GSS Telemetry Handler");
  vud::VudErr result = vud::kErrNone;
  if (worker == nullptr) {
    PW_LOG_ERROR("Worker is null, cannot initialize telemetry handler");
    result = vud::kErrInvalidArg;
  } else {
    worker_ = worker;
  }
  ClearPeriod(Now());
  return result;
}

vud::VudErr GssTelemetryHandler::ActivateAtomLogging() {
  // Cancelling first keeps a second activation from leaving two periodic timers pushing atoms.
  if (timer_ != nullptr) {
    PW_LOG_WARN("ActivateAtomLogging->Push timer already configured. Cancelling existing timer");
    timer_->Cancel();
    timer_ = nullptr;
  }
  PW_LOG_INFO("ActivateAtomLogging->Configuring push timer");
  // The timer holds a bare `this`, so the handler must stay alive until DeactivateAtomLogging()
  // cancels it.
  const vud::VudErr err =
      vud::VudTimer::AddTimer(kPushPeriodNs, vud::VudTimer::kPeriodic, worker_, &PushAtomCallback,
                              this, &timer_, vud::kVudHeapMain);
  ClearPeriod(Now());
  return err;
}

void GssTelemetryHandler::DeactivateAtomLogging() {
  PW_LOG_INFO("DeactivateAtomLogging called");
  // Flushed before the timer check, so the durations gathered so far are pushed even when no timer
  // is configured.
  FlushTelemetryData();
  if (timer_ == nullptr) {
    PW_LOG_WARN("Push timer not configured, cannot disable");
    return;
  }
  PW_LOG_INFO("Disabling push timer");
  timer_->Cancel();
  timer_ = nullptr;
}

// The order matters: ending a span requires `from` to still be current_, and starting one
// overwrites current_. Both use the same `now`, so no time falls between the two states.
void GssTelemetryHandler::LogStateTransition(Event from, Event to) {
  const uint64_t now = Now();
  if (debug_) {
    PW_LOG_DEBUG("Recd LogStateTransition from state: %d to state: %d at time_in_ns: %llu", I(from),
                 I(to), U(now));
  }
  LogEndDurationForState(from, now);
  LogStartDurationForState(to, now);
}

void GssTelemetryHandler::LogStartDurationForState(Event s, uint64_t t) {
  if (debug_) {
    PW_LOG_DEBUG(
        "Recd LogStartDurationForState for state: %d, previous state: %d, at time_in_ns: %llu",
        I(s), I(current_), U(t));
  }
  // Only states with a slot in the three-entry arrays may pass; kNone and anything above
  // kNonGlanceable would have no valid index.
  if (s == Event::kNone || I(s) > I(Event::kNonGlanceable)) {
    PW_LOG_WARN("Unknown GSS state: %d", I(s));
    return;
  }
  // A repeated start must not move the stamp of a span that is already running.
  if (s == current_) return;
  start_ns_[Index(s)] = t;
  current_ = s;
}

void GssTelemetryHandler::LogEndDurationForState(Event s, uint64_t t) {
  if (debug_) {
    PW_LOG_DEBUG(
        "Inside LogEndDurationForState for state: %d, prev state: %d, at time_in_ns: %llu. Prev "
        "& Current state should be the same",
        I(s), I(current_), U(t));
  }
  if (s == Event::kNone || I(s) > I(Event::kNonGlanceable)) {
    PW_LOG_WARN("Unknown GSS state: %d", I(s));
    return;
  }
  const int i = Index(s);
  // A stamp of 0 means that no span is being timed, so there is nothing to add.
  if (s != current_ || start_ns_[i] == 0) return;
  const uint64_t start = start_ns_[i];
  // Each span is cut to whole seconds: two spans of 1.9 s add 2, not 3. The comparison keeps a
  // clock reading at or before the start from wrapping the unsigned difference.
  const uint32_t added = t > start ? static_cast<uint32_t>((t - start) / kNsPerS) : 0;
  seconds_[i] += added;
  start_ns_[i] = 0;
  if (debug_ && s == Event::kGlanceable) {
    PW_LOG_DEBUG(
        "Now is: %llu. Start time of this aggregation was %llu. Added %d seconds. Updated "
        "glanceable duration to %d seconds",
        U(t), U(start), static_cast<int>(added), static_cast<int>(seconds_[i]));
  } else if (debug_ && s == Event::kNonGlanceable) {
    PW_LOG_DEBUG(
        "Now is: %llu. Start time of this aggregation was %llu. Added %d seconds. Updated "
        "non-glanceable duration to %d seconds",
        U(t), U(start), static_cast<int>(added), static_cast<int>(seconds_[i]));
  }
}

void GssTelemetryHandler::FlushTelemetryData() {
  const uint64_t now = Now();
  if (debug_) {
    PW_LOG_DEBUG("Flushing GSS telemetry data within %llu ns, last reported state: %d",
                 U(now - period_start_ns_), I(current_));
  }
  // PushAtom() reads only finished seconds, so the span still running is closed first to be
  // counted.
  if (current_ != Event::kNone) LogEndDurationForState(current_, now);
  PushAtom();
}

void GssTelemetryHandler::PushAtom() {
  const uint64_t now = Now();
  // Saved before ClearPeriod() overwrites it.
  last_pushed_period_start_ns_ = period_start_ns_;
  const Atom atom{0, static_cast<int32_t>(seconds_[Index(Event::kGlanceable)]),
                  static_cast<int32_t>(seconds_[Index(Event::kNonGlanceable)]),
                  static_cast<int32_t>(seconds_[Index(Event::kUnknown)]),
                  static_cast<int64_t>(period_start_ns_)};
  if (debug_) {
    PW_LOG_DEBUG(
        "Pushing Atom: Glanceable Duration (secs): %d, NonGlanceable Duration (secs): %d, Unknown "
        "Duration (secs): %d, at period start (ns): %lld, current time (ns): %llu",
        static_cast<int>(atom.glanceable_s), static_cast<int>(atom.non_glanceable_s),
        static_cast<int>(atom.unknown_s), static_cast<long long>(atom.period_start_ns), U(now));
  }
  // A sink given at construction replaces the telemetry wrapper; the atom goes to one or the
  // other, never both.
  if (sink_) {
    sink_(atom);
  } else {
    morvel::sensors::TelemetryWrapper::LogGlanceabilityStatusDurationAccumulatedPerStateReported(
        atom.reserved, atom.glanceable_s, atom.non_glanceable_s, atom.unknown_s,
        atom.period_start_ns);
  }
  // Uses the time read on entry, so time spent sending the atom falls into the new period.
  ClearPeriod(now);
  if (debug_) {
    PW_LOG_DEBUG("GSS Telemetry Atom pushed successfully");
    PW_LOG_DEBUG("Updated atom after push, glanceable=%d, nonglanceable=%d, unknown=%d", 0, 0, 0);
  }
}

// The timer takes a plain function, so the handler comes back through the context pointer given to
// AddTimer().
void GssTelemetryHandler::PushAtomCallback(void* context) {
  static_cast<GssTelemetryHandler*>(context)->PushAtom();
}

void GssTelemetryHandler::SetDebugMode(bool debug) {
  if (debug == debug_) {
    PW_LOG_INFO("Got request to set debug mode to %d, but already set to it", debug);
    return;
  }
  PW_LOG_INFO("Setting debug mode to %d", debug);
  debug_ = debug;
}

// Counts finished spans of the current period only; a state without a slot reads as 0.
uint32_t GssTelemetryHandler::seconds(Event s) const {
  if (s == Event::kNone || I(s) > I(Event::kNonGlanceable)) return 0;
  return seconds_[Index(s)];
}

}  // namespace telemetry

// --- state machine -----------------------------------------------------------

namespace algos::v0 {

GssStateMachine::GssStateMachine(Event initial, pw::Function<void()> callback)
    : state_(initial), callback_(std::move(callback)) {}

void GssStateMachine::Start() {
  PW_LOG_INFO("Starting GSS State Machine");
  Reset();
}

void GssStateMachine::Stop() {
  PW_LOG_INFO("Stopping GSS State Machine");
  Reset();
}

// Leaves the state at kNone, so the first confident probability after a start counts as a change
// whichever way it points.
void GssStateMachine::Reset() {
  PW_LOG_INFO("Resetting GSS State Machine");
  state_ = Event::kNone;
  max_non_glanceable_count_ = kDefaultMaxNonGlanceableCount;
  glanceable_count_ = kGlanceableCount;
  non_glanceable_count_ = 0;
}

// Above the upper threshold the state turns glanceable at once; below the lower one it turns
// non-glanceable only after a run of low results. Values in between, and NaN, which fails both
// comparisons, change neither state nor counters. `changed` can also be true without a new state,
// to request a repeated glanceable event.
GssStateMachine::Result GssStateMachine::EvaluateStateChange(float p) {
  if (debug_) PW_LOG_DEBUG("***Running State Machine ** Previous State: %d", I(state_));
  bool changed = false;
  if (p > kGlanceableThreshold) {
    // One high result ends a low run, so the next low result counts from 1 again.
    non_glanceable_count_ = 0;
    if (state_ == Event::kGlanceable) {
      // Repeats are reported as changes until the count runs out. If it starts at 2, the switch
      // uses one, the next high result uses the other, and the third reports no change.
      if (glanceable_count_ > 0) {
        changed = true;
        if (debug_) PW_LOG_DEBUG("glanceable_count: %d", glanceable_count_);
        --glanceable_count_;
      }
    } else {
      state_ = Event::kGlanceable;
      changed = true;
      if (debug_) {
        PW_LOG_DEBUG("***State Change: %d, desired glanceable_count: %d", I(state_),
                     glanceable_count_);
      }
      if (glanceable_count_ > 0) --glanceable_count_;
    }
  } else if (static_cast<double>(p) < kNonGlanceableThreshold && state_ != Event::kNonGlanceable) {
    // With a limit of 5, five low results are only counted and the sixth switches the state.
    if (non_glanceable_count_ < max_non_glanceable_count_) {
      ++non_glanceable_count_;
      if (debug_) PW_LOG_DEBUG("non_glanceable_count: %d", non_glanceable_count_);
      // Called on the first low result only. It lifts the sample gating, because a wrist held
      // still would otherwise have its near-identical samples dropped and the run could never
      // complete.
      if (non_glanceable_count_ == 1 && callback_) callback_();
    } else {
      state_ = Event::kNonGlanceable;
      changed = true;
      if (debug_) {
        PW_LOG_DEBUG("***State Change: %d, nonglanceable_count: %d", I(state_),
                     non_glanceable_count_);
      }
      // Restores the repeats for the next glanceable phase.
      glanceable_count_ = kGlanceableCount;
    }
  }
  if (debug_) {
    if (changed) {
      PW_LOG_DEBUG("Output_state: %d, Publishing state: %d", I(state_), I(state_));
    } else {
      PW_LOG_DEBUG("No state change. Staying in state: %d", I(state_));
    }
  }
  return {state_, changed};
}

void GssStateMachine::SetDebugMode(bool debug) {
  if (debug == debug_) {
    PW_LOG_WARN("Debug mode already set to %d", debug);
    return;
  }
  debug_ = debug;
}

// Using the rate as the limit makes the low run last about a second: at 5 Hz the sixth low result
// comes at least 1 s after the first.
void GssStateMachine::UpdateInferenceFrequencyHz(uint64_t f) {
  max_non_glanceable_count_ = f;
  PW_LOG_INFO("Updated max_nonglanceable_count_for_state_change_ to %llu", U(f));
}

// --- algorithm ---------------------------------------------------------------

GssAlgo::GssAlgo(vek::ml::BlockingInferenceInterface& inference,
                 telemetry::GssTelemetryHandler& telemetry, EventCallback callback, Clock clock)
    : state_machine_(Event::kNone, [this] { SuspendInferenceGatingCallback(); }),
      callback_(std::move(callback)),
      telemetry_(telemetry),
      inference_(inference),
      clock_(std::move(clock)) {
  // The buffer is indexed before any sample arrives, by the debug log for instance, so it must
  // hold values from the start.
  FillBuffersWithZeros();
}

void GssAlgo::Start() {
  PW_LOG_INFO("Starting GSS Algo");
  state_machine_.Start();
  Reset();
}

// Publishes kNone directly, so neither telemetry nor the repeat logic sees it.
void GssAlgo::Stop() {
  PW_LOG_INFO("Stopping GSS algo...Publishing NONE event!");
  PublishEvent(Event::kNone);
  state_machine_.Stop();
  Reset();
}

void GssAlgo::Reset() {
  PW_LOG_INFO("Resetting GssAlgo");
  FillBuffersWithZeros();
  inference_gating_ = true;
  remaining_glanceable_events_ = kRepeatedGlanceableEvents;
  // The state machine never reports kNone as a change, so the first event after a reset always
  // differs from this and is published.
  last_published_ = Event::kNone;
}

// Fills to max_size() so that the fixed indexes 0 to 3 are valid at all times.
void GssAlgo::FillBuffersWithZeros() {
  rotation_.clear();
  for (size_t i = 0; i < rotation_.max_size(); ++i) rotation_.push_overwrite(0.0f);
}

void GssAlgo::ProcessRotationSample(uint64_t t, float x, float y, float z, float w) {
  if (debug_) {
    PW_LOG_DEBUG("Call to ProcessRotationSample: %f, %f. %f, %f", x, y, z, w);
    PW_LOG_DEBUG("Last sample processed: %f, %f, %f, %f", rotation_[0], rotation_[1], rotation_[2],
                 rotation_[3]);
  }
  // Until something has been evaluated the buffer may hold just the zero fill, so the comparison
  // is skipped. Dropped samples are not stored, so a slow drift adds up against the last accepted
  // sample and eventually passes.
  if (inference_gating_ && last_evaluation_ns_ != 0 &&
      NewSampleTooCloseToLastProcessed(x, y, z, w)) {
    if (debug_) {
      PW_LOG_DEBUG(
          "Incoming Rotation Sample too close to last processed sample. Not running "
          "inference...");
    }
    return;
  }
  for (float v : {x, y, z, w}) rotation_.push_overwrite(v);
  last_sample_ns_ = t;
  EvaluateSamples();
}

// Euclidean distance over the four components: from (0, 0, 0, 1) to (0.03, 0.04, 0, 1) it is 0.05.
bool GssAlgo::NewSampleTooCloseToLastProcessed(float x, float y, float z, float w) {
  const float next[4] = {x, y, z, w};
  float sum = 0.0f;
  for (size_t i = 0; i < 4; ++i) {
    const float d = rotation_[i] - next[i];
    sum += d * d;
  }
  const float distance = std::sqrt(sum);
  if (debug_) PW_LOG_DEBUG("Samples separated by %f", distance);
  // A distance that is not a number compares false: not too close.
  const bool close = distance < kMinSampleDistance;
  if (close && debug_) PW_LOG_DEBUG("Samples too close...");
  return close;
}

void GssAlgo::EvaluateSamples() {
  const uint64_t now = Now();
  // Rate limit: at 5 Hz a sample arriving within 200 ms of the last evaluation is not inferred.
  if (now - last_evaluation_ns_ < min_inference_interval_ns_) return;
  for (size_t i = 0; i < 4; ++i) model_input_[i] = rotation_[i];
  if (debug_) PW_LOG_DEBUG("Running Inference...");
  // Counts attempts, including those that fail below.
  ++inferences_;
  const bool ok = inference_.DoTryInvokeFor(
      pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(model_input_), sizeof(model_input_)),
      pw::span<uint8_t>(reinterpret_cast<uint8_t*>(model_output_), sizeof(model_output_)),
      kInferenceTimeoutMs);
  if (!ok) {
    // The evaluation is skipped: the state stays, the next sample tries
    // again after the inference period.
    ++failed_inferences_;
    PW_LOG_ERROR("GSS inference failed or timed out (%u so far), evaluation skipped",
                 static_cast<unsigned>(failed_inferences_));
    // Advancing the time on failure as well keeps a failing model from being invoked again on
    // every sample.
    last_evaluation_ns_ = now;
    return;
  }
  const float p = model_output_[0];
  if (debug_) PW_LOG_DEBUG("Output_prob: %f", p);
  // The state machine may call SuspendInferenceGatingCallback() during this call, so the gating
  // can change even when no event follows.
  const GssStateMachine::Result r = state_machine_.EvaluateStateChange(p);
  if (r.changed) PublishAndLogEvent(r.state);
  // `now` was read before the inference, so intervals run from start to start and do not grow with
  // the model's run time.
  last_evaluation_ns_ = now;
}

// A new event is published, logged and sets up the gating; a repeated glanceable one is published
// while repeats remain; other duplicates are dropped. With two desired events, the first leaves
// one and lifts the gating, and the second leaves none and restores it.
void GssAlgo::PublishAndLogEvent(Event event) {
  if (debug_) PW_LOG_DEBUG("Detected GSS event %d from state machine evaluation!", I(event));
  if (event != last_published_) {
    PublishEvent(event);
    // Must run before last_published_ is updated, as it reads that member as the state being left.
    LogStateChangeEventsToTelemetry(event);
    last_published_ = event;
    if (event == Event::kGlanceable) {
      // A steady wrist yields samples too close together to pass, so the gate stays open until the
      // repeats have been sent.
      inference_gating_ = false;
      if (remaining_glanceable_events_ > 0) --remaining_glanceable_events_;
      if (debug_) {
        PW_LOG_DEBUG(
            "Turned inference gating %s to allow for an additional glanceable detection. "
            "Decremented repeated desired glanceable events to publish to %d",
            "OFF", remaining_glanceable_events_);
      }
    } else {
      inference_gating_ = true;
      remaining_glanceable_events_ = kRepeatedGlanceableEvents;
      if (debug_) {
        PW_LOG_DEBUG(
            "Turned inference gating %s after state transition to Nonglanceable, and resetting "
            "desired glanceable events to publish to %d",
            "ON", remaining_glanceable_events_);
      }
    }
  } else if (event == Event::kGlanceable && remaining_glanceable_events_ > 0) {
    PublishEvent(Event::kGlanceable);
    --remaining_glanceable_events_;
    if (remaining_glanceable_events_ == 0) inference_gating_ = true;
    if (debug_) {
      PW_LOG_DEBUG(
          "Turned inference gating %s after publishing repeated glanceable event. Remaining "
          "desired glanceable events to publish: %d",
          inference_gating_ ? "ON" : "OFF", remaining_glanceable_events_);
    }
  } else if (debug_) {
    PW_LOG_DEBUG("Dropping duplicate %d GSS event.", I(event));
  }
}

bool GssAlgo::SuppressedOnRightWrist() const {
  return IsRightWrist(wrist_orientation_) && !run_for_right_wrist_;
}

// On a suppressed right wrist whatever is passed goes out as kGlanceable. Only the outgoing event
// is replaced; last_published_ still tracks what was detected.
void GssAlgo::PublishEvent(Event event) {
  if (SuppressedOnRightWrist()) event = Event::kGlanceable;
  if (debug_) PW_LOG_DEBUG("*** Publishing event: %d ***", I(event));
  if (callback_) callback_(event);
}

void GssAlgo::LogStateChangeEventsToTelemetry(Event event) {
  if (debug_) PW_LOG_DEBUG("Logging GSS state transition to telemetry!");
  // The published event is a substitute in this case, so no durations are recorded for it.
  if (SuppressedOnRightWrist()) return;
  telemetry_.LogStateTransition(last_published_, event);
}

void GssAlgo::SuspendInferenceGatingCallback() {
  inference_gating_ = false;
  if (debug_) PW_LOG_DEBUG("Turned inference gating %s due to Nonglanceable detection", "OFF");
}

void GssAlgo::SetDebugMode(bool debug) {
  PW_LOG_INFO("Setting debug mode to %d", debug);
  debug_ = debug;
  state_machine_.SetDebugMode(debug);
}

void GssAlgo::SetWristOrientation(WristOrientationSettings o) {
  PW_LOG_INFO("Setting wrist orientation to %d", o);
  wrist_orientation_ = o;
}

void GssAlgo::SetRunGssForRightWrist(uint8_t run) {
  PW_LOG_INFO("Setting RunGSSForRightWrist to %d", run);
  run_for_right_wrist_ = run != 0;
}

// Takes a rate, despite the name, and stores the interval: 5 Hz gives 200,000,000 ns. Zero is
// refused before the division, and both the interval and the state machine's limit stay as they
// were.
bool GssAlgo::UpdateInferencePeriodNs(uint64_t frequency_hz) {
  if (frequency_hz == 0) {
    PW_LOG_WARN("Refusing inference frequency 0 Hz, keeping %llu ns between inferences",
                U(min_inference_interval_ns_));
    return false;
  }
  PW_LOG_INFO("Updated Inference Frequency: %llu Hz", U(frequency_hz));
  min_inference_interval_ns_ = kNsPerS / frequency_hz;
  state_machine_.UpdateInferenceFrequencyHz(frequency_hz);
  return true;
}

}  // namespace algos::v0

// --- wrapper -----------------------------------------------------------------

GlanceabilityStatusSensorWrapper::GlanceabilityStatusSensorWrapper(
    vek::ml::BlockingInferenceInterface& inference, EventCallback callback,
    telemetry::GssTelemetryHandler& telemetry, Clock clock)
    : algo_(
          inference, telemetry, [this](Event e) { OnGlanceabilityStatusDetectionEventCallback(e); },
          std::move(clock)),
      callback_(std::move(callback)) {}

// A second start returns early, because GssAlgo::Start() would reset the state machine and buffers
// in mid-run.
void GlanceabilityStatusSensorWrapper::Start() {
  if (started_) {
    PW_LOG_INFO("GSS wrapper already started");
    return;
  }
  PW_LOG_INFO("Starting GSS Algo");
  algo_.Start();
  started_ = true;
}

void GlanceabilityStatusSensorWrapper::Stop() {
  if (!started_) {
    PW_LOG_INFO("GSS wrapper already stopped");
    return;
  }
  PW_LOG_INFO("Stopping GSS algo");
  // started_ is still true here, so the final event sent by GssAlgo::Stop() gets past the check in
  // the event callback. Clearing the flag first would lose it.
  algo_.Stop();
  started_ = false;
}

void GlanceabilityStatusSensorWrapper::ProcessRotationSample(uint64_t t, float x, float y, float z,
                                                             float w) {
  if (!started_) {
    if (ShouldLog(rotation_while_stopped_countdown, suppression_count_)) {
      PW_LOG_WARN("Received rotation sample while stopped");
    }
    return;
  }
  // Orientations 1 and 3 flip signs before the algorithm sees the sample; z and w pass unchanged
  // in every case.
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
  algo_.ProcessRotationSample(t, x, y, z, w);
}

void GlanceabilityStatusSensorWrapper::OnGlanceabilityStatusDetectionEventCallback(Event event) {
  if (!started_) {
    if (ShouldLog(event_while_stopped_countdown, suppression_count_)) {
      PW_LOG_INFO("Got GSS event %d while stopped, ignoring", I(event));
    }
    return;
  }
  // The callback runs before last_event_ is updated, so during the call that member still holds
  // the previous event.
  if (callback_) callback_(event);
  last_event_ = event;
}

void GlanceabilityStatusSensorWrapper::SetDebugMode(bool debug) {
  if (debug == debug_) {
    PW_LOG_INFO("Got request to set debug mode to %d, but already set to it", debug);
    return;
  }
  PW_LOG_INFO("Setting debug mode to %d", debug);
  debug_ = debug;
  algo_.SetDebugMode(debug);
}

// The setting is kept twice: here it selects the sign flips, and in GssAlgo it decides right-wrist
// suppression. Both must change together.
void GlanceabilityStatusSensorWrapper::SetWristOrientation(WristOrientationSettings o) {
  if (o == wrist_orientation_) {
    PW_LOG_INFO("Got request to set wrist orientation to %d, but already set to it", o);
    return;
  }
  PW_LOG_INFO("Setting wrist orientation to %d", o);
  wrist_orientation_ = o;
  algo_.SetWristOrientation(o);
}

void GlanceabilityStatusSensorWrapper::SetRunGssForRightWrist(uint8_t run) {
  PW_LOG_INFO("Setting RunGSSForRightWrist to %d", run);
  run_for_right_wrist_ = run;
  algo_.SetRunGssForRightWrist(run);
}

bool GlanceabilityStatusSensorWrapper::UpdateInferencePeriodNs(uint64_t frequency_hz) {
  if (frequency_hz == 0) {
    PW_LOG_WARN("Refusing inference frequency 0 Hz, keeping %llu Hz", U(inference_frequency_hz_));
    return false;
  }
  inference_frequency_hz_ = frequency_hz;
  PW_LOG_INFO("New Inference Frequency: %llu Hz", U(frequency_hz));
  // Ties the "while stopped" warnings to the rate: 5 Hz gives 20 swallowed messages after each one
  // logged.
  suppression_count_ = static_cast<uint32_t>(4 * frequency_hz);
  return algo_.UpdateInferencePeriodNs(frequency_hz);
}

}  // namespace vek::sensors::gss
