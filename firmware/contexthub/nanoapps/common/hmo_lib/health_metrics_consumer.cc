// Handles the tracking and goals of one canonical type and encodes its messages to the host.
// Outgoing messages are built in a shared encoding buffer and handed to the messenger, whose send
// failures are not returned to the caller. A tracking command first updates the active
// derivations, starting or stopping each, and then goes through the tracking state, which yields
// the transition the provider acts on. Goals live in trackers supplied by the derived class; those
// on elapsed time are set against the clocks in durations_, which have to be updated with each
// command. Two templates at the end check the offsets of a tracking message against a consumer's
// value type.
#define PW_LOG_MODULE_NAME "hmo"

#include "hmo/health_metrics_consumer.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "hmo/host_messenger.h"
#include "pw_log/log.h"

namespace hmo {

namespace {

namespace pb = msg::pwpb;

const char* TypeName(CanonicalType type) { return pb::CanonicalTypeToString(type, ""); }

// Start and resume are treated alike when derivations are activated, so a resume names its
// derivations again after a pause has removed them.
bool IsStartOrResume(TrackingCommand command) {
  return command == TrackingCommand::TRACKING_COMMAND_START ||
         command == TrackingCommand::TRACKING_COMMAND_RESUME;
}

}  // namespace

const char* HealthMetricsConsumer::type_name() const { return TypeName(canonical_type_); }

// Asks capability_ about each exercise value from 0 up to kExerciseTypeCount and lists those it
// accepts. An OK result means the message was encoded, not that it reached the host.
pw::Status HealthMetricsConsumer::SendCapabilities() {
  if (!capability_) {
    PW_LOG_WARN("No capabilities given for %s", TypeName(canonical_type_));
    return pw::Status::FailedPrecondition();
  }
  // The buffer is shared by the encoders here, so a message has to be handed to the messenger
  // before the next one is started.
  pb::CanonicalTypeCapabilities::MemoryEncoder encoder(SharedEncodingBuffer());
  if (pw::Status s = encoder.WriteCanonicalType(canonical_type_); !s.ok()) return s;
  bool any = false;
  for (uint32_t value = 0; value < kExerciseTypeCount; ++value) {
    const auto exercise = static_cast<ExerciseType>(value);
    if (!capability_(exercise)) continue;
    any = true;
    if (pw::Status s = encoder.WriteExerciseTypes(exercise); !s.ok()) return s;
  }
  // A message naming no exercise type is not sent. The caller gets FailedPrecondition, as it does
  // when no capability function was given.
  if (!any) {
    PW_LOG_WARN("No supported exercise types for %s", TypeName(canonical_type_));
    return pw::Status::FailedPrecondition();
  }
  GetHostMessenger()
      .SendMessage(HostMessenger::MessageTag::kCapabilities, encoder.data())
      .IgnoreError();  // the messenger counts what it could not send
  return pw::OkStatus();
}

// The provider calls this after flushing the batch, so the host sees the completion behind the
// data it refers to.
pw::Status HealthMetricsConsumer::ReportFlushCompleted() {
  pb::FlushCompleted::MemoryEncoder encoder(SharedEncodingBuffer());
  if (pw::Status s = encoder.WriteCanonicalType(canonical_type_); !s.ok()) return s;
  GetHostMessenger()
      .SendMessage(HostMessenger::MessageTag::kFlushCompleted, encoder.data())
      .IgnoreError();
  return pw::OkStatus();
}

// The data must not lie in the shared encoding buffer itself, because the encoder writes there
// while it copies the data in. Callers check the size first.
pw::Status HealthMetricsConsumer::SendPersistentConfigurationBytes(pw::ConstByteSpan data) {
  pb::PersistentConfiguration::MemoryEncoder encoder(SharedEncodingBuffer());
  if (pw::Status s = encoder.WriteCanonicalType(canonical_type_); !s.ok()) return s;
  if (pw::Status s = encoder.WriteData(data); !s.ok()) return s;
  GetHostMessenger()
      .SendMessage(HostMessenger::MessageTag::kPersistentConfiguration, encoder.data())
      .IgnoreError();
  return pw::OkStatus();
}

// Sends at once and stores nothing, so a later host wake-up does not repeat it. The size must be
// from 1 to kMaxPersistentConfigurationSize.
pw::Status HealthMetricsConsumer::SetPersistentConfigurationNow(pw::ConstByteSpan data) {
  if (data.empty() || data.size() > kMaxPersistentConfigurationSize) {
    return pw::Status::InvalidArgument();
  }
  return SendPersistentConfigurationBytes(data);
}

// Stores the source without calling it, replacing any earlier one. Whatever the source captures
// has to live as long as it is stored here.
pw::Status HealthMetricsConsumer::SetPersistentConfigurationLazily(ConfigurationSource source) {
  if (!source) return pw::Status::InvalidArgument();
  configuration_source_ = std::move(source);
  return pw::OkStatus();
}

pw::Status HealthMetricsConsumer::SendPersistentConfiguration() {
  if (!configuration_source_) return pw::Status::FailedPrecondition();
  // The source is asked afresh on each send, so the host gets the current data. The returned span
  // has to stay valid until it has been encoded below.
  const pw::ConstByteSpan data = configuration_source_();
  // Same limits as for an immediate send, but a different status: here the source is at fault, not
  // an argument of the caller.
  if (data.empty() || data.size() > kMaxPersistentConfigurationSize) {
    PW_LOG_WARN("Persistent configuration data has invalid size");
    return pw::Status::FailedPrecondition();
  }
  return SendPersistentConfigurationBytes(data);
}

void HealthMetricsConsumer::SendPollGeoidHeight(int32_t latitude, int32_t longitude) {
  pb::PollGeoidHeight::MemoryEncoder encoder(SharedEncodingBuffer());
  // The encoder remembers its first error, so the three writes can ignore theirs and one check of
  // status() covers them all.
  encoder.WriteCanonicalType(canonical_type_).IgnoreError();
  encoder.WriteLatitude(latitude).IgnoreError();
  encoder.WriteLongitude(longitude).IgnoreError();
  if (!encoder.status().ok()) {
    PW_LOG_ERROR("Failed to encode PollGeoidHeight message");
    return;
  }
  GetHostMessenger()
      .SendMessage(HostMessenger::MessageTag::kPollGeoidHeight, encoder.data())
      .IgnoreError();
}

// Opens a stretch in which updates for the offload nanoapp are merged into one. This is a flag and
// not a counter, so stretches do not nest: the first EndAggregate closes them.
void HealthMetricsConsumer::StartAggregate() {
  aggregating_ = true;
  update_pending_ = false;
}

void HealthMetricsConsumer::EndAggregate() {
  // Cleared before the state is sent. Otherwise a send made from there through
  // SendMessageToOffloadNanoapp would just be marked as pending again.
  aggregating_ = false;
  if (update_pending_) {
    update_pending_ = false;
    SendCurrentStateToOffloadNanoapp();
  }
}

// While aggregating, the update itself is not kept. It is only noted that something changed, and
// EndAggregate sends the state as it is by then. True therefore means accepted, not yet posted.
bool HealthMetricsConsumer::SendMessageToOffloadNanoapp(const OffloadUpdate& update) {
  // Zero means the type has no CHRE event to post it under, so it is refused even while
  // aggregating.
  if (MapCanonicalTypeToChreEventType(update.canonical_type) == 0) return false;
  if (aggregating_) {
    update_pending_ = true;
    return true;
  }
  return PostOffloadUpdate(update);
}

// Accepts a sample only if neither its own nor its host timestamp goes back; equal ones pass. Both
// are stored together and only on success, so a dropped sample does not move the reference. After
// (1000, 5000), the pair (1010, 4990) is dropped, and (1005, 5001) still passes.
bool HealthMetricsConsumer::ValidateAndUpdateLastSampleTimestamp(uint64_t sample_ts,
                                                                 uint64_t host_ts) {
  if (sample_ts < last_sample_timestamp_) {
    PW_LOG_WARN(
        "Algorithms shan't pass samples with non-monotonic timestamps. Dropping %s sample with "
        "timestamp %llu which is less than the previous sample timestamp %llu",
        TypeName(canonical_type_), static_cast<unsigned long long>(sample_ts),
        static_cast<unsigned long long>(last_sample_timestamp_));
    return false;
  }
  // The first check has passed, so the increase printed below cannot wrap around below zero.
  if (host_ts < last_host_timestamp_) {
    PW_LOG_WARN(
        "Dropping %s sample with host timestamp %llu which is less than the previous sample host "
        "timestamp %llu. The dropped sample has a timestamp increase of %llu compared to the "
        "previous sample timestamp. This issue is likely to occur when samples are passed to the "
        "consumer with timestamps that are closer together than the error of the host time "
        "offset.",
        TypeName(canonical_type_), static_cast<unsigned long long>(host_ts),
        static_cast<unsigned long long>(last_host_timestamp_),
        static_cast<unsigned long long>(sample_ts - last_sample_timestamp_));
    return false;
  }
  last_sample_timestamp_ = sample_ts;
  last_host_timestamp_ = host_ts;
  return true;
}

bool HealthMetricsConsumer::IsDerivationActive(DataTypeDerivation derivation) const {
  for (DataTypeDerivation d : active_) {
    if (d == derivation) return true;
  }
  return false;
}

// Keeps active_ in step with the command, then starts or stops the derivations it names.
// StartTracking is also called for those that were already active, so it has to cope with repeated
// calls.
void HealthMetricsConsumer::UpdateDataTypeDerivations(const pb::SetTracking::Message& message) {
  if (!message.command) return;
  const TrackingCommand command = *message.command;
  pw::Vector<DataTypeDerivation, kMaxDerivations> changed;
  if (IsStartOrResume(command)) {
    for (DataTypeDerivation d : message.derivations) {
      if (!IsDerivationActive(d) && !active_.full()) active_.push_back(d);
      // Collects the derivations named in the message, whether or not their active state changed.
      // Those beyond the capacity are skipped.
      if (!changed.full()) changed.push_back(d);
      if (IsSegment(d) && message.segment_number && *message.segment_number != segment_number_) {
        const int32_t previous = segment_number_;
        segment_number_ = *message.segment_number;
        // Zero means no segment has been seen yet, so there is nothing to reset and the common
        // start below is enough. A change from 1 to 2, in contrast, needs a stop first.
        if (previous != 0) {
          // A new segment begins from zero.
          StopTracking(d);
          StartTracking(d);
        }
      }
    }
  } else if (command == TrackingCommand::TRACKING_COMMAND_STOP ||
             command == TrackingCommand::TRACKING_COMMAND_PAUSE) {
    for (DataTypeDerivation d : message.derivations) {
      for (auto it = active_.begin(); it != active_.end(); ++it) {
        if (*it == d) {
          // Erasing invalidates the iterator, so the loop must end here. One match is enough,
          // since a derivation is added only when it is absent.
          active_.erase(it);
          break;
        }
      }
      if (!changed.full()) changed.push_back(d);
    }
  }
  // Pause starts and stops nothing: totals and statistics wait for a resume.
  if (IsStartOrResume(command)) {
    for (DataTypeDerivation d : changed) StartTracking(d);
  } else if (command == TrackingCommand::TRACKING_COMMAND_STOP) {
    for (DataTypeDerivation d : changed) StopTracking(d);
    // Comes after StopTracking, so whatever stopping adds to the batch leaves with this flush.
    // Consumers without a batch return null.
    if (DataUpdatesBatchController* batch = GetDataUpdatesBatchController()) batch->Flush();
  }
}

TrackingStateTransition HealthMetricsConsumer::UpdateTrackingState(
    const pb::SetTracking::Message& message) {
  // Runs before the check for an exercise type, so derivations start and stop even for a message
  // that cannot change the tracking state.
  UpdateDataTypeDerivations(message);
  const auto& config = message.tracking_config;
  if (!message.command || !config || !config->exercise_type || message.derivations.empty()) {
    return TrackingStateTransition::kNone;
  }
  const ExerciseType exercise = *config->exercise_type;
  // A consumer without a capability function counts as unable to track any exercise.
  const bool capable = capability_ ? capability_(exercise) : false;
  const TrackingStateTransition transition = tracking_.UpdateTrackingState(
      *message.command,
      pw::span<const DataTypeDerivation>(message.derivations.data(), message.derivations.size()),
      exercise, capable);
  // Called for each complete message, even if the transition is kNone, so an override has to look
  // at the transition.
  HandleSetTracking(message, transition);
  return transition;
}

void HealthMetricsConsumer::UpdateDurationConfiguration(const pb::SetTracking::Message& message) {
  durations_.UpdateDurationConfiguration(message);
  if (!message.command) return;
  const TrackingCommand command = *message.command;
  for (ThresholdTracker& tracker : GetThresholdTrackers()) {
    // Duration goals must hear of each command because time passes without samples. Trackers
    // without a goal and those on other derivations are left alone.
    if (tracker.HasGoal() &&
        tracker.derivation() == DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION) {
      tracker.UpdateTemporalThreshold(command);
    }
  }
  for (ThresholdTracker& tracker : GetSegmentTransitionThresholdTrackers()) {
    if (tracker.HasGoal() &&
        tracker.derivation() == DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION) {
      tracker.UpdateTemporalThreshold(command);
    }
  }
}

// Gives the tracker its goal, as time remaining or as a value to compare with. Returns null only
// when the remaining time is not a number, and the tracker then keeps what it had.
ThresholdTracker* HealthMetricsConsumer::ArmTracker(ThresholdTracker& tracker,
                                                    DataTypeDerivation derivation, uint32_t goal_id,
                                                    float value, uint32_t debounce_s,
                                                    uint32_t initial_delay_s,
                                                    bool segment_elapsed) {
  if (IsTimeBased(derivation)) {
    const int64_t elapsed = segment_elapsed ? durations_.GetSegmentDurationNanos()
                                            : durations_.GetWorkoutDurationNanos();
    // A 600 s goal with 240 s elapsed leaves 360e9 ns, and a goal already passed gives a negative
    // rest. Float precision is coarse here: near 600e9 ns neighbouring values lie about 66 us
    // apart.
    const float remaining = value * 1e9f - static_cast<float>(elapsed);
    // Has to come before the limits: NaN compares false with both and would reach the integer
    // cast, which is undefined for it.
    if (std::isnan(remaining)) {
      PW_LOG_WARN("Duration goal for %s is not a number", TypeName(canonical_type_));
      return nullptr;
    }
    // The host's value may lie beyond what a duration in ns can hold.
    constexpr float kLimit = 9.2e18f;
    tracker.SetTemporalThreshold(goal_id, remaining >= kLimit ? std::numeric_limits<int64_t>::max()
                                          : remaining <= -kLimit
                                              ? std::numeric_limits<int64_t>::min()
                                              : static_cast<int64_t>(remaining));
  } else {
    tracker.SetValueThreshold(goal_id, value, debounce_s, initial_delay_s);
  }
  return &tracker;
}

// Uses the first tracker with this derivation and type, so a new goal takes the place of the one
// it held. Null means there is no such tracker or the duration was not a number.
ThresholdTracker* HealthMetricsConsumer::SetThreshold(DataTypeDerivation derivation,
                                                      ThresholdType type, uint32_t goal_id,
                                                      float value, uint32_t debounce_s,
                                                      uint32_t initial_delay_s) {
  for (ThresholdTracker& tracker : GetThresholdTrackers()) {
    if (tracker.derivation() != derivation || tracker.type() != type) continue;
    return ArmTracker(tracker, derivation, goal_id, value, debounce_s, initial_delay_s,
                      IsSegment(derivation));
  }
  return nullptr;
}

ThresholdTracker* HealthMetricsConsumer::SetSegmentTransitionThreshold(
    DataTypeDerivation derivation, ThresholdType type, float value, uint32_t debounce_s,
    uint32_t initial_delay_s) {
  if (!IsSegment(derivation)) return nullptr;
  // At most one transition goal is armed at a time. The old one is removed before the search, so
  // it is gone even if no tracker fits. A derivation that is not a segment one returns earlier and
  // changes nothing.
  RemoveSegmentTransitionThresholds();
  for (ThresholdTracker& tracker : GetSegmentTransitionThresholdTrackers()) {
    if (tracker.type() != type) continue;
    return ArmTracker(tracker, derivation, kSegmentTransitionGoalId, value, debounce_s,
                      initial_delay_s, /*segment_elapsed=*/true);
  }
  return nullptr;
}

// Clears each tracker that holds this ID. An ID not found is no error, since the provider passes
// the request to all its consumers.
void HealthMetricsConsumer::RemoveThreshold(uint32_t goal_id) {
  for (ThresholdTracker& tracker : GetThresholdTrackers()) {
    if (tracker.goal_id() == goal_id) tracker.ClearThreshold();
  }
}

void HealthMetricsConsumer::RemoveSegmentTransitionThresholds() {
  for (ThresholdTracker& tracker : GetSegmentTransitionThresholdTrackers()) {
    tracker.ClearThreshold();
  }
}

// Recognizes a timer by its address, so trackers must stay in place while a timer is pending.
// NotFound tells the provider to go on looking.
pw::Status HealthMetricsConsumer::FireTimerForThreshold(const void* timer) {
  for (ThresholdTracker& tracker : GetThresholdTrackers()) {
    if (&tracker.timer() == timer) {
      tracker.HandleTimerFiring();
      return pw::OkStatus();
    }
  }
  for (ThresholdTracker& tracker : GetSegmentTransitionThresholdTrackers()) {
    if (&tracker.timer() == timer) {
      tracker.HandleTimerFiring();
      return pw::OkStatus();
    }
  }
  return pw::Status::NotFound();
}

void HealthMetricsConsumer::SendPendingGoalReports() {
  for (ThresholdTracker& tracker : GetThresholdTrackers()) tracker.SendPending();
  for (ThresholdTracker& tracker : GetSegmentTransitionThresholdTrackers()) tracker.SendPending();
}

namespace {

const char* MessageTypeName(const msg::pwpb::SetTracking::Message& message) {
  return message.canonical_type ? TypeName(*message.canonical_type) : "";
}

}  // namespace

// Notes which kinds of value occur in any of the three offsets and refuses the message if one does
// not suit T. Missing offsets pass. For int, a workout offset of 5 with a segment offset of 1.5 is
// refused because of the float.
template <typename T>
bool ValidateMetricOffset(const msg::pwpb::SetTracking::Message& message,
                          const HealthMetricsConsumer::RawOemOffsets& raw) {
  const std::optional<msg::pwpb::MetricValue::Message>* offsets[] = {
      &message.always_on_offset, &message.workout_offset, &message.segment_offset};
  // Byte values are looked up in raw, which the caller fills, and not in the message.
  const std::optional<pw::ConstByteSpan>* raw_bytes[] = {&raw.always_on, &raw.workout,
                                                         &raw.segment};
  bool has_int = false;
  bool has_float = false;
  bool has_bytes = false;
  for (size_t i = 0; i < 3; ++i) {
    if (*offsets[i]) {
      has_int |= (*offsets[i])->int_value.has_value();
      has_float |= (*offsets[i])->float_value.has_value();
    }
    has_bytes |= raw_bytes[i]->has_value();
  }
  if constexpr (std::is_same_v<T, float>) {
    if (has_int || has_bytes) {
      PW_LOG_WARN("Wrong offset type when expecting float type for canonical type %s",
                  MessageTypeName(message));
      return false;
    }
  } else if constexpr (std::is_same_v<T, int>) {
    if (has_float || has_bytes) {
      PW_LOG_WARN("Wrong offset type when expecting int type for canonical type %s",
                  MessageTypeName(message));
      return false;
    }
  } else {
    if (has_int || has_float) {
      PW_LOG_WARN("Wrong offset type when expecting byte span type for canonical type %s",
                  MessageTypeName(message));
      return false;
    }
  }
  return true;
}

template <typename T>
bool ValidateStatsOffset(const msg::pwpb::SetTracking::Message& message) {
  constexpr bool kInt = std::is_same_v<T, int>;
  const std::optional<msg::pwpb::StatsData::Message>* offsets[] = {&message.workout_stats_offset,
                                                                   &message.segment_stats_offset};
  // The types of both offsets are checked before either is checked for completeness, so a wrong
  // type is reported first.
  for (const auto* offset : offsets) {
    if (!*offset || !(*offset)->stats_value) continue;
    const auto& value = *(*offset)->stats_value;
    if (kInt ? value.float_stats.has_value() : value.int_stats.has_value()) {
      if (kInt) {
        PW_LOG_WARN("Wrong stats offset type when expecting int type for canonical type %s",
                    MessageTypeName(message));
      } else {
        PW_LOG_WARN("Wrong stats offset type when expecting float type for canonical type %s",
                    MessageTypeName(message));
      }
      return false;
    }
  }
  for (size_t i = 0; i < 2; ++i) {
    const auto& offset = *offsets[i];
    if (!offset) continue;
    // Counts count, min, max and average. Either all four or none must be there: count and average
    // alone give 2 and are refused, while an empty offset gives 0 and passes.
    int present = offset->count.has_value() ? 1 : 0;
    if (offset->stats_value) {
      if constexpr (kInt) {
        if (const auto& v = offset->stats_value->int_stats) {
          present += v->min.has_value() + v->max.has_value() + v->average.has_value();
        }
      } else {
        if (const auto& v = offset->stats_value->float_stats) {
          present += v->min.has_value() + v->max.has_value() + v->average.has_value();
        }
      }
    }
    if (present != 0 && present != 4) {
      if (i == 0) {
        PW_LOG_WARN("Invalid workout stats offset for canonical type %s", MessageTypeName(message));
      } else {
        PW_LOG_WARN("Invalid segment stats offset for canonical type %s", MessageTypeName(message));
      }
      return false;
    }
  }
  return true;
}

// The templates are defined in this source file, so other files can link only to the
// instantiations listed here. A new value type needs its own line.
template bool ValidateMetricOffset<int>(const msg::pwpb::SetTracking::Message&,
                                        const HealthMetricsConsumer::RawOemOffsets&);
template bool ValidateMetricOffset<float>(const msg::pwpb::SetTracking::Message&,
                                          const HealthMetricsConsumer::RawOemOffsets&);
template bool ValidateMetricOffset<pw::ConstByteSpan>(const msg::pwpb::SetTracking::Message&,
                                                      const HealthMetricsConsumer::RawOemOffsets&);
template bool ValidateStatsOffset<int>(const msg::pwpb::SetTracking::Message&);
template bool ValidateStatsOffset<float>(const msg::pwpb::SetTracking::Message&);

}  // namespace hmo
