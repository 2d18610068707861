// STIMER: a 32-bit counter on the virtual clock, eight compare channels and
// an overflow, each a clock alarm that sets interrupt status and raises the
// channel's NVIC line while its interrupt is enabled.

#include <array>
#include <atomic>
#include <mutex>

#include "am_sim/sim.h"
#include "counter32.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

struct Stimer {
  std::recursive_mutex mutex;
  uint32_t config = 0;
  internal::Counter32 counter;
  // A copy of the counter's state for reads without the lock (the clock
  // reads the counter from every thread): written under the lock between
  // two steps of `version`, which is odd while it changes.
  std::atomic<uint32_t> version{0};
  std::atomic<uint32_t> copy_value{0};
  std::atomic<uint64_t> copy_tick{0}, copy_numerator{0}, copy_denominator{1};
  std::array<uint32_t, AM_HAL_STIMER_COMPARE_COUNT> compare{};
  uint32_t int_enable = 0;
  uint32_t int_status = 0;
  std::array<hostsim::VirtualClock::AlarmId, AM_HAL_STIMER_COMPARE_COUNT> compare_alarm{};
  hostsim::VirtualClock::AlarmId overflow_alarm = 0;
};

Stimer& Get();

uint64_t Now() { return hostsim::VirtualClock::Get().Now(); }

// After every change of the counter (lock held). Sequentially consistent
// throughout: a read that sees any of the new values sees the odd version.
void PublishCounter(Stimer& s) {
  const internal::Counter32::State state = s.counter.state();
  const uint32_t version = s.version.load();
  s.version.store(version + 1);
  s.copy_value.store(state.anchor_value);
  s.copy_tick.store(state.anchor_tick);
  s.copy_numerator.store(state.numerator);
  s.copy_denominator.store(state.denominator);
  s.version.store(version + 2);
}

// The counter now, without the lock.
uint32_t ReadCounter(const Stimer& s) {
  for (;;) {
    const uint32_t before = s.version.load();
    if (before & 1) continue;
    // The time is taken inside the window, so the state held at that time.
    const uint64_t now = Now();
    const internal::Counter32::State state{s.copy_value.load(), s.copy_tick.load(),
                                           s.copy_numerator.load(), s.copy_denominator.load()};
    if (s.version.load() == before) return internal::Counter32::ReadState(state, now);
  }
}

// Counts per second of a configuration (0: not counting).
uint64_t Rate(uint32_t config) {
  if (config & (AM_HAL_STIMER_CFG_CLEAR | AM_HAL_STIMER_CFG_FREEZE)) return 0;
  switch ((config & AM_HAL_STIMER_CFG_CLKSEL_Msk) >> AM_HAL_STIMER_CFG_CLKSEL_Pos) {
    case AM_HAL_STIMER_LFRC_1KHZ:
      return 1024;
    case AM_HAL_STIMER_XTAL_16KHZ:
      return 16384;
    case AM_HAL_STIMER_XTAL_32KHZ:
      return 32768;
    default:
      return 0;
  }
}

bool CompareEnabled(const Stimer& s, uint32_t n) {
  return (s.config & (AM_HAL_STIMER_CFG_COMPARE_A_ENABLE << n)) != 0;
}

// Channel n matches the next time the counter reaches its compare value
// while the compare is enabled.
void ArmCompare(Stimer& s, uint32_t n, uint64_t now) {
  if (CompareEnabled(s, n)) {
    s.counter.ArmReach(s.compare_alarm[n], s.compare[n], now);
  } else {
    hostsim::VirtualClock::Get().CancelAlarm(s.compare_alarm[n]);
  }
}

// The overflow is the counter reaching 0 again.
void ArmOverflow(Stimer& s, uint64_t now) { s.counter.ArmReach(s.overflow_alarm, 0, now); }

void ArmAll(Stimer& s, uint64_t now) {
  for (uint32_t n = 0; n < AM_HAL_STIMER_COMPARE_COUNT; ++n) ArmCompare(s, n, now);
  ArmOverflow(s, now);
}

// The interrupt lines that became active between two (status & enable)
// values: compare n on STIMER_CMPR0_IRQn + n, overflow on STIMER_OVF_IRQn.
void RaiseNewLines(uint32_t before, uint32_t after) {
  const uint32_t rising = after & ~before;
  for (uint32_t n = 0; n < AM_HAL_STIMER_COMPARE_COUNT; ++n) {
    if (rising & (AM_HAL_STIMER_INT_COMPAREA << n)) {
      hostsim::RaiseIrq(STIMER_CMPR0_IRQn + static_cast<int>(n));
    }
  }
  if (rising & AM_HAL_STIMER_INT_OVERFLOW) hostsim::RaiseIrq(STIMER_OVF_IRQn);
}

// Sets status bits and raises the lines that turn active (outside the lock).
void SetStatus(uint32_t bits) {
  Stimer& s = Get();
  uint32_t before, after;
  {
    std::lock_guard lock(s.mutex);
    before = s.int_status & s.int_enable;
    s.int_status |= bits;
    after = s.int_status & s.int_enable;
  }
  RaiseNewLines(before, after);
}

void OnCompare(uint32_t n) {
  Stimer& s = Get();
  {
    std::lock_guard lock(s.mutex);
    // Next reach after a full wrap.
    ArmCompare(s, n, Now());
  }
  SetStatus(AM_HAL_STIMER_INT_COMPAREA << n);
}

void OnOverflow() {
  Stimer& s = Get();
  {
    std::lock_guard lock(s.mutex);
    ArmOverflow(s, Now());
  }
  SetStatus(AM_HAL_STIMER_INT_OVERFLOW);
}

Stimer& Get() {
  static Stimer* stimer = [] {
    auto* s = new Stimer;  // lives as long as the clock's alarms
    auto& clock = hostsim::VirtualClock::Get();
    for (uint32_t n = 0; n < AM_HAL_STIMER_COMPARE_COUNT; ++n) {
      s->compare_alarm[n] = clock.CreateAlarm([n] { OnCompare(n); });
    }
    s->overflow_alarm = clock.CreateAlarm([] { OnOverflow(); });
    return s;
  }();
  return *stimer;
}

}  // namespace

namespace internal {
void ResetStimer() {
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  s.config = 0;
  s.counter = internal::Counter32{};
  PublishCounter(s);
  s.compare.fill(0);
  s.int_enable = 0;
  s.int_status = 0;
  ArmAll(s, 0);
}
}  // namespace internal

void StimerSetCounter(uint32_t value) {
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  const uint64_t now = Now();
  s.counter.Set(value, now);
  PublishCounter(s);
  ArmAll(s, now);
}

}  // namespace am_sim

using am_sim::Get;
using am_sim::Stimer;

extern "C" {

uint32_t am_hal_stimer_config(uint32_t ui32STimerConfig) {
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  const uint64_t now = am_sim::Now();
  const uint32_t previous = s.config;
  s.config = ui32STimerConfig;
  s.counter.SetRate(am_sim::Rate(s.config), hostsim::kTicksPerSecond, now);
  if (s.config & AM_HAL_STIMER_CFG_CLEAR) s.counter.Set(0, now);
  PublishCounter(s);
  ArmAll(s, now);
  return previous;
}

uint32_t am_hal_stimer_config_get(void) {
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  return s.config;
}

uint32_t am_hal_stimer_counter_get(void) { return am_sim::ReadCounter(Get()); }

void am_hal_stimer_counter_clear(void) { am_sim::StimerSetCounter(0); }

uint32_t am_hal_stimer_compare_delta_set(uint32_t ui32CmprInstance, uint32_t ui32Delta) {
  if (ui32CmprInstance >= AM_HAL_STIMER_COMPARE_COUNT) return AM_HAL_STATUS_OUT_OF_RANGE;
  Stimer& s = Get();
  bool match_now;
  {
    std::lock_guard lock(s.mutex);
    const uint64_t now = am_sim::Now();
    s.compare[ui32CmprInstance] = s.counter.Read(now) + ui32Delta;
    match_now =
        ui32Delta == 0 && am_sim::CompareEnabled(s, ui32CmprInstance) && s.counter.running();
    am_sim::ArmCompare(s, ui32CmprInstance, now);
  }
  if (match_now) am_sim::SetStatus(AM_HAL_STIMER_INT_COMPAREA << ui32CmprInstance);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_stimer_compare_get(uint32_t ui32CmprInstance) {
  if (ui32CmprInstance >= AM_HAL_STIMER_COMPARE_COUNT) return 0;
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  return s.compare[ui32CmprInstance];
}

void am_hal_stimer_int_enable(uint32_t ui32Interrupt) {
  Stimer& s = Get();
  uint32_t before, after;
  {
    std::lock_guard lock(s.mutex);
    before = s.int_status & s.int_enable;
    s.int_enable |= ui32Interrupt & (AM_HAL_STIMER_INT_COMPARE_Msk | AM_HAL_STIMER_INT_OVERFLOW);
    after = s.int_status & s.int_enable;
  }
  am_sim::RaiseNewLines(before, after);
}

uint32_t am_hal_stimer_int_enable_get(void) {
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  return s.int_enable;
}

void am_hal_stimer_int_disable(uint32_t ui32Interrupt) {
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  s.int_enable &= ~ui32Interrupt;
}

void am_hal_stimer_int_set(uint32_t ui32Interrupt) {
  am_sim::SetStatus(ui32Interrupt & (AM_HAL_STIMER_INT_COMPARE_Msk | AM_HAL_STIMER_INT_OVERFLOW));
}

void am_hal_stimer_int_clear(uint32_t ui32Interrupt) {
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  s.int_status &= ~ui32Interrupt;
}

uint32_t am_hal_stimer_int_status_get(bool bEnabledOnly) {
  Stimer& s = Get();
  std::lock_guard lock(s.mutex);
  return bEnabledOnly ? (s.int_status & s.int_enable) : s.int_status;
}

}  // extern "C"
