#pragma once

// What the host asked a consumer to track. TrackingStateController turns the
// host's tracking commands into the started and paused derivations and the
// current exercise type; DurationTracker keeps the workout and segment
// durations the host hands over with each SetTracking, running while tracking
// is active. Both are plain values embedded in every consumer. CHRE event
// loop thread only.

#include <cstdint>
#include <optional>

#include "hmo/protocol.h"
#include "pw_containers/vector.h"
#include "pw_span/span.h"

namespace hmo {

// What a SetTracking message does to the tracking of a consumer.
enum class TrackingStateTransition : uint8_t { kNone = 0, kStart = 1, kStop = 2 };

// Derivations a consumer tracks at once.
inline constexpr size_t kMaxDerivations = 3;

class TrackingStateController {
 public:
  // A command for an exercise the nanoapp is not capable of (exercise type
  // not 0) changes nothing.
  TrackingStateTransition UpdateTrackingState(TrackingCommand command,
                                              pw::span<const DataTypeDerivation> derivations,
                                              ExerciseType exercise, bool capable);

  TrackingStateTransition HandleStart(pw::span<const DataTypeDerivation> derivations,
                                      ExerciseType exercise);
  TrackingStateTransition HandleStop(pw::span<const DataTypeDerivation> derivations,
                                     ExerciseType exercise);
  TrackingStateTransition HandlePause(pw::span<const DataTypeDerivation> derivations);
  TrackingStateTransition HandleResume(pw::span<const DataTypeDerivation> derivations,
                                       ExerciseType exercise);

  bool IsDerivationStarted(DataTypeDerivation derivation) const;
  bool IsDerivationPaused(DataTypeDerivation derivation) const;
  ExerciseType exercise_type() const { return exercise_; }

 private:
  pw::Vector<DataTypeDerivation, kMaxDerivations> started_;
  pw::Vector<DataTypeDerivation, kMaxDerivations> paused_;
  ExerciseType exercise_ = ExerciseType::EXERCISE_TYPE_NONE;
};

// Host milliseconds as ns; values beyond the int64 range stop at its ends.
int64_t MillisToNanosSaturated(int64_t ms);

// Durations in ns of host time. The host owns them: every start or resume
// replaces them; pause freezes them; stop makes them read 0.
class DurationTracker {
 public:
  void UpdateDurationConfiguration(const msg::pwpb::SetTracking::Message& message);
  void HandleDurationStopTracking();
  int64_t GetWorkoutDurationNanos() const;
  int64_t GetSegmentDurationNanos() const;

 private:
  int64_t Duration(int64_t accumulated, const std::optional<uint64_t>& start) const;

  int64_t accumulated_workout_ns_ = 0;
  std::optional<uint64_t> workout_start_ns_;
  int64_t accumulated_segment_ns_ = 0;
  std::optional<uint64_t> segment_start_ns_;
  bool paused_ = false;
};

}  // namespace hmo
