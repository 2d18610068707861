// The event loop and its manager: nanoapp start and unload, delivery, the
// freeing of every event exactly once, and posting from other threads.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop.h"
#include "chre/core/event_loop_manager.h"
#include "chre/platform/context.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"

namespace {

using chre_test::Runtime;
using chre_test::TestNanoapp;
using pw::log_host::ScopedCapture;

constexpr uint16_t kUserEvent = 0x8101;
constexpr uint64_t kMs = 1'000'000;

// Counts free callbacks and the instance that was current when each ran.
struct FreeLog {
  int count = 0;
  uint32_t last_context = 0;
};
// Global because the free callback is a plain function pointer and cannot capture a test's locals.
FreeLog gFrees;

// Asking for the instance id outside the CHRE task stops the firmware, so the loop is checked
// first and 0 is recorded when there is none.
void CountFree(uint16_t, void*) {
  ++gFrees.count;
  gFrees.last_context = chre::getCurrentEventLoop() != nullptr ? chreGetInstanceId() : 0;
}

// A nanoapp registered for kUserEvent with group mask 1 that counts them.
TestNanoapp GroupOneReceiver(int& received) {
  // The handler keeps a reference to `received`, so the caller's counter must outlive the nanoapp.
  // Registration goes straight to the nanoapp's record, where the group mask can be given.
  return TestNanoapp(
      "receiver", 0x200,
      [] {
        chre::getCurrentEventLoop()->getCurrentNanoapp()->registerForBroadcastEvent(kUserEvent, 1);
        return true;
      },
      [&received](uint32_t, uint16_t type, const void*) {
        if (type == kUserEvent) ++received;
      });
}

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears counts left by an earlier test in the same process.
    gFrees = {};
    runtime_.Start();
  }

  Runtime runtime_;
};

TEST_F(EventLoopTest, StartsAndStopsAreAnnouncedToNanoappsThatAskForThem) {
  std::vector<std::pair<uint16_t, chreNanoappInfo>> seen;
  TestNanoapp watcher(
      "watcher", 0x100,
      [] {
        chreConfigureNanoappInfoEvents(true);
        return true;
      },
      [&](uint32_t sender, uint16_t type, const void* data) {
        EXPECT_EQ(sender, chre::kSystemInstanceId);
        // Copies the info, because the announcement's data is freed after delivery and the pointer
        // would dangle.
        seen.emplace_back(type, *static_cast<const chreNanoappInfo*>(data));
      });
  TestNanoapp other("other", 0x200);

  EXPECT_EQ(runtime_.StartNanoapp(watcher), 1);
  // Taken between the two starts, so the comparison at the end covers just what starting and
  // unloading `other` allocates.
  const size_t live_before = chre_test::MainHeapStats().live;
  EXPECT_EQ(runtime_.StartNanoapp(other), 2);
  bool unloaded = false;
  runtime_.RunOnLoop([&] { unloaded = runtime_.loop().unloadNanoapp(2, true); });
  EXPECT_TRUE(unloaded);

  // The watcher's own start comes first: it registered in its start.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, CHRE_EVENT_NANOAPP_STARTED);
  EXPECT_EQ(seen[0].second.instanceId, 1u);
  EXPECT_EQ(seen[1].first, CHRE_EVENT_NANOAPP_STARTED);
  EXPECT_EQ(seen[1].second.appId, 0x200u);
  EXPECT_EQ(seen[1].second.instanceId, 2u);
  EXPECT_EQ(seen[1].second.version, 1u);
  EXPECT_EQ(seen[2].first, CHRE_EVENT_NANOAPP_STOPPED);
  EXPECT_EQ(seen[2].second.instanceId, 2u);
  EXPECT_EQ(runtime_.loop().getNanoappCount(), 1u);
  // The nanoapp record and both announcements are freed again.
  EXPECT_EQ(chre_test::MainHeapStats().live, live_before);
}

TEST_F(EventLoopTest, NanoappsThatCannotStartAreRefusedWithoutAnnouncement) {
  int announcements = 0;
  TestNanoapp watcher(
      "watcher", 0x100,
      [] {
        chreConfigureNanoappInfoEvents(true);
        return true;
      },
      [&](uint32_t, uint16_t, const void*) { ++announcements; });
  ASSERT_EQ(runtime_.StartNanoapp(watcher), 1);
  announcements = 0;  // its own start

  TestNanoapp refuses("refuses", 0x300, [] { return false; });
  TestNanoapp duplicate("duplicate", 0x100);
  // A copy with its own app id, so the duplicate check cannot be what refuses it. Its start
  // function would return false too, so the log text is what proves the version rule applied.
  chre::chreNslNanoappInfo old_api = refuses.info();
  old_api.appId = 0x400;
  old_api.targetApiVersion = 0x01030000;

  struct Case {
    const char* name;
    std::function<uint16_t()> start;
    const char* log;
  } cases[] = {
      {"start entry point false", [&] { return runtime_.StartNanoapp(refuses); },
       "Nanoapp 0x2 failed to start"},
      {"app id in use", [&] { return runtime_.StartNanoapp(duplicate); },
       "App with ID 0x0000000000000100 already exists as instance ID 0x1"},
      {"API too old", [&] { return runtime_.StartNanoapp(&old_api); },
       "Incompatible nanoapp (target ver 0x1030000, first supported ver 0x1040000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedCapture logs;
    // StartNanoapp() reports a refusal as 0, which no nanoapp can have because that id is the
    // system's.
    EXPECT_EQ(c.start(), 0);
    EXPECT_TRUE(logs.Contains(c.log)) << logs.Text();
    // Static nanoapps are never ended: a nanoapp that did not start is not
    // ended either.
    EXPECT_FALSE(logs.Contains("Unloading static nanoapps is not supported"));
    EXPECT_EQ(runtime_.loop().getNanoappCount(), 1u);
  }
  EXPECT_EQ(announcements, 0);
}

// Each posted event reaches its receivers and is freed exactly once, with the
// free callback in the sender's context.
TEST_F(EventLoopTest, EveryEventIsFreedExactlyOnce) {
  int received = 0;
  TestNanoapp sender("sender", 0x100);
  TestNanoapp receiver = GroupOneReceiver(received);
  const uint16_t sender_id = runtime_.StartNanoapp(sender);
  const uint16_t receiver_id = runtime_.StartNanoapp(receiver);

  // The upper four bits of a target pick the loop. 0x0009 is on loop 0, so the event is accepted
  // and dropped at delivery; 0x1005 means loop 1, which does not exist, so posting already fails.
  // The free callback must run once in both cases.
  struct Case {
    const char* name;
    uint32_t target;
    bool accepted;
    int received;
    const char* log;
  } cases[] = {
      {"to the receiver", receiver_id, true, 1, nullptr},
      {"broadcast", CHRE_INSTANCE_ID_BROADCAST, true, 1, nullptr},
      {"to an instance nobody holds", 0x0009, true, 0,
       "Dropping event 0x8101 from instanceId 0x1->0x9"},
      {"to a loop that does not exist", 0x1005, false, 0,
       "Invalid event loop index 1 for instanceId 0x1005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedCapture logs;
    gFrees = {};
    received = 0;
    bool accepted = false;
    runtime_.RunInNanoapp(
        sender_id, [&] { accepted = chreSendEvent(kUserEvent, nullptr, CountFree, c.target); });
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(gFrees.count, 1);
    // The callback may touch the sender's data, so it must run as the sender even when another
    // nanoapp received the event.
    EXPECT_EQ(gFrees.last_context, sender_id);
    if (c.log != nullptr) {
      EXPECT_TRUE(logs.Contains(c.log)) << logs.Text();
    } else {
      EXPECT_FALSE(logs.Contains("Dropping")) << logs.Text();
    }
  }
  // All pool blocks are back, so the events themselves were returned as well as their data.
  EXPECT_EQ(runtime_.manager().getEventPool().getFreeBlockCount(),
            chre::EventLoopManager::kMaxEventCount);
}

TEST_F(EventLoopTest, BroadcastsReachOnlyRegistrationsCoveringTheirGroupMask) {
  int received = 0;
  TestNanoapp receiver = GroupOneReceiver(received);
  runtime_.StartNanoapp(receiver);
  for (uint16_t mask : {0, 1, 2, 3}) {
    SCOPED_TRACE(mask);
    received = 0;
    runtime_.manager().postEvent(kUserEvent, nullptr, nullptr, false, chre::kSystemInstanceId,
                                 chre::kBroadcastInstanceId, mask);
    runtime_.Settle();
    // The receiver registered with mask 1. Masks 0 and 1 leave nothing after & ~1 and arrive; 2
    // and 3 both leave 2 and do not.
    EXPECT_EQ(received, (mask & ~1) == 0 ? 1 : 0);
  }
}

TEST_F(EventLoopTest, EventsPostedFromManyThreadsAreAllDeliveredAndFreed) {
  std::atomic<int> received{0};
  TestNanoapp receiver("receiver", 0x200, {}, [&](uint32_t, uint16_t type, const void*) {
    if (type == kUserEvent) ++received;
  });
  const uint16_t receiver_id = runtime_.StartNanoapp(receiver);
  // Static so that the captureless lambda, which must convert to a function pointer, can reach it.
  // It keeps its value if the test is repeated, hence the reset below.
  static std::atomic<int> frees{0};
  frees = 0;
  std::vector<std::thread> posters;
  // 4 * 50 = 200 events, fewer than the 240 that fill the queue, so each post must succeed even if
  // the loop gets no chance to drain.
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(runtime_.manager().postEvent(
            kUserEvent, nullptr, [](uint16_t, void*) { ++frees; }, false, chre::kSystemInstanceId,
            receiver_id, 0));
      }
    });
  }
  // Joining comes first: only then is everything posted, and Settle() can wait for the whole set.
  for (std::thread& poster : posters) poster.join();
  runtime_.Settle();
  EXPECT_EQ(received.load(), 200);
  EXPECT_EQ(frees.load(), 200);
}

TEST_F(EventLoopTest, LateDeliveriesAreLoggedAtMostTenTimesASecond) {
  TestNanoapp receiver("receiver", 0x200);
  const uint16_t receiver_id = runtime_.StartNanoapp(receiver);
  struct Case {
    uint64_t delay_ms;
    int events;
    size_t logged;
  } cases[] = {{999, 1, 0}, {1000, 1, 1}, {1000, 11, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay_ms);
    // Events received while the loop is busy wait in its queue.
    ScopedCapture logs;
    // The lambda occupies the loop, so none of the events can be delivered before the clock has
    // moved; each then arrives late by the whole delay.
    runtime_.RunOnLoop([&] {
      for (int i = 0; i < c.events; ++i) {
        runtime_.manager().postEvent(kUserEvent, nullptr, nullptr, false, chre::kSystemInstanceId,
                                     receiver_id, 0);
      }
      hostsim::VirtualClock::Get().AdvanceBy(chre_test::NanosecondsToTicksCeil(c.delay_ms * kMs));
    });
    EXPECT_EQ(logs.Count("Delayed event 0x8101 from instanceId 0->"), c.logged) << logs.Text();
    // The next case opens a new window.
    runtime_.AdvanceBy(2000 * kMs);
  }
}

TEST_F(EventLoopTest, EventsFromAStoppingNanoappAreRefused) {
  // Events still queued for a nanoapp being unloaded are delivered to it
  // first; what it sends meanwhile is refused and stays its own.
  bool sent = true;
  // `sent` starts true, so the check needs the handler to have run and been refused. The reply
  // uses another event type, so it could not trigger this handler again.
  TestNanoapp stopping("stopping", 0x500, {}, [&](uint32_t, uint16_t type, const void*) {
    if (type == kUserEvent) sent = chreSendEvent(kUserEvent + 1, nullptr, CountFree, 0xFFFF);
  });
  const uint16_t id = runtime_.StartNanoapp(stopping);
  ScopedCapture logs;
  runtime_.RunOnLoop([&] {
    runtime_.manager().postEvent(kUserEvent, nullptr, nullptr, false, chre::kSystemInstanceId, id,
                                 0);
    // Unloading in the same turn as the post leaves the event still queued when the stop begins.
    runtime_.loop().unloadNanoapp(id, true);
  });
  EXPECT_FALSE(sent);
  // This refusal does not run the free callback, so the data still belongs to the sender. A post
  // to a loop that does not exist also returns false but does free; callers cannot treat the two
  // alike.
  EXPECT_EQ(gFrees.count, 0);
  EXPECT_TRUE(logs.Contains("Rejecting event from app instance 1 because it's stopping"))
      << logs.Text();
  EXPECT_EQ(runtime_.loop().getNanoappCount(), 0u);
}

TEST_F(EventLoopTest, WakeupBucketsRollEveryThreeHoursKeepingFive) {
  TestNanoapp app("app", 0x200);
  const uint16_t id = runtime_.StartNanoapp(app);
  const chre::Nanoapp* nanoapp = runtime_.loop().findNanoappByInstanceId(id);
  ASSERT_NE(nanoapp, nullptr);
  ASSERT_EQ(nanoapp->getWakeupBuckets().size(), 1u);
  const uint64_t three_hours = 3ull * 3600 * 1000 * kMs;
  // The bucket timer fires on the tick after the three hours.
  runtime_.AdvanceBy(three_hours + kMs);
  EXPECT_EQ(nanoapp->getWakeupBuckets().size(), 2u);
  // With the first one this makes six cycles, so seven buckets in all, counting the one from the
  // start. Five are kept, the two oldest go, and the first one left dates from the second cycle,
  // six hours in or later.
  for (int i = 0; i < 5; ++i) runtime_.AdvanceBy(three_hours + kMs);
  ASSERT_EQ(nanoapp->getWakeupBuckets().size(), 5u);
  // The oldest went: the first kept bucket was made at the second cycle.
  EXPECT_GE(nanoapp->getWakeupBuckets()[0].creationTimestampNs, 2 * three_hours);
}

TEST_F(EventLoopTest, DeferredObjectsReachTheLoopAndAreFreedThere) {
  // Static because the callback has no captures and so cannot reach a local of the test.
  static bool ran_on_loop = false;
  // Measured before the object is made, so the final comparison holds only if the object and all
  // that carried it to the loop are freed.
  const size_t live_before = chre_test::MainHeapStats().live;
  auto object = chre::MakeUnique<int>(42);
  ASSERT_TRUE(runtime_.manager().deferCallback<int>(
      chre::SystemCallbackType::FirstCallbackType, object,
      [](chre::SystemCallbackType, chre::UniquePtr<int>&& value) {
        ran_on_loop = chre::getCurrentEventLoop() != nullptr && *value == 42;
      }));
  // Ownership went into the deferred call, so the caller's pointer must be empty at once, before
  // the loop has run the callback.
  EXPECT_TRUE(object.isNull());
  runtime_.Settle();
  EXPECT_TRUE(ran_on_loop);
  EXPECT_EQ(chre_test::MainHeapStats().live, live_before);
}

TEST_F(EventLoopTest, OnlyTheChreTaskHasAnEventLoop) {
  EXPECT_EQ(chre::getCurrentEventLoop(), nullptr);
  EXPECT_FALSE(chre::inEventLoopThread());
  bool on_loop = false;
  runtime_.RunOnLoop([&] { on_loop = chre::getCurrentEventLoop() == &runtime_.loop(); });
  EXPECT_TRUE(on_loop);
}

TEST(EventLoopDeathTest, ALoopHandsOutAtMost4094InstanceIds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Runtime runtime;
  // Ids run from 1 to 4094. 0 is the system's, and 4095 (0xFFF) is not handed out; it equals the
  // low 12 bits of the broadcast id 0xFFFF.
  for (int i = 1; i <= 4094; ++i) ASSERT_EQ(runtime.loop().getNextNanoappInstanceId(), i);
  EXPECT_DEATH(runtime.loop().getNextNanoappInstanceId(), "Crash: Exhausted instance IDs!");
}

}  // namespace
