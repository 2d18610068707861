/*
 * Exercises the timer table and the clocks of the glue layer against a fake host whose time moves
 * only when a test moves it. The fixture creates a fresh context for each test; callbacks append
 * to two global logs, which the tests compare after each dispatch. Timers are armed by delay or by
 * absolute deadline, and nothing fires until a dispatch call runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "offload/offload.h"
#include "testing/fake_host.h"

namespace {

// Global because the callbacks are plain functions that receive only the context, the time and a
// value; SetUp clears both logs so that no test sees another's entries.
std::vector<uint64_t> g_fired;
std::vector<int64_t> g_fired_at;

int Record(gluecontext*, int64_t now, uint64_t value) {
  g_fired.push_back(value);
  g_fired_at.push_back(now);
  return 0;
}

// The offset of 1000 shows which callback ran: value 2 is logged as 1002. No time is logged, so
// the two logs stop lining up by index once this has run.
int Other(gluecontext*, int64_t, uint64_t value) {
  g_fired.push_back(1000 + value);
  return 0;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fired.clear();
    g_fired_at.clear();
    ctx = glueCreate(nullptr);
  }
  // The context must be deleted first: the count of outstanding host resources is expected to
  // reach 0 only after that.
  void TearDown() override {
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
  }
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
};

TEST_F(TimerTest, TimersFireInDeadlineOrderOnTheTestClock) {
  int64_t t0 = host.monotonic_ms;
  ASSERT_EQ(glueStartTimer(ctx, 30, Record, 3), 0);
  ASSERT_EQ(glueStartTimer(ctx, 10, Record, 1), 0);
  ASSERT_EQ(glueStartTimer(ctx, 20, Record, 2), 0);
  ASSERT_EQ(glueStartTimer(ctx, 20, Other, 2), 0);  // same deadline: in arming order
  // The host was asked to wake up when the earliest deadline changed.
  EXPECT_EQ(host.timer_requests, (std::vector<int64_t>{t0 + 30, t0 + 10}));
  EXPECT_EQ(glueGetNextTimerDeadline(ctx), t0 + 10);

  host.Advance(9);
  glueDispatchTimerEvents(ctx);
  EXPECT_TRUE(g_fired.empty());
  // The clock is now exactly t0 + 20, which shows that a deadline equal to the current time counts
  // as due.
  host.Advance(11);
  EXPECT_EQ(glueTimerEvent(ctx), 0);
  EXPECT_EQ(g_fired, (std::vector<uint64_t>{1, 2, 1002}));
  EXPECT_EQ(g_fired_at[0], t0 + 20);  // callbacks see the dispatch time
  // With 10 and 20 gone, the dispatch asks the host to wake up for the remaining timer.
  EXPECT_EQ(host.timer_requests.back(), t0 + 30);
  host.Advance(100);
  glueDispatchTimerEvents(ctx);
  EXPECT_EQ(g_fired, (std::vector<uint64_t>{1, 2, 1002, 3}));
  EXPECT_EQ(glueGetNextTimerDeadline(ctx), 0);
}

TEST_F(TimerTest, RearmingKeepsOneTimerWithTheNewDeadline) {
  glueAddTimer(ctx, 5000, Record, 9);
  glueAddTimer(ctx, 2000, Record, 9);
  EXPECT_EQ(glueGetNextTimerDeadline(ctx), 2000);
  // Later than both deadlines, so a leftover first timer would show up as a second 9.
  host.monotonic_ms = 6000;
  glueDispatchTimerEvents(ctx);
  EXPECT_EQ(g_fired, std::vector<uint64_t>{9});
  EXPECT_TRUE(host.timer_requests.empty());  // absolute timers ask for nothing
  glueAddTimer(ctx, 7000, Record, 4);
  glueCancelTimer(ctx, Record, 4);
  // Cancelling a pair that is no longer armed still succeeds.
  EXPECT_EQ(glueCancelTimer(ctx, Record, 4), 0);
  EXPECT_EQ(glueGetNextTimerDeadline(ctx), 0);
}

// A delay of 0 makes the new timer due at once, so a dispatch that also picked up new timers would
// never end.
int Rearm(gluecontext* c, int64_t, uint64_t value) {
  g_fired.push_back(value);
  glueStartTimer(c, 0, Rearm, value);
  return 0;
}

TEST_F(TimerTest, ATimerArmedByACallbackWaitsForTheNextDispatch) {
  glueStartTimer(ctx, 0, Rearm, 1);
  glueDispatchTimerEvents(ctx);
  EXPECT_EQ(g_fired.size(), 1u);
  glueDispatchTimerEvents(ctx);
  EXPECT_EQ(g_fired.size(), 2u);
  glueCancelTimer(ctx, Rearm, 1);
}

TEST_F(TimerTest, The33rdTimerIsRefused) {
  for (uint64_t i = 0; i < 32; ++i) ASSERT_EQ(glueAddTimer(ctx, 100 + static_cast<int64_t>(i), Record, i), 0);
  int64_t earliest = -1;
  // The low-level call reports the full table as 2 and writes 0 as the earliest deadline;
  // glueAddTimer turns the same failure into 22.
  EXPECT_EQ(add_timer(ctx, 50, Record, 99, &earliest), 2);
  EXPECT_EQ(earliest, 0);
  EXPECT_EQ(glueAddTimer(ctx, 50, Record, 99), 22);
  EXPECT_TRUE(host.Logged("Error 2 Can not reserve timer"));
  EXPECT_TRUE(host.Logged("      Glue timers: used 32, free 0, total 32 (configured 32)\n"));
  EXPECT_TRUE(host.Logged("PRULI: Timer usage:"));
  // Re-arming an armed pair still works with a full table.
  EXPECT_EQ(add_timer(ctx, 10, Record, 31, &earliest), 0);
  EXPECT_EQ(earliest, 10);
  glueResetTimers(ctx);
  EXPECT_EQ(glueGetNextTimerDeadline(ctx), 0);
  EXPECT_EQ(glueAddTimer(ctx, 50, Record, 99), 0);
}

TEST_F(TimerTest, EngineTime) {
  EXPECT_EQ(glueGetTime(ctx), host.epoch_ms);
  int changes = 0;
  offload_context offload{ctx, [](void* user) { ++*static_cast<int*>(user); }, &changes};
  glueSetOffload(ctx, &offload);
  ASSERT_EQ(glueSetTime(ctx, 5000), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(glueGetTime(ctx), 5000);
  // The set time keeps running with the host: 5000 + 250 = 5250, while the system time ignores the
  // setting.
  host.Advance(250);
  EXPECT_EQ(glueGetTime(ctx), 5250);
  EXPECT_EQ(glueSystemTime(ctx), host.epoch_ms);
  // Test time is given in seconds, and resetting it brings back the time set earlier.
  glueSetTestTime(ctx, 77);
  EXPECT_EQ(glueGetTime(ctx), 77000);
  glueResetTestTime(ctx);
  EXPECT_EQ(glueGetTime(ctx), 5250);
  EXPECT_EQ(glueSetTime(GLUE_WALL_CLOCK_CONTEXT, 1), 22);
  EXPECT_GT(glueGetTime(GLUE_WALL_CLOCK_CONTEXT), 1600000000000);
  // The offload record is a local of this test, so it is detached before TearDown deletes the
  // context.
  glueSetOffload(ctx, nullptr);
}

TEST_F(TimerTest, DebugTimeFreezesTheMonotonicClock) {
  int64_t now = host.monotonic_ms;
  EXPECT_EQ(glueSetDebugTime(ctx, 3), now + 30);
  host.Advance(1000);
  EXPECT_EQ(glueMonotonicTime(ctx), now + 30);
  // Each unit adds 10 ms to the frozen time, not to the host's: 30 + 30 = 60, although the host
  // moved by 1000.
  EXPECT_EQ(glueSetDebugTime(ctx, 3), now + 60);
  EXPECT_EQ(glueSetDebugTime(ctx, 0), 0);
  EXPECT_EQ(glueMonotonicTime(ctx), host.monotonic_ms);
}

}  // namespace
