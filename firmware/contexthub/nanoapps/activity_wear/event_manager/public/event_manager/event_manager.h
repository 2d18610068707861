#pragma once

// Events a nanoapp publishes to the nanoapps that subscribe to them.
// Subscriber side: Subscribe() sends 0x8100 (subscribe) or 0x8101
// (unsubscribe) with the event type to the event's publisher. Publisher
// side: HandleEvent() keeps at most 5 subscribers per published event, and
// PublishEvent() sends each its own copy of the payload. On the owner's
// event thread.

#include <cstdint>
#include <span>

#include "chre/util/fixed_size_vector.h"

namespace chre::activity_wear {

class EventManager {
 public:
  static constexpr size_t kMaxSubscribers = 5;
  static constexpr size_t kMaxEvents = 4;

  // The events this owner publishes (at most kMaxEvents are kept).
  explicit EventManager(std::span<const uint32_t> events);

  static bool Subscribe(bool subscribe, uint32_t event_type);

  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  void AddSubscriber(uint32_t instance, uint32_t event_type);
  void RemoveSubscriber(uint32_t instance, uint32_t event_type);
  void UnsubscribeAll(uint32_t instance);
  bool PublishEvent(uint32_t event_type, const void* data, size_t length);

  size_t SubscriberCount(uint32_t event_type) const;

 private:
  struct Entry {
    uint32_t event_type;
    ::chre::FixedSizeVector<uint32_t, kMaxSubscribers> subscribers;
  };
  Entry* Find(uint32_t event_type);
  const Entry* Find(uint32_t event_type) const;

  Entry entries_[kMaxEvents] = {};
  size_t entry_count_ = 0;
};

}  // namespace chre::activity_wear
