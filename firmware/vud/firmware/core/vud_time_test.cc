// Tick and nanosecond time, durations, timestamps, timers and the Android
// time model.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"
#include "pw_sync/binary_semaphore.h"
#include "task.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

using testing::StatU64;

uint64_t Now() { return hostsim::VirtualClock::Get().Now(); }

TEST(VudTimeConversionTest, TicksAndNanoseconds) {
  EXPECT_EQ(VudTicksToNs(32768), 1000000000u);
  EXPECT_EQ(VudTicksToNs(1), 30517u);
  EXPECT_EQ(VudNsToTicks(30517), 0u);
  EXPECT_EQ(VudNsToTicks(30518), 1u);
  EXPECT_EQ(VudNsToTicks(1000000000), 32768u);
  EXPECT_EQ(VudNsToTicksRoundUp(1), 1u);
  EXPECT_EQ(VudNsToTicksRoundUp(30517), 1u);
  EXPECT_EQ(VudNsToTicksRoundUp(30518), 2u);
  EXPECT_EQ(VudNsToTicksRoundUp(10000000), 328u);  // 327.68
  EXPECT_EQ(VudNsToTicksRoundUp(1000000000), 32768u);
  // Large values do not overflow: a year of ticks.
  const uint64_t year_ticks = uint64_t{365} * 24 * 3600 * 32768;
  EXPECT_EQ(VudNsToTicks(VudTicksToNs(year_ticks)), year_ticks);

  EXPECT_EQ(VudMakeNsTimestamp(5), (uint64_t{1} << 60) | 5);
  EXPECT_EQ(VudMakeTickTimestamp(~uint64_t{0}), kVudTimestampValueMask);
}

TEST(VudChronoTest, ArithmeticKeepsTheUnitItWasMadeIn) {
  const VudChrono ticks = VudChrono::FromTicks(32768);
  const VudChrono ns = VudChrono::FromNs(500000000);
  const VudChrono zero;
  const VudChrono both(1000, 1);

  // ns-only with anything but tick-only: nanoseconds.
  EXPECT_TRUE((ns + zero).IsNsOnly());
  EXPECT_EQ((ns + both).Ns(), 500001000u);
  EXPECT_TRUE((ns + both).IsNsOnly());
  // Otherwise ticks.
  const VudChrono mixed = ticks + ns;
  EXPECT_TRUE(mixed.IsTickOnly());
  EXPECT_EQ(mixed.Ticks(), 32768u + 16384u);
  EXPECT_EQ((ticks - VudChrono::FromTicks(1)).Ticks(), 32767u);
  EXPECT_TRUE((ticks * 3).IsTickOnly());
  EXPECT_EQ((ns * 3).Ns(), 1500000000u);

  EXPECT_TRUE(ticks > ns);
  EXPECT_TRUE(ns < ticks);
  EXPECT_FALSE(VudChrono::FromNs(30518) > VudChrono::FromTicks(1));  // compared in ticks

  EXPECT_EQ(ticks.ToVudTimestamp(false), VudMakeTickTimestamp(32768));
  EXPECT_EQ(zero.ToVudTimestamp(false), 0u);
  EXPECT_EQ(ns.ToVudTimestamp(false), VudMakeNsTimestamp(500000000));
  EXPECT_EQ(ns.ToVudTimestamp(true), VudMakeTickTimestamp(16384));  // this platform: ticks

  // Asking for the other unit computes it once and keeps it.
  const VudChrono lazy = VudChrono::FromTicks(64);
  EXPECT_EQ(lazy.Ns(), 1953125u);
  EXPECT_FALSE(lazy.IsTickOnly());
}

class VudTimerTest : public testing::VudTestEnv {};

struct Expiries {
  std::mutex mutex;
  std::vector<uint64_t> at;
  std::vector<std::string> threads;
  void Add(const char* thread) {
    std::lock_guard lock(mutex);
    at.push_back(Now());
    threads.emplace_back(thread);
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return at.size();
  }
};

void RecordDirect(void* ctx) { static_cast<Expiries*>(ctx)->Add("interrupt"); }
void RecordOnTask(void* ctx) { static_cast<Expiries*>(ctx)->Add(pcTaskGetName(nullptr)); }

TEST_F(VudTimerTest, OneNanosecondWaitsAWholeTick) {
  Expiries expiries;
  refcount::reffed_ptr<VudTimer> timer;
  ASSERT_EQ(VudTimer::AddTimer(1, VudTimer::kOneShot, &RecordDirect, &expiries, &timer), kErrNone);
  AdvanceTicks(1);
  EXPECT_EQ(expiries.size(), 0u);
  AdvanceTicks(1);
  ASSERT_EQ(expiries.size(), 1u);
  AdvanceTicks(1000);
  EXPECT_EQ(expiries.size(), 1u);  // one-shot
}

TEST_F(VudTimerTest, PeriodicTimerKeepsItsPeriodWhateverTheLatency) {
  Expiries expiries;
  refcount::reffed_ptr<VudTimer> timer;
  ASSERT_EQ(VudTimer::AddTimer(1000000000, VudTimer::kPeriodic, &RecordDirect, &expiries, &timer),
            kErrNone);
  // Advance in uneven steps: each expiry is still 32768 ticks after the last.
  AdvanceTicks(40000);
  AdvanceTicks(3);
  AdvanceTicks(70000);
  ASSERT_EQ(expiries.size(), 3u);
  EXPECT_EQ(expiries.at[0], 32769u);
  EXPECT_EQ(expiries.at[1] - expiries.at[0], 32768u);
  EXPECT_EQ(expiries.at[2] - expiries.at[1], 32768u);
  timer->Cancel();
  AdvanceTicks(100000);
  EXPECT_EQ(expiries.size(), 3u);
}

TEST_F(VudTimerTest, TenMillisecondTimerFiresOnItsWorker) {
  auto worker = NewWorker("timer_worker");
  Expiries expiries;
  refcount::reffed_ptr<VudTimer> timer;
  ASSERT_EQ(VudTimer::AddTimer(10000000, VudTimer::kPeriodic, worker.get(), &RecordOnTask,
                               &expiries, &timer),
            kErrNone);
  AdvanceMs(100);
  // 10 ms are 328 ticks; the first expiry comes 329 ticks after the start.
  ASSERT_EQ(expiries.size(), 9u);
  for (size_t i = 0; i < expiries.size(); ++i) {
    // Each ran on the worker within the millisecond of its expiry.
    const uint64_t expiry = 329 + 328 * i;
    EXPECT_GE(expiries.at[i], expiry);
    EXPECT_LT(expiries.at[i], expiry + 33);
    EXPECT_EQ(expiries.threads[i], "timer_worker");
  }
  timer->Cancel();
}

TEST_F(VudTimerTest, AddTimerOnAHeldTimerReArmsItWithoutAllocating) {
  Expiries first, second;
  refcount::reffed_ptr<VudTimer> timer;
  ASSERT_EQ(VudTimer::AddTimer(1000000, VudTimer::kOneShot, &RecordDirect, &first, &timer),
            kErrNone);
  VudTimer* object = timer.get();
  const uint64_t allocations = g_mem_stat_list[kVudHeapMain].alloc_count;
  ASSERT_EQ(VudTimer::AddTimer(VudChrono::FromTicks(100), VudTimer::kOneShot, nullptr,
                               &RecordDirect, &second, &timer),
            kErrNone);
  EXPECT_EQ(timer.get(), object);
  EXPECT_EQ(g_mem_stat_list[kVudHeapMain].alloc_count, allocations);
  AdvanceTicks(200);
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(second.size(), 1u);
}

TEST_F(VudTimerTest, RestartAndCancel) {
  pw::log_host::ScopedCapture logs;
  Expiries expiries;
  refcount::reffed_ptr<VudTimer> timer;
  ASSERT_EQ(VudTimer::AddTimer(VudChrono::FromTicks(100), VudTimer::kOneShot, nullptr,
                               &RecordDirect, &expiries, &timer),
            kErrNone);
  AdvanceTicks(50);
  ASSERT_EQ(timer->Restart(VudChrono()), kErrNone);  // keeps 100 ticks, from now
  AdvanceTicks(100);
  EXPECT_EQ(expiries.size(), 0u);
  AdvanceTicks(1);
  ASSERT_EQ(expiries.size(), 1u);
  EXPECT_EQ(expiries.at[0], 151u);
  ASSERT_EQ(timer->Restart(uint64_t{1000000}), kErrNone);  // 33 ticks
  AdvanceTicks(34);
  EXPECT_EQ(expiries.size(), 2u);

  timer->Cancel();
  EXPECT_EQ(timer->Restart(VudChrono()), kErrInvalidArg);
  EXPECT_TRUE(logs.Contains("Null callback, skip restart!"));
}

TEST_F(VudTimerTest, CancelledCallbackQueuedOnItsWorkerDoesNothing) {
  auto worker = NewWorker("late");
  pw::sync::BinarySemaphore gate;
  ASSERT_EQ(worker->Enqueue([](void* g) { static_cast<pw::sync::BinarySemaphore*>(g)->acquire(); },
                            static_cast<void*>(&gate)),
            kErrNone);
  Expiries expiries;
  refcount::reffed_ptr<VudTimer> timer;
  ASSERT_EQ(VudTimer::AddTimer(VudChrono::FromTicks(1), VudTimer::kOneShot, worker.get(),
                               &RecordOnTask, &expiries, &timer),
            kErrNone);
  AdvanceTicks(2);  // expired: its callback waits behind the gate
  timer->Cancel();
  gate.release();
  Settle();
  EXPECT_EQ(expiries.size(), 0u);
}

TEST_F(VudTimerTest, TimerAllocationFailureIsReported) {
  pw::log_host::ScopedCapture logs;
  refcount::reffed_ptr<VudTimer> timer;
  testing::FailAllocationsAfter(0);
  EXPECT_EQ(VudTimer::AddTimer(
                1000, VudTimer::kOneShot, [](void*) {}, nullptr, &timer),
            kErrNoMem);
  EXPECT_TRUE(logs.Contains("Failed to allocate a VUD VEK timer object."));
  EXPECT_FALSE(timer);
}

class VudAndroidTimeTest : public testing::VudTestEnv {};

constexpr uint64_t kSecond = 1000000000;

TEST_F(VudAndroidTimeTest, ModelFollowsTheSyncPoints) {
  uint64_t android = 0;
  EXPECT_EQ(VudTimeMgr::GetAndroidTimeNs(5 * kSecond, &android), kErrInvalidState);
  EXPECT_FALSE(VudTimeMgr::AndroidTimeSynced()->GetIsMet());

  // First sync at core time 100 s, offset 5 000 000 ns.
  VudTimeMgr::SyncAndroidTime(100 * kSecond - 5000000, 100 * kSecond);
  EXPECT_TRUE(VudTimeMgr::AndroidTimeSynced()->GetIsMet());
  EXPECT_EQ(VudTimeMgr::stat().base_offset_ns, 5000000);
  EXPECT_EQ(VudTimeMgr::stat().slope, 0);

  // Second at 105 s, offset 5 001 000 ns: elapsed 5 s, error 1 000, slope 2 000.
  VudTimeMgr::SyncAndroidTime(105 * kSecond - 5001000, 105 * kSecond);
  EXPECT_EQ(StatU64("time_mgr_stat", 0, "slope"), 2000u);
  EXPECT_EQ(StatU64("time_mgr_stat", 0, "base_offset_ns"), 5000000u);
  EXPECT_EQ(StatU64("time_mgr_stat", 0, "android_time_offset_ns"), 5001000u);
  EXPECT_EQ(StatU64("time_mgr_stat", 0, "sync_sensor_core_time_ns"), 105 * kSecond);

  EXPECT_EQ(VudTimeMgr::GetTimeOffset(107 * kSecond, false), 5000400);
  EXPECT_EQ(VudTimeMgr::GetTimeOffset(110 * kSecond, false), 5001000);
  EXPECT_EQ(VudTimeMgr::GetTimeOffset(115 * kSecond, false), 5002000);
  EXPECT_EQ(VudTimeMgr::GetTimeOffset(200 * kSecond, false), 5002000);
  // Between the two points the older one applies; before both, its base.
  EXPECT_EQ(VudTimeMgr::GetTimeOffset(102 * kSecond, false), 5000000);
  EXPECT_EQ(VudTimeMgr::GetTimeOffset(50 * kSecond, false), 5000000);

  ASSERT_EQ(VudTimeMgr::GetAndroidTimeNs(107 * kSecond, &android), kErrNone);
  EXPECT_EQ(android, 107 * kSecond - 5000400);
  uint64_t core = 0;
  ASSERT_EQ(VudTimeMgr::GetCoreTimeNs(android, &core), kErrNone);
  EXPECT_NEAR(static_cast<double>(core), static_cast<double>(107 * kSecond), 1000.0);
}

TEST_F(VudAndroidTimeTest, ZeroIntervalSyncIsIgnoredAndSixPointsAreKept) {
  pw::log_host::ScopedCapture logs;
  VudTimeMgr::SyncAndroidTime(10 * kSecond, 10 * kSecond + 1000);
  VudTimeMgr::SyncAndroidTime(10 * kSecond + 7, 10 * kSecond + 1000);
  EXPECT_TRUE(logs.Contains("Zero interval time sync ignored"));
  EXPECT_EQ(VudTimeMgr::stat().android_time_offset_ns, 1000);

  // Seven more points one second apart, the offset growing by 1 000 ns each
  // time: their bases are 1 000, 2 000, ... 7 000 ns (each point's base is
  // the offset predicted from the point before).
  for (uint64_t i = 1; i <= 7; ++i) {
    const uint64_t core = (10 + i) * kSecond + 1000;
    VudTimeMgr::SyncAndroidTime(core - 1000 * (i + 1), core);
  }
  // Only the newest six remain: a time before all of them gets the base of
  // the oldest kept point (12 s).
  EXPECT_EQ(VudTimeMgr::GetTimeOffset(kSecond, false), 2000);
}

TEST_F(VudAndroidTimeTest, HugeOffsetJumpsStayInRange) {
  VudTimeMgr::SyncAndroidTime(100 * kSecond, 100 * kSecond);
  // 5 s of offset change over 1 ms, both ways: the slope is capped alike,
  // so that 10 s on the model has moved by half a second, not by hours.
  VudTimeMgr::SyncAndroidTime(100 * kSecond + 1000000 + 5 * kSecond, 100 * kSecond + 1000000);
  EXPECT_EQ(VudTimeMgr::stat().slope, -500000000);
  EXPECT_EQ(VudTimeMgr::GetTimeOffset(100 * kSecond + 1000000 + 20 * kSecond, false),
            VudTimeMgr::stat().base_offset_ns - static_cast<int64_t>(kSecond / 2));
  VudTimeMgr::SyncAndroidTime(100 * kSecond + 2000000 - 5 * kSecond, 100 * kSecond + 2000000);
  EXPECT_EQ(VudTimeMgr::stat().slope, 500000000);
}

}  // namespace
}  // namespace vud
