#define PW_LOG_MODULE_NAME "EVPUB"

#include "vek/mf_services/event_publisher/event_publisher.h"

#include <mutex>
#include <new>
#include <type_traits>

#include "pw_interrupt/context.h"
#include "pw_log/log.h"

namespace vek::mf_services::event_publisher {

using EventPayload = msgframework::Message::TypedPayload<Event>;

template <typename EventType>
void Publisher::Notify(List<EventType>& list, const EventType& event) {
  std::lock_guard lock(mutex_);
  for (Listener<EventType>& listener : list) listener.Invoke(event);
}

template <typename EventType>
void Publisher::Register(List<EventType>& list, Listener<EventType>& listener) {
  std::lock_guard lock(mutex_);
  list.push_back(listener);
}

template <typename EventType>
void Publisher::Unregister(List<EventType>& list, Listener<EventType>& listener) {
  std::lock_guard lock(mutex_);
  list.remove(listener);
}

void Publisher::PublishEvent(const Event& event) {
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, WorkoutModeEvent>) NotifyWorkoutMode(e);
        if constexpr (std::is_same_v<E, ExerciseTypeEvent>) NotifyExerciseType(e);
        if constexpr (std::is_same_v<E, LatencyEvent>) NotifyLowLatency(e);
        if constexpr (std::is_same_v<E, IbiSampleEvent>) NotifyIbiSample(e);
        if constexpr (std::is_same_v<E, SprennSampleEvent>) NotifySprennSample(e);
        if constexpr (std::is_same_v<E, SwimLapSampleEvent>) NotifySwimLapSample(e);
        if constexpr (std::is_same_v<E, CedaMinuteRecordEvent>) NotifyCedaMinuteRecord(e);
      },
      event);
}

void Publisher::NotifyWorkoutMode(const WorkoutModeEvent& event) { Notify(workout_mode_, event); }
void Publisher::NotifyExerciseType(const ExerciseTypeEvent& event) {
  Notify(exercise_type_, event);
}
void Publisher::NotifyLowLatency(const LatencyEvent& event) { Notify(low_latency_, event); }
void Publisher::NotifyIbiSample(const IbiSampleEvent& event) { Notify(ibi_sample_, event); }
void Publisher::NotifySprennSample(const SprennSampleEvent& event) {
  Notify(sprenn_sample_, event);
}
void Publisher::NotifySwimLapSample(const SwimLapSampleEvent& event) {
  Notify(swim_lap_sample_, event);
}
void Publisher::NotifyCedaMinuteRecord(const CedaMinuteRecordEvent& event) {
  Notify(ceda_minute_record_, event);
}

void Publisher::RegisterLowLatency(Listener<LatencyEvent>& listener) {
  Register(low_latency_, listener);
}
void Publisher::RegisterExerciseType(Listener<ExerciseTypeEvent>& listener) {
  Register(exercise_type_, listener);
}
void Publisher::RegisterSwimLapSample(Listener<SwimLapSampleEvent>& listener) {
  Register(swim_lap_sample_, listener);
}
void Publisher::RegisterCedaMinuteRecord(Listener<CedaMinuteRecordEvent>& listener) {
  Register(ceda_minute_record_, listener);
}
void Publisher::UnregisterSwimLapSample(Listener<SwimLapSampleEvent>& listener) {
  Unregister(swim_lap_sample_, listener);
}
void Publisher::UnregisterCedaMinuteRecord(Listener<CedaMinuteRecordEvent>& listener) {
  Unregister(ceda_minute_record_, listener);
}

void Service::PublishEvent(const Event& event) {
  if (pw::interrupt::InInterruptContext()) {
    PW_LOG_ERROR("Event of type %u refused: published from an interrupt handler",
                 static_cast<unsigned>(event.index()));
    return;
  }
  msgframework::Message::Payload payload(new EventPayload(event));
  const pw::Status status = PostPrivate(msgframework::Message(
      static_cast<MessageType>(EventPublisherMessageType::kPublish), std::move(payload)));
  if (!status.ok()) {
    PW_LOG_ERROR("Failed to post to service ID %u: %s", static_cast<unsigned>(kServiceId),
                 status.str());
  }
}

void Service::Dispatch(const msgframework::Message* message) {
  if (message->Type() != static_cast<MessageType>(EventPublisherMessageType::kPublish) ||
      message->Kind() != msgframework::Message::PayloadKind::kPayload) {
    PW_LOG_ERROR("Unknown message was received: %hu", message->Type());
    return;
  }
  const auto payload = message->GetPayload().unsafe_static_cast<EventPayload>();
  publisher_.PublishEvent(payload->value());
}

}  // namespace vek::mf_services::event_publisher
