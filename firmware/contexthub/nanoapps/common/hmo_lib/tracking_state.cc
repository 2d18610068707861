/*
 * Keeps which derivations are started or paused and for which exercise, and separately how long
 * the workout and its segment have run. The controller moves derivations between two bounded lists
 * and answers with a transition: kStart when tracking must be set up again, kStop when nothing is
 * left, kNone otherwise. The duration tracker takes its start and totals from the host's message,
 * then computes durations on demand from the host clock. The two share no state, so a command has
 * to be given to both.
 */
#include "hmo/tracking_state.h"

#include <algorithm>
#include <limits>

#include "hmo/timer.h"

namespace hmo {
namespace {

using List = pw::Vector<DataTypeDerivation, kMaxDerivations>;

bool Contains(const List& list, DataTypeDerivation d) {
  return std::find(list.begin(), list.end(), d) != list.end();
}

// Adding to a full list records nothing but still counts as a change.
void Add(List& list, DataTypeDerivation d) {
  if (!list.full()) list.push_back(d);
}

bool Remove(List& list, DataTypeDerivation d) {
  auto it = std::find(list.begin(), list.end(), d);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Two values can only overflow when their signs agree, so the sign of b alone tells which limit to
// return.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

}  // namespace

// Clamps instead of wrapping: 9,223,372,036,854 ms is the largest value that still fits, and one
// more returns the int64 maximum.
int64_t MillisToNanosSaturated(int64_t ms) {
  int64_t ns;
  if (__builtin_mul_overflow(ms, int64_t{1'000'000}, &ns)) {
    return ms > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return ns;
}

TrackingStateTransition TrackingStateController::UpdateTrackingState(
    TrackingCommand command, pw::span<const DataTypeDerivation> derivations, ExerciseType exercise,
    bool capable) {
  // An exercise that is not supported leaves the state untouched whatever the command, stop
  // included; commands without an exercise pass.
  if (exercise != ExerciseType::EXERCISE_TYPE_NONE && !capable) {
    return TrackingStateTransition::kNone;
  }
  switch (command) {
    case TrackingCommand::TRACKING_COMMAND_START:
      return HandleStart(derivations, exercise);
    case TrackingCommand::TRACKING_COMMAND_STOP:
      return HandleStop(derivations, exercise);
    case TrackingCommand::TRACKING_COMMAND_PAUSE:
      return HandlePause(derivations);
    case TrackingCommand::TRACKING_COMMAND_RESUME:
      return HandleResume(derivations, exercise);
    default:
      return TrackingStateTransition::kNone;
  }
}

TrackingStateTransition TrackingStateController::HandleStart(
    pw::span<const DataTypeDerivation> derivations, ExerciseType exercise) {
  bool changed = false;
  for (DataTypeDerivation d : derivations) {
    // A derivation sits in one list at a time, so starting a paused one takes it out of the paused
    // list first.
    Remove(paused_, d);
    if (!Contains(started_, d)) {
      Add(started_, d);
      changed = true;
    }
  }
  // The same derivations under another exercise still count as a change, since the exercise itself
  // has to be switched.
  if (!changed && exercise == exercise_) return TrackingStateTransition::kNone;
  exercise_ = exercise;
  return TrackingStateTransition::kStart;
}

TrackingStateTransition TrackingStateController::HandleStop(
    pw::span<const DataTypeDerivation> derivations, ExerciseType exercise) {
  if (started_.empty() && paused_.empty()) {
    exercise_ = ExerciseType::EXERCISE_TYPE_NONE;
    return TrackingStateTransition::kNone;
  }
  bool changed = false;
  for (DataTypeDerivation d : derivations) {
    changed |= Remove(started_, d);
    changed |= Remove(paused_, d);
  }
  if (!changed) return TrackingStateTransition::kNone;
  // Something is still tracked, so the answer is kStart with the reduced set: stopping 11 out of
  // 10 and 11 leaves 10 running.
  if (!started_.empty()) {
    exercise_ = exercise;
    return TrackingStateTransition::kStart;
  }
  if (!paused_.empty()) return TrackingStateTransition::kNone;
  exercise_ = ExerciseType::EXERCISE_TYPE_NONE;
  return TrackingStateTransition::kStop;
}

TrackingStateTransition TrackingStateController::HandlePause(
    pw::span<const DataTypeDerivation> derivations) {
  bool changed = false;
  for (DataTypeDerivation d : derivations) {
    if (!Remove(started_, d)) continue;
    if (!Contains(paused_, d)) {
      Add(paused_, d);
      changed = true;
    }
  }
  // A pause ends the exercise but not the tracking, hence kStart with no exercise. Without an
  // active exercise the lists still change, but nothing is signalled.
  if (changed && exercise_ != ExerciseType::EXERCISE_TYPE_NONE) {
    exercise_ = ExerciseType::EXERCISE_TYPE_NONE;
    return TrackingStateTransition::kStart;
  }
  return TrackingStateTransition::kNone;
}

TrackingStateTransition TrackingStateController::HandleResume(
    pw::span<const DataTypeDerivation> derivations, ExerciseType exercise) {
  // A resume only applies while no exercise is active, as after a pause; a repeated resume
  // therefore changes nothing.
  if (exercise_ != ExerciseType::EXERCISE_TYPE_NONE) return TrackingStateTransition::kNone;
  bool changed = false;
  for (DataTypeDerivation d : derivations) {
    Remove(paused_, d);
    if (!Contains(started_, d)) {
      Add(started_, d);
      changed = true;
    }
  }
  if (!changed) return TrackingStateTransition::kNone;
  exercise_ = exercise;
  return TrackingStateTransition::kStart;
}

bool TrackingStateController::IsDerivationStarted(DataTypeDerivation derivation) const {
  return Contains(started_, derivation);
}

bool TrackingStateController::IsDerivationPaused(DataTypeDerivation derivation) const {
  return Contains(paused_, derivation);
}

void DurationTracker::UpdateDurationConfiguration(const msg::pwpb::SetTracking::Message& message) {
  if (!message.command) return;
  const TrackingCommand command = *message.command;
  const bool start_or_resume = command == TrackingCommand::TRACKING_COMMAND_START ||
                               command == TrackingCommand::TRACKING_COMMAND_RESUME;
  const auto& config = message.tracking_config;
  if (start_or_resume && config && config->exercise_type &&
      *config->exercise_type == ExerciseType::EXERCISE_TYPE_NONE) {
    // Always-on tracking has no duration.
    HandleDurationStopTracking();
    return;
  }
  switch (command) {
    case TrackingCommand::TRACKING_COMMAND_START:
    case TrackingCommand::TRACKING_COMMAND_RESUME: {
      // Missing fields count as 0, and totals are replaced by the host's values, not added to
      // those kept here.
      const auto start =
          static_cast<uint64_t>(MillisToNanosSaturated(message.start_timestamp_ms.value_or(0)));
      workout_start_ns_ = start;
      segment_start_ns_ = start;
      accumulated_workout_ns_ = MillisToNanosSaturated(message.workout_duration_ms.value_or(0));
      accumulated_segment_ns_ = MillisToNanosSaturated(message.segment_duration_ms.value_or(0));
      paused_ = false;
      break;
    }
    case TrackingCommand::TRACKING_COMMAND_STOP:
      HandleDurationStopTracking();
      // With no start time and paused_ false, both durations now read 0.
      paused_ = false;
      break;
    case TrackingCommand::TRACKING_COMMAND_PAUSE:
      HandleDurationStopTracking();
      // Set after the totals are taken: once paused_ is true, Duration returns the stored total,
      // and the stretch since the start would be lost.
      paused_ = true;
      break;
    default:
      break;
  }
}

// Folds the running stretch into the totals. Each total is read before its start is reset, because
// Duration gives 0 without a start. Pausing twice keeps the frozen totals, since Duration then
// returns them unchanged.
void DurationTracker::HandleDurationStopTracking() {
  accumulated_workout_ns_ = GetWorkoutDurationNanos();
  workout_start_ns_.reset();
  accumulated_segment_ns_ = GetSegmentDurationNanos();
  segment_start_ns_.reset();
}

int64_t DurationTracker::Duration(int64_t accumulated, const std::optional<uint64_t>& start) const {
  if (paused_) return accumulated;
  const auto now = static_cast<int64_t>(
      GetHostTimeTransformer().TransformToHostTimeNs(GetSystemClock().NowNs()));
  // Before the host's start time the result is 0, even when the host sent an accumulated total.
  if (!start || now < static_cast<int64_t>(*start)) return 0;
  int64_t since;
  // Now is not before the start here, so the difference can only overflow upwards, with a start
  // far below zero.
  if (__builtin_sub_overflow(now, static_cast<int64_t>(*start), &since)) {
    since = std::numeric_limits<int64_t>::max();
  }
  return SaturatedAdd(accumulated, since);
}

int64_t DurationTracker::GetWorkoutDurationNanos() const {
  return Duration(accumulated_workout_ns_, workout_start_ns_);
}

int64_t DurationTracker::GetSegmentDurationNanos() const {
  return Duration(accumulated_segment_ns_, segment_start_ns_);
}

}  // namespace hmo
