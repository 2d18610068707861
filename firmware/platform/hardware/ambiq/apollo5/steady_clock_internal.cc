#define PW_LOG_MODULE_NAME "CLOCK"

#include "hardware/ambiq/apollo5/steady_clock_internal.h"

#include "am_mcu_apollo.h"
#include "cmsis_core.h"
#include "hardware/cpu/armv8m/interrupts_off.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/chrono/steady_timer_backend.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

extern "C" void am_stimerof_isr(void) {
  vek::hardware::ambiq::apollo5::SteadyClockInternal::HandleInterrupt();
}

extern "C" void am_stimer_cmpr_isr(void) {
  vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer::HandleInterrupt();
}

namespace vek::hardware::ambiq::apollo5 {
namespace {

using cpu::armv8m::InterruptsOff;

constexpr uint32_t CompareBit(uint32_t channel) { return AM_HAL_STIMER_INT_COMPAREA << channel; }
constexpr uint32_t CompareEnable(uint32_t channel) {
  return AM_HAL_STIMER_CFG_COMPARE_A_ENABLE << channel;
}
constexpr IRQn_Type CompareIrq(uint32_t channel) {
  return static_cast<IRQn_Type>(STIMER_CMPR0_IRQn + static_cast<int>(channel));
}

}  // namespace

// --- Steady clock -------------------------------------------------------------------

uint32_t SteadyClockInternal::upper_ticks_ = 0;

namespace {

// The counter with the overflows counted in `upper` read before it: an
// overflow not yet counted (the counter wrapped after the last count) adds
// one, with the counter read again, since the first read may have come
// before the wrap.
uint64_t Combine(uint32_t upper) {
  uint32_t lower = am_hal_stimer_counter_get();
  if (NVIC_GetPendingIRQ(STIMER_OVF_IRQn) != 0) {
    ++upper;
    lower = am_hal_stimer_counter_get();
  }
  return (uint64_t{upper} << 32) | lower;
}

}  // namespace

uint64_t SteadyClockInternal::GetTicks() {
  // Without masking interrupts: the read stands when the overflow count is
  // the same after it and no overflow interrupt is under way (one that has
  // taken its pending bit but not yet counted). Otherwise, and when the
  // count moves twice, the read under masked interrupts.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint32_t upper = __atomic_load_n(&upper_ticks_, __ATOMIC_SEQ_CST);
    const uint64_t ticks = Combine(upper);
    if (NVIC_GetActive(STIMER_OVF_IRQn) == 0 &&
        __atomic_load_n(&upper_ticks_, __ATOMIC_SEQ_CST) == upper) {
      return ticks;
    }
  }
  InterruptsOff off;
  return Combine(__atomic_load_n(&upper_ticks_, __ATOMIC_SEQ_CST));
}

void SteadyClockInternal::Enable(ClockSource source) {
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_OVERFLOW);
  NVIC_SetPriority(STIMER_OVF_IRQn, kClockInterruptPriority);
#if defined(VEK_HOST)
  hostsim::SetIrqHandler(STIMER_OVF_IRQn, &am_stimerof_isr);
#endif
  NVIC_EnableIRQ(STIMER_OVF_IRQn);
  const uint32_t config = am_hal_stimer_config_get();
  am_hal_stimer_config((config & ~AM_HAL_STIMER_CFG_CLKSEL_Msk) |
                       (static_cast<uint32_t>(source) << AM_HAL_STIMER_CFG_CLKSEL_Pos));
}

void SteadyClockInternal::HandleInterrupt() {
  if ((am_hal_stimer_int_status_get(false) & AM_HAL_STIMER_INT_OVERFLOW) == 0) return;
  am_hal_stimer_int_clear(AM_HAL_STIMER_INT_OVERFLOW);
  InterruptsOff off;
  __atomic_fetch_add(&upper_ticks_, 1u, __ATOMIC_SEQ_CST);
}

#if defined(VEK_HOST)
void SteadyClockInternal::ResetForTest() {
  InterruptsOff off;
  __atomic_store_n(&upper_ticks_, 0u, __ATOMIC_SEQ_CST);
}
#endif

// --- Compare ----------------------------------------------------------------------------

uint32_t SteadyTimerCallbackStimer::stimer_config_ = 0;
uint8_t SteadyTimerCallbackStimer::current_compare_channel_ = 0;

void SteadyTimerCallbackStimer::Enable(ClockSource source) {
  stimer_config_ = (am_hal_stimer_config_get() &
                    ~(AM_HAL_STIMER_CFG_CLKSEL_Msk | AM_HAL_STIMER_CFG_COMPARE_ENABLE_Msk)) |
                   (static_cast<uint32_t>(source) << AM_HAL_STIMER_CFG_CLKSEL_Pos);
  for (uint32_t channel = 0; channel < AM_HAL_STIMER_COMPARE_COUNT; ++channel) {
    NVIC_SetPriority(CompareIrq(channel), kClockInterruptPriority);
    NVIC_ClearPendingIRQ(CompareIrq(channel));
#if defined(VEK_HOST)
    hostsim::SetIrqHandler(CompareIrq(channel), &am_stimer_cmpr_isr);
#endif
  }
  current_compare_channel_ = 0;
}

void SteadyTimerCallbackStimer::ScheduleTimerCallback(chrono::SteadyClock::duration delay) {
  PW_CHECK(delay.count() >= 0);
  // The channel of the deadline this one replaces is retired: a match it
  // made that has not been handled yet belongs to that deadline, not to an
  // unexpected source.
  const uint32_t previous = current_compare_channel_;
  am_hal_stimer_int_disable(CompareBit(previous));
  am_hal_stimer_int_clear(CompareBit(previous));
  NVIC_ClearPendingIRQ(CompareIrq(previous));
  // A fresh channel: a compare that was just disabled cannot fire for the
  // new deadline.
  current_compare_channel_ = (current_compare_channel_ + 1) & 7;
  const uint32_t channel = current_compare_channel_;
  am_hal_stimer_int_enable(CompareBit(channel));
  NVIC_EnableIRQ(CompareIrq(channel));
  am_hal_stimer_config(stimer_config_ | CompareEnable(channel));
  const uint32_t delta =
      delay.count() > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<uint32_t>(delay.count());
  am_hal_stimer_compare_delta_set(channel, delta);
}

void SteadyTimerCallbackStimer::DisableTimerCallback() {
  const uint32_t channel = current_compare_channel_;
  am_hal_stimer_config(stimer_config_);
  am_hal_stimer_int_disable(CompareBit(channel));
  NVIC_DisableIRQ(CompareIrq(channel));
  __DSB();
  am_hal_stimer_int_clear(CompareBit(channel));
  NVIC_ClearPendingIRQ(CompareIrq(channel));
}

void SteadyTimerCallbackStimer::HandleInterrupt() {
  const uint32_t status = am_hal_stimer_int_status_get(false);
  am_hal_stimer_int_clear(AM_HAL_STIMER_INT_COMPARE_Msk);
  if (status & CompareBit(current_compare_channel_)) {
    chrono::steady_timer::backend::OnTimerExpiry();
  } else {
    PW_LOG_WARN("Unexpected STIMER interrupt! status: %u, current_compare: %d",
                static_cast<unsigned>(status), static_cast<int>(current_compare_channel_));
  }
}

#if defined(VEK_HOST)
void SteadyTimerCallbackStimer::ResetForTest() {
  stimer_config_ = 0;
  current_compare_channel_ = 0;
}
#endif

}  // namespace vek::hardware::ambiq::apollo5

// --- The clock and the timers' compare ------------------------------------------------

namespace vek::chrono {

SteadyClock::time_point SteadyClock::now() noexcept {
  return time_point(
      duration(static_cast<rep>(hardware::ambiq::apollo5::SteadyClockInternal::GetTicks())));
}

namespace steady_timer::backend {

void ScheduleTimerCallback(SteadyClock::duration delay) {
  hardware::ambiq::apollo5::SteadyTimerCallbackStimer::ScheduleTimerCallback(delay);
}

void DisableTimerCallback() {
  hardware::ambiq::apollo5::SteadyTimerCallbackStimer::DisableTimerCallback();
}

}  // namespace steady_timer::backend
}  // namespace vek::chrono
