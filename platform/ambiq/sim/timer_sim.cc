// TIMER0: a free-running 32-bit up-counter clocked from the 96 MHz oscillator
// divided, counted from the virtual clock, with two compare registers whose
// matches are clock alarms.

#include <mutex>

#include "am_sim/sim.h"
#include "counter32.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

// Derives the timer's count from the virtual clock instead of stepping it. The HAL calls that
// alter a timer go through Change, which holds the count, applies the edit, sets the new rate and
// re-arms both alarms under one lock. When an alarm fires, OnCompare re-arms it, records the
// status bit and raises the interrupt after releasing the lock. Interrupt enable and status live
// in Timers, next to the timers, and a line is raised when an enabled bit becomes pending.
constexpr uint32_t kTimerCount = 1;  // TIMER0 is the one this board uses

struct Timer {
  am_hal_timer_config_t config{};
  bool enabled = false;
  bool started = false;
  internal::Counter32 counter;
  uint32_t compare[2] = {};
  hostsim::VirtualClock::AlarmId alarm[2] = {};
};

struct Timers {
  std::recursive_mutex mutex;
  Timer timer[kTimerCount];
  uint32_t int_enable = 0;  // AM_HAL_TIMER_MASK bits
  uint32_t int_status = 0;
};

Timers& Get();

uint64_t Now() { return hostsim::VirtualClock::Get().Now(); }

// 0 means the clock is not supported: am_hal_timer_config rejects it and ApplyRate leaves the
// counter stopped.
uint64_t Divider(am_hal_timer_clock_e clock) {
  switch (clock) {
    case AM_HAL_TIMER_CLOCK_HFRC_DIV4:
      return 4;
    case AM_HAL_TIMER_CLOCK_HFRC_DIV16:
      return 16;
    case AM_HAL_TIMER_CLOCK_HFRC_DIV64:
      return 64;
    case AM_HAL_TIMER_CLOCK_HFRC_DIV256:
      return 256;
    case AM_HAL_TIMER_CLOCK_HFRC_DIV1024:
      return 1024;
    default:
      return 0;
  }
}

// Counts per clock tick: 96 MHz / divider / 32768 = 46875 / (16 * divider).
void ApplyRate(Timer& t, uint64_t now) {
  const uint64_t divider = Divider(t.config.eInputClock);
  const bool counting = t.enabled && t.started && divider != 0;
  // The fraction keeps the rate exact. With DIV16 it is 46875 / 256, about 183.1 counts per tick,
  // which is 6,000,000 per second. A stopped timer uses 0 / 1, keeping the denominator nonzero.
  t.counter.SetRate(counting ? 46875 : 0, counting ? 16 * divider : 1, now);
}

// Alarm times follow from the count, the rate and the compare values, so a change to one of them
// must end here. The caller holds the lock.
void ArmBoth(Timer& t, uint64_t now) {
  t.counter.ArmReach(t.alarm[0], t.compare[0], now);
  t.counter.ArmReach(t.alarm[1], t.compare[1], now);
}

// TIMERn raises external interrupt TIMER0_IRQn + n.
void RaiseNewLines(uint32_t before, uint32_t after) {
  // Bits that were already pending are masked out: 0x1 to 0x3 leaves 0x2. Both compares share the
  // timer's line, so a second match raises it again even while the first is pending.
  const uint32_t rising = after & ~before;
  for (uint32_t n = 0; n < kTimerCount; ++n) {
    if (rising & AM_HAL_TIMER_MASK(n, AM_HAL_TIMER_COMPARE_BOTH)) {
      hostsim::RaiseIrq(TIMER0_IRQn + static_cast<int>(n));
    }
  }
}

void OnCompare(uint32_t n, int c) {
  Timers& ts = Get();
  uint32_t before, after;
  {
    std::lock_guard lock(ts.mutex);
    // The same compare matches again after a full wrap of 2^32 counts, about 716 seconds at 6 MHz.
    ts.timer[n].counter.ArmReach(ts.timer[n].alarm[c], ts.timer[n].compare[c], Now());
    before = ts.int_status & ts.int_enable;
    ts.int_status |= AM_HAL_TIMER_MASK(n, c == 0 ? AM_HAL_TIMER_COMPARE0 : AM_HAL_TIMER_COMPARE1);
    after = ts.int_status & ts.int_enable;
  }
  RaiseNewLines(before, after);
}

Timers& Get() {
  static Timers* timers = [] {
    auto* ts = new Timers;  // lives as long as the clock's alarms
    auto& clock = hostsim::VirtualClock::Get();
    for (uint32_t n = 0; n < kTimerCount; ++n) {
      for (int c = 0; c < 2; ++c) {
        ts->timer[n].alarm[c] = clock.CreateAlarm([n, c] { OnCompare(n, c); });
      }
    }
    return ts;
  }();
  return *timers;
}

// Runs `change` on timer n under the lock, then applies its counting state
// and re-arms its compares.
template <typename Fn>
uint32_t Change(uint32_t n, Fn&& change) {
  if (n >= kTimerCount) return AM_HAL_STATUS_INVALID_ARG;
  Timers& ts = Get();
  std::lock_guard lock(ts.mutex);
  const uint64_t now = Now();
  Timer& t = ts.timer[n];
  t.counter.SetRate(0, 1, now);  // holds the count reached so far
  change(t);
  ApplyRate(t, now);
  ArmBoth(t, now);
  return AM_HAL_STATUS_SUCCESS;
}

}  // namespace

namespace internal {
void ResetTimers() {
  Timers& ts = Get();
  std::lock_guard lock(ts.mutex);
  for (Timer& t : ts.timer) {
    t.config = am_hal_timer_config_t{};
    t.enabled = t.started = false;
    t.counter = internal::Counter32{};
    t.compare[0] = t.compare[1] = 0;
    // The alarms were created once in Get and are reused; arming replaces times worked out from
    // the old count.
    ArmBoth(t, 0);
  }
  ts.int_enable = ts.int_status = 0;
}
}  // namespace internal

}  // namespace am_sim

using am_sim::Timer;

extern "C" {

uint32_t am_hal_timer_default_config_set(am_hal_timer_config_t* psTimerConfig) {
  if (psTimerConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  *psTimerConfig = am_hal_timer_config_t{AM_HAL_TIMER_CLOCK_HFRC_DIV16, AM_HAL_TIMER_FN_UPCOUNT,
                                         0xFFFFFFFFu, 0xFFFFFFFFu};
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_config(uint32_t ui32TimerNumber, const am_hal_timer_config_t* psTimerConfig) {
  // Checked before Change, so a rejected configuration leaves the timer running as it was.
  if (psTimerConfig == nullptr || am_sim::Divider(psTimerConfig->eInputClock) == 0 ||
      psTimerConfig->eFunction != AM_HAL_TIMER_FN_UPCOUNT) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  uint32_t status = am_sim::Change(ui32TimerNumber, [&](Timer& t) {
    t.config = *psTimerConfig;
    // Configuring stops the timer and zeroes the count but leaves enabled as it was, so counting
    // needs a new start.
    t.started = false;
    t.counter.Set(0, am_sim::Now());
    t.compare[0] = psTimerConfig->ui32Compare0;
    t.compare[1] = psTimerConfig->ui32Compare1;
  });
  if (status == AM_HAL_STATUS_SUCCESS) {
    am_sim::internal::LogCall("am_hal_timer_config(%u, clock=%d, cmp0=0x%08x, cmp1=0x%08x)",
                              ui32TimerNumber, static_cast<int>(psTimerConfig->eInputClock),
                              psTimerConfig->ui32Compare0, psTimerConfig->ui32Compare1);
  }
  return status;
}

// Enabled and started are separate switches and counting needs both, in either order. Turning one
// off holds the count, and turning it back on continues from there.
uint32_t am_hal_timer_enable(uint32_t ui32TimerNumber) {
  return am_sim::Change(ui32TimerNumber, [](Timer& t) { t.enabled = true; });
}

uint32_t am_hal_timer_disable(uint32_t ui32TimerNumber) {
  return am_sim::Change(ui32TimerNumber, [](Timer& t) { t.enabled = false; });
}

uint32_t am_hal_timer_start(uint32_t ui32TimerNumber) {
  return am_sim::Change(ui32TimerNumber, [](Timer& t) { t.started = true; });
}

uint32_t am_hal_timer_stop(uint32_t ui32TimerNumber) {
  return am_sim::Change(ui32TimerNumber, [](Timer& t) { t.started = false; });
}

// Unlike stop, this loses the count; the timer needs another start, and the compare values stay.
uint32_t am_hal_timer_clear(uint32_t ui32TimerNumber) {
  return am_sim::Change(ui32TimerNumber, [](Timer& t) {
    t.started = false;
    t.counter.Set(0, am_sim::Now());
  });
}

uint32_t am_hal_timer_read(uint32_t ui32TimerNumber) {
  if (ui32TimerNumber >= am_sim::kTimerCount) return 0;
  auto& ts = am_sim::Get();
  std::lock_guard lock(ts.mutex);
  return ts.timer[ui32TimerNumber].counter.Read(am_sim::Now());
}

// The count carries on, and a match already recorded stays pending.
uint32_t am_hal_timer_compare0_set(uint32_t ui32TimerNumber, uint32_t ui32CompareValue) {
  return am_sim::Change(ui32TimerNumber, [&](Timer& t) { t.compare[0] = ui32CompareValue; });
}

uint32_t am_hal_timer_compare1_set(uint32_t ui32TimerNumber, uint32_t ui32CompareValue) {
  return am_sim::Change(ui32TimerNumber, [&](Timer& t) { t.compare[1] = ui32CompareValue; });
}

uint32_t am_hal_timer_interrupt_enable(uint32_t ui32InterruptMask) {
  auto& ts = am_sim::Get();
  uint32_t before, after;
  {
    std::lock_guard lock(ts.mutex);
    // A status bit set while masked raises the line as soon as it is enabled: status 0x1 gives
    // before 0 and after 0x1.
    before = ts.int_status & ts.int_enable;
    ts.int_enable |= ui32InterruptMask;
    after = ts.int_status & ts.int_enable;
  }
  am_sim::RaiseNewLines(before, after);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_interrupt_disable(uint32_t ui32InterruptMask) {
  auto& ts = am_sim::Get();
  std::lock_guard lock(ts.mutex);
  ts.int_enable &= ~ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_interrupt_clear(uint32_t ui32InterruptMask) {
  auto& ts = am_sim::Get();
  std::lock_guard lock(ts.mutex);
  // Until a bit is cleared, another match on the same compare finds it pending and raises no new
  // interrupt.
  ts.int_status &= ~ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_interrupt_status_get(bool bEnabledOnly, uint32_t* pui32IntStatus) {
  if (pui32IntStatus == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  auto& ts = am_sim::Get();
  std::lock_guard lock(ts.mutex);
  *pui32IntStatus = bEnabledOnly ? (ts.int_status & ts.int_enable) : ts.int_status;
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"
