// This board's queue policy: which sender, target and type filled the queue,
// and the crash that follows.

#include <cstdint>
#include <memory>
#include <vector>

#include "chre/core/event.h"
#include "chre/core/event_loop.h"
#include "chre/core/event_loop_manager.h"
#include "chre/target_platform/event_loop_policy.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace {

namespace policy = vek::chre::platform;
using chre::Event;
using chre_test::Runtime;
using pw::log_host::ScopedCapture;

// Fills a queue of its own that no loop drains, so the counts in each test are exact.
class QueuePolicyTest : public ::testing::Test {
 protected:
  // Queues a nanoapp event (or a system event for sender 0 and target 0).
  void Queue(uint16_t type, uint16_t sender, uint16_t target) {
    // Only the target picks the branch: for the system instance the event is built from a
    // callback, and the `sender` argument is not used.
    if (target == chre::kSystemInstanceId) {
      events_.push_back(std::make_unique<Event>(
          type, nullptr, [](uint16_t, void*, void*) {}, nullptr));
    } else {
      events_.push_back(std::make_unique<Event>(type, nullptr, nullptr, false, sender, target, 0));
    }
    // The queue gets a raw pointer, so events_ has to keep the event alive; holding it by
    // unique_ptr keeps its address fixed when the vector grows. A failed assertion here leaves
    // only Queue(), not the calling test.
    ASSERT_TRUE(queue_.push(events_.back().get()));
  }

  Runtime runtime_;  // names nanoapps
  policy::EventQueue queue_;
  std::vector<std::unique_ptr<Event>> events_;
};

TEST_F(QueuePolicyTest, AQueueFilledByOneSenderNamesItAndTheBroadcastTarget) {
  for (int i = 0; i < 240; ++i) Queue(0x0101, 5, chre::kBroadcastInstanceId);
  ScopedCapture logs;
  const policy::EventLoopModes modes = policy::CalculateEventLoopModesAndLog(queue_);
  EXPECT_EQ(modes.sender_mode, 5);
  EXPECT_EQ(modes.sender_count, 240u);
  EXPECT_EQ(modes.target_mode, 0xFFFF);
  EXPECT_EQ(modes.target_count, 240u);
  EXPECT_EQ(modes.event_type_mode, 0x0101);
  EXPECT_EQ(modes.event_type_count, 240u);
  // No nanoapp with instance id 5 was started, so the name is "Unknown", while the broadcast id
  // has a fixed name.
  EXPECT_TRUE(logs.Contains("  SenderIdName Mode  [ID#]  (Frequency): Unknown [5] (240)"))
      << logs.Text();
  EXPECT_TRUE(logs.Contains("  TargetIdName Mode  [ID#]  (Frequency): Broadcast [65535] (240)"));
  EXPECT_TRUE(logs.Contains("  EventType Mode            (Frequency): 0x0101 (240)"));
}

TEST_F(QueuePolicyTest, TiesGoToTheLowerSlotAndSystemEventsCountAsTheSystem) {
  runtime_.Start();
  chre_test::TestNanoapp app("flooder", 0xF);
  // The instance id must be 1, because the events below use it as their target and the log has to
  // turn it into "flooder".
  ASSERT_EQ(runtime_.StartNanoapp(app), 1);
  for (int i = 0; i < 60; ++i) {
    Queue(0x0200, 7, 1);
    Queue(0x0201, 3, 1);
  }
  // Senders 7 and 3 have 60 events each, so 70 from the system win. Among targets, instance 1 has
  // 60 + 60 = 120 against the system's 70.
  for (int i = 0; i < 70; ++i) Queue(0x8000, 0, chre::kSystemInstanceId);
  ScopedCapture logs;
  const policy::EventLoopModes modes = policy::CalculateEventLoopModesAndLog(queue_);
  EXPECT_EQ(modes.sender_mode, 0);
  EXPECT_EQ(modes.sender_count, 70u);
  EXPECT_TRUE(logs.Contains("(Frequency): System [0] (70)")) << logs.Text();
  EXPECT_EQ(modes.target_mode, 1);
  EXPECT_TRUE(logs.Contains("TargetIdName Mode  [ID#]  (Frequency): flooder [1] (120)"));

  // Without the system events senders 7 and 3 tie: slot 4 beats slot 8.
  policy::EventQueue ties;
  // The first 120 entries are the alternating events of senders 7 and 3; the system events start
  // at index 120. Sender 7 was queued first, so a win for 3 shows that arrival order does not
  // settle a tie.
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(ties.push(events_[i].get()));
  const policy::ModeResult sender =
      policy::CalculateModeAndCount(ties, policy::EventValueType::kSenderInstanceId);
  EXPECT_TRUE(sender.found);
  EXPECT_EQ(sender.key, 3);
  EXPECT_EQ(sender.count, 60u);
  // Types 0x0200 and 0x0201 tie too: the lower slot of ((t ^ 0xC5) * 147) % 256.
  const policy::ModeResult type =
      policy::CalculateModeAndCount(ties, policy::EventValueType::kEventType);
  // Worked out: 0x0200 ^ 0xC5 is 709, and 709 * 147 % 256 is 31; 0x0201 gives 708 and slot 140. So
  // 0x0200 wins.
  const auto slot = [](unsigned t) { return ((t ^ 0xC5u) * 147u) % 256u; };
  EXPECT_EQ(type.key, slot(0x0200) < slot(0x0201) ? 0x0200 : 0x0201);
}

TEST_F(QueuePolicyTest, InstanceIdsBeyondTheTableAreCountedWhileThereIsRoom) {
  for (uint16_t id = 40; id < 60; ++id) {
    // Twenty senders make 24 events, five of them from 45, so 45 must win even though its id lies
    // beyond the table.
    for (int i = 0; i < (id == 45 ? 5 : 1); ++i) Queue(0x0300, id, 2);
  }
  const policy::ModeResult sender =
      policy::CalculateModeAndCount(queue_, policy::EventValueType::kSenderInstanceId);
  EXPECT_TRUE(sender.found);
  EXPECT_EQ(sender.key, 45);
  EXPECT_EQ(sender.count, 5u);
  policy::EventQueue empty;
  // An empty queue has to be told apart by `found`, since key 0 would look like the system
  // instance.
  EXPECT_FALSE(policy::CalculateModeAndCount(empty, policy::EventValueType::kEventType).found);
}

TEST(QueuePolicyDeathTest, The241stEventReachesTheCrashHandlerWithItsDiagnosis) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Runtime runtime;
  chre::EventLoopManager& manager = runtime.manager();
  // The runtime is not started, so nothing drains the queue and all 240 events stay in it.
  for (int i = 0; i < 240; ++i) {
    ASSERT_TRUE(manager.postLowPriorityEventOrFree(0x0101, nullptr, nullptr, 5,
                                                   chre::kBroadcastInstanceId, 0));
  }
  // The statement runs in a child process, so the parent's queue still holds 240 events for the
  // next two checks.
  EXPECT_DEATH(manager.postLowPriorityEventOrFree(0x0101, nullptr, nullptr, 5,
                                                  chre::kBroadcastInstanceId, 0),
               "Crash: Low priority enqueue failure: SenderId Mode \\(Freq\\): 5 \\(240\\), "
               "TargetId Mode \\(Freq\\): 65535 \\(240\\), EventType Mode \\(Freq\\): 0x0101 "
               "\\(240\\)");
  // The diagnosis still names sender 5 with 240 events: it describes what fills the queue and does
  // not count the event that failed to enter.
  EXPECT_DEATH(manager.postEventOrDie(0x0102, nullptr, nullptr),
               "Crash: System event enqueue failure: SenderId Mode \\(Freq\\): 5 \\(240\\)");
  EXPECT_DEATH(manager.postSystemEvent(
                   0x8001, nullptr, [](uint16_t, void*, void*) {}, nullptr),
               "Crash: System event enqueue failure");
}

}  // namespace
