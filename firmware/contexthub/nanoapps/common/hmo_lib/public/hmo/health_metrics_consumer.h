#pragma once

// What a health metrics provider asks of the consumer of one canonical type.
// The provider hands it the host's commands (tracking, goals, flushes, the
// host's identity) and its timer events; each operation's base behaviour is
// the one of a consumer without that feature, which metric consumers
// override. Capabilities and flush acknowledgements are encoded here.
// CHRE event loop thread only.

#include <cstdint>
#include <optional>

#include "hmo/data_updates_batch.h"
#include "hmo/protocol.h"
#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_status/status.h"

namespace hmo {

// What a SetTracking message does to the tracking of a consumer.
enum class TrackingStateTransition : uint8_t { kNone = 0, kStart = 1, kStop = 2 };

// Threshold direction of a goal: 0 at or above, 1 at or below.
enum class ThresholdType : uint8_t { kAtOrAbove = 0, kAtOrBelow = 1 };

class HealthMetricsConsumer {
 public:
  // The bytes members of a SetTracking's three offsets (fields 10, 11, 12),
  // views into the host message.
  struct RawOemOffsets {
    std::optional<pw::ConstByteSpan> always_on;
    std::optional<pw::ConstByteSpan> workout;
    std::optional<pw::ConstByteSpan> segment;
  };
  using CapabilityCallback = pw::Function<bool(ExerciseType)>;

  explicit HealthMetricsConsumer(CanonicalType type) : canonical_type_(type) {}
  virtual ~HealthMetricsConsumer() = default;
  HealthMetricsConsumer(const HealthMetricsConsumer&) = delete;
  HealthMetricsConsumer& operator=(const HealthMetricsConsumer&) = delete;

  CanonicalType canonical_type() const { return canonical_type_; }
  // Tells whether the nanoapp supports an exercise type.
  void SetCapabilityCallback(CapabilityCallback callback) { capability_ = std::move(callback); }

  // One CanonicalTypeCapabilities message (tag 1): the type, then each
  // supported exercise type in ascending order. FAILED_PRECONDITION (logged)
  // without a callback or without any supported type; nothing is sent then.
  pw::Status SendCapabilities();
  // FlushCompleted (tag 4) for this type; the encoding status.
  virtual pw::Status ReportFlushCompleted();

  virtual DataUpdatesBatchController* GetDataUpdatesBatchController() { return nullptr; }
  virtual void UpdateDurationConfiguration(const msg::pwpb::SetTracking::Message&) {}
  virtual void SetOffsets(const msg::pwpb::SetTracking::Message&, const RawOemOffsets&) {}
  virtual TrackingStateTransition UpdateTrackingState(const msg::pwpb::SetTracking::Message&) {
    return TrackingStateTransition::kNone;
  }
  virtual bool SetThreshold(DataTypeDerivation, ThresholdType, uint32_t /*goal_id*/,
                            float /*value*/, uint32_t /*debounce_s*/,
                            uint32_t /*initial_delay_s*/) {
    return false;
  }
  virtual bool SetSegmentTransitionThreshold(DataTypeDerivation, ThresholdType, float /*value*/,
                                             uint32_t /*debounce_s*/,
                                             uint32_t /*initial_delay_s*/) {
    return false;
  }
  virtual void RemoveThreshold(uint32_t /*goal_id*/) {}
  virtual void RemoveSegmentTransitionThresholds() {}
  // OK when the timer is one of this consumer's goal timers, else NOT_FOUND.
  virtual pw::Status FireTimerForThreshold(const void* /*timer*/) { return pw::Status::NotFound(); }
  virtual pw::Status SendPersistentConfiguration() { return pw::Status::FailedPrecondition(); }

 private:
  CanonicalType canonical_type_;
  CapabilityCallback capability_;
};

// Checks a consumer runs before it applies a SetTracking's offsets (T: int,
// float, or pw::ConstByteSpan for OEM values). A metric offset is refused
// (with a warning naming the message's canonical type) when any of the
// three carries a member of another value type; a statistics offset (T: int
// or float) when it carries the other type's member, or when it has some
// but not all of count, min, max and average.
template <typename T>
bool ValidateMetricOffset(const msg::pwpb::SetTracking::Message& message,
                          const HealthMetricsConsumer::RawOemOffsets& raw);
template <typename T>
bool ValidateStatsOffset(const msg::pwpb::SetTracking::Message& message);

}  // namespace hmo
