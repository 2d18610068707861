// Turns a host tracking command into start, resume or stop events for the workout and segment
// durations, addressed to the offload data provider. HandleSetTracking picks the state and the
// start time, SendToOffloadNanoapp picks the derivations and reads their durations, and Send
// builds and posts one update for one derivation. Durations and active derivations are read as
// they stand at the call, so changes from the same message count only if they were applied before
// it.
#define PW_LOG_MODULE_NAME "hmo"

#include "hmo/temporal_consumer.h"

#include "pw_log/log.h"

namespace hmo {
namespace {

const char* StateName(WorkoutState state) {
  switch (state) {
    case WorkoutState::kStart:
      return "Start";
    case WorkoutState::kResume:
      return "Resume";
    case WorkoutState::kStop:
      return "Stop";
  }
  // Reached only for a value outside the enumerators; the empty string keeps the %s in the log
  // calls valid.
  return "";
}

}  // namespace

TemporalHealthMetricsConsumer::TemporalHealthMetricsConsumer(CanonicalType type)
    : HealthMetricsConsumer(type) {}

void TemporalHealthMetricsConsumer::HandleSetTracking(
    const msg::pwpb::SetTracking::Message& message, TrackingStateTransition /*transition*/) {
  if (!message.command) {
    PW_LOG_WARN("SetTracking message missing tracking command");
    return;
  }
  WorkoutState state;
  switch (*message.command) {
    // Pause is reported as a stop too. Neither reads a timestamp from the message, so the event
    // carries the start time kept from the last accepted start or resume.
    case TrackingCommand::TRACKING_COMMAND_STOP:
    case TrackingCommand::TRACKING_COMMAND_PAUSE:
      state = WorkoutState::kStop;
      break;
    case TrackingCommand::TRACKING_COMMAND_START:
    case TrackingCommand::TRACKING_COMMAND_RESUME:
      // Without a start time the command is dropped whole: no event goes out and the earlier start
      // time stays.
      if (!message.start_timestamp_ms) {
        PW_LOG_WARN("SetTracking message missing start timestamp");
        return;
      }
      start_timestamp_ms_ = *message.start_timestamp_ms;
      state = *message.command == TrackingCommand::TRACKING_COMMAND_START ? WorkoutState::kStart
                                                                          : WorkoutState::kResume;
      break;
    default:
      return;
  }
  // The member stays in milliseconds and is converted for each event: 1,500 ms goes out as
  // 1,500,000,000 ns.
  SendToOffloadNanoapp(state, MillisToNanosSaturated(start_timestamp_ms_));
}

void TemporalHealthMetricsConsumer::SendToOffloadNanoapp(WorkoutState state, int64_t start_ns) {
  const bool stop = state == WorkoutState::kStop;
  // A stop skips the active check, so both durations are ended even when their derivations are no
  // longer active by now. Start and resume go out just for active ones.
  if (stop || IsDerivationActive(DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION)) {
    const int64_t duration = GetWorkoutDurationNanos();
    PW_LOG_INFO(
        "Sending Workout %s event to offload nanoapp: start_timestamp_nanos=%lld, "
        "accumulated_duration_nanos=%lld",
        StateName(state), static_cast<long long>(start_ns), static_cast<long long>(duration));
    Send(DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION, state, start_ns, duration);
  }
  if (stop || IsDerivationActive(DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION)) {
    const int64_t duration = GetSegmentDurationNanos();
    PW_LOG_INFO(
        "Sending Segment %s event to offload nanoapp: start_timestamp_nanos=%lld, "
        "accumulated_duration_nanos=%lld",
        StateName(state), static_cast<long long>(start_ns), static_cast<long long>(duration));
    Send(DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION, state, start_ns, duration);
  }
}

void TemporalHealthMetricsConsumer::Send(DataTypeDerivation derivation, WorkoutState state,
                                         int64_t start_ns, int64_t duration_ns) {
  OffloadUpdate update =
      ToDurationOffloadUpdate(canonical_type(), derivation, 0, state, start_ns, duration_ns);
  update.accuracy = kNoAccuracy;
  // Not held back by aggregation.
  PostOffloadUpdate(update);
}

}  // namespace hmo
