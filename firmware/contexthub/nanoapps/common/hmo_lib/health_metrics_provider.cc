// Receives CHRE events and routes them to the registered consumers: host messages mostly by
// canonical type, timers by their cookie, and host wake-ups to all. A host message is decoded and
// checked for its required fields, then applied to consumers or passed to a hook of the derived
// class; one that fails is dropped without an answer. Tracking messages set batching, durations
// and offsets before the tracking state, and the resulting transition decides whether the provider
// starts or stops. The host's endpoint message gives the messenger its destination and makes each
// consumer send its capabilities and pending goal reports.
#define PW_LOG_MODULE_NAME "hmo"

#include "hmo/health_metrics_provider.h"

#include <algorithm>
#include <cstring>

#include "chre/event.h"
#include "chre/host_message.h"
#include "hmo/host_messenger.h"
#include "pw_log/log.h"
#include "pw_protobuf/stream_decoder.h"

namespace hmo {

namespace pb = msg::pwpb;

namespace {

const char* TypeName(CanonicalType type) { return pb::CanonicalTypeToString(type, ""); }

}  // namespace

// The default needs 8 bytes of name_, the terminator included.
HealthMetricsProvider::HealthMetricsProvider() { std::strcpy(name_, "Unnamed"); }

HealthMetricsProvider::HealthMetricsProvider(const Name& name) {
  // The source is copied by length and terminated here, so name_ must have room for one byte more
  // than the longest Name.
  std::memcpy(name_, name.data(), name.size());
  name_[name.size()] = '\0';
}

// Keeps a pointer and takes no ownership, so the consumer must stay alive while the provider
// handles events. Canonical types are unique in the list, so a message for one type finds at most
// one consumer.
pw::Status HealthMetricsProvider::RegisterConsumer(HealthMetricsConsumer& consumer) {
  if (consumers_.full()) return pw::Status::ResourceExhausted();
  for (HealthMetricsConsumer* registered : consumers_) {
    if (registered->canonical_type() == consumer.canonical_type()) {
      return pw::Status::AlreadyExists();
    }
  }
  consumers_.push_back(&consumer);
  return pw::OkStatus();
}

// True means the event type is one handled here, even if its content was then rejected. False
// leaves the event to the caller.
bool HealthMetricsProvider::HandleChreEvent(uint32_t /*sender_instance_id*/, uint16_t event_type,
                                            const void* event_data) {
  switch (event_type) {
    case CHRE_EVENT_MESSAGE_FROM_HOST:
      HandleMessageFromHost(event_data);
      return true;
    case CHRE_EVENT_TIMER:
      HandleTimerEvent(event_data);
      return true;
    case CHRE_EVENT_HOST_AWAKE:
      HandleHostAwakeEvent();
      return true;
    default:
      return false;
  }
}

// Reached on a stop transition when the derived class has no override of its own.
void HealthMetricsProvider::StopTracking(CanonicalType) {
  PW_LOG_WARN("%s: StopTracking not implemented in base class", name_);
}

void HealthMetricsProvider::HandleMessageFromHost(const void* event_data) {
  if (event_data == nullptr) return;
  const auto& message = *static_cast<const chreMessageFromHostData*>(event_data);
  // A null message gets length 0 whatever size it claims. Empty payloads then lack the required
  // fields and change nothing.
  const pw::ConstByteSpan payload(static_cast<const std::byte*>(message.message),
                                  message.message == nullptr ? 0 : message.messageSize);
  // There is no default case, so a compiler can warn about an enumerator that is not handled.
  // Values outside the enum drop through to the warning after the switch.
  switch (static_cast<HostMessageType>(message.messageType)) {
    case HostMessageType::kUnspecified:
      PW_LOG_WARN("Received message with unspecified tag");
      return;
    case HostMessageType::kSetTracking:
      return HandleSetTracking(payload);
    case HostMessageType::kAddGoal:
      return HandleAddGoalMessage(payload);
    case HostMessageType::kRemoveGoal:
      return HandleRemoveGoalMessage(payload);
    case HostMessageType::kFlush:
      return HandleFlush(payload);
    case HostMessageType::kSetConfigurations:
      return HandleSetConfigurations(payload);
    case HostMessageType::kSetGeoidHeight:
      return HandleSetGeoidHeight(payload);
    case HostMessageType::kSetHostId:
      // Only the health service may become the destination of the messages. The endpoint is taken
      // from the event, and the payload is not read.
      if (message.hostEndpoint != kHealthServiceHostEndpoint) {
        PW_LOG_WARN("%s - Ignoring SetHostId from host endpoint 0x%04x", name_,
                    static_cast<unsigned>(message.hostEndpoint));
        return;
      }
      return HandleSetHostId(message.hostEndpoint);
  }
  PW_LOG_WARN("Received message with unknown tag: %d", static_cast<int>(message.messageType));
}

void HealthMetricsProvider::HandleSetHostId(uint16_t endpoint) {
  // Must come first, because the consumers send to this endpoint right away. A consumer that fails
  // is logged and the others still get their turn.
  GetHostMessenger().SetHostEndpoint(endpoint);
  for (HealthMetricsConsumer* consumer : consumers_) {
    if (pw::Status s = consumer->SendCapabilities(); !s.ok()) {
      PW_LOG_ERROR("%s - Failed to send capabilities to host: %s", name_, s.str());
    }
    consumer->SendPendingGoalReports();
  }
}

// Decodes the message and applies it to the consumer of its type. Parts that are absent leave
// their setting alone, so a message can change just the batching period, for example.
void HealthMetricsProvider::HandleSetTracking(pw::ConstByteSpan payload) {
  pb::SetTracking::Message message;
  if (!pb::SetTracking::StreamDecoder(payload).Read(message).ok()) return;
  if (!message.canonical_type) {
    PW_LOG_ERROR("%s - Missing canonical type in SetTracking message", name_);
    return;
  }
  // Holds the byte offsets apart from the numeric ones. They are views, so a consumer that needs
  // the bytes after this call has to copy them.
  HealthMetricsConsumer::RawOemOffsets raw;
  if (message.always_on_offset) raw.always_on = message.always_on_offset->bytes_value;
  if (message.workout_offset) raw.workout = message.workout_offset->bytes_value;
  if (message.segment_offset) raw.segment = message.segment_offset->bytes_value;

  const CanonicalType type = *message.canonical_type;
  const std::optional<pb::TrackingConfig::Message>& config = message.tracking_config;
  for (HealthMetricsConsumer* consumer : consumers_) {
    if (consumer->canonical_type() != type) continue;
    // Done before the check for an exercise type, so a period takes effect without one. Zero
    // selects streaming, any other value batching with that period in seconds, and no value keeps
    // the mode.
    if (config && config->batching_period_s) {
      if (DataUpdatesBatchController* batch = consumer->GetDataUpdatesBatchController()) {
        if (*config->batching_period_s == 0) {
          batch->SetStreamingMode();
        } else {
          batch->SetBatchingMode(*config->batching_period_s);
        }
      }
    }
    // Durations and offsets come before UpdateTrackingState, so whatever that starts already sees
    // the new ones.
    consumer->UpdateDurationConfiguration(message);
    consumer->SetOffsets(message, raw);
    if (!config || !config->exercise_type) return;
    // Called while the derivations are still active, since UpdateTrackingState removes them on a
    // pause. A missing command compares unequal and skips the call.
    if (message.command == TrackingCommand::TRACKING_COMMAND_PAUSE) OnLastCall();
    const ExerciseType exercise = *config->exercise_type;
    switch (consumer->UpdateTrackingState(message)) {
      case TrackingStateTransition::kStart:
        // Both overloads run on each start, so a derived class can override the one it needs. One
        // that overrides both is called twice. A missing flag counts as false.
        StartTracking(type, exercise);
        StartTracking(type, exercise, config->flag.value_or(false));
        break;
      case TrackingStateTransition::kStop:
        StopTracking(type);
        break;
      case TrackingStateTransition::kNone:
        break;
    }
  }
}

void HealthMetricsProvider::HandleAddGoalMessage(pw::ConstByteSpan payload) {
  pb::AddGoal::Message message;
  if (pw::Status s = pb::AddGoal::StreamDecoder(payload).Read(message); !s.ok()) {
    PW_LOG_ERROR("%s - Failed to decode AddGoal message: %s", name_, s.str());
    return;
  }
  // These five fields are required. Debounce and initial delay are optional and default to 0.
  if (!message.canonical_type || !message.derivation || !message.value ||
      !message.comparison_type || !message.goal_id) {
    PW_LOG_ERROR("%s - Missing required field(s) in AddGoal message", name_);
    return;
  }
  const CanonicalType type = *message.canonical_type;
  // Has to be refused here, because the mapping below turns everything other than at-or-below into
  // at-or-above.
  if (*message.comparison_type == pb::GoalComparisonType::GOAL_COMPARISON_TYPE_UNSPECIFIED) {
    PW_LOG_ERROR(
        "%s - Comparison type is unspecified in AddGoal message for consumer with canonical "
        "type %s",
        name_, TypeName(type));
    return;
  }
  const ThresholdType threshold =
      *message.comparison_type == pb::GoalComparisonType::GOAL_COMPARISON_TYPE_AT_OR_BELOW
          ? ThresholdType::kAtOrBelow
          : ThresholdType::kAtOrAbove;
  const uint32_t debounce = message.debounce_s.value_or(0);
  const uint32_t delay = message.initial_delay_s.value_or(0);
  for (HealthMetricsConsumer* consumer : consumers_) {
    if (consumer->canonical_type() != type) continue;
    // One ID is reserved for the goal that ends a segment and leads to the separate transition
    // trackers. All other IDs are ordinary goals.
    if (*message.goal_id != kSegmentTransitionGoalId) {
      consumer->SetThreshold(*message.derivation, threshold, *message.goal_id, *message.value,
                             debounce, delay);
      return;
    }
    // Null if the derivation is not a segment one, if no tracker has this comparison type, or if
    // the remaining duration is not a number.
    if (!consumer->SetSegmentTransitionThreshold(*message.derivation, threshold, *message.value,
                                                 debounce, delay)) {
      PW_LOG_ERROR("%s - Failed to set segment transition goal for consumer with canonical type %s",
                   name_, TypeName(type));
    }
  }
}

void HealthMetricsProvider::HandleRemoveGoalMessage(pw::ConstByteSpan payload) {
  pb::RemoveGoal::Message message;
  if (!pb::RemoveGoal::StreamDecoder(payload).Read(message).ok()) {
    PW_LOG_ERROR("%s - Failed to decode RemoveGoal message", name_);
    return;
  }
  if (!message.goal_id) {
    PW_LOG_ERROR("%s - Missing goal ID in RemoveGoal message", name_);
    return;
  }
  // The request is not narrowed to a canonical type, so it goes to each consumer. Two goals that
  // share an ID in different consumers are both removed.
  for (HealthMetricsConsumer* consumer : consumers_) {
    if (*message.goal_id == kSegmentTransitionGoalId) {
      consumer->RemoveSegmentTransitionThresholds();
    } else {
      consumer->RemoveThreshold(*message.goal_id);
    }
  }
}

// Flushes the batch of one type and then reports completion. The order matters: the host may take
// the report as the end of the data.
void HealthMetricsProvider::HandleFlush(pw::ConstByteSpan payload) {
  pb::Flush::Message message;
  if (pw::Status s = pb::Flush::StreamDecoder(payload).Read(message); !s.ok()) {
    PW_LOG_ERROR("%s - Failed to decode Flush message: %s", name_, s.str());
    return;
  }
  if (!message.canonical_type) {
    PW_LOG_ERROR("%s - Missing canonical type in Flush message", name_);
    return;
  }
  for (HealthMetricsConsumer* consumer : consumers_) {
    if (consumer->canonical_type() != *message.canonical_type) continue;
    if (DataUpdatesBatchController* batch = consumer->GetDataUpdatesBatchController()) {
      batch->Flush();
    }
    // Sent even if the consumer has no batch, so the host gets its answer either way.
    if (pw::Status s = consumer->ReportFlushCompleted(); !s.ok()) {
      PW_LOG_ERROR("%s - Failed to send FlushCompleted message: %s", name_, s.str());
    }
  }
}

// Walks the fields by hand and handles each submessage as it comes. One with bad content is logged
// by its handler and the walk goes on, so the others still apply.
void HealthMetricsProvider::HandleSetConfigurations(pw::ConstByteSpan payload) {
  pw::protobuf::StreamDecoder decoder(payload);
  while (true) {
    pw::Status next = decoder.Next();
    // Out of range is the normal end of the payload, and also what an empty one gives at once.
    if (next.IsOutOfRange()) return;
    // A failed Next is wrapped as a failed read, so one branch below deals with both.
    pw::Result<pw::ConstByteSpan> body =
        next.ok() ? decoder.ReadBytes() : pw::Result<pw::ConstByteSpan>(next);
    if (!body.ok()) {
      PW_LOG_WARN("%s - Failed to decode submessage: %s", name_, body.status().str());
      // After a failed read the start of the next field is not known, so the walk ends.
      // Submessages handled before it stay in effect.
      return;
    }
    const uint32_t field = decoder.FieldNumber().value();
    switch (static_cast<pb::SetConfigurations::Fields>(field)) {
      case pb::SetConfigurations::Fields::kPersistentConfiguration:
        HandlePersistentConfiguration(*body);
        break;
      case pb::SetConfigurations::Fields::kOemCustomConfiguration:
        HandleOemCustomConfiguration(*body);
        break;
      case pb::SetConfigurations::Fields::kProfile:
        HandleProfile(*body);
        break;
      case pb::SetConfigurations::Fields::kHeartRateAlertConfiguration:
        HandleHeartRateAlertConfiguration(*body);
        break;
      case pb::SetConfigurations::Fields::kSwimmingPoolLength:
        HandleSwimmingPoolLength(*body);
        break;
      default:
        PW_LOG_WARN("%s - Unknown field number %d in SetConfigurations message", name_,
                    static_cast<int>(field));
        // An unknown field ends the walk too: what came before it is applied, what follows is not
        // looked at.
        return;
    }
  }
}

void HealthMetricsProvider::HandlePersistentConfiguration(pw::ConstByteSpan payload) {
  pb::PersistentConfiguration::Message message;
  if (pw::Status s = pb::PersistentConfiguration::StreamDecoder(payload).Read(message); !s.ok()) {
    PW_LOG_WARN("%s - Failed to decode PersistentConfiguration message: %s", name_, s.str());
    return;
  }
  if (!message.canonical_type) {
    PW_LOG_WARN("%s - Missing canonical type in PersistentConfiguration message", name_);
    return;
  }
  // Empty data is treated as missing, matching the sending side, which refuses to send an empty
  // configuration.
  if (!message.data || message.data->empty()) {
    PW_LOG_WARN("%s - Missing config value in PersistentConfiguration message", name_);
    return;
  }
  // Goes to the hook with its type and is not matched against the registered consumers, so the
  // derived class picks the receiver.
  OnPersistentConfiguration(*message.canonical_type, *message.data);
}

void HealthMetricsProvider::HandleOemCustomConfiguration(pw::ConstByteSpan payload) {
  pb::OemCustomConfiguration::Message message;
  if (pw::Status s = pb::OemCustomConfiguration::StreamDecoder(payload).Read(message); !s.ok()) {
    PW_LOG_WARN("%s - Failed to decode OemCustomConfiguration message: %s", name_, s.str());
    return;
  }
  if (!message.config_id) {
    PW_LOG_WARN("%s - Missing config ID in OemCustomConfiguration message", name_);
    return;
  }
  // As with persistent data, the hook is never called with an empty value.
  if (!message.config_value || message.config_value->empty()) {
    PW_LOG_WARN("%s - Missing config value in OemCustomConfiguration message", name_);
    return;
  }
  OnOemCustomConfiguration(static_cast<int>(*message.config_id), *message.config_value);
}

void HealthMetricsProvider::HandleProfile(pw::ConstByteSpan payload) {
  pb::Profile::Message message;
  if (pw::Status s = pb::Profile::StreamDecoder(payload).Read(message); !s.ok()) {
    PW_LOG_WARN("%s - Failed to decode Profile message: %s", name_, s.str());
    return;
  }
  // Tests that the fields are present, not what they hold, so a zero gets through to the hook. An
  // incomplete profile is dropped as a whole.
  if (!message.height_cm || !message.weight_kg || !message.age || !message.sex) {
    PW_LOG_WARN("%s - Missing required field(s) in Profile message", name_);
    return;
  }
  OnProfile(Profile{*message.height_cm, *message.weight_kg, *message.age, *message.sex});
}

void HealthMetricsProvider::HandleHeartRateAlertConfiguration(pw::ConstByteSpan payload) {
  pb::HeartRateAlertConfiguration::Message message;
  if (pw::Status s = pb::HeartRateAlertConfiguration::StreamDecoder(payload).Read(message);
      !s.ok()) {
    PW_LOG_WARN("%s - Failed to decode HeartRateAlertConfiguration message: %s", name_, s.str());
    return;
  }
  // Both parameters are required for each alert type, and their meaning is left to the hook.
  if (!message.alert_type || !message.alert_param_1 || !message.alert_param_2) {
    PW_LOG_WARN("%s - Missing required field(s) in HeartRateAlertConfiguration message", name_);
    return;
  }
  OnHeartRateAlert(HeartRateAlertConfiguration{*message.alert_type, *message.alert_param_1,
                                               *message.alert_param_2});
}

void HealthMetricsProvider::HandleSwimmingPoolLength(pw::ConstByteSpan payload) {
  pb::SwimmingPoolLength::Message message;
  if (pw::Status s = pb::SwimmingPoolLength::StreamDecoder(payload).Read(message); !s.ok()) {
    PW_LOG_WARN("%s - Failed to decode SwimmingPoolLength message: %s", name_, s.str());
    return;
  }
  // Again only presence is checked, so an override that divides by the length has to guard against
  // zero itself.
  if (!message.length_m) {
    PW_LOG_WARN("%s - Missing required field(s) in SwimmingPoolLength message", name_);
    return;
  }
  OnSwimmingPoolLength(*message.length_m);
}

void HealthMetricsProvider::HandleSetGeoidHeight(pw::ConstByteSpan payload) {
  pb::SetGeoidHeight::Message message;
  if (pw::Status s = pb::SetGeoidHeight::StreamDecoder(payload).Read(message); !s.ok()) {
    PW_LOG_WARN("%s - Failed to decode SetGeoidHeight message: %s", name_, s.str());
    return;
  }
  // All four values are needed: the heights are passed on together with the position they came
  // with, as SendPollGeoidHeight also sends a position.
  if (!message.geoid_value_1 || !message.geoid_value_2 || !message.latitude || !message.longitude) {
    PW_LOG_WARN("%s - Missing required field(s) in SetGeoidHeight message", name_);
    return;
  }
  OnSetGeoidHeight(*message.geoid_value_1, *message.geoid_value_2, *message.latitude,
                   *message.longitude);
}

// Offers the cookie to each consumer in order of registration, first to its goal timers and then
// to its batch. The first match ends the search, and a cookie nobody knows is ignored.
void HealthMetricsProvider::HandleTimerEvent(const void* cookie) {
  for (HealthMetricsConsumer* consumer : consumers_) {
    if (consumer->FireTimerForThreshold(cookie).ok()) {
      PW_LOG_INFO("Timer event message handled by consumer: %p", static_cast<void*>(consumer));
      return;
    }
    DataUpdatesBatchController* batch = consumer->GetDataUpdatesBatchController();
    if (batch != nullptr && batch->FireTimerForFlushing(cookie)) {
      PW_LOG_INFO("Timer event message handled by batch controller: %p", static_cast<void*>(batch));
      return;
    }
  }
}

// Uses the time the host is awake to hand over what has gathered: first the batched values, then
// the persistent configuration, for each consumer.
void HealthMetricsProvider::HandleHostAwakeEvent() {
  for (HealthMetricsConsumer* consumer : consumers_) {
    if (DataUpdatesBatchController* batch = consumer->GetDataUpdatesBatchController()) {
      batch->Flush();
    }
    // A consumer without a configuration source returns FailedPrecondition, which is normal here
    // and not worth a log on each wake-up.
    consumer->SendPersistentConfiguration().IgnoreError();
  }
}

}  // namespace hmo
