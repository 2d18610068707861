#pragma once

// The consumer of one canonical type: the health metrics library's endpoint
// for one metric. The provider hands it the host's commands (tracking, goals,
// flushes, the host's identity) and its timer events; the consumer keeps the
// tracking state and durations, holds the goals, reports capabilities and
// the persistent configuration, and forwards metric updates to the offload
// data provider nanoapp. The value-type consumers (volatile, cumulative,
// opaque, temporal) derive from it; a nanoapp that only needs tracking state,
// capabilities and flush acknowledgements uses it as it is.
//
// Short host messages are encoded into the library's one shared 195-byte
// buffer; the messenger copies them before the call returns. Function
// objects keep their state inline (one pointer) and never allocate. CHRE
// event loop thread only.

#include <cstdint>
#include <optional>

#include "hmo/data_updates_batch.h"
#include "hmo/offload_update.h"
#include "hmo/protocol.h"
#include "hmo/threshold_tracker.h"
#include "hmo/tracking_state.h"
#include "pw_bytes/span.h"
#include "pw_containers/vector.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "pw_status/status.h"

namespace hmo {

// Persistent configurations are 1..178 bytes.
inline constexpr size_t kMaxPersistentConfigurationSize = 178;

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
  using ConfigurationSource = pw::Function<pw::ConstByteSpan()>;

  explicit HealthMetricsConsumer(CanonicalType type) : canonical_type_(type) {}
  virtual ~HealthMetricsConsumer() = default;
  HealthMetricsConsumer(const HealthMetricsConsumer&) = delete;
  HealthMetricsConsumer& operator=(const HealthMetricsConsumer&) = delete;

  CanonicalType canonical_type() const { return canonical_type_; }

  // --- Called by the owning nanoapp.
  // Tells whether the nanoapp supports an exercise type (replaces any
  // earlier callback); always OK.
  pw::Status ReportCapabilities(CapabilityCallback callback) {
    capability_ = std::move(callback);
    return pw::OkStatus();
  }
  void SetCapabilityCallback(CapabilityCallback callback) {
    ReportCapabilities(std::move(callback)).IgnoreError();
  }
  // PersistentConfiguration (tag 5) at once. INVALID_ARGUMENT for 0 or more
  // than 178 bytes (nothing sent); an encoding error as it is.
  pw::Status SetPersistentConfigurationNow(pw::ConstByteSpan data);
  // The source is asked each time the host wakes up. INVALID_ARGUMENT for an
  // empty function (nothing changes).
  pw::Status SetPersistentConfigurationLazily(ConfigurationSource source);
  // PollGeoidHeight (tag 6); the position as the caller has it.
  void SendPollGeoidHeight(int32_t latitude, int32_t longitude);
  // Offload updates between the two are held back; EndAggregate sends one
  // current-state update when any was held back.
  void StartAggregate();
  void EndAggregate();
  const DurationTracker& durations() const { return durations_; }
  int64_t GetWorkoutDurationNanos() const { return durations_.GetWorkoutDurationNanos(); }
  int64_t GetSegmentDurationNanos() const { return durations_.GetSegmentDurationNanos(); }

  // --- Called by the provider.
  // One CanonicalTypeCapabilities message (tag 1): the type, then each
  // supported exercise type in ascending order. FAILED_PRECONDITION (logged)
  // without a callback or without any supported type; nothing is sent then.
  pw::Status SendCapabilities();
  // The lazily produced configuration; FAILED_PRECONDITION without a source
  // (silently) or when the source gives 0 or more than 178 bytes (logged).
  virtual pw::Status SendPersistentConfiguration();
  // Goal reports the host could not take yet (sent when the host names
  // itself).
  void SendPendingGoalReports();
  virtual void UpdateDurationConfiguration(const msg::pwpb::SetTracking::Message& message);
  virtual TrackingStateTransition UpdateTrackingState(
      const msg::pwpb::SetTracking::Message& message);
  // The tracker that took the goal, null when none has the derivation and
  // type.
  virtual ThresholdTracker* SetThreshold(DataTypeDerivation derivation, ThresholdType type,
                                         uint32_t goal_id, float value, uint32_t debounce_s,
                                         uint32_t initial_delay_s);
  // At most one segment-transition goal (goal id -1) is armed: setting one
  // clears the others. Null for a derivation that is not a segment one.
  virtual ThresholdTracker* SetSegmentTransitionThreshold(DataTypeDerivation derivation,
                                                          ThresholdType type, float value,
                                                          uint32_t debounce_s,
                                                          uint32_t initial_delay_s);
  virtual void RemoveThreshold(uint32_t goal_id);
  virtual void RemoveSegmentTransitionThresholds();
  // OK when the timer is one of this consumer's goal timers, else NOT_FOUND.
  virtual pw::Status FireTimerForThreshold(const void* timer);

  // --- Overridden by the value-type consumers.
  // FlushCompleted (tag 4) for this type; the encoding status.
  virtual pw::Status ReportFlushCompleted();
  virtual void SetOffsets(const msg::pwpb::SetTracking::Message&, const RawOemOffsets&) {}
  virtual void HandleSetTracking(const msg::pwpb::SetTracking::Message&, TrackingStateTransition) {}
  virtual void StartTracking(DataTypeDerivation) {}
  virtual void StopTracking(DataTypeDerivation) {}
  virtual DataUpdatesBatchController* GetDataUpdatesBatchController() { return nullptr; }
  virtual void SendCurrentStateToOffloadNanoapp() {}
  virtual pw::span<ThresholdTracker> GetThresholdTrackers() { return {}; }
  virtual pw::span<ThresholdTracker> GetSegmentTransitionThresholdTrackers() { return {}; }

  bool IsDerivationActive(DataTypeDerivation derivation) const;
  pw::span<const DataTypeDerivation> active_derivations() const { return active_; }
  int32_t segment_number() const { return segment_number_; }
  const TrackingStateController& tracking_state() const { return tracking_; }

 protected:
  // False when the type is not offloaded; true while aggregating (held back).
  bool SendMessageToOffloadNanoapp(const OffloadUpdate& update);
  // Drops (with a log) a sample older than the previous one, by its own
  // clock or by host time; equal timestamps pass.
  bool ValidateAndUpdateLastSampleTimestamp(uint64_t sample_ts, uint64_t host_ts);
  uint64_t last_host_timestamp() const { return last_host_timestamp_; }
  const char* type_name() const;

 private:
  void UpdateDataTypeDerivations(const msg::pwpb::SetTracking::Message& message);
  pw::Status SendPersistentConfigurationBytes(pw::ConstByteSpan data);
  ThresholdTracker* ArmTracker(ThresholdTracker& tracker, DataTypeDerivation derivation,
                               uint32_t goal_id, float value, uint32_t debounce_s,
                               uint32_t initial_delay_s, bool segment_elapsed);

  uint64_t last_host_timestamp_ = 0;
  CanonicalType canonical_type_;
  TrackingStateController tracking_;
  DurationTracker durations_;
  CapabilityCallback capability_;
  pw::Vector<DataTypeDerivation, kMaxDerivations> active_;
  int32_t segment_number_ = 0;
  ConfigurationSource configuration_source_;
  uint64_t last_sample_timestamp_ = 0;
  bool aggregating_ = false;
  bool update_pending_ = false;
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
