#pragma once

// The consumer of a duration metric (active duration of a workout). It has
// no samples and no batch: each tracking command becomes a workout-state
// event for the offload data provider (derivations 41 and 42, with the start
// time and the duration so far), and it holds the duration goals, which its
// timers report. CHRE event loop thread only.

#include <array>
#include <cstdint>

#include "hmo/health_metrics_consumer.h"
#include "hmo/offload_update.h"
#include "hmo/timer.h"

namespace hmo {

class TemporalHealthMetricsConsumer : public HealthMetricsConsumer {
 public:
  explicit TemporalHealthMetricsConsumer(CanonicalType type);

  void HandleSetTracking(const msg::pwpb::SetTracking::Message& message,
                         TrackingStateTransition transition) override;
  void SendToOffloadNanoapp(WorkoutState state, int64_t start_ns);

  pw::span<ThresholdTracker> GetThresholdTrackers() override { return trackers_; }
  pw::span<ThresholdTracker> GetSegmentTransitionThresholdTrackers() override {
    return segment_trackers_;
  }

 private:
  void Send(DataTypeDerivation derivation, WorkoutState state, int64_t start_ns,
            int64_t duration_ns);

  int64_t start_timestamp_ms_ = 0;
  std::array<ChreTimer, 3> timers_;
  ThresholdTracker trackers_[2] = {
      {DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION, ThresholdType::kAtOrAbove,
       timers_[0]},
      {DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION, ThresholdType::kAtOrAbove,
       timers_[1]},
  };
  ThresholdTracker segment_trackers_[1] = {
      {DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION, ThresholdType::kAtOrAbove,
       timers_[2]}};
};

}  // namespace hmo
