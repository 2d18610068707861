// Nanoapp and runtime timers on the one system timer, with time moved by the
// test.

#include <cstdint>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/timer_pool.h"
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

constexpr uint64_t kMs = 1'000'000;

// Two nanoapps on a started runtime: a_ records the timer events it gets, b_ serves as the other
// owner.
class TimerPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.Start();
    // The order counts: b_ starts second and has instance id 2, which the log checks below spell
    // out.
    a_ = runtime_.StartNanoapp(app_a_);
    b_ = runtime_.StartNanoapp(app_b_);
  }

  // Sets the timer from inside the nanoapp, so that it belongs to that app. The handle can be
  // returned directly because RunInNanoapp() waits for the function to finish.
  uint32_t SetTimer(uint16_t app, uint64_t duration, const void* cookie, bool one_shot) {
    uint32_t handle = CHRE_TIMER_INVALID;
    runtime_.RunInNanoapp(app, [&] { handle = chreTimerSet(duration, cookie, one_shot); });
    return handle;
  }

  bool CancelTimer(uint16_t app, uint32_t handle) {
    bool cancelled = false;
    runtime_.RunInNanoapp(app, [&] { cancelled = chreTimerCancel(handle); });
    return cancelled;
  }

  Runtime runtime_;
  std::vector<const void*> fired_;
  TestNanoapp app_a_{"a", 0xA, {}, [this](uint32_t sender, uint16_t type, const void* data) {
                       if (type == CHRE_EVENT_TIMER) {
                         EXPECT_EQ(sender, chre::kSystemInstanceId);
                         // A timer event's data is the cookie given to chreTimerSet(), so fired_
                         // lists cookies in order of delivery.
                         fired_.push_back(data);
                       }
                     }};
  TestNanoapp app_b_{"b", 0xB};
  uint16_t a_ = 0;
  uint16_t b_ = 0;
};

TEST_F(TimerPoolTest, ARepeatingTimerKeepsItsPhaseWhenHandledLate) {
  const int cookie = 0;
  ASSERT_NE(SetTimer(a_, 100 * kMs, &cookie, /*one_shot=*/false), CHRE_TIMER_INVALID);
  // The loop is busy until 250 ms: the expiries of 100 and 200 ms both
  // arrive then, and the next stays at 300 ms.
  runtime_.RunOnLoop(
      [] { hostsim::VirtualClock::Get().AdvanceBy(chre_test::NanosecondsToTicksCeil(250 * kMs)); });
  // Both late expiries have been delivered by now, since RunOnLoop() returns only once the loop
  // waits again.
  EXPECT_EQ(fired_.size(), 2u);
  // 250 + 49 is 299 ms, just short of the next expiry; 2 ms more passes 300. A period counted from
  // the late handling would put it at 350 ms instead.
  runtime_.AdvanceBy(49 * kMs);
  EXPECT_EQ(fired_.size(), 2u);
  runtime_.AdvanceBy(2 * kMs);
  ASSERT_EQ(fired_.size(), 3u);
  EXPECT_EQ(fired_[2], &cookie);
}

TEST_F(TimerPoolTest, AnExpiredOneShotCancelledBeforeDeliveryDeliversNothing) {
  const int cookie = 0;
  const uint32_t handle = SetTimer(a_, 10 * kMs, &cookie, /*one_shot=*/true);
  bool cancelled = false;
  runtime_.RunInNanoapp(a_, [&] {
    // Expired and handed to the loop, whose queue waits for this nanoapp.
    hostsim::VirtualClock::Get().AdvanceBy(chre_test::NanosecondsToTicksCeil(10 * kMs));
    // Called directly, so the expiry is processed while this handler still occupies the loop. The
    // event can only be queued, which leaves a gap for the cancel below.
    runtime_.manager().getTimerPool().handleExpiredTimersAndScheduleNext();
    // Succeeds although the time has passed, because the event has not reached the nanoapp yet.
    cancelled = chreTimerCancel(handle);
  });
  EXPECT_TRUE(cancelled);
  runtime_.AdvanceBy(100 * kMs);
  EXPECT_TRUE(fired_.empty());
}

TEST_F(TimerPoolTest, NanoappsCancelOnlyTheirOwnTimers) {
  const uint32_t first = SetTimer(a_, 10 * kMs, nullptr, true);
  const uint32_t second = SetTimer(a_, 10 * kMs, nullptr, true);
  // Handle 0 went to the runtime's wake-up bucket timer.
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  // Capturing starts after the timers are set, so the text searched comes from the cancel
  // attempts.
  ScopedCapture logs;
  EXPECT_FALSE(CancelTimer(b_, first));
  EXPECT_TRUE(logs.Contains("nappId=0x2 tried to cancel timer 1 it doesn't own")) << logs.Text();
  EXPECT_FALSE(CancelTimer(b_, 999));
  EXPECT_TRUE(logs.Contains("nappId=0x2 tried to cancel expired/invalid timer 999"));
  EXPECT_TRUE(CancelTimer(a_, first));
  // The first cancel removed the timer, so its handle no longer names anything, even for its
  // owner.
  EXPECT_FALSE(CancelTimer(a_, first));
  runtime_.AdvanceBy(11 * kMs);
  // Only the second timer is left to fire: the refused attempts changed nothing and the first one
  // was cancelled.
  EXPECT_EQ(fired_.size(), 1u);
}

TEST_F(TimerPoolTest, The33rdNanoappTimerIsRefusedWhileSystemTimersRemain) {
  for (int i = 0; i < 32; ++i) {
    // Alternating gives each nanoapp 16 timers. They repeat every 1000 ms, far beyond the few
    // milliseconds this test advances, so none expires and frees a place.
    ASSERT_NE(SetTimer(i % 2 == 0 ? a_ : b_, 1000 * kMs, nullptr, false), CHRE_TIMER_INVALID);
  }
  // a_ holds just 16 itself, so the limit of 32 is shared between nanoapps rather than counted for
  // each.
  EXPECT_EQ(SetTimer(a_, 1000 * kMs, nullptr, false), CHRE_TIMER_INVALID);

  // Static so that the lambda below needs no capture and can convert to a plain function pointer.
  static bool system_timer_ran = false;
  chre::TimerHandle system_timer = CHRE_TIMER_INVALID;
  runtime_.RunOnLoop([&] {
    system_timer = runtime_.manager().setDelayedCallback(
        chre::SystemCallbackType::FirstCallbackType, nullptr,
        [](uint16_t, void*, void*) { system_timer_ran = true; }, chre::Nanoseconds(5 * kMs));
  });
  EXPECT_NE(system_timer, CHRE_TIMER_INVALID);
  runtime_.AdvanceBy(6 * kMs);
  EXPECT_TRUE(system_timer_ran);

  // A nanoapp's timers go with it.
  ScopedCapture logs;
  runtime_.RunOnLoop([&] { runtime_.loop().unloadNanoapp(a_, true); });
  EXPECT_TRUE(logs.Contains("App 0x000000000000000a had 16 remaining timers at unload"))
      << logs.Text();
  // Of the 32 timers, the 16 of a_ went with the unload and the 16 of b_ remain.
  EXPECT_EQ(runtime_.manager().getTimerPool().getNumNanoappTimers(), 16u);
}

TEST_F(TimerPoolTest, DurationsThatCannotExpireSanelyAreHandled) {
  // A repeating timer without a period would expire again at once, forever.
  EXPECT_EQ(SetTimer(a_, 0, nullptr, /*one_shot=*/false), CHRE_TIMER_INVALID);
  // The longest duration does not wrap around into the past.
  EXPECT_NE(SetTimer(a_, UINT64_MAX, nullptr, /*one_shot=*/true), CHRE_TIMER_INVALID);
  // Had the current time plus the longest duration wrapped, the timer would look overdue and would
  // have fired within this second.
  runtime_.AdvanceBy(1000 * kMs);
  EXPECT_TRUE(fired_.empty());
}

TEST(TimerPoolDeathTest, The33rdSystemTimerStopsTheFirmware) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Runtime runtime;  // not started: no wake-up bucket timer yet
  auto set = [&] {
    return runtime.manager().setDelayedCallback(
        chre::SystemCallbackType::FirstCallbackType, nullptr, [](uint16_t, void*, void*) {},
        chre::Nanoseconds(kMs));
  };
  // Fills all 32 places. The clock does not move, so none of these timers expires and the next
  // call finds no room.
  for (int i = 0; i < 32; ++i) ASSERT_NE(set(), CHRE_TIMER_INVALID);
  EXPECT_DEATH(set(), "Crash: Failed to set system timer");
}

}  // namespace
