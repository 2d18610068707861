#pragma once

// Event subscriptions of a publisher nanoapp: for each event type it
// publishes, the instance ids of the nanoapps that subscribed (at most
// kMaxSubscribers, in order of subscription). PublishEvent gives every
// subscriber its own copy of the payload on the CHRE heap, freed by CHRE
// once the receiver's handler returns. Runs on the publisher's event thread;
// no lock. Failures are warnings and a false result; nothing asserts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "chre/util/fixed_size_vector.h"

namespace chre::common {

struct SubscribableEvent {
  static constexpr size_t kMaxSubscribers = 5;

  uint16_t event_type = 0;
  chre::FixedSizeVector<uint32_t, kMaxSubscribers> subscribers;
};

class SubscriptionManagerImpl {
 public:
  explicit SubscriptionManagerImpl(std::span<SubscribableEvent> events) : events_(events) {}

  // False with a warning for a type that is not the manager's, a full list
  // (tested before the duplicate test) or an instance already subscribed.
  bool AddSubscriber(uint32_t instance_id, uint16_t event_type);
  // Keeps the order of the others; does nothing when not subscribed.
  void RemoveSubscriber(uint32_t instance_id, uint16_t event_type);
  void UnsubscribeAll(uint32_t instance_id);
  bool HasAnySubscribers(uint16_t event_type) const;

  // Sends a copy of `size` bytes at `data` to every subscriber, in order.
  // False for a type that is not the manager's, or when a copy could not be
  // allocated: that subscriber is skipped (and counted in
  // missed_deliveries()), the later ones still get theirs. True with no
  // subscribers, without allocating.
  bool PublishEvent(uint16_t event_type, const void* data, size_t size) const;

  // Copies that could not be allocated since the manager was built.
  uint32_t missed_deliveries() const { return missed_deliveries_; }

 private:
  SubscribableEvent* Find(uint16_t event_type) const;

  std::span<SubscribableEvent> events_;
  mutable uint32_t missed_deliveries_ = 0;
};

// A manager over N distinct event types, each starting without subscribers.
template <size_t N>
class SubscriptionManager : public SubscriptionManagerImpl {
 public:
  explicit SubscriptionManager(const uint16_t (&event_types)[N])
      : SubscriptionManagerImpl(std::span<SubscribableEvent>(events_, N)) {
    for (size_t i = 0; i < N; ++i) events_[i].event_type = event_types[i];
  }
  SubscriptionManager(const SubscriptionManager&) = delete;
  SubscriptionManager& operator=(const SubscriptionManager&) = delete;

 private:
  SubscribableEvent events_[N];
};

}  // namespace chre::common
