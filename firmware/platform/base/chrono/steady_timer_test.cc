// Steady clock and software timers on the simulated STIMER, on virtual time.

#include "vek/chrono/steady_timer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "am_mcu_apollo.h"
#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "vek/chrono/steady_timer_backend.h"
#include "vek/chrono/virtual_steady_timer.h"

namespace vek::chrono {
namespace {

using hardware::ambiq::apollo5::ClockSource;
using hardware::ambiq::apollo5::SteadyClockInternal;
using hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
using Ticks = SteadyClock::duration;

// Ticks in one full turn of the 32-bit STIMER counter. A 64-bit time is the number of wraps times
// this value plus the counter.
constexpr uint64_t kWrap = uint64_t{1} << 32;

SteadyClock::time_point At(int64_t ticks) { return SteadyClock::time_point(Ticks(ticks)); }

// Compared as a whole, so one EXPECT_EQ on the vector checks the order, the timer, its deadline
// and the time of the call. `deadline` and `now` differ when a timer runs late, as in {1, 40,
// 100}.
struct Firing {
  int id;
  int64_t deadline;
  int64_t now;
  bool operator==(const Firing&) const = default;
};

class SteadyTimerTest : public ::testing::Test {
 protected:
  // The simulated hardware goes back to power-on state before the drivers' static state is reset
  // and enabled again. Without the resets, the wraps, channel and deadlines of one test would
  // carry over into the next.
  void SetUp() override {
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    fired_.clear();
  }

  // Interrupts that fall due on the way have run by the time this returns, unless they are masked,
  // so a test can check `fired_` right after it.
  static void Advance(uint64_t ticks) { hostsim::VirtualClock::Get().AdvanceBy(ticks); }

  // A callback that records which timer fired, for which deadline and when.
  SteadyTimer::ExpiryCallback Recorder(int id) {
    // The lambda holds `this`, so a timer must not outlive the fixture; timers local to a test
    // body meet that. The clock is read inside the callback, which makes `now` the moment of
    // expiry.
    return [this, id](SteadyClock::time_point deadline) {
      fired_.push_back(
          {id, deadline.time_since_epoch().count(), SteadyClock::now().time_since_epoch().count()});
    };
  }

  std::vector<Firing> fired_;
};

TEST_F(SteadyTimerTest, ClockCountsStimerTicksFromZero) {
  EXPECT_EQ(SteadyClock::now(), At(0));
  Advance(12345);
  EXPECT_EQ(SteadyClock::now(), At(12345));
}

TEST_F(SteadyTimerTest, TimersFireInDeadlineOrderAtTheirDeadlines) {
  SteadyTimer a(Recorder(1)), b(Recorder(2)), c(Recorder(3));
  // Armed in an order that differs from the deadlines, so firing by arming order would give 1, 2,
  // 3 instead of 2, 3, 1.
  a.InvokeAt(At(300));
  b.InvokeAt(At(100));
  c.InvokeAt(At(200));
  EXPECT_TRUE(a.IsActive() && b.IsActive() && c.IsActive());

  Advance(99);
  EXPECT_TRUE(fired_.empty());
  Advance(1);
  EXPECT_EQ(fired_, (std::vector<Firing>{{2, 100, 100}}));
  EXPECT_FALSE(b.IsActive());
  // One long step crosses 200 and 300. The recorded times show that each callback ran at its own
  // tick and not at the end of the step, 1100.
  Advance(1000);
  EXPECT_EQ(fired_, (std::vector<Firing>{{2, 100, 100}, {3, 200, 200}, {1, 300, 300}}));
  EXPECT_FALSE(a.IsActive() || c.IsActive());
}

// The current tick may be partly over, so a full delay needs one tick more. In the last round the
// clock stands at 33 and the delay is 7: nothing fires up to 40, and the timer fires at 41.
TEST_F(SteadyTimerTest, InvokeAfterWaitsTheDelayPlusOneTick) {
  for (const int64_t delay : {0, 1, 7}) {
    fired_.clear();
    Advance(10);
    const int64_t start = SteadyClock::now().time_since_epoch().count();
    SteadyTimer timer(Recorder(0));
    timer.InvokeAfter(Ticks(delay));
    Advance(0);
    Advance(static_cast<uint64_t>(delay));
    EXPECT_TRUE(fired_.empty()) << "delay " << delay << " fired within its own tick";
    Advance(1);
    EXPECT_EQ(fired_, (std::vector<Firing>{{0, start + delay + 1, start + delay + 1}}))
        << "delay " << delay;
  }
}

TEST_F(SteadyTimerTest, DeadlineInThePastFiresAtOnce) {
  Advance(100);
  SteadyTimer late(Recorder(1));
  late.InvokeAt(At(40));
  // The callback has already run inside InvokeAt, with no step of time in between. It gets the
  // deadline as it was asked for, 40, although the clock stands at 100.
  EXPECT_EQ(fired_, (std::vector<Firing>{{1, 40, 100}}));
  EXPECT_FALSE(late.IsActive());
}

TEST_F(SteadyTimerTest, EqualDeadlinesFireInArmingOrder) {
  SteadyTimer one(Recorder(1)), two(Recorder(2)), three(Recorder(3));
  one.InvokeAt(At(50));
  two.InvokeAt(At(50));
  three.InvokeAt(At(50));
  one.InvokeAt(At(50));  // re-arming counts as arming anew
  // Re-arming moved the first timer behind its equals, so the order is 2, 3, 1; had it kept its
  // place, the order would be 1, 2, 3.
  Advance(50);
  ASSERT_EQ(fired_.size(), 3u);
  EXPECT_EQ(fired_[0].id, 2);
  EXPECT_EQ(fired_[1].id, 3);
  EXPECT_EQ(fired_[2].id, 1);
}

TEST_F(SteadyTimerTest, CancelledAndDestroyedTimersDoNotFire) {
  SteadyTimer kept(Recorder(1)), cancelled(Recorder(2));
  cancelled.InvokeAt(At(10));
  kept.InvokeAt(At(20));
  {
    // This timer has the earliest deadline, so it is the next one due when it goes out of scope.
    // Its destructor must take it out of the schedule, or tick 5 would call into a dead object.
    SteadyTimer destroyed(Recorder(3));
    destroyed.InvokeAt(At(5));
  }
  cancelled.Cancel();
  EXPECT_FALSE(cancelled.IsActive());
  cancelled.Cancel();  // cancelling an idle timer is harmless
  Advance(100);
  EXPECT_EQ(fired_, (std::vector<Firing>{{1, 20, 20}}));
}

TEST_F(SteadyTimerTest, CallbackRearmsItsOwnTimer) {
  struct Periodic {
    SteadyTimer* self = nullptr;
    int depth = 0;
    int max_depth = 0;
    int repeats_due_now = 2;
    std::vector<int64_t> deadlines;
  } p;
  SteadyTimer periodic([&p](SteadyClock::time_point deadline) {
    // Counts nested calls. InvokeAt with a deadline that is already due would recurse if it ran
    // the callback directly from here; a maximum of 1 proves that it does not.
    p.max_depth = std::max(p.max_depth, ++p.depth);
    p.deadlines.push_back(deadline.time_since_epoch().count());
    // Twice at the same deadline (due at once: the running expiry picks it
    // up), then every 10 ticks.
    if (p.repeats_due_now > 0) {
      --p.repeats_due_now;
      p.self->InvokeAt(deadline);
    } else if (p.deadlines.size() < 6) {
      p.self->InvokeAt(deadline + Ticks(10));
    }
    --p.depth;
  });
  // The callback needs the timer's address, which exists only after construction, so it is filled
  // in before the first arming.
  p.self = &periodic;
  periodic.InvokeAt(At(10));
  Advance(100);
  // The first call and two repeats give 10 three times. The sizes 3, 4 and 5 then arm 20, 30 and
  // 40, and at size 6 the timer is left idle.
  EXPECT_EQ(p.deadlines, (std::vector<int64_t>{10, 10, 10, 20, 30, 40}));
  EXPECT_EQ(p.max_depth, 1);
  EXPECT_FALSE(periodic.IsActive());
}

TEST_F(SteadyTimerTest, CallbackMayArmAnEarlierTimer) {
  SteadyTimer later(Recorder(2));
  // When this runs at tick 10, the next deadline waiting is 100. The new one at 15 has to displace
  // it, or `later` would fire far too late.
  SteadyTimer first([&](SteadyClock::time_point) { later.InvokeAt(At(15)); });
  SteadyTimer far(Recorder(3));
  far.InvokeAt(At(100));
  first.InvokeAt(At(10));
  Advance(14);
  EXPECT_TRUE(fired_.empty());
  Advance(1);
  EXPECT_EQ(fired_, (std::vector<Firing>{{2, 15, 15}}));
  Advance(100);
  EXPECT_EQ(fired_.back(), (Firing{3, 100, 100}));
}

TEST_F(SteadyTimerTest, DelaysBeyond32BitsAreReevaluatedAtTheLongestCompare) {
  SteadyTimer timer(Recorder(1));
  const int64_t deadline = static_cast<int64_t>(kWrap) + 1000;
  timer.InvokeAt(At(deadline));
  // Channel 1 carries it, programmed with the longest delta.
  EXPECT_EQ(am_hal_stimer_compare_get(1) - am_hal_stimer_counter_get(), 0xFFFFFFFFu);
  // The longest compare matches at kWrap - 1, before the deadline. The interrupt must then program
  // the rest of the delay without running the callback or dropping the timer.
  Advance(0xFFFFFFFF);
  EXPECT_TRUE(fired_.empty());
  EXPECT_TRUE(timer.IsActive());
  // 1001 ticks remain, kWrap + 1000 less kWrap - 1. This step takes 1000 of them and stops one
  // short.
  Advance(static_cast<uint64_t>(deadline) - 0xFFFFFFFF - 1);
  EXPECT_TRUE(fired_.empty());
  Advance(1);
  EXPECT_EQ(fired_, (std::vector<Firing>{{1, deadline, deadline}}));
}

TEST_F(SteadyTimerTest, ReadAcrossAPendingOverflowCountsTheWrap) {
  am_sim::StimerSetCounter(0xFFFFFFF0);
  {
    // The overflow interrupt cannot run: it stays pending.
    hostsim::InterruptMask mask;
    Advance(0x20);
    EXPECT_EQ(NVIC_GetPendingIRQ(STIMER_OVF_IRQn), 1u);
    // 0xFFFFFFF0 + 0x20 passes the wrap by 0x10. The handler has not counted the wrap yet, so the
    // read has to add it because the interrupt is pending.
    EXPECT_EQ(SteadyClockInternal::GetTicks(), kWrap + 0x10);
  }
  EXPECT_EQ(NVIC_GetPendingIRQ(STIMER_OVF_IRQn), 0u);
  // The handler ran when the mask ended and has counted the wrap. The same result shows that the
  // wrap is not added a second time.
  EXPECT_EQ(SteadyClockInternal::GetTicks(), kWrap + 0x10);
  am_sim::StimerSetCounter(0xFFFFFFFF);
  Advance(2);
  EXPECT_EQ(SteadyClockInternal::GetTicks(), 2 * kWrap + 1);
}

// A thread reads the clock while another takes the overflow interrupts of
// wrap after wrap: time moves with interrupts masked (the overflow stays
// pending), then the interrupt runs while the reader goes on. Every read,
// before, during and after the interrupt, gives the time that stands.
TEST_F(SteadyTimerTest, ReadsOnAnotherThreadWhileTheOverflowRunsGiveTheTime) {
  auto& clock = hostsim::VirtualClock::Get();
  std::atomic<bool> done{false};
  // Odd: the reader reads; even: it stops and reports the value it saw.
  std::atomic<int> go{0}, seen{0};
  std::atomic<uint64_t> reads{0}, wrong{0}, expected{0};
  std::thread reader([&] {
    while (!done.load()) {
      const int g = go.load();
      if (g & 1) {
        // `expected` is stored before `go` turns odd, so a reader that sees the odd value compares
        // with the time of this round.
        if (SteadyClockInternal::GetTicks() != expected.load()) wrong.fetch_add(1);
        reads.fetch_add(1);
      }
      seen.store(g);
    }
  });
  // Waits until the reader has finished `n` more reads, which makes sure that reads really happen
  // in the phase under test.
  auto reads_more = [&](uint64_t n) {
    for (const uint64_t from = reads.load(); reads.load() < from + n;) std::this_thread::yield();
  };
  for (int i = 0; i < 200; ++i) {
    {
      hostsim::InterruptMask mask;
      // A little over half a turn per round, so about every second round leaves an overflow
      // pending. The 200 rounds add up to 100 wraps and 600 ticks.
      Advance(kWrap / 2 + 3);
      expected = clock.Now();
      go = 2 * i + 1;
      reads_more(2);
    }
    // Leaving the block above unmasks interrupts, so a pending overflow is handled on this thread
    // while the reader keeps reading.
    reads_more(8);
    // Parks the reader and waits for its report. Moving time while a read is still under way would
    // count a correct value as wrong.
    go = 2 * i + 2;
    while (seen.load() != 2 * i + 2) std::this_thread::yield();
  }
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(SteadyClockInternal::GetTicks(), clock.Now());
}

TEST_F(SteadyTimerTest, TimerFiresAcrossACounterOverflow) {
  am_sim::StimerSetCounter(0xFFFFFF00);
  SteadyTimer timer(Recorder(1));
  // The extra tick makes this 0x200 ticks from 0xFFFFFF00, which is kWrap + 0x100, so the compare
  // value lies beyond the wrap.
  timer.InvokeAfter(Ticks(0x1FF));
  Advance(0x200);
  ASSERT_EQ(fired_.size(), 1u);
  EXPECT_EQ(fired_[0].deadline, static_cast<int64_t>(kWrap) + 0x100);
  EXPECT_EQ(fired_[0].now, fired_[0].deadline);
}

TEST_F(SteadyTimerTest, CompareRotatesChannelsAndDisablesWhenIdle) {
  SteadyTimer timer(Recorder(1));
  // Time stands still, and each re-arming sets a later deadline on the next channel. The equality
  // also shows that the previous channel was switched off.
  for (uint32_t expected_channel : {1u, 2u, 3u}) {
    timer.InvokeAfter(Ticks(100 * expected_channel));
    EXPECT_EQ(am_hal_stimer_config_get() & AM_HAL_STIMER_CFG_COMPARE_ENABLE_Msk,
              AM_HAL_STIMER_CFG_COMPARE_A_ENABLE << expected_channel);
  }
  timer.Cancel();
  EXPECT_EQ(am_hal_stimer_config_get() & AM_HAL_STIMER_CFG_COMPARE_ENABLE_Msk, 0u);
  EXPECT_EQ(am_hal_stimer_int_enable_get() & (AM_HAL_STIMER_INT_COMPAREA << 3), 0u);
  // The clock select shares the configuration register with the compare enables. It must survive
  // going idle, or the steady clock would stop with the last timer.
  EXPECT_EQ(am_hal_stimer_config_get() & AM_HAL_STIMER_CFG_CLKSEL_Msk, AM_HAL_STIMER_XTAL_32KHZ);
}

TEST_F(SteadyTimerTest, InterruptOfAnotherChannelOnlyWarns) {
  pw::log_host::ScopedCapture log;
  bool fired = false;
  SteadyTimer timer([&](SteadyClock::time_point) { fired = true; });
  timer.InvokeAt(At(1000));  // channel 1
  hostsim::RunAsInterrupt([] {
    // Bit 5 is the 32 in the expected message, while the armed deadline sits on channel 1. The
    // handler must clear the stray bit and leave that deadline in place.
    am_hal_stimer_int_set(AM_HAL_STIMER_INT_COMPAREA << 5);
    SteadyTimerCallbackStimer::HandleInterrupt();
  });
  EXPECT_TRUE(log.Contains("Unexpected STIMER interrupt! status: 32, current_compare: 1"));
  EXPECT_EQ(am_hal_stimer_int_status_get(false) & AM_HAL_STIMER_INT_COMPARE_Msk, 0u);
  EXPECT_FALSE(fired);
  Advance(1000);
  EXPECT_TRUE(fired);
}

// A match of the channel a new deadline replaced, still waiting for its
// handler (interrupts masked while the deadline moved), is dropped with that
// deadline instead of being reported as an unexpected interrupt.
TEST_F(SteadyTimerTest, MatchOfAReplacedDeadlineIsNotUnexpected) {
  pw::log_host::ScopedCapture log;
  int fired = 0;
  SteadyTimer timer([&](SteadyClock::time_point) { ++fired; });
  timer.InvokeAt(At(1000));  // channel 1
  {
    hostsim::InterruptMask masked;
    am_hal_stimer_int_set(AM_HAL_STIMER_INT_COMPAREA << 1);
    // Moving to channel 2 must also clear the match already raised for channel 1, or the handler
    // would find it once interrupts are unmasked.
    timer.InvokeAt(At(2000));  // channel 2
    EXPECT_EQ(am_hal_stimer_int_status_get(false) & AM_HAL_STIMER_INT_COMPARE_Msk, 0u);
  }
  EXPECT_FALSE(log.Contains("Unexpected STIMER interrupt"));
  Advance(1999);
  EXPECT_EQ(fired, 0);
  Advance(1);
  EXPECT_EQ(fired, 1);
}

TEST_F(SteadyTimerTest, AdapterDrivesItsTimer) {
  SteadyTimerAdapter adapter(Recorder(7));
  VirtualSteadyTimer& timer = adapter;
  // Driven through the interface, so the calls have to reach the timer inside the adapter. It is
  // cancelled and then armed again to show that it stays usable.
  timer.InvokeAfter(Ticks(4));
  EXPECT_TRUE(timer.IsActive());
  timer.Cancel();
  EXPECT_FALSE(timer.IsActive());
  timer.InvokeAt(At(3));
  Advance(10);
  EXPECT_EQ(fired_, (std::vector<Firing>{{7, 3, 3}}));
}

TEST_F(SteadyTimerTest, NegativeCompareDelayIsFatal) {
  // The threadsafe style runs the test binary anew for the dying child instead of going on from a
  // fork, which matters in a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(steady_timer::backend::ScheduleTimerCallback(Ticks(-1)),
               "Check failed: delay.count\\(\\) >= 0\\.");
}

}  // namespace
}  // namespace vek::chrono
