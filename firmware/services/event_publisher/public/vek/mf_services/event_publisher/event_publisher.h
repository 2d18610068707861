#pragma once

// The event publisher (ServiceId 10, "EventPublisher", on "service_queue").
//
// Producers on any thread call Service::PublishEvent; the event is copied
// into a payload and posted to the service itself (kPublish), so every
// listener runs on "service_queue", one event at a time, in publication
// order. Publishing allocates: from an interrupt handler it is refused with
// an error log. A failed self-post loses the event after an error log.
//
// Listeners subscribe per event type at the service's Publisher. The
// publisher's mutex guards the lists and is held while listeners run: a
// listener must not (un)register from its callback, and it should return
// promptly. A listener object must outlive its registration.

#include <cstdint>

#include "pw_containers/intrusive_list.h"
#include "pw_function/function.h"
#include "pw_sync/mutex.h"
#include "vek/mf_services/event_publisher/events.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::event_publisher {

inline constexpr ServiceId kServiceId = kEventPublisherService;

enum class EventPublisherMessageType : MessageType {
  kPublish = MessageTypeOf(kEventPublisherService, 0x01),
};

class Publisher {
 public:
  template <typename EventType>
  class Listener : public pw::IntrusiveList<Listener<EventType>>::Item {
   public:
    using Callback = pw::Function<void(EventType)>;
    Listener() = default;
    explicit Listener(Callback&& callback) : callback_(std::move(callback)) {}
    void Invoke(const EventType& event) {
      if (callback_ != nullptr) callback_(event);
    }

   private:
    Callback callback_;
  };

  Publisher() = default;

  // Runs the listeners of the event's type.
  void PublishEvent(const Event& event);

  void NotifyWorkoutMode(const WorkoutModeEvent& event);
  void NotifyExerciseType(const ExerciseTypeEvent& event);
  void NotifyLowLatency(const LatencyEvent& event);
  void NotifyIbiSample(const IbiSampleEvent& event);
  void NotifySprennSample(const SprennSampleEvent& event);
  void NotifySwimLapSample(const SwimLapSampleEvent& event);
  void NotifyCedaMinuteRecord(const CedaMinuteRecordEvent& event);

  // Any thread; appended at the end of their list.
  void RegisterLowLatency(Listener<LatencyEvent>& listener);
  void RegisterExerciseType(Listener<ExerciseTypeEvent>& listener);
  void RegisterSwimLapSample(Listener<SwimLapSampleEvent>& listener);
  void RegisterCedaMinuteRecord(Listener<CedaMinuteRecordEvent>& listener);
  void UnregisterSwimLapSample(Listener<SwimLapSampleEvent>& listener);
  void UnregisterCedaMinuteRecord(Listener<CedaMinuteRecordEvent>& listener);

 private:
  template <typename EventType>
  using List = pw::IntrusiveList<Listener<EventType>>;

  template <typename EventType>
  void Notify(List<EventType>& list, const EventType& event);
  template <typename EventType>
  void Register(List<EventType>& list, Listener<EventType>& listener);
  template <typename EventType>
  void Unregister(List<EventType>& list, Listener<EventType>& listener);

  pw::sync::Mutex mutex_;
  List<LatencyEvent> low_latency_;
  List<WorkoutModeEvent> workout_mode_;
  List<ExerciseTypeEvent> exercise_type_;
  List<IbiSampleEvent> ibi_sample_;
  List<SprennSampleEvent> sprenn_sample_;
  List<SwimLapSampleEvent> swim_lap_sample_;
  List<CedaMinuteRecordEvent> ceda_minute_record_;
};

class Service final : public msgframework::Service {
 public:
  Service() : msgframework::Service(kServiceId, "EventPublisher") {}

  // Any thread but an interrupt handler.
  void PublishEvent(const Event& event);

  Publisher& publisher() { return publisher_; }

  void Dispatch(const msgframework::Message* message) override;
  void Setup() override {}
  void Teardown() override {}

 private:
  Publisher publisher_;
};

}  // namespace vek::mf_services::event_publisher
