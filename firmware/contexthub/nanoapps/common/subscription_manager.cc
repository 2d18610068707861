// Looks up the list of an event type in the owner's table and edits it or sends along it. Each
// public method goes through Find, directly or by way of RemoveSubscriber, so an unknown type is
// handled in one way: no list is touched. The macro has to come before the pw_log include, which
// otherwise sets its own default.
#define PW_LOG_MODULE_NAME "SubscriptionManager"

#include "nanoapps/common/subscription_manager.h"

#include <cstring>

#include "chre/event.h"
#include "chre/re.h"
#include "pw_log/log.h"

namespace chre::common {
namespace {

// Release callback for the copies made in PublishEvent; it must match chreHeapAlloc there.
void FreeEventCopy(uint16_t /*event_type*/, void* data) { chreHeapFree(data); }

}  // namespace

// Can return a mutable entry from a const method because a span does not pass its constness on to
// its elements. With duplicate types the first entry wins.
SubscribableEvent* SubscriptionManagerImpl::Find(uint16_t event_type) const {
  for (SubscribableEvent& event : events_) {
    if (event.event_type == event_type) return &event;
  }
  return nullptr;
}

bool SubscriptionManagerImpl::AddSubscriber(uint32_t instance_id, uint16_t event_type) {
  SubscribableEvent* event = Find(event_type);
  if (event == nullptr) {
    PW_LOG_WARN("Unsupported subscribe: 0x%hu by nanoapp 0x%u", event_type,
                static_cast<unsigned>(instance_id));
    return false;
  }
  if (event->subscribers.full()) {
    PW_LOG_WARN("SubscriptionManager full! Nanoapp id 0x%u failed to subscribe",
                static_cast<unsigned>(instance_id));
    return false;
  }
  for (uint32_t subscriber : event->subscribers) {
    if (subscriber == instance_id) {
      PW_LOG_WARN("Nanoapp id 0x%u already subscribed to event 0x%hu",
                  static_cast<unsigned>(instance_id), event_type);
      return false;
    }
  }
  event->subscribers.push_back(instance_id);
  return true;
}

void SubscriptionManagerImpl::RemoveSubscriber(uint32_t instance_id, uint16_t event_type) {
  SubscribableEvent* event = Find(event_type);
  if (event == nullptr) return;
  for (size_t i = 0; i < event->subscribers.size(); ++i) {
    if (event->subscribers[i] == instance_id) {
      // Erasing shifts the later entries, so the loop stops here. AddSubscriber admits no
      // duplicates, so there is no second match.
      event->subscribers.erase(i);
      return;
    }
  }
}

void SubscriptionManagerImpl::UnsubscribeAll(uint32_t instance_id) {
  // Only the inner lists change, never the table being walked.
  for (SubscribableEvent& event : events_) RemoveSubscriber(instance_id, event.event_type);
}

bool SubscriptionManagerImpl::HasAnySubscribers(uint16_t event_type) const {
  const SubscribableEvent* event = Find(event_type);
  return event != nullptr && !event->subscribers.empty();
}

bool SubscriptionManagerImpl::PublishEvent(uint16_t event_type, const void* data,
                                           size_t size) const {
  const SubscribableEvent* event = Find(event_type);
  if (event == nullptr) {
    PW_LOG_WARN("PublishEvent called with unsupported event 0x%hu", event_type);
    return false;
  }
  bool all_copied = true;
  for (uint32_t subscriber : event->subscribers) {
    // Each receiver needs its own block, since CHRE runs the free callback once per event sent.
    void* copy = chreHeapAlloc(static_cast<uint32_t>(size));
    if (copy == nullptr) {
      // One missing copy must not cost the other subscribers their event.
      PW_LOG_ERROR("chreHeapAlloc failed");
      ++missed_deliveries_;
      all_copied = false;
      continue;
    }
    // The test allows null data with size 0, which memcpy does not permit.
    if (size > 0) std::memcpy(copy, data, size);
    // Hands the copy over to CHRE; it must not be touched or freed here afterwards.
    chreSendEvent(event_type, copy, FreeEventCopy, subscriber);
  }
  return all_copied;
}

}  // namespace chre::common
