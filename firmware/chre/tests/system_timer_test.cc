// The system timer: steady-clock rounding, one armed callback, and expiry on
// the timer worker.

#include <cstdint>
#include <vector>

#include "chre/platform/system_timer.h"
#include "chre/target_platform/context.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/runtime.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pw_interrupt/context.h"
#include "pw_thread/id.h"

namespace {

using chre::SystemTimer;
using chre_test::Runtime;

// One tick of the 32768 Hz clock lasts about 30517.58 ns, so 30517 ns still fits in one tick and
// 30518 needs two. 10 ms is 327.68 ticks and becomes 328.
TEST(SystemTimerTest, DelaysRoundUpToWholeTicks) {
  struct Case {
    uint64_t ns;
    uint64_t ticks;
  } cases[] = {
      {0, 0}, {1, 1}, {30517, 1}, {30518, 2}, {1'000'000'000, 32768}, {10'000'000, 328},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemTimer::NanosecondsToTicks(c.ns), c.ticks) << c.ns;
  }
  // Long delays do not overflow.
  // ceil(UINT64_MAX * 64 / 1953125), computed without 128-bit arithmetic.
  const uint64_t exact =
      UINT64_MAX / 1953125 * 64 + ((UINT64_MAX % 1953125) * 64 + 1953124) / 1953125;
  // 1e9 / 32768 reduces to 1953125 / 64. Splitting the value into quotient and remainder keeps
  // each product within 64 bits, and adding 1953124 rounds the remainder's share up.
  EXPECT_EQ(SystemTimer::NanosecondsToTicks(UINT64_MAX), exact);
}

// Global because the timer callback is a plain function. in_interrupt starts as true, so a later
// false can only have come from Record().
struct Fired {
  std::vector<int> ids;
  bool in_interrupt = true;
  pw::thread::Id thread;
};
Fired gFired;

void Record(void* data) {
  gFired.ids.push_back(*static_cast<int*>(data));
  gFired.in_interrupt = pw::interrupt::InInterruptContext();
  gFired.thread = pw::this_thread::get_id();
}

TEST(SystemTimerTest, OnlyTheLastArmedCallbackRunsOnTheTimerWorker) {
  Runtime runtime;
  runtime.Start();
  // Clears whatever an earlier test in the same process recorded.
  gFired = {};
  SystemTimer timer;
  ASSERT_TRUE(timer.init());
  int first = 1;
  int second = 2;
  EXPECT_TRUE(timer.set(Record, &first, chre::Nanoseconds(1'000'000)));
  // Arming again replaces the first callback instead of adding a second one.
  EXPECT_TRUE(timer.set(Record, &second, chre::Nanoseconds(2'000'000)));
  // 2 ms is 66 ticks: the timer fires on the tick after them.
  runtime.AdvanceBy(1'000'000);
  EXPECT_TRUE(gFired.ids.empty());
  runtime.AdvanceBy(1'000'000);
  EXPECT_TRUE(gFired.ids.empty());
  // 30518 ns rounds up to 2 ticks, taking the clock from 66 to 68 ticks after arming, past the
  // expiry on tick 67. The list holding just 2 also shows that the replaced callback did not run.
  runtime.AdvanceBy(30'518);
  ASSERT_EQ(gFired.ids, std::vector<int>{2});
  EXPECT_FALSE(gFired.in_interrupt);
  EXPECT_NE(gFired.thread, pw::thread::Id());                  // a task ...
  EXPECT_NE(gFired.thread, chre::chreEventLoopTask.get_id());  // ... the worker

  EXPECT_TRUE(timer.set(Record, &first, chre::Nanoseconds(1'000'000)));
  EXPECT_TRUE(timer.cancel());
  // Well past the cancelled 1 ms, so a callback that was still armed would have added a 1.
  runtime.AdvanceBy(5'000'000);
  EXPECT_EQ(gFired.ids, std::vector<int>{2});
}

class RefusingWorker : public vek::chre::platform::TimerWorker {
 public:
  Error Enqueue(void (*)(void*), const void*, size_t) override { return 13; }
};

TEST(SystemTimerDeathTest, AnExpiryWithoutAWorkingTimerWorkerIsFatal) {
  // This style runs the binary again for the child process instead of continuing from a fork,
  // which matters when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Runtime runtime;
  SystemTimer timer;
  int data = 0;
  // 1000 ns is one tick and the expiry comes on the one after, hence the advance by 2 below. Each
  // death happens in a child process, so the timer here stays armed for the second check.
  timer.set(Record, &data, chre::Nanoseconds(1000));
  SystemTimer::SetTimerWorker(nullptr);
  EXPECT_DEATH(hostsim::VirtualClock::Get().AdvanceBy(2),
               "Check failed: sWorker. Worker thread must exist");
  RefusingWorker refusing;
  SystemTimer::SetTimerWorker(&refusing);
  EXPECT_DEATH(hostsim::VirtualClock::Get().AdvanceBy(2), "Check failed: err == ");
}

}  // namespace
