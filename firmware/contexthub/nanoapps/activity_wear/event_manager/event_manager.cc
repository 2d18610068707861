// Carries a nanoapp's own events to other nanoapps, covering both ends of the exchange. A
// subscriber calls the static Subscribe, which sends a request event to the nanoapp that publishes
// the type. The publisher passes its incoming events to HandleEvent, which maintains a subscriber
// list per event type, and PublishEvent then sends a copy to each instance on that list.
#define PW_LOG_MODULE_NAME "EventManager"

#include "event_manager/event_manager.h"

#include <cstring>

#include "chre.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "pw_log/log.h"

namespace chre::activity_wear {
namespace {

void FreeHeapEvent(uint16_t, void* data) { chreHeapFree(data); }

}  // namespace

// Event types past kMaxEvents are dropped without a log; subscribing to or publishing one later is
// treated as unsupported.
EventManager::EventManager(std::span<const uint32_t> events) {
  for (uint32_t event : events) {
    if (entry_count_ == kMaxEvents) break;
    entries_[entry_count_++].event_type = event;
  }
}

bool EventManager::Subscribe(bool subscribe, uint32_t event_type) {
  uint64_t publisher;
  // The event type alone decides which nanoapp receives the request.
  switch (event_type) {
    case 0x8200:
    case 0x8201:
      publisher = fitness::kActivityRecognitionAppId;
      break;
    case fitness::kEventWorkout:
      publisher = fitness::kExerciseTrackingAppId;
      break;
    default:
      PW_LOG_WARN("Event 0x%x not supported", static_cast<unsigned>(event_type));
      return false;
  }
  chreNanoappInfo info;
  // Events are addressed by instance id, which is assigned at load time, so the app id is looked
  // up on each call.
  if (!chreGetNanoappInfoByAppId(publisher, &info)) {
    PW_LOG_WARN("Nanoapp 0x%llxnot found", static_cast<unsigned long long>(publisher));
    return false;
  }
  auto* payload = static_cast<uint32_t*>(chreHeapAlloc(sizeof(uint32_t)));
  if (payload == nullptr) {
    PW_LOG_ERROR("chreHeapAlloc failed");
    return false;
  }
  *payload = event_type;
  // True means only that the request was queued. The publisher handles it later and may still turn
  // it down, for instance when its list is full, without telling the subscriber.
  return chreSendEvent(subscribe ? fitness::kEventSubscribe : fitness::kEventUnsubscribe, payload,
                       FreeHeapEvent, info.instanceId);
}

void EventManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (type == fitness::kEventNanoappStopped && sender == 0) {
    // A stopped instance is taken off each list, so later publications no longer address it.
    if (data != nullptr) UnsubscribeAll(static_cast<const chreNanoappInfo*>(data)->instanceId);
    return;
  }
  if ((type != fitness::kEventSubscribe && type != fitness::kEventUnsubscribe) || data == nullptr) {
    return;
  }
  uint32_t event;
  std::memcpy(&event, data, sizeof(event));
  if (type == fitness::kEventSubscribe) {
    PW_LOG_INFO("Subscribe %x from instance %x", static_cast<unsigned>(event),
                static_cast<unsigned>(sender));
    AddSubscriber(sender, event);
  } else {
    RemoveSubscriber(sender, event);
  }
}

EventManager::Entry* EventManager::Find(uint32_t event_type) {
  for (size_t i = 0; i < entry_count_; ++i) {
    if (entries_[i].event_type == event_type) return &entries_[i];
  }
  return nullptr;
}

const EventManager::Entry* EventManager::Find(uint32_t event_type) const {
  return const_cast<EventManager*>(this)->Find(event_type);
}

void EventManager::AddSubscriber(uint32_t instance, uint32_t event_type) {
  Entry* entry = Find(event_type);
  if (entry == nullptr) {
    PW_LOG_WARN("Unsupported subscribe: 0x%xby nanoapp 0x%x", static_cast<unsigned>(event_type),
                static_cast<unsigned>(instance));
    return;
  }
  // Tested before the duplicate search, so an existing subscriber that asks again on a full list
  // gets this warning. The list stays as it is either way.
  if (entry->subscribers.full()) {
    PW_LOG_WARN("EventManager full! Nanoapp id 0x%xfailed to subscribe",
                static_cast<unsigned>(instance));
    return;
  }
  for (uint32_t subscriber : entry->subscribers) {
    if (subscriber == instance) {
      PW_LOG_WARN("Nanoapp id 0x%xalready subscribed to event 0x%x",
                  static_cast<unsigned>(instance), static_cast<unsigned>(event_type));
      return;
    }
  }
  entry->subscribers.push_back(instance);
}

void EventManager::RemoveSubscriber(uint32_t instance, uint32_t event_type) {
  Entry* entry = Find(event_type);
  if (entry == nullptr) return;
  for (size_t i = 0; i < entry->subscribers.size(); ++i) {
    if (entry->subscribers[i] == instance) {
      entry->subscribers.erase(i);
      return;
    }
  }
}

void EventManager::UnsubscribeAll(uint32_t instance) {
  for (size_t i = 0; i < entry_count_; ++i) RemoveSubscriber(instance, entries_[i].event_type);
}

// Each subscriber needs its own heap copy, because CHRE frees every event separately after
// delivery. If an allocation fails, subscribers earlier in the list have already been sent the
// event and later ones get nothing. An empty list counts as success.
bool EventManager::PublishEvent(uint32_t event_type, const void* data, size_t length) {
  Entry* entry = Find(event_type);
  if (entry == nullptr) {
    PW_LOG_WARN("PublishEvent called with unsupported event 0x%x",
                static_cast<unsigned>(event_type));
    return false;
  }
  for (uint32_t subscriber : entry->subscribers) {
    void* copy = chreHeapAlloc(static_cast<uint32_t>(length));
    if (copy == nullptr) {
      PW_LOG_ERROR("chreHeapAlloc failed");
      return false;
    }
    std::memcpy(copy, data, length);
    chreSendEvent(static_cast<uint16_t>(event_type), copy, FreeHeapEvent, subscriber);
  }
  return true;
}

size_t EventManager::SubscriberCount(uint32_t event_type) const {
  const Entry* entry = Find(event_type);
  return entry == nullptr ? 0 : entry->subscribers.size();
}

}  // namespace chre::activity_wear
