// Core wake locks and busy waits.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/cpu/busy_loop_delay.h"
#include "hardware/cpu/core_wake_lock.h"
#include "hostsim/clock.h"

namespace vek::hardware::cpu {
namespace {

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
    EXPECT_EQ(manager.held_mask(), 1u << (31 - second.slot()));
  }
  EXPECT_FALSE(manager.IsAnyHeld());
  first.Init();  // already has its slot
  EXPECT_EQ(second.slot(), first.slot() + 1);
}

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
  CoreWakeLock next("next");
  EXPECT_EQ(next.slot(), 7);
}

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

}  // namespace
}  // namespace vek::hardware::cpu
