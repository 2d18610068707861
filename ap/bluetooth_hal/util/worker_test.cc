/*
 * Tests the bounded Worker queue and the timer manager on the virtual clock. The worker tests hold
 * the handler in a Gate so that the queue fills in a known way, then move time towards the limit
 * at which a blocked Post ends the process. The timer tests share the process-wide manager, except
 * the last, which builds and destroys its own. Eventually covers hand-offs between threads, while
 * deadlines pass only through AdvanceMs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/util/timer_manager.h"
#include "bluetooth_hal/util/worker.h"
#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::util {
namespace {

using testing::AdvanceMs;
using testing::Eventually;

// A handler that holds the worker on its first message until released.
class Gate {
 public:
  void Handle(int message) {
    std::unique_lock lock(mutex_);
    handled_.push_back(message);
    entered_ = true;
    cv_.notify_all();
    // The wait releases mutex_, so Entered and Handled can be called while the worker is held.
    // open_ is never cleared, so messages after Open pass straight through.
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool Entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  std::vector<int> Handled() {
    std::lock_guard lock(mutex_);
    return handled_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  bool entered_ = false;
  std::vector<int> handled_;
};

TEST(WorkerTest, PostIntoFullQueueWaitsForSlot) {
  Gate gate;
  // Declared after the gate, so it is destroyed first and its handler never outlives the gate it
  // refers to.
  Worker<int> worker([&gate](int m) { gate.Handle(m); }, 10);
  ASSERT_TRUE(worker.Post(0));
  ASSERT_TRUE(Eventually([&] { return gate.Entered(); }));
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(worker.Post(i));
  // Message 0 is in the handler and no longer counts, so 1 to 10 fill the queue exactly.
  EXPECT_EQ(worker.QueueSize(), 10u);

  std::atomic<bool> posted{false};
  std::thread poster([&] { posted = worker.Post(11); });
  // The poster must already be waiting on the virtual clock; otherwise its time limit would start
  // after the 9 s step instead of before it.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  AdvanceMs(9000);
  EXPECT_FALSE(posted);
  gate.Open();
  poster.join();
  EXPECT_TRUE(posted);
  ASSERT_TRUE(Eventually([&] { return gate.Handled().size() == 12; }));
  EXPECT_EQ(gate.Handled().back(), 11);
}

TEST(WorkerDeathTest, QueueStuckForTenSecondsEndsProcess) {
  EXPECT_DEATH(
      {
        Gate gate;
        Worker<int> worker([&gate](int m) { gate.Handle(m); }, 10, "bluetooth_hal.test");
        worker.Post(0);
        Eventually([&] { return gate.Entered(); });
        for (int i = 1; i <= 10; ++i) worker.Post(i);
        std::thread advancer([] {
          pw::chrono::stl::WaitForVirtualWaiters(1);
          AdvanceMs(10000);
        });
        worker.Post(11);
        advancer.join();
      },
      "Post: Timeout, no space in the message queue.");
}

TEST(WorkerTest, StopDropsQueuedAndRefusesPosts) {
  Gate gate;
  Worker<int> worker([&gate](int m) { gate.Handle(m); }, 10);
  worker.Post(1);
  ASSERT_TRUE(Eventually([&] { return gate.Entered(); }));
  worker.Post(2);
  worker.Post(3);
  // Message 1 is still held in the handler here, so this Stop has to return without waiting for
  // it. Messages 2 and 3 are dropped from the queue.
  worker.Stop();
  EXPECT_FALSE(worker.Post(4));
  gate.Open();
  worker.Stop();
  EXPECT_EQ(gate.Handled(), std::vector<int>{1});
}

// The cast holds because GetManager creates a TimerManagerImpl. Its arm count carries over between
// tests, so they compare it with an earlier reading.
TimerManagerImpl& Manager() { return static_cast<TimerManagerImpl&>(TimerManager::GetManager()); }

TEST(TimerManagerTest, DelayZeroFiresWithoutArming) {
  const uint32_t arms = Manager().ArmCountForTesting();
  Timer timer;
  std::atomic<int> fired{0};
  EXPECT_TRUE(timer.Schedule([&] { ++fired; }, 0));
  EXPECT_TRUE(Eventually([&] { return fired == 1; }));
  // With nothing left to wait for, ApplyArmingRule posts the expiry directly and calls Arm(0),
  // which does not count.
  EXPECT_EQ(Manager().ArmCountForTesting(), arms);
  EXPECT_FALSE(timer.IsScheduled());
}

TEST(TimerManagerTest, CancellingEarlierRearmsForSecond) {
  Timer first;
  Timer second;
  std::atomic<int> first_fired{0};
  std::atomic<int> second_fired{0};
  first.Schedule([&] { ++first_fired; }, 100);
  second.Schedule([&] { ++second_fired; }, 300);
  const uint32_t arms = Manager().ArmCountForTesting();
  EXPECT_TRUE(first.Cancel());
  // Scheduling the 300 ms timer behind the 100 ms one armed nothing; cancelling the front one arms
  // once, for 300 ms.
  EXPECT_EQ(Manager().ArmCountForTesting(), arms + 1);
  EXPECT_TRUE(Manager().IsArmedForTesting());
  AdvanceMs(299);
  EXPECT_EQ(second_fired, 0);
  AdvanceMs(1);
  EXPECT_TRUE(Eventually([&] { return second_fired == 1; }));
  EXPECT_EQ(first_fired, 0);
  EXPECT_FALSE(first.Cancel());  // no longer scheduled

  Timer only;
  only.Schedule([] {}, 50);
  EXPECT_TRUE(only.Cancel());
  EXPECT_FALSE(Manager().IsArmedForTesting());
}

TEST(TimerManagerTest, RescheduleReplacesAndEqualDeadlinesBothFire) {
  Timer timer;
  std::atomic<int> old_fired{0};
  std::atomic<int> new_fired{0};
  timer.Schedule([&] { ++old_fired; }, 100);
  timer.Schedule([&] { ++new_fired; }, 200);
  AdvanceMs(150);
  EXPECT_EQ(old_fired + new_fired, 0);
  AdvanceMs(50);
  EXPECT_TRUE(Eventually([&] { return new_fired == 1; }));
  EXPECT_EQ(old_fired, 0);

  Timer a;
  Timer b;
  std::atomic<int> count{0};
  a.Schedule([&] { ++count; }, 40);
  b.Schedule([&] { ++count; }, 40);
  AdvanceMs(40);
  // The clock stands still between the two calls, so the deadlines are equal and the address
  // breaks the tie. Firing one event finds the other due and posts again.
  EXPECT_TRUE(Eventually([&] { return count == 2; }));
}

TEST(TimerManagerTest, CallbackMayRescheduleItsOwnTimer) {
  Timer timer;
  std::atomic<int> fired{0};
  std::function<void()> again = [&] {
    // Runs at 1000, 2000 and 3000 ms; the third call raises fired to 3 and stops. AdvanceMs
    // settles the timers each time, so the next one is scheduled before time moves on.
    if (++fired < 3) timer.Schedule(again, 1000);
  };
  timer.Schedule(again, 1000);
  for (int i = 0; i < 3; ++i) AdvanceMs(1000);
  EXPECT_TRUE(Eventually([&] { return fired == 3; }));
  EXPECT_FALSE(timer.IsScheduled());
}

TEST(TimerManagerTest, OwnManagerTearsDownWithTimersPending) {
  auto manager = std::make_unique<TimerManagerImpl>();
  ASSERT_TRUE(manager->IsReady());
  // The manager uses the key only as an address and never dereferences it.
  Timer* key = reinterpret_cast<Timer*>(manager.get());  // any distinct address
  std::atomic<int> fired{0};
  EXPECT_TRUE(manager->Schedule(
      key, [&] { ++fired; }, 500));
  EXPECT_TRUE(manager->IsScheduled(key));
  manager.reset();  // stops both threads without waiting for the deadline
  AdvanceMs(500);
  EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace bluetooth_hal::util
