// The standard-library back ends of pw_sync and pw_chrono on virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hostsim/clock.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/mutex.h"

namespace {

using pw::chrono::SystemClock;
using namespace std::chrono_literals;
namespace stl = pw::chrono::stl;

// The tick conversion takes a time point, so the duration is passed as the point that far after
// the clock's epoch.
void Advance(std::chrono::nanoseconds d) {
  hostsim::VirtualClock::Get().AdvanceBy(stl::ToVirtualTicksRoundingUp(SystemClock::time_point(d)));
}

// Members are built before the constructor body runs, so virtual_clock_ is in place when the clock
// is reset. gtest makes a new fixture for each test, so no test inherits another's time.
class VirtualTime : public ::testing::Test {
 protected:
  VirtualTime() { hostsim::VirtualClock::Get().Reset(); }
  stl::ScopedVirtualClock virtual_clock_;
};

TEST_F(VirtualTime, ClockFollowsTheVirtualTicks) {
  const auto start = SystemClock::now();
  hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
  EXPECT_EQ(SystemClock::now() - start, 1s);
}

TEST_F(VirtualTime, SemaphoreTimesOutOnlyWhenVirtualTimeReachesTheDeadline) {
  pw::sync::BinarySemaphore semaphore;
  // -1 means the waiter has not returned yet, 0 that it timed out and 1 that it got the semaphore.
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = semaphore.try_acquire_for(10s) ? 1 : 0; });
  // The clock may move only once the waiter is registered. If it moved 9s first, the waiter would
  // count its 10s from there, and the later 1s step would not reach the deadline.
  ASSERT_TRUE(stl::WaitForVirtualWaiters(1));
  Advance(9s);
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(stl::VirtualWaiterCount(), 1u);
  // 9s + 1s is exactly the 10s deadline, so reaching it is enough to end the wait.
  Advance(1s);
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(stl::VirtualWaiterCount(), 0u);
}

TEST_F(VirtualTime, ReleaseEndsATimedWaitEarly) {
  pw::sync::BinarySemaphore semaphore;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = semaphore.try_acquire_for(10s) ? 1 : 0; });
  ASSERT_TRUE(stl::WaitForVirtualWaiters(1));
  // The clock is never advanced in this test, so only the release can end the wait.
  semaphore.release();
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  // Releases beyond one are lost.
  semaphore.release();
  semaphore.release();
  // Two releases left one to take, so the second try fails. The zero time-out must return at once,
  // as nobody moves the clock here.
  EXPECT_TRUE(semaphore.try_acquire());
  EXPECT_FALSE(semaphore.try_acquire());
  EXPECT_FALSE(semaphore.try_acquire_for(0s));
}

TEST_F(VirtualTime, SleepsEndInDeadlineOrder) {
  // Hands out finishing places: the first sleeper to wake stores 1, the second 2.
  std::atomic<int> order{0};
  std::atomic<int> short_done{0};
  std::atomic<int> long_done{0};
  std::thread long_sleeper([&] {
    stl::SleepFor(300ms);
    long_done = ++order;
  });
  std::thread short_sleeper([&] {
    stl::SleepFor(100ms);
    short_done = ++order;
  });
  // Both sleepers must have fixed their deadlines, 100ms and 300ms, before time moves. The long
  // one is started first, so the order seen cannot come from the start order.
  ASSERT_TRUE(stl::WaitForVirtualWaiters(2));
  Advance(100ms);
  short_sleeper.join();
  EXPECT_EQ(short_done.load(), 1);
  EXPECT_EQ(long_done.load(), 0);
  Advance(200ms);
  long_sleeper.join();
  EXPECT_EQ(long_done.load(), 2);
}

TEST_F(VirtualTime, AlarmsFireAtTheirDeadlineAndCanRearm) {
  int fired = 0;
  // The callback needs the alarm's address before the alarm exists, so it goes through this
  // pointer, which is set before the first ArmAt.
  stl::VirtualAlarm* self = nullptr;
  stl::VirtualAlarm alarm([&] {
    if (++fired < 3) self->ArmAt(SystemClock::now() + 1s);
  });
  self = &alarm;
  alarm.ArmAt(SystemClock::now() + 1s);
  Advance(999ms);
  EXPECT_EQ(fired, 0);
  Advance(1ms);
  EXPECT_EQ(fired, 1);
  // Goes from 1s to 6s in one step, yet the alarm must fire at 2s and again at 3s. That needs
  // now() inside the callback to read the alarm's own deadline: were it already 6s, the rearm
  // would land at 7s and fired would stop at 2.
  Advance(5s);
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(alarm.armed());

  alarm.ArmAt(SystemClock::now() + 1s);
  alarm.Cancel();
  Advance(2s);
  EXPECT_EQ(fired, 3);
}

// A sleep that starts while another thread moves the clock on ends: the
// clock may pass its deadline between the sleeper's look at the time and its
// alarm being set, which once left the sleeper waiting for an alarm nobody
// set. The mover stops after a bound; a sleeper still asleep then fails.
TEST_F(VirtualTime, SleepsStartedWhileTheClockMovesEnd) {
  constexpr int kSleeps = 20000;
  std::atomic<int> done{0};
  std::atomic<bool> finished{false};
  std::thread sleeper([&] {
    for (int i = 0; i < kSleeps; ++i) {
      stl::SleepFor(1ms);
      done = i + 1;
    }
    finished = true;
  });
  // The bound on moves keeps the test from spinning forever if the sleeper is stuck.
  for (uint64_t moves = 0; !finished && moves < 50'000'000; ++moves) {
    hostsim::VirtualClock::Get().AdvanceBy(16);
  }
  // Read once, so that the expectation and the choice between join and detach agree even if the
  // sleeper finishes in between.
  const bool ended = finished.load();
  EXPECT_TRUE(ended) << "asleep after " << done.load() << " sleeps";
  if (ended) {
    sleeper.join();
  } else {
    // Joining would hang, and destroying a thread that is still joinable calls std::terminate.
    sleeper.detach();  // it can never wake
  }
}

// A plain TEST without the fixture, so no ScopedVirtualClock is active. The elapsed time has only
// a lower bound, since a host may wake a thread late.
TEST(RealTime, ShortWaitsUseTheHostClock) {
  pw::sync::BinarySemaphore semaphore;
  const auto start = SystemClock::now();
  EXPECT_FALSE(semaphore.try_acquire_for(5ms));
  EXPECT_GE(SystemClock::now() - start, 5ms);
  pw::sync::Mutex mutex;
  mutex.lock();
  EXPECT_FALSE(mutex.try_lock());
  mutex.unlock();
}

}  // namespace
