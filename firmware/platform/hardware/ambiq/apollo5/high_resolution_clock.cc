/*
 * Extends the 32-bit timer 0 to a 64-bit tick count that also runs on across sleep. base_ticks_
 * holds the counted wraps and the time folded in around sleeps, and GetTicks adds the live counter
 * to it. The half-range compare sets a mark, and the compare at the top turns that mark into one
 * wrap. EnterSleep moves the counter into the base and stops the timer; ExitSleep must follow it,
 * adds the time that SteadyClock measured and starts the timer again.
 */
#include "hardware/ambiq/apollo5/high_resolution_clock.h"

#include "am_mcu_apollo.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hardware/cpu/armv8m/interrupts_off.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

extern "C" void am_timer0_isr(void) {
  vek::hardware::ambiq::apollo5::HighResolutionClockInternal::Instance().HandleInterrupt();
}

namespace vek::hardware::ambiq::apollo5 {
namespace {

using cpu::armv8m::InterruptsOff;

constexpr uint32_t kTimer = 0;
constexpr uint32_t kCompare0 = AM_HAL_TIMER_MASK(kTimer, AM_HAL_TIMER_COMPARE0);
constexpr uint32_t kCompare1 = AM_HAL_TIMER_MASK(kTimer, AM_HAL_TIMER_COMPARE1);
constexpr uint32_t kBothCompares = kCompare0 | kCompare1;
constexpr uint32_t kHalfRange = 0x80000000u;
constexpr uint64_t kWrap = uint64_t{1} << 32;

}  // namespace

// Constructed on first use (which registers it with the power manager) and
// never destroyed: the kernel reads the clock until the program ends.
union HighResolutionClockStorage {
  HighResolutionClockStorage() : clock() {}
  ~HighResolutionClockStorage() {}
  HighResolutionClockInternal clock;
};

HighResolutionClockInternal& HighResolutionClockInternal::Instance() {
  static HighResolutionClockStorage storage;
  return storage.clock;
}

void HighResolutionClockInternal::Enable() {
  am_hal_timer_config_t config;
  am_hal_timer_default_config_set(&config);
  config.eInputClock = AM_HAL_TIMER_CLOCK_HFRC_DIV16;  // 6 MHz
  config.eFunction = AM_HAL_TIMER_FN_UPCOUNT;
  // Half range is 2^31 ticks, about 358 s at 6 MHz. The mark must be set while the counter is in
  // its upper half, for a low counter value is read as a wrap only when the mark is there.
  config.ui32Compare0 = kHalfRange;
  config.ui32Compare1 = 0xFFFFFFFFu;
  am_hal_timer_config(kTimer, &config);
  am_hal_timer_interrupt_clear(kBothCompares);
  am_hal_timer_interrupt_enable(kBothCompares);
  NVIC_SetPriority(TIMER0_IRQn, kClockInterruptPriority);
#if defined(VEK_HOST)
  hostsim::SetIrqHandler(TIMER0_IRQn, &am_timer0_isr);
#endif
  NVIC_EnableIRQ(TIMER0_IRQn);
  am_hal_timer_enable(kTimer);
  am_hal_timer_start(kTimer);
}

uint64_t HighResolutionClockInternal::GetTicks() {
  // The base, the mark and the counter must belong together: a handler run between the reads could
  // count a wrap twice. With base 0, the mark set and counter 5, the result is 2^32 + 5.
  InterruptsOff off;
  const uint32_t counter = am_hal_timer_read(kTimer);
  uint64_t ticks = base_ticks_ + counter;
  // Past half range earlier, below it now: the counter wrapped and compare 1
  // has not been handled yet.
  if (counter_would_overflow_.load() && counter < kHalfRange) ticks += kWrap;
  return ticks;
}

void HighResolutionClockInternal::HandleInterrupt() {
  uint32_t status = 0;
  am_hal_timer_interrupt_status_get(false, &status);
  // Clears only the compares that were read, so one that arrives later stays pending.
  am_hal_timer_interrupt_clear(status & kBothCompares);
  InterruptsOff off;
  // Must come before the compare 1 test: when one run finds both compares, the mark set here lets
  // the wrap be counted.
  if (status & kCompare0) counter_would_overflow_.store(true);
  if ((status & kCompare1) && counter_would_overflow_.exchange(false)) base_ticks_ += kWrap;
}

void HighResolutionClockInternal::EnterSleep() {
  am_hal_timer_interrupt_disable(kBothCompares);
  am_hal_timer_interrupt_clear(kBothCompares);
  NVIC_ClearPendingIRQ(TIMER0_IRQn);
  InterruptsOff off;
  const uint32_t counter = am_hal_timer_read(kTimer);
  base_ticks_ += counter;
  // The pending compare was dropped above, so a wrap it had not yet counted is added here.
  if (counter_would_overflow_.load() && counter < kHalfRange) base_ticks_ += kWrap;
  // The counter restarts from 0 after sleep: a half-range mark left set
  // would add a wrap that never happened to every read until then.
  counter_would_overflow_.store(false);
  am_hal_timer_stop(kTimer);
  // The counter's value is in the base now; left in the timer it would be counted twice.
  am_hal_timer_clear(kTimer);
  steady_ticks_before_sleep_ = chrono::SteadyClock::now();
}

void HighResolutionClockInternal::ExitSleep() {
  {
    InterruptsOff off;
    // Counts 32 768 Hz ticks. One second gives 32 768 * 46 875 / 256 = 6 000 000; multiplying
    // first keeps short sleeps accurate, as one tick gives 183.
    const chrono::SteadyClock::duration slept =
        chrono::SteadyClock::now() - steady_ticks_before_sleep_;
    // 6 000 000 / 32 768 = 46 875 / 256.
    base_ticks_ += static_cast<uint64_t>(slept.count()) * 46875 / 256;
    counter_would_overflow_.store(false);
  }
  am_hal_timer_interrupt_enable(kBothCompares);
  am_hal_timer_enable(kTimer);
  am_hal_timer_start(kTimer);
}

#if defined(VEK_HOST)
void HighResolutionClockInternal::ResetForTest() {
  // Resets the software state only; the timer and its counter are left as they are.
  InterruptsOff off;
  base_ticks_ = 0;
  counter_would_overflow_.store(false);
  steady_ticks_before_sleep_ = {};
}
#endif

}  // namespace vek::hardware::ambiq::apollo5
