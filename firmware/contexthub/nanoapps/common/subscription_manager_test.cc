// Event subscriptions and events by app id, between nanoapps on the runtime.

#include <cstring>

#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapps/common/helpers.h"
#include "nanoapps/common/subscription_manager.h"
#include "pw_log/host_sink.h"

namespace {

using chre::common::SubscriptionManager;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

constexpr uint16_t kSleepEvent = 0x8400;
constexpr uint16_t kOtherEvent = 0x8401;

// Runs one publisher and three subscriber nanoapps on the harness. The manager belongs to the
// fixture, and publishing goes through RunIn so that CHRE sees the publisher as the sender.
class SubscriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    publisher_id_ = harness_.Start(publisher_);
    for (size_t i = 0; i < 3; ++i) subscriber_ids_[i] = harness_.Start(subscribers_[i]);
  }
  // Publishes `value` from the publisher; the result.
  bool Publish(uint16_t type, uint32_t value) {
    bool result = false;
    // Captures by reference, so it relies on RunIn finishing the lambda before it returns. The
    // size 4 is that of the uint32_t value.
    harness_.RunIn(publisher_id_, [&] { result = manager_.PublishEvent(type, &value, 4); });
    return result;
  }
  static std::vector<uint32_t> Values(const RecordingNanoapp& app, uint16_t type) {
    std::vector<uint32_t> values;
    for (const auto& event : app.events) {
      // Other types are skipped before the copy, as their events may carry no payload. A matching
      // event must hold at least 4 bytes.
      if (event.event_type != type) continue;
      uint32_t v = 0;
      std::memcpy(&v, event.data.data(), 4);
      values.push_back(v);
    }
    return values;
  }

  // Members are built in this order and destroyed in reverse, so the log capture exists before the
  // harness and outlasts it, and the harness outlasts the nanoapps.
  pw::log_host::ScopedCapture logs_;
  Harness harness_;
  RecordingNanoapp publisher_{"publisher", 0x4E6F72766C000001};
  RecordingNanoapp subscribers_[3] = {
      {"a", 0x4E6F72766C000002, 4}, {"b", 0x4E6F72766C000003, 4}, {"c", 0x4E6F72766C000004, 4}};
  uint16_t publisher_id_ = 0;
  uint16_t subscriber_ids_[3] = {};
  SubscriptionManager<2> manager_{{kSleepEvent, kOtherEvent}};
};

TEST_F(SubscriptionTest, ListsAreBoundedOrderedAndFreeOfDuplicates) {
  // Five ids fill the list to kMaxSubscribers. The manager only stores numbers here, so no
  // nanoapps with these ids are needed.
  for (uint32_t id : {7u, 9u, 12u, 13u, 14u}) EXPECT_TRUE(manager_.AddSubscriber(id, kSleepEvent));
  EXPECT_FALSE(manager_.AddSubscriber(15, kSleepEvent));
  EXPECT_FALSE(manager_.AddSubscriber(7, kSleepEvent));  // capacity is tested first
  // One warning for 15 and one for 7: the duplicate is reported as a full list, not as already
  // subscribed.
  EXPECT_EQ(logs_.Count("SubscriptionManager full! Nanoapp id 0x"), 2u);
  EXPECT_FALSE(manager_.AddSubscriber(7, 0x9999));
  EXPECT_TRUE(logs_.Contains("Unsupported subscribe: 0x39321 by nanoapp 0x7"));

  // The lists are independent, so 7 can join this one although it is on the full one.
  EXPECT_TRUE(manager_.AddSubscriber(7, kOtherEvent));
  EXPECT_FALSE(manager_.AddSubscriber(7, kOtherEvent));
  EXPECT_TRUE(logs_.Contains("Nanoapp id 0x7 already subscribed to event 0x33793"));
  manager_.RemoveSubscriber(99, kOtherEvent);  // not subscribed: nothing changes
  EXPECT_TRUE(manager_.HasAnySubscribers(kOtherEvent));
  // Empties the other list, where 7 was alone, while 9, 12, 13 and 14 remain on the sleep list.
  manager_.UnsubscribeAll(7);
  EXPECT_FALSE(manager_.HasAnySubscribers(kOtherEvent));
  EXPECT_TRUE(manager_.HasAnySubscribers(kSleepEvent));
  EXPECT_FALSE(manager_.HasAnySubscribers(0x9999));
}

TEST_F(SubscriptionTest, PublishesACopyToEachSubscriberInOrder) {
  std::vector<std::string> received;
  for (int i = 0; i < 3; ++i) {
    // Captures i by value, since the hook runs after the loop has ended, and received by reference
    // so that all hooks append to one list in delivery order.
    subscribers_[i].also = [&received, i](uint32_t, uint16_t, const void*) {
      received.push_back(std::string(1, static_cast<char>('a' + i)));
    };
  }
  // Three subscribers in order; the middle one leaves.
  for (uint16_t id : subscriber_ids_) ASSERT_TRUE(manager_.AddSubscriber(id, kSleepEvent));
  manager_.RemoveSubscriber(subscriber_ids_[1], kSleepEvent);

  // Taken after subscribing, so that only blocks left over from publishing could change the count.
  const size_t live = Harness::LiveHeapBlocks();
  EXPECT_TRUE(Publish(kSleepEvent, 42));
  EXPECT_EQ(received, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Values(subscribers_[0], kSleepEvent), std::vector<uint32_t>{42});
  EXPECT_EQ(subscribers_[0].events.back().sender_instance_id, publisher_id_);
  EXPECT_TRUE(Values(subscribers_[1], kSleepEvent).empty());
  EXPECT_EQ(Harness::LiveHeapBlocks(), live);  // every copy was freed after delivery

  // A known type with an empty list is a success; the unknown type below is a failure.
  EXPECT_TRUE(Publish(kOtherEvent, 1));  // no subscribers: nothing allocated
  EXPECT_EQ(Harness::LiveHeapBlocks(), live);
  EXPECT_FALSE(Publish(0x9999, 1));
  EXPECT_TRUE(logs_.Contains("PublishEvent called with unsupported event 0x39321"));
}

TEST_F(SubscriptionTest, AHeapFailureCostsOnlyThatSubscriberItsEvent) {
  for (uint16_t id : subscriber_ids_) ASSERT_TRUE(manager_.AddSubscriber(id, kSleepEvent));
  // The event records come from a pool: only the payload copies use the heap.
  bool result = true;
  harness_.RunIn(publisher_id_, [&] {
    Harness::FailHeapAfter(0);
    uint32_t value = 5;
    result = manager_.PublishEvent(kSleepEvent, &value, 4);
    // Allocation is restored inside the lambda, before the harness and the checks go on.
    Harness::AllowHeap();
  });
  EXPECT_FALSE(result);
  EXPECT_TRUE(logs_.Contains("chreHeapAlloc failed"));
  // One miss for each of the three subscribers: the loop went on after the first failure.
  EXPECT_EQ(manager_.missed_deliveries(), 3u);

  harness_.RunIn(publisher_id_, [&] {
    Harness::FailHeapAfter(1);  // the first copy succeeds, the next ones fail
    uint32_t value = 6;
    result = manager_.PublishEvent(kSleepEvent, &value, 4);
    Harness::AllowHeap();
  });
  EXPECT_FALSE(result);
  // The count is cumulative: 3 from the first call plus 2 from this one.
  EXPECT_EQ(manager_.missed_deliveries(), 5u);
  // Holds 6 alone, which also shows that the value 5 never arrived.
  EXPECT_EQ(Values(subscribers_[0], kSleepEvent), std::vector<uint32_t>{6});
  EXPECT_TRUE(Publish(kSleepEvent, 7));  // all three again
  // The last subscriber missed both 5 and 6, so 7 is its only value.
  EXPECT_EQ(Values(subscribers_[2], kSleepEvent), std::vector<uint32_t>{7});
}

TEST_F(SubscriptionTest, SendsByAppIdWithAndWithoutPayload) {
  using namespace chre::common::helpers;
  // Baseline for the final check that the one payload copy sent below was released.
  const size_t live = Harness::LiveHeapBlocks();
  harness_.RunIn(publisher_id_, [&] {
    EXPECT_EQ(GetNanoappInstanceId(0x4E6F72766C000003), subscriber_ids_[1]);
    EXPECT_TRUE(SendChreMessageToNanoapp(0x4E6F72766C000003, 0x8100));
    EXPECT_TRUE(SendChreMessageToNanoappImpl(0x4E6F72766C000003, 0x8101, {}));
    EXPECT_TRUE(SendChreMessageToNanoapp(0x4E6F72766C000003, 0x8300, uint32_t{0xABCD}));
    // An unknown app id fails before allocating.
    Harness::FailHeapAfter(0);
    EXPECT_FALSE(SendChreMessageToNanoapp(0x4E6F72766C00FFFF, 0x8300, uint32_t{1}));
    Harness::AllowHeap();
  });
  EXPECT_TRUE(logs_.Contains("Failed to get chreNanoappInfo for app_id: 4e6f72766c00ffff"));
  EXPECT_FALSE(logs_.Contains("failed to allocate data"));
  const auto& events = subscribers_[1].events;
  // Asserts rather than expects, because the lines below index into the list.
  ASSERT_EQ(events.size(), 3u);
  // The first two messages were sent without a payload, one by each helper, and must arrive
  // without data.
  EXPECT_FALSE(events[0].has_data);
  EXPECT_FALSE(events[1].has_data);
  EXPECT_EQ(events[2].event_type, 0x8300);
  EXPECT_EQ(Values(subscribers_[1], 0x8300), std::vector<uint32_t>{0xABCD});
  EXPECT_EQ(Harness::LiveHeapBlocks(), live);
}

}  // namespace
