// Follows a workout from automatic detection to its end and keeps telemetry about it. Activity
// samples are mapped to workout types and put in a ring, where a classifier watches the share of
// each type over several windows. Each new sample then moves the tracker's state machine on by at
// most one step, with a heart rate average able to hold back confirmation. ChangeState passes each
// transition to the event callback and the telemetry counters. A separate logger pairs
// displacement requests with their results and reports them when the workout ends.
#define PW_LOG_MODULE_NAME "ExerciseTracking"

#include "workout_algos/workout_tracker.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace tarvix::research::sensor_algorithms {
namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kNsPerS = 1'000'000'000;

// Indexes the four classifier states of an entry, so the order must match the configs array in the
// constructor below. AddRecognizedActivity also uses it to tell which states fire above their
// threshold and which below.
enum Which : size_t { kDetection = 0, kConfirmation = 1, kCancelation = 2, kStop = 3 };

}  // namespace

// Codes without a case, such as 2, 15 and 16, print as UNKNOWN, so a log line with that word may
// still concern a valid type.
const char* WorkoutTypeToString(uint8_t type) {
  switch (type) {
    case 0:
      return "RUNNING";
    case 1:
      return "WALKING";
    case 3:
      return "BIKING";
    case 4:
      return "BIKING_STATIONARY";
    case 5:
      return "ROWING";
    case 6:
      return "ELLIPTICAL";
    case 12:
      return "UNKNOWN_CYCLING";
    case 13:
      return "UNKNOWN_CARDIO_MACHINE";
    case 14:
      return "BIKING_STATIONARY_LOW_PROBABILITY";
    default:
      return "UNKNOWN";
  }
}

// The range test must come before the table is indexed. Activity 4 gives type 0, which is running;
// activity 8 is marked −1 and, like 12 and above, gives no type.
std::optional<uint8_t> ActivityToWorkout(uint8_t activity) {
  constexpr int8_t kTable[12] = {6, 4, 3, 5, 0, 15, 16, 1, -1, 12, 13, 14};
  if (activity >= 12 || kTable[activity] < 0) return std::nullopt;
  return static_cast<uint8_t>(kTable[activity]);
}

const char* WorkoutStateToString(WorkoutState state) {
  switch (state) {
    case WorkoutState::kDetecting:
      return "Detecting";
    case WorkoutState::kConfirming:
      return "Confirming";
    case WorkoutState::kAwaitingBegin:
      return "AwaitingBegin";
    case WorkoutState::kDuring:
      return "During";
    case WorkoutState::kAwaitingEnd:
      return "AwaitingEnd";
  }
  // Reached only by a value outside the enum. With no default case, a compiler that warns about
  // unhandled enumerators points here when a state is added.
  return "Unknown";
}

// --- Fraction of time --------------------------------------------------------

FractionOfTimeInWorkoutClassifier::FractionOfTimeInWorkoutClassifier(
    float event_rate_hz, std::span<const FractionOfTimeInWorkoutClassifierSetEntry> set,
    std::span<uint8_t> ring)
    : rate_hz_(event_rate_hz), ring_(ring) {
  // Entries beyond kMaxEntries are dropped without a message, and their types then never have a
  // timestamp.
  entry_count_ = std::min(set.size(), kMaxEntries);
  for (size_t i = 0; i < entry_count_; ++i) {
    const FractionOfTimeInWorkoutClassifierSetEntry& entry = set[i];
    entries_[i].type = entry.type;
    const FractionOfTimeClassifierConfig* configs[4] = {&entry.detection, &entry.confirmation,
                                                        &entry.cancelation, &entry.stop};
    for (size_t k = 0; k < 4; ++k) {
      ClassifierState& state = entries_[i].states[k];
      // Keeps a pointer into the caller's set instead of a copy, so the set and its type lists
      // must outlive the classifier.
      state.config = configs[k];
      // The extra sample closes the interval: at 1 Hz, 60 s lie between the first and last of 61
      // samples.
      const size_t window = static_cast<size_t>(std::ceil(rate_hz_ * configs[k]->window_s)) + 1;
      // A window longer than the ring is cut to it.
      state.window = std::min(window, ring_.size());
    }
  }
}

bool FractionOfTimeInWorkoutClassifier::Tracks(const FractionOfTimeClassifierConfig& config,
                                               uint8_t type) {
  for (uint8_t i = 0; i < config.tracked_count; ++i) {
    if (config.tracked_types[i] == type) return true;
  }
  return false;
}

// Counts back from the newest sample, which is 0. The argument must be below size_, or the
// unsigned subtraction wraps, and the ring must not be empty.
uint8_t FractionOfTimeInWorkoutClassifier::Back(size_t places) const {
  return ring_[(head_ + size_ - 1 - places) % ring_.size()];
}

// Samples have one gap fewer than their number: at 1 Hz, 41 samples span 40 s. A rate of zero or
// less gives 0 instead of a division by it.
uint64_t FractionOfTimeInWorkoutClassifier::SamplesToNanos(size_t samples) const {
  if (samples < 2 || rate_hz_ <= 0.0f) return 0;
  return static_cast<uint64_t>(static_cast<double>(samples - 1) / rate_hz_ * 1e9);
}

void FractionOfTimeInWorkoutClassifier::AddRecognizedActivity(
    const ActivityRecognitionLowLatencyData& data) {
  if (ring_.empty()) return;
  // A sample without a workout type still takes a place in the window, so it lowers the share of
  // every type that does not track kWorkoutNone.
  const uint8_t type = ActivityToWorkout(data.activity).value_or(kWorkoutNone);
  for (size_t i = 0; i < entry_count_; ++i) {
    for (ClassifierState& state : entries_[i].states) {
      if (state.window == 0) continue;
      if (Tracks(*state.config, type)) ++state.count;
      // In a full window, the sample at window − 1 is the one the new sample pushes out. It has to
      // be read before the ring is written below: when the window is as long as the ring, that
      // write overwrites it.
      if (size_ >= state.window && Tracks(*state.config, Back(state.window - 1)) &&
          state.count > 0) {
        --state.count;
      }
    }
  }
  if (size_ == ring_.size()) {
    head_ = (head_ + 1) % ring_.size();
    --size_;
  }
  ring_[(head_ + size_) % ring_.size()] = type;
  ++size_;
  for (size_t i = 0; i < entry_count_; ++i) {
    for (size_t k = 0; k < 4; ++k) {
      ClassifierState& state = entries_[i].states[k];
      if (state.window == 0) continue;
      const bool minimum = k == kDetection || k == kConfirmation;
      // Nothing fires before the window is full, neither a start nor a stop. A 60 s window thus
      // gives no answer in the first minute.
      if (size_ < state.window) {
        state.timestamp.reset();
        continue;
      }
      // Both comparisons are strict. With a threshold of 0.6 and 61 samples, 36 tracked ones
      // (0.59) are too few and 37 (0.61) fire.
      const float fraction = static_cast<float>(state.count) / static_cast<float>(state.window);
      const bool fires =
          minimum ? fraction > state.config->threshold : fraction < state.config->threshold;
      if (!fires) {
        state.timestamp.reset();
        continue;
      }
      // The first estimate stays until the condition fails, so callers see a fixed start time
      // while the activity goes on, not one that slides along with the window.
      if (state.timestamp.has_value()) continue;
      // Events after the first (un)tracked one in the window.
      size_t n = 0;
      // Walks from the oldest sample to the newest and stops at the first that fits: a tracked one
      // for detection and confirmation, an untracked one for cancelation and stop. If it lies 40
      // places back at 1 Hz, the timestamp is 40 s before the current sample, or 0 if that would
      // be negative.
      for (size_t back = state.window; back-- > 0;) {
        const bool tracked = Tracks(*state.config, Back(back));
        if (tracked == minimum) {
          n = back;
          break;
        }
      }
      const uint64_t span = SamplesToNanos(n + 1);
      state.timestamp = data.timestamp_ns > span ? data.timestamp_ns - span : 0;
    }
  }
}

// An empty result means either that the condition does not hold now or that the type has no entry;
// callers cannot tell the two apart.
std::optional<uint64_t> FractionOfTimeInWorkoutClassifier::Timestamp(uint8_t type,
                                                                     size_t which) const {
  for (size_t i = 0; i < entry_count_; ++i) {
    if (entries_[i].type == type) return entries_[i].states[which].timestamp;
  }
  return std::nullopt;
}

std::optional<uint64_t> FractionOfTimeInWorkoutClassifier::WorkoutDetectionTimestampNanos(
    uint8_t type) const {
  return Timestamp(type, kDetection);
}
std::optional<uint64_t> FractionOfTimeInWorkoutClassifier::WorkoutCancelationTimestampNanos(
    uint8_t type) const {
  return Timestamp(type, kCancelation);
}
std::optional<uint64_t> FractionOfTimeInWorkoutClassifier::WorkoutConfirmationTimestampNanos(
    uint8_t type) const {
  return Timestamp(type, kConfirmation);
}
std::optional<uint64_t> FractionOfTimeInWorkoutClassifier::WorkoutStopTimestampNanos(
    uint8_t type) const {
  return Timestamp(type, kStop);
}

// --- Heart rate --------------------------------------------------------------

HeartRateMovingAverageClassifier::HeartRateMovingAverageClassifier(
    const HeartrateMovingAverageClassifierConfig& config, std::span<HeartRateData> ring)
    : config_(config), ring_(ring) {}

// When full, the ring gives up its oldest sample. Samples of any confidence are stored, and the
// confidence test waits until AverageOver.
void HeartRateMovingAverageClassifier::AddHeartRate(const HeartRateData& data) {
  if (ring_.empty()) return;
  if (size_ == ring_.size()) {
    head_ = (head_ + 1) % ring_.size();
    --size_;
  }
  ring_[(head_ + size_) % ring_.size()] = data;
  ++size_;
}

const HeartRateData& HeartRateMovingAverageClassifier::Back(size_t places) const {
  return ring_[(head_ + size_ - 1 - places) % ring_.size()];
}

// Averages the valid samples of the last window_s seconds, counted back from the newest sample and
// not from the present time. A sample exactly window_s old still counts. No result means that no
// sample in the window was confident enough.
std::optional<HeartRateMovingAverageClassifier::Average>
HeartRateMovingAverageClassifier::AverageOver(uint16_t window_s) const {
  if (size_ == 0) return std::nullopt;
  const uint64_t newest = Back(0).timestamp_ns;
  const uint64_t span = uint64_t{window_s} * kNsPerS;
  const uint64_t oldest = newest > span ? newest - span : 0;
  double sum = 0;
  uint32_t used = 0;
  for (size_t back = 0; back < size_; ++back) {
    const HeartRateData& sample = Back(back);
    // Samples are in time order, because HandleHeartRate drops late ones, so everything further
    // back is older still.
    if (sample.timestamp_ns < oldest) break;
    if (sample.confidence < config_.min_valid_confidence) continue;
    sum += sample.bpm;
    ++used;
  }
  if (used == 0) return std::nullopt;
  return Average{static_cast<float>(sum / used), used};
}

const HeartrateMovingAverageClassifierThreshold* HeartRateMovingAverageClassifier::ThresholdOf(
    uint8_t type) const {
  for (uint8_t i = 0; i < config_.threshold_count; ++i) {
    if (config_.thresholds[i].type == type) return &config_.thresholds[i];
  }
  return nullptr;
}

// Places the threshold between the resting rate and the estimated maximum of 220 minus age. At age
// 30 and 60 bpm resting, the reserve is 130, so a threshold of 0.30 gives 60 + 39 = 99 bpm.
float HeartRateMovingAverageClassifier::ThresholdBpm(
    const HeartrateMovingAverageClassifierThreshold& threshold) const {
  const float resting = user_.resting_heart_rate_bpm;
  const float reserve = 220.0f - static_cast<float>(user_.age_years) - resting;
  return resting + threshold.threshold * reserve;
}

// Objects only on good evidence: a type without a threshold, an empty ring or too few valid
// samples all give false, which lets the workout be confirmed.
bool HeartRateMovingAverageClassifier::IsHeartRateInconsistentWithWorkout(uint8_t type) const {
  const HeartrateMovingAverageClassifierThreshold* threshold = ThresholdOf(type);
  if (threshold == nullptr || size_ == 0) return false;
  const std::optional<Average> average = AverageOver(threshold->window_s);
  if (!average.has_value()) return false;
  // At 1 Hz, a 60 s window and a minimum fraction of 0.5 ask for 30 valid samples.
  const auto needed =
      static_cast<uint32_t>(std::ceil(config_.min_fraction_valid_heart_rate_samples *
                                      threshold->window_s * config_.sample_rate_hz));
  if (average->samples < needed) return false;
  return average->mean < ThresholdBpm(*threshold);
}

void HeartRateMovingAverageClassifier::LogWorkoutState(uint8_t type) const {
  const HeartrateMovingAverageClassifierThreshold* threshold = ThresholdOf(type);
  if (threshold == nullptr) return;
  const std::optional<Average> average = AverageOver(threshold->window_s);
  // This count is the whole ring, whatever its confidence; the one logged with the average covers
  // only the valid samples in the window.
  PW_LOG_INFO("Threshold HR: %f (%u samples)", static_cast<double>(ThresholdBpm(*threshold)),
              static_cast<unsigned>(size_));
  if (average.has_value()) {
    PW_LOG_INFO("Average heart rate: %f (%u samples)", static_cast<double>(average->mean),
                static_cast<unsigned>(average->samples));
  } else {
    PW_LOG_INFO("No valid heart rate samples in window");
  }
}

void HeartRateMovingAverageClassifier::DebugDump(DumpSink sink) const {
  sink("\nWorkout heart rate classifier");
  sink("\n min_valid_confidence: %d", config_.min_valid_confidence);
  sink("\n min_fraction_valid_heart_rate_samples: %f",
       static_cast<double>(config_.min_fraction_valid_heart_rate_samples));
  sink("\n sample_rate: %f", static_cast<double>(config_.sample_rate_hz));
  sink("\n Classifier Config");
  for (uint8_t i = 0; i < config_.threshold_count; ++i) {
    const HeartrateMovingAverageClassifierThreshold& t = config_.thresholds[i];
    sink("\n  Workout type %s", WorkoutTypeToString(t.type));
    sink("\n  threshold: %f window: %d", static_cast<double>(t.threshold), t.window_s);
    sink("\n  veto: %d", IsHeartRateInconsistentWithWorkout(t.type) ? 1 : 0);
  }
  sink("\n buffer");
  // Counts down so that the dump runs from the oldest sample to the newest.
  for (size_t back = size_; back-- > 0;) {
    const HeartRateData& s = Back(back);
    sink("\n t:%llu hr: %f (%d)", static_cast<unsigned long long>(s.timestamp_ns),
         static_cast<double>(s.bpm), s.confidence);
  }
}

// --- Tracker -----------------------------------------------------------------

WorkoutTracker::WorkoutTracker(bool start_tracking_gate, WorkoutStateChangeCallback& callback,
                               WorkoutClassifier& classifier, HeartRateClassifier& heart_rate,
                               WorkoutStateChangeCallback* second_callback)
    : gate_(start_tracking_gate),
      callback_(callback),
      second_callback_(second_callback),
      classifier_(classifier),
      heart_rate_(heart_rate) {}

// Lets a type be detected and sets how long it must last before confirmation. With the gate on, a
// newly allowed type is also ignored until ts plus the latency; allowing it again only changes the
// latency, unless PreventStartDetection came in between.
bool WorkoutTracker::AllowStartDetection(uint8_t type, uint64_t ts, uint64_t latency_ms) {
  if (type >= kWorkoutTypeCount) return false;
  if (gate_ && !detection_latencies_ns_[type].has_value()) {
    RaiseMinimumStartTracking(type, ts + latency_ms * kNsPerMs);
  }
  detection_latencies_ns_[type] = latency_ms * kNsPerMs;
  return true;
}

// A type that is being confirmed is not dropped here but at the next activity sample, when
// UpdateConfirming finds the latency gone.
void WorkoutTracker::PreventStartDetection(uint8_t type) {
  if (type < kWorkoutTypeCount) detection_latencies_ns_[type].reset();
}

void WorkoutTracker::BeginWorkout(uint8_t type, uint64_t ts) {
  if (type >= kWorkoutTypeCount) return;
  auto_stop_hold_off_ns_ = ts + kHoldOffNs;
  // Must be worked out before ChangeState overwrites the type and state. Only a workout the
  // tracker had already confirmed itself starts with automatic stop on; one started by hand or
  // with another type has to earn it in UpdateDuring.
  auto_stop_enabled_ = type == ongoing_type_ && state_ == WorkoutState::kAwaitingBegin;
  ChangeState(WorkoutState::kDuring, type, ts);
}

void WorkoutTracker::EndWorkout(uint64_t ts) {
  // The treadmill type is never detected by itself, so the hold-off goes to running and walking,
  // the types its movement could be detected as.
  if (ongoing_type_ == kRunningTreadmill) {
    RaiseMinimumNewWorkoutStart(kRunning, ts + kHoldOffNs);
    RaiseMinimumNewWorkoutStart(kWalking, ts + kHoldOffNs);
  } else if (ongoing_type_ < kWorkoutTypeCount) {
    RaiseMinimumNewWorkoutStart(ongoing_type_, ts + kHoldOffNs);
  }
  ChangeState(WorkoutState::kDetecting, kWorkoutNone, ts);
}

void WorkoutTracker::RaiseMinimumNewWorkoutStart(uint8_t type, uint64_t ts) {
  // The limit only moves forward, so a shorter hold-off cannot cut a longer one short. The type is
  // not range-checked here; callers must do it.
  if (ts <= min_new_workout_start_ns_[type]) return;
  min_new_workout_start_ns_[type] = ts;
  PW_LOG_INFO("New minimum_new_workout_start_timestamp_nanos_ for %s: %llu",
              WorkoutTypeToString(type), static_cast<unsigned long long>(ts));
}

void WorkoutTracker::RaiseMinimumStartTracking(uint8_t type, uint64_t ts) {
  if (ts <= min_start_tracking_ns_[type]) return;
  min_start_tracking_ns_[type] = ts;
  PW_LOG_INFO("New minimum_start_tracking_timestamp_nanos_ for %s: %llu", WorkoutTypeToString(type),
              static_cast<unsigned long long>(ts));
}

void WorkoutTracker::HandleRecognizedActivityLowLatency(
    const ActivityRecognitionLowLatencyData& data) {
  // Repeated and late samples go no further, since the classifier takes its samples as evenly
  // spaced and in order. The classifier is fed before the state is updated, so the decision
  // includes this sample.
  if (data.timestamp_ns <= last_ar_sample_) return;
  last_ar_sample_ = data.timestamp_ns;
  classifier_.AddRecognizedActivity(data);
  const uint64_t now = data.timestamp_ns;
  switch (state_) {
    case WorkoutState::kDetecting:
      UpdateDetecting(now);
      break;
    case WorkoutState::kConfirming:
      UpdateConfirming(now);
      break;
    case WorkoutState::kAwaitingBegin:
      UpdateAwaitingBegin(now);
      break;
    case WorkoutState::kDuring:
      UpdateDuring(now);
      break;
    case WorkoutState::kAwaitingEnd:
      UpdateAwaitingEnd(now);
      break;
  }
}

// Only stores the sample. It can affect the state no earlier than the next activity sample, when
// UpdateConfirming asks for the average.
void WorkoutTracker::HandleHeartRate(const HeartRateData& data) {
  if (data.timestamp_ns <= last_hr_sample_) return;
  last_hr_sample_ = data.timestamp_ns;
  heart_rate_.AddHeartRate(data);
}

void WorkoutTracker::HandleHeartRateUserConfig(const HeartRateClassifierUserConfig& config) {
  heart_rate_.SetUserConfig(config);
}

void WorkoutTracker::DisplacementSensorUpdate(uint64_t, uint8_t type, bool displaced) {
  PW_LOG_INFO("Displacement update - workout type: %s, displacement detected: %s",
              WorkoutTypeToString(type), displaced ? "true" : "false");
}

// Takes the first type that fires, so the lower code wins when two do. Still is left out because
// it serves to end workouts, not to start them.
void WorkoutTracker::UpdateDetecting(uint64_t now) {
  for (uint8_t type = 0; type < kWorkoutTypeCount; ++type) {
    if (type == kRunningTreadmill || type == kWorkoutStill) continue;
    if (!detection_latencies_ns_[type].has_value()) continue;
    if (gate_ && min_start_tracking_ns_[type] > now) continue;
    const std::optional<uint64_t> detected = classifier_.WorkoutDetectionTimestampNanos(type);
    // Compares the estimated start, not the current time. As the classifier holds that estimate,
    // an activity that simply runs on after a workout ends is not detected again until its share
    // has dropped and risen anew.
    if (detected.has_value() && *detected > min_new_workout_start_ns_[type]) {
      // The estimated start can lie before this state was entered. If detection began at 100 s and
      // the estimate is 80 s, 100 s is used, so that transition times do not run backwards.
      ChangeState(WorkoutState::kConfirming, type, std::max(*detected, enter_state_time_ns_));
      return;
    }
  }
}

void WorkoutTracker::UpdateConfirming(uint64_t now) {
  const uint8_t type = ongoing_type_;
  // Also protects the latency read further down, which needs a value.
  if (!detection_latencies_ns_[type].has_value()) {
    ChangeState(WorkoutState::kDetecting, kWorkoutNone, now);
    return;
  }
  if (classifier_.WorkoutCancelationTimestampNanos(type).has_value()) {
    if (hr_rejecting_since_ns_ != 0) {
      PW_LOG_INFO("Heart rate classifier suppressed confirmation for %s",
                  WorkoutTypeToString(type));
      heart_rate_.LogWorkoutState(type);
      hr_rejecting_since_ns_ = 0;
    }
    ChangeState(WorkoutState::kDetecting, kWorkoutNone, now);
    return;
  }
  // The entry time is the estimated start of the activity, so the latency counts from there: a
  // start at 100 s with a latency of 90 s can be confirmed from 190 s on.
  if (now - enter_state_time_ns_ < *detection_latencies_ns_[type]) return;
  const std::optional<uint64_t> confirmed = classifier_.WorkoutConfirmationTimestampNanos(type);
  // A low heart rate delays confirmation but does not cancel it; the state stays until the rate
  // rises or the activity fades. hr_rejecting_since_ns_ is 0 when nothing is being rejected, which
  // keeps the message to one per rejection instead of one per sample.
  if (heart_rate_.IsHeartRateInconsistentWithWorkout(type)) {
    if (hr_rejecting_since_ns_ == 0) {
      PW_LOG_INFO("Heart rate classifier rejecting confirmation for %s", WorkoutTypeToString(type));
      heart_rate_.LogWorkoutState(type);
      hr_rejecting_since_ns_ = now;
    }
    return;
  }
  if (hr_rejecting_since_ns_ != 0) {
    PW_LOG_INFO("Heart rate classifier no longer rejecting confirmation for %s",
                WorkoutTypeToString(type));
    hr_rejecting_since_ns_ = 0;
  }
  if (confirmed.has_value()) {
    heart_rate_.LogWorkoutState(type);
    ChangeState(WorkoutState::kAwaitingBegin, type, now);
  }
}

void WorkoutTracker::UpdateAwaitingBegin(uint64_t now) {
  if (classifier_.WorkoutStopTimestampNanos(ongoing_type_).has_value()) {
    // Has to precede ChangeState, which replaces ongoing_type_ with kWorkoutNone.
    RaiseMinimumNewWorkoutStart(ongoing_type_, now + kHoldOffNs);
    ChangeState(WorkoutState::kDetecting, kWorkoutNone, now);
  }
}

void WorkoutTracker::UpdateDuring(uint64_t now) {
  if (now < auto_stop_hold_off_ns_) return;
  const uint8_t type = ongoing_type_;
  // A workout started by hand may never be recognised as its type, and its share would then sit
  // below the stop threshold from the beginning. The stop condition is therefore ignored until the
  // type has been confirmed once.
  if (!auto_stop_enabled_ && classifier_.WorkoutConfirmationTimestampNanos(type).has_value()) {
    PW_LOG_INFO("Workout confirmed for %s - Auto Stop enabled.", WorkoutTypeToString(type));
    auto_stop_enabled_ = true;
  }
  // Stillness ends any workout, even one whose automatic stop is not enabled.
  if (classifier_.WorkoutDetectionTimestampNanos(kWorkoutStill).has_value() ||
      (auto_stop_enabled_ && classifier_.WorkoutStopTimestampNanos(type).has_value())) {
    ChangeState(WorkoutState::kAwaitingEnd, type, now);
  }
}

// If EndWorkout does not come within kHoldOffNs, the workout goes on. The hold-off set by
// BeginWorkout is not renewed, so the next sample may propose the end again.
void WorkoutTracker::UpdateAwaitingEnd(uint64_t now) {
  if (now - enter_state_time_ns_ >= kHoldOffNs) {
    ChangeState(WorkoutState::kDuring, ongoing_type_, now);
  }
}

void WorkoutTracker::ChangeState(WorkoutState next, uint8_t type, uint64_t ts) {
  const WorkoutState old = state_;
  const uint8_t old_type = ongoing_type_;
  PW_LOG_INFO("ChangeState t: %llu old_state: %s new_state: %s WorkoutType: %d",
              static_cast<unsigned long long>(ts), WorkoutStateToString(old),
              WorkoutStateToString(next), type);
  // All fields are set before the callbacks run, so a callback that asks the tracker finds the new
  // state. The old values are kept in locals for the report.
  enter_state_time_ns_ = ts;
  ongoing_type_ = type;
  state_ = next;
  hr_rejecting_since_ns_ = 0;
  // Going back to detecting carries kWorkoutNone, so listeners are told which type was left
  // instead.
  const uint8_t reported = next == WorkoutState::kDetecting ? old_type : type;
  callback_.OnWorkoutStateChange(reported, ts, old, next);
  if (second_callback_ != nullptr) second_callback_->OnWorkoutStateChange(reported, ts, old, next);
}

void WorkoutTracker::DebugDump(DumpSink sink) const {
  sink("\nWorkout tracker");
  sink("\n detection_latencies_nanos_");
  for (uint8_t type = 0; type < kWorkoutTypeCount; ++type) {
    if (!detection_latencies_ns_[type].has_value()) continue;
    sink("\n  %s: %llu", WorkoutTypeToString(type),
         static_cast<unsigned long long>(*detection_latencies_ns_[type]));
  }
  sink("\n state_: %u", static_cast<unsigned>(state_));
  sink("\n ongoing_workout_type_: %s(%u)", WorkoutTypeToString(ongoing_type_),
       static_cast<unsigned>(ongoing_type_));
  sink("\n enter_state_time_nanos: %llu", static_cast<unsigned long long>(enter_state_time_ns_));
  sink("\n last_ar_sample: %llu", static_cast<unsigned long long>(last_ar_sample_));
  sink("\n last_hr_sample: %llu", static_cast<unsigned long long>(last_hr_sample_));
  heart_rate_.DebugDump(sink);
}

// --- Callbacks ---------------------------------------------------------------

void WorkoutEventCallback::OnWorkoutStateChange(uint8_t type, uint64_t timestamp_ns,
                                                WorkoutState old_state, WorkoutState new_state) {
  using S = WorkoutState;
  // Four transitions produce an event and the rest pass silently, among them the start of a
  // workout, its end, and the return from awaiting the end to during.
  std::optional<uint32_t> event;
  if (old_state == S::kDetecting && new_state == S::kConfirming) event = kDetected;
  if (old_state == S::kConfirming && new_state == S::kAwaitingBegin) event = kConfirmed;
  if (old_state == S::kConfirming && new_state == S::kDetecting) event = kCancelled;
  if (old_state == S::kDuring && new_state == S::kAwaitingEnd) event = kAutostop;
  if (event.has_value() && listener_ != nullptr) {
    listener_->WorkoutEventCallback(*event, type, timestamp_ns);
  }
}

WorkoutTelemetry::WorkoutTelemetry() {
  // kSegmentTypes needs at least as many elements as segments_.
  for (size_t i = 0; i < segments_.size(); ++i) segments_[i].type = kSegmentTypes[i];
}

ExerciseTrackingSegment* WorkoutTelemetry::Segment(uint8_t type) {
  for (ExerciseTrackingSegment& segment : segments_) {
    if (segment.type == type) return &segment;
  }
  return nullptr;
}

const ExerciseTrackingSegment* WorkoutTelemetry::SegmentOf(uint8_t type) const {
  return const_cast<WorkoutTelemetry*>(this)->Segment(type);
}

void WorkoutTelemetry::OnWorkoutStateChange(uint8_t type, uint64_t timestamp_ns,
                                            WorkoutState old_state, WorkoutState new_state) {
  using S = WorkoutState;
  if (ExerciseTrackingSegment* segment = Segment(type); segment != nullptr) {
    // last_type_ is the type of the previous transition. Beginning a run while a walk is being
    // confirmed is therefore not the same type and counts as other_to_during for running.
    const bool same = segment->type == last_type_;
    if (old_state == S::kConfirming && new_state == S::kDetecting) {
      ++segment->confirming_to_detecting;
    } else if (old_state == S::kConfirming && new_state == S::kAwaitingBegin) {
      ++segment->confirming_to_awaiting_begin;
    } else if (new_state == S::kDuring) {
      if (old_state == S::kConfirming && same) {
        ++segment->confirming_to_during_same_type;
      } else if (old_state == S::kAwaitingBegin && same) {
        ++segment->awaiting_begin_to_during_same_type;
      } else if (old_state == S::kDetecting || old_state == S::kConfirming ||
                 old_state == S::kAwaitingBegin) {
        ++segment->other_to_during;
      }
    } else if (old_state == S::kAwaitingBegin && new_state == S::kDetecting) {
      ++segment->awaiting_begin_to_detecting;
    } else if (old_state == S::kAwaitingEnd && new_state == S::kDetecting) {
      ++segment->awaiting_end_to_detecting;
    }
  }
  // Time belongs to the type that was active in the state being left. If walking was being
  // confirmed for 90 s when a run begins, walking gets the 90 s although running gets the count.
  const uint8_t owner = new_state == S::kDuring || new_state == S::kDetecting ? last_type_ : type;
  if (ExerciseTrackingSegment* segment = Segment(owner); segment != nullptr) {
    // Unsigned, so transitions must arrive in time order.
    const uint64_t spent = timestamp_ns - last_transition_ns_;
    if (old_state == S::kConfirming) segment->confirming_ns += spent;
    if (old_state == S::kAwaitingBegin) segment->awaiting_begin_ns += spent;
    // The workout is still running while its end awaits a decision, so both states add to the same
    // duration.
    if (old_state == S::kDuring || old_state == S::kAwaitingEnd) segment->during_ns += spent;
  }
  last_transition_ns_ = timestamp_ns;
  last_type_ = type;
}

void WorkoutTelemetry::LogWorkoutTelemetry() {
  for (ExerciseTrackingSegment& s : segments_) {
    const std::array<int32_t, 8> counts = {
        s.type,
        static_cast<int32_t>(s.confirming_to_detecting),
        static_cast<int32_t>(s.confirming_to_awaiting_begin),
        static_cast<int32_t>(s.confirming_to_during_same_type),
        static_cast<int32_t>(s.awaiting_begin_to_during_same_type),
        static_cast<int32_t>(s.other_to_during),
        static_cast<int32_t>(s.awaiting_begin_to_detecting),
        static_cast<int32_t>(s.awaiting_end_to_detecting)};
    // Durations in milliseconds; the three trailing fields are reserved.
    morvel::sensors::TelemetryWrapper::LogExerciseTrackingSegmentsReported(
        counts, static_cast<int64_t>(s.confirming_ns / kNsPerMs),
        static_cast<int64_t>(s.awaiting_begin_ns / kNsPerMs),
        static_cast<int64_t>(s.during_ns / kNsPerMs), 0, 0, 0);
    // The type is what Segment searches by, so it has to survive the reset. Time in the current
    // state is not in this report: it is added when the state is left and appears whole in a later
    // one.
    const uint8_t type = s.type;
    s = {};
    s.type = type;
  }
  ++reports_;
}

void WorkoutTelemetry::LogExerciseTrackingSegmentsReported(uint8_t telemetry_exercise_type,
                                                           const WorkoutSegment& segment) {
  PW_LOG_INFO("Workout segment: exercise %u from %llu to %llu",
              static_cast<unsigned>(telemetry_exercise_type),
              static_cast<unsigned long long>(segment.start_ns),
              static_cast<unsigned long long>(segment.end_ns));
}

// --- Displacement telemetry --------------------------------------------------

DisplacementTelemetryLogger::DisplacementTelemetryLogger(uint64_t min_workout_duration_ns,
                                                         Report report)
    : min_workout_duration_ns_(min_workout_duration_ns),
      report_(report != nullptr
                  ? report
                  : &morvel::sensors::TelemetryWrapper::LogWorkoutDisplacementSensorReported) {}

void DisplacementTelemetryLogger::Clear() {
  start_ns_.reset();
  type_ = kWorkoutNone;
  logged_ = {};
  count_ = 0;
}

void DisplacementTelemetryLogger::StartWorkout(uint64_t timestamp_ns, uint8_t type) {
  // The unfinished workout is thrown away with its requests, and nothing is reported for it.
  if (start_ns_.has_value()) {
    PW_LOG_ERROR("Resetting: New workout started during ongoing workout");
    Clear();
  }
  start_ns_ = timestamp_ns;
  type_ = type;
}

void DisplacementTelemetryLogger::LogDisplacementSensorRequest(
    uint64_t timestamp_ns, const DisplacementSensorRequest& request) {
  if (!start_ns_.has_value()) {
    PW_LOG_INFO("No ongoing workout");
    return;
  }
  // A cancel that does not match is ignored. Its request stays without a result unless one still
  // arrives, and EndWorkout then skips it.
  if (request.kind == DisplacementSensorRequest::Kind::kCancel) {
    // Only the one request logged so far can be taken back.
    if (count_ == 1 && logged_[0].id == request.id) {
      logged_[0] = {};
      count_ = 0;
    }
    return;
  }
  // Requests past the limit are not stored, so their results will be logged as having no ongoing
  // request.
  if (count_ == kMaxRequests) {
    PW_LOG_ERROR("Max logged results reached");
    return;
  }
  logged_[count_++] = {request.id, timestamp_ns, std::nullopt, 0};
}

void DisplacementTelemetryLogger::LogDisplacementSensorResult(
    uint64_t timestamp_ns, const DisplacementSensorResult& result) {
  for (size_t i = 0; i < count_; ++i) {
    // The first entry with this id takes the result, and a second result for the same id replaces
    // the first.
    if (logged_[i].id == result.id) {
      logged_[i].result = result;
      logged_[i].result_ns = timestamp_ns;
      return;
    }
  }
  PW_LOG_ERROR("No ongoing request with id %zu", result.id);
}

// Sends one report for each answered request, then clears everything. For a workout from 0 to 600
// s with a request at 2 s answered at 5 s, the report carries 600000 ms and 3000 ms. A workout of
// exactly the minimum duration is reported.
void DisplacementTelemetryLogger::EndWorkout(uint64_t timestamp_ns) {
  if (!start_ns_.has_value()) {
    PW_LOG_INFO("No ongoing workout");
    return;
  }
  const uint64_t duration_ns = timestamp_ns > *start_ns_ ? timestamp_ns - *start_ns_ : 0;
  if (duration_ns < min_workout_duration_ns_) {
    PW_LOG_INFO("Workout duration too short, telemetry generation skipped");
    Clear();
    return;
  }
  for (size_t i = 0; i < count_; ++i) {
    const Logged& entry = logged_[i];
    if (!entry.result.has_value()) {
      PW_LOG_INFO("Displacement Request %zu skipped", entry.id);
      continue;
    }
    const uint64_t waited_ns =
        entry.result_ns > entry.request_ns ? entry.result_ns - entry.request_ns : 0;
    report_(type_, static_cast<int64_t>(duration_ns / kNsPerMs),
            static_cast<int64_t>(waited_ns / kNsPerMs), static_cast<int32_t>(entry.result->value),
            entry.result->result_code);
  }
  Clear();
}

// --- The nanoapp's configuration ---------------------------------------------

namespace {

// The codes that count towards each classifier entry. Less certain codes support a named workout:
// 12, unknown cycling, counts as biking. These arrays need static storage because the entries only
// point to them.
constexpr uint8_t kRunningTypes[] = {0};
constexpr uint8_t kWalkingTypes[] = {1};
constexpr uint8_t kBikingTypes[] = {3, 12};
constexpr uint8_t kStationaryTypes[] = {4, 14};
constexpr uint8_t kRowingTypes[] = {5};
constexpr uint8_t kEllipticalTypes[] = {6, 13};
constexpr uint8_t kStillTypes[] = {15};

// Builds an entry with high thresholds for detecting and confirming and low ones for cancelling
// and stopping. Between them nothing changes: a share of 0.5 neither starts a workout nor cancels
// one. N comes from the array itself, so the count cannot disagree with the list.
template <size_t N>
constexpr FractionOfTimeInWorkoutClassifierSetEntry Entry(uint8_t type, const uint8_t (&tracked)[N],
                                                          uint16_t detect_s, uint16_t confirm_s) {
  const auto n = static_cast<uint8_t>(N);
  return {type,
          {tracked, n, detect_s, 0.6f},
          {tracked, n, confirm_s, 0.7f},
          {tracked, n, detect_s, 0.3f},
          {tracked, n, confirm_s, 0.2f}};
}

// Stillness uses the longest window, 240 s: at 1 Hz, 145 of 241 samples must be still. The
// activity ring has to hold that many, or the constructor cuts the window.
constexpr FractionOfTimeInWorkoutClassifierSetEntry kClassifierSet[] = {
    Entry(0, kRunningTypes, 60, 120), Entry(1, kWalkingTypes, 60, 180),
    Entry(3, kBikingTypes, 60, 180),  Entry(4, kStationaryTypes, 60, 180),
    Entry(5, kRowingTypes, 60, 180),  Entry(6, kEllipticalTypes, 60, 180),
    Entry(15, kStillTypes, 240, 240),
};

// Each row is type, share of the heart rate reserve and window in seconds. Walking has no row, so
// heart rate never holds it back.
constexpr HeartrateMovingAverageClassifierThreshold kHeartRateThresholds[] = {
    {0, 0.30f, 60}, {3, 0.20f, 60}, {4, 0.20f, 60}, {5, 0.25f, 60}, {6, 0.25f, 60},
};

// The number of samples required is worked out from the activity rate, so heart rate is expected
// to arrive at that rate.
constexpr HeartrateMovingAverageClassifierConfig kHeartRateConfig = {
    kHeartRateThresholds, static_cast<uint8_t>(std::size(kHeartRateThresholds)), 2, 0.5f,
    ExerciseTracker::kActivityRateHz};

}  // namespace

// The parts refer to each other and to rings inside this same object, so a plain copy would keep
// using the original's. The event callback comes before telemetry in each transition.
ExerciseTracker::ExerciseTracker(bool start_tracking_gate)
    : classifier_(kActivityRateHz, kClassifierSet, activity_ring_),
      heart_rate_(kHeartRateConfig, heart_rate_ring_),
      tracker_(start_tracking_gate, events_, classifier_, heart_rate_, &telemetry_) {}

}  // namespace tarvix::research::sensor_algorithms
