// Core wake locks and busy waits.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hardware/cpu/busy_loop_delay.h"
#include "hardware/cpu/core_wake_lock.h"
#include "hardware/cpu/deep_sleep_stats.h"
#include "hardware/cpu/mcu_metrics.h"
#include "hostsim/clock.h"

namespace vek::hardware::cpu {
namespace {

// The constructor alone must give a slot, as Init() has not been called when slot() is read.
// IsAnyHeld() covers the whole singleton, so a lock held elsewhere in the test binary would fail
// these checks.
TEST(CoreWakeLockTest, HoldingALockShowsInTheHeldMask) {
  CoreWakeManager& manager = CoreWakeManager::Instance();
  CoreWakeLock first("first");
  CoreWakeLock second;
  EXPECT_STREQ(second.name(), "unknown");
  ASSERT_GE(first.slot(), 0);
  ASSERT_EQ(second.slot(), first.slot() + 1);  // lowest free slot first
  EXPECT_FALSE(manager.IsAnyHeld());
  {
    std::lock_guard hold(second);
    // Slot 0 is the top bit, so slot 1 reads as 0x40000000.
    EXPECT_EQ(manager.held_mask(), 1u << (31 - second.slot()));
  }
  EXPECT_FALSE(manager.IsAnyHeld());
  first.Init();  // already has its slot
  // A second slot taken by Init() would move `first` past `second` and break this.
  EXPECT_EQ(second.slot(), first.slot() + 1);
}

// The inner scope ends with the lock still held, so the destructor has to clear the held bit along
// with the slot; a bit left behind would block deep sleep with no owner to release it.
TEST(CoreWakeLockTest, FreeingAHeldLockReleasesIt) {
  CoreWakeManager& manager = CoreWakeManager::Instance();
  {
    CoreWakeLock lock("held");
    lock.lock();
    EXPECT_TRUE(manager.IsAnyHeld());
  }
  EXPECT_FALSE(manager.IsAnyHeld());
  EXPECT_FALSE(manager.Free(40));
  manager.Lock(32);  // out of range: ignored
  manager.Lock(-1);
  EXPECT_FALSE(manager.IsAnyHeld());
}

// Expecting slot i for lock i needs all 32 slots free at the start, so earlier tests must have
// returned theirs.
TEST(CoreWakeLockTest, The33rdLockHasNoSlotAndCannotBlockDeepSleep) {
  std::vector<std::unique_ptr<CoreWakeLock>> locks;
  for (int i = 0; i < CoreWakeManager::kMaxLocks; ++i) {
    locks.push_back(std::make_unique<CoreWakeLock>());
    EXPECT_EQ(locks.back()->slot(), i);
  }
  CoreWakeLock extra("extra");
  EXPECT_EQ(extra.slot(), -1);
  extra.lock();
  EXPECT_FALSE(CoreWakeManager::Instance().IsAnyHeld());
  extra.unlock();
  // A freed slot serves the next lock.
  locks[7].reset();
  // Slot 7 is the only free one; the vector still owns the other 31.
  CoreWakeLock next("next");
  EXPECT_EQ(next.slot(), 7);
}

// Zero and negative delays add nothing to the counter, so the last total is 2500 + 3,000,000.
TEST(BusyLoopDelayTest, SpinsForTheDelay) {
  am_sim::PowerOnReset();
  BusyLoopDelayFor(std::chrono::microseconds(2500));
  EXPECT_EQ(am_sim::GetState().delayed_us, 2500u);
  EXPECT_EQ(hostsim::VirtualClock::Get().Now(), hostsim::MicrosToTicks(2500));
  BusyLoopDelayFor(std::chrono::microseconds(-5));
  BusyLoopDelayFor(std::chrono::microseconds(0));
  EXPECT_EQ(am_sim::GetState().delayed_us, 2500u);
  BusyLoopDelayFor(std::chrono::seconds(3));
  EXPECT_EQ(am_sim::GetState().delayed_us, 3002500u);
}

class DeepSleepStatsTest : public ::testing::Test {
 protected:
  using TimePoint = chrono::SteadyClock::time_point;
  using Ticks = chrono::SteadyClock::duration;

  // The stats singleton outlives each test, so its totals are cleared here, after the clock they
  // are measured with has restarted.
  void SetUp() override {
    am_sim::PowerOnReset();
    ambiq::apollo5::SteadyClockInternal::ResetForTest();
    ambiq::apollo5::SteadyClockInternal::Enable(ambiq::apollo5::ClockSource::kXtal32kHz);
    stats().ResetForTest();
  }
  static DeepSleepStats& stats() { return DeepSleepStats::Instance(); }
  static TimePoint At(int64_t ticks) { return TimePoint(Ticks(ticks)); }
  // Integer metrics come back as float too, so one helper also serves "uptime". ADD_FAILURE() does
  // not leave the function, hence the -1.
  static float Metric(const char* name) {
    for (const pw::metric::Metric* m = GetMcuMetricGroup().metrics(); m != nullptr; m = m->next()) {
      if (std::string(m->name()) == name) return m->is_float() ? m->as_float() : m->as_int();
    }
    ADD_FAILURE() << name;
    return -1;
  }
};

TEST_F(DeepSleepStatsTest, TotalsAndPercentages) {
  // Recording refreshes the metrics from the current time, so the clock must stand at 4 s first: 2
  // s idle is then 50%, 1 s deep 25%.
  hostsim::VirtualClock::Get().AdvanceTo(4 * 32768);
  stats().RecordTicklessInterval(At(0), At(32768), /*deep=*/true);
  stats().RecordTicklessInterval(At(32768), At(2 * 32768), /*deep=*/false);
  EXPECT_EQ(stats().total_idle_ticks(), 2u * 32768);
  EXPECT_EQ(stats().total_deep_sleep_ticks(), 32768u);
  EXPECT_FLOAT_EQ(Metric("idle"), 50.0f);
  EXPECT_FLOAT_EQ(Metric("deep_sleep"), 25.0f);
  EXPECT_FLOAT_EQ(Metric("uptime"), 4.0f);
}

TEST_F(DeepSleepStatsTest, IntervalsLastAMinuteAndEndAtTheNextDeepSleep) {
  DeepSleepStatsInterval interval;
  EXPECT_FALSE(GetDeepSleepPercentage(0, &interval));
  constexpr int64_t kSecond = 32768;
  // Opens an interval at 10 s; at 40 s it is 30 s long with 15 s of deep sleep.
  stats().RecordTicklessInterval(At(10 * kSecond), At(25 * kSecond), true);
  hostsim::VirtualClock::Get().AdvanceTo(40 * kSecond);
  ASSERT_TRUE(GetDeepSleepPercentage(0, &interval));
  EXPECT_EQ(interval.length_s, 30u);
  EXPECT_EQ(interval.deep_sleep_percentage, 50u);
  // Still inside the minute from 10 s: the same interval grows.
  stats().RecordTicklessInterval(At(70 * kSecond), At(76 * kSecond), true);
  // The minute is over: the next deep sleep opens a new interval.
  stats().RecordTicklessInterval(At(100 * kSecond), At(103 * kSecond), true);
  // The sleep at 70 s still joined, as the end is inclusive: 15 + 6 = 21 s. The one at 100 s
  // closed that interval at 90 s.
  hostsim::VirtualClock::Get().AdvanceTo(106 * kSecond);
  ASSERT_TRUE(GetDeepSleepPercentage(1, &interval));
  EXPECT_EQ(interval.length_s, 90u);
  EXPECT_EQ(interval.deep_sleep_percentage, 23u);  // 21 s of 90 s
  ASSERT_TRUE(GetDeepSleepPercentage(0, &interval));
  EXPECT_EQ(interval.length_s, 6u);
  EXPECT_EQ(interval.deep_sleep_percentage, 50u);
  EXPECT_FALSE(GetDeepSleepPercentage(2, &interval));
}

}  // namespace
}  // namespace vek::hardware::cpu
