#pragma once

// One goal the host set on a metric (AddGoal), reported once with an
// AchievedGoal message (tag 3) when it is reached. A value goal is reached
// when a sample is at or above (at or below) its value, optionally held for
// a debounce time and not before an initial delay; a temporal goal when a
// duration has run out, counted by the tracker's timer, which pauses with the
// workout. Each tracker owns one timer of its consumer; the consumer routes
// the timer's expiry here. CHRE event loop thread only.
//
// A report the host messenger could not send (no host endpoint yet, no
// memory) keeps the goal armed with its achievement time; it goes out at the
// next SendPending(), which the consumer runs when the host names itself and
// on later samples.

#include <cstdint>
#include <optional>

#include "hmo/protocol.h"
#include "hmo/sample.h"
#include "hmo/timer.h"

namespace hmo {

// Direction of a goal: 0 at or above, 1 at or below.
enum class ThresholdType : uint8_t { kAtOrAbove = 0, kAtOrBelow = 1 };

// Derivations whose goals are durations (temporal thresholds).
constexpr bool IsTimeBased(DataTypeDerivation derivation) {
  return derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_RESERVED_40 ||
         derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION ||
         derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION;
}

// The goal identifier of the one segment-transition goal.
inline constexpr uint32_t kSegmentTransitionGoalId = 0xFFFFFFFF;

class ThresholdTracker {
 public:
  ThresholdTracker(DataTypeDerivation derivation, ThresholdType type, Timer& timer)
      : derivation_(derivation), type_(type), timer_(timer) {}
  ThresholdTracker(const ThresholdTracker&) = delete;
  ThresholdTracker& operator=(const ThresholdTracker&) = delete;

  // Replaces any goal of this tracker without a report. With an initial
  // delay longer than the debounce, samples are ignored for the difference.
  void SetValueThreshold(uint32_t goal_id, float value, uint32_t debounce_s,
                         uint32_t initial_delay_s);
  // Logs and changes nothing while a value goal is set; a duration already
  // run out (remaining <= 0) is reported at once with the current host time.
  void SetTemporalThreshold(uint32_t goal_id, int64_t remaining_ns);
  // Value goals: the sample's timestamp is host time. True when this sample
  // reported the goal.
  bool OnSample(const Sample<float>& sample);
  void HandleTimerFiring();
  // Pause freezes a temporal goal's timer, resume restarts it.
  void UpdateTemporalThreshold(TrackingCommand command);
  void SendThresholdCrossedEvent();
  void ClearThreshold();
  // Sends a report the messenger refused earlier; nothing when none waits.
  void SendPending();

  DataTypeDerivation derivation() const { return derivation_; }
  ThresholdType type() const { return type_; }
  bool HasGoal() const { return goal_id_.has_value(); }
  std::optional<uint32_t> goal_id() const { return goal_id_; }
  bool report_pending() const { return report_pending_; }
  const Timer& timer() const { return timer_; }

 private:
  uint64_t HostNowNs() const;

  DataTypeDerivation derivation_;
  ThresholdType type_;
  float threshold_value_ = 0;
  bool value_threshold_set_ = false;
  std::optional<uint64_t> latest_sample_timestamp_;
  std::optional<uint32_t> goal_id_;
  int64_t remaining_ns_ = 0;
  bool temporal_threshold_set_ = false;
  std::optional<uint64_t> timer_start_ns_;
  uint32_t debounce_s_ = 0;
  bool hold_off_pending_ = false;
  // Reached, but the host has not taken the report yet.
  bool report_pending_ = false;
  Timer& timer_;
};

}  // namespace hmo
