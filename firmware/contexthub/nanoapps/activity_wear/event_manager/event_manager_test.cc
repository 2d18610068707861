// Publishing a nanoapp's own events to subscribing nanoapps.

#include "event_manager/event_manager.h"

#include <cstring>

#include "chre.h"
#include "fitness_common/app_ids.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "pw_log/host_sink.h"

namespace {

using chre::activity_wear::EventManager;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

constexpr uint32_t kWorkoutEvent = fitness::kEventWorkout;

TEST(EventManagerTest, SubscribersGetTheirOwnCopyAtMostOnceAndOnlyFiveFit) {
  Harness harness;
  const uint32_t events[] = {kWorkoutEvent};
  EventManager manager(events);
  RecordingNanoapp publisher("publisher", fitness::kExerciseTrackingAppId);
  // Hands the publisher's incoming events to the manager, which is how subscribe requests from the
  // other nanoapps reach it.
  publisher.also = [&](uint32_t sender, uint16_t type, const void* data) {
    manager.HandleEvent(sender, type, data);
  };
  const uint16_t publisher_id = harness.Start(publisher);
  std::vector<std::unique_ptr<RecordingNanoapp>> subscribers;
  std::vector<uint16_t> ids;
  for (int i = 0; i < 6; ++i) {
    subscribers.push_back(std::make_unique<RecordingNanoapp>(
        "subscriber", fitness::AppId(0x6C00A000 + i), sizeof(uint32_t)));
    ids.push_back(harness.Start(*subscribers.back()));
  }
  pw::log_host::ScopedCapture logs;
  for (uint16_t id : ids) {
    // RunIn makes the call on behalf of that nanoapp, so its id becomes the sender the manager
    // records. Even the sixth call returns true, since the refusal happens later at the publisher.
    harness.RunIn(id, [] { EXPECT_TRUE(EventManager::Subscribe(true, kWorkoutEvent)); });
    // The repeat comes while the list holds one of five, so it meets the duplicate check rather
    // than the full one.
    if (id == ids[0]) {
      harness.RunIn(id, [] { EventManager::Subscribe(true, kWorkoutEvent); });
    }
  }
  EXPECT_EQ(manager.SubscriberCount(kWorkoutEvent), 5u);
  EXPECT_TRUE(logs.Contains("EventManager full!"));
  EXPECT_TRUE(logs.Contains("already subscribed to event 0x8300"));

  const uint32_t payload = 0xA5A5;
  harness.RunIn(publisher_id, [&] {
    EXPECT_TRUE(manager.PublishEvent(kWorkoutEvent, &payload, sizeof(payload)));
    // This type was not given to the constructor, so there is no entry to publish to.
    EXPECT_FALSE(manager.PublishEvent(0x8301, &payload, sizeof(payload)));
  });
  for (int i = 0; i < 6; ++i) {
    size_t got = 0;
    for (const auto& event : subscribers[i]->events) {
      if (event.event_type != kWorkoutEvent) continue;
      ++got;
      uint32_t value;
      std::memcpy(&value, event.data.data(), sizeof(value));
      EXPECT_EQ(value, payload);
    }
    // The sixth subscriber, i = 5, was refused and must receive nothing. The first asked twice and
    // still gets a single copy.
    EXPECT_EQ(got, i < 5 ? 1u : 0u) << i;
  }

  harness.RunIn(ids[0], [] { EventManager::Subscribe(false, kWorkoutEvent); });
  EXPECT_EQ(manager.SubscriberCount(kWorkoutEvent), 4u);
  // No publisher is known for this type, so Subscribe fails before sending anything.
  harness.RunIn(ids[1], [] { EXPECT_FALSE(EventManager::Subscribe(true, 0x1234)); });
}

TEST(EventManagerTest, AFailedCopyStopsThePublication) {
  Harness harness;
  const uint32_t events[] = {kWorkoutEvent};
  EventManager manager(events);
  // Ids 7 and 8 need no running nanoapps, because the copy fails before anything is sent to them.
  manager.AddSubscriber(7, kWorkoutEvent);
  manager.AddSubscriber(8, kWorkoutEvent);
  RecordingNanoapp publisher("publisher", fitness::kExerciseTrackingAppId);
  const uint16_t id = harness.Start(publisher);
  const uint32_t payload = 1;
  // Makes the first allocation inside PublishEvent fail; the heap is restored straight after the
  // call.
  Harness::FailHeapAfter(0);
  harness.RunIn(
      id, [&] { EXPECT_FALSE(manager.PublishEvent(kWorkoutEvent, &payload, sizeof(payload))); });
  Harness::AllowHeap();
  manager.UnsubscribeAll(7);
  // Only instance 8 is left, which shows that the failed publication did not alter the list.
  EXPECT_EQ(manager.SubscriberCount(kWorkoutEvent), 1u);
}

}  // namespace
