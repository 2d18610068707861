// The timer half of the port: the kernel tick from a steady timer and the
// tickless idle on the steady clock.
//
// Kernel ticks are milliseconds since the scheduler started, read from the
// steady clock: tick = (steady now - start) x 125 / 4096. The tick timer is
// armed at the steady time of the next tick boundary (rounded up), so a
// late interrupt announces every tick that passed.
#define PW_LOG_MODULE_NAME "RTOS"

#include <cstdint>

#include "FreeRTOS.h"
#include "am_mcu_apollo.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/cpu/armv8m/interrupts_off.h"
#include "hardware/cpu/core_wake_lock.h"
#include "hardware/cpu/deep_sleep_stats.h"
#include "port_internal.h"
#include "pw_assert/check.h"
#include "pw_digital_io/digital_io.h"
#include "pw_log/log.h"
#include "pw_tokenizer/tokenize.h"
#include "task.h"
#include "vek/chrono/steady_timer.h"
#include "vek/log/trace.h"

#if defined(VEK_HOST)
#include "hostsim/clock.h"
#endif

namespace vek::freertos_port {
namespace {

using chrono::SteadyClock;
using hardware::ambiq::apollo5::PowerManager;

// The first tick: 33 steady ticks are just over one millisecond.
constexpr SteadyClock::duration kFirstTickDelay(33);
// The longest tickless sleep, in kernel ticks.
constexpr TickType_t kMaxSleepTicks = 0x7CFFFFF;

// MCU control register: sleep and debug behaviour of the core.
constexpr uint32_t kMcuControlNormalSleep = 1u << 2;
constexpr uint32_t kMcuControlDebugInSleep = 0x440;

// Trace events around a sleep: its beginning and its end, with the token
// of the sleep's name.
constexpr uint8_t kTraceBegin = 17;
constexpr uint8_t kTraceEnd = 11;

SteadyClock::time_point g_sched_start_time;
uint64_t g_last_updated_tick = 0;  // kernel ticks announced so far
bool g_debugger_seen = false;

void OnTickTimer(SteadyClock::time_point deadline);

// Never destroyed: the timer list may still hold it while the program ends.
union TickTimerStorage {
  TickTimerStorage() : timer(&OnTickTimer) {}
  ~TickTimerStorage() {}
  chrono::SteadyTimer timer;
};
TickTimerStorage g_tick_timer_storage;

chrono::SteadyTimer& TickTimer() { return g_tick_timer_storage.timer; }

uint64_t TickAt(SteadyClock::time_point t) {
  return static_cast<uint64_t>((t - g_sched_start_time).count()) * 125 / 4096;
}

// The first steady tick at or after the start of kernel tick `tick`.
SteadyClock::time_point TimeOfTick(uint64_t tick) {
  return g_sched_start_time +
         SteadyClock::duration(static_cast<int64_t>((tick * 4096 + 124) / 125));
}

// In the STIMER compare interrupt.
void OnTickTimer(SteadyClock::time_point) {
  const uint32_t mask = ulSetInterruptMask();
  const uint64_t current_tick = TickAt(SteadyClock::now());
  const uint64_t elapsed =
      current_tick > g_last_updated_tick ? current_tick - g_last_updated_tick : 0;
  if (elapsed > 1) PW_LOG_WARN("More than 1 tick elapsed: %u", static_cast<unsigned>(elapsed));
  g_last_updated_tick = current_tick;
  TickTimer().InvokeAt(TimeOfTick(current_tick + 1));
  BaseType_t switch_required = pdFALSE;
  for (uint64_t i = 0; i < elapsed; ++i) {
    if (xTaskIncrementTick() != pdFALSE) switch_required = pdTRUE;
  }
  vClearInterruptMask(mask);
  portYIELD_FROM_ISR(switch_required);
}

void SetDebugLed(bool active) {
  pw::digital_io::DigitalOut* led = internal::Devices().debug_led;
  if (led == nullptr) return;
  (active ? led->SetStateActive() : led->SetStateInactive()).IgnoreError();
}

void NormalSleep() {
  AM_REG_MCU_CONTROL = AM_REG_MCU_CONTROL | kMcuControlNormalSleep;
  VekTraceEventInternal(kTraceBegin, PW_TOKENIZE_STRING("SLEEP_NORMAL"), 0);
  am_hal_sysctrl_sleep(AM_HAL_SYSCTRL_SLEEP_NORMAL);
  VekTraceEventInternal(kTraceEnd, PW_TOKENIZE_STRING("SLEEP_NORMAL"), 0);
}

void DeepSleep() {
  SetDebugLed(false);
  VekTraceEventInternal(kTraceBegin, PW_TOKENIZE_STRING("SLEEP_DEEP"), 0);
  PowerManager& power_manager = PowerManager::Instance();
  power_manager.EnterSleep();
  if (power_manager.final_sleep() && power_manager.QueryLocks() == 0) {
    // The last sleep: nothing may wake the MCU until it is reset.
    for (int irq = 0; irq < VEK_NVIC_IRQ_COUNT; ++irq) {
      NVIC_DisableIRQ(irq);
      NVIC_ClearPendingIRQ(irq);
    }
    SysTick->CTRL = SysTick->CTRL & ~SysTick_CTRL_TICKINT_Msk;
    am_hal_timer_disable(0);
  }
  AM_REG_MCU_CONTROL = AM_REG_MCU_CONTROL & ~kMcuControlNormalSleep;
  if (void (*psram_sleep)() = internal::Devices().psram_sleep; psram_sleep != nullptr) {
    psram_sleep();
  }
  am_hal_sysctrl_sleep(AM_HAL_SYSCTRL_SLEEP_DEEP);
  power_manager.ExitSleep();
  VekTraceEventInternal(kTraceEnd, PW_TOKENIZE_STRING("SLEEP_DEEP"), 0);
  SetDebugLed(true);
}

}  // namespace

namespace internal {
void ResetTick() {
  TickTimer().Cancel();
  hardware::cpu::armv8m::InterruptsOff off;
  g_sched_start_time = SteadyClock::time_point();
  g_last_updated_tick = 0;
  g_debugger_seen = false;
}
}  // namespace internal

}  // namespace vek::freertos_port

using namespace vek::freertos_port;

extern "C" void vPortSetupTimerInterrupt(void) {
  vek::hardware::cpu::armv8m::InterruptsOff off;
  g_sched_start_time = SteadyClock::now();
  g_last_updated_tick = 0;
  TickTimer().InvokeAt(g_sched_start_time + kFirstTickDelay);
}

extern "C" void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime) {
  PW_CHECK(xExpectedIdleTime > 0);
  if (xExpectedIdleTime > kMaxSleepTicks) xExpectedIdleTime = kMaxSleepTicks;

  __disable_irq();
  if (eTaskConfirmSleepModeStatus() == eAbortSleep) {
    __enable_irq();
    return;
  }

  // Wake at the tick `xExpectedIdleTime` after the last one announced.
  TickTimer().Cancel();
  const SteadyClock::time_point sleep_start = SteadyClock::now();
  const uint64_t current_tick = TickAt(sleep_start);
  const SteadyClock::time_point wake_time = TimeOfTick(g_last_updated_tick + xExpectedIdleTime);
  if (wake_time <= sleep_start) {
#if defined(VEK_HOST)
    // On the host running at wall speed, the idle task can be run after the
    // wake it asks for has passed: skip this sleep and let the tick catch up.
    if (hostsim::VirtualClock::Get().IsRealTime()) {
      TickTimer().InvokeAt(TimeOfTick(current_tick + 1));
      __enable_irq();
      return;
    }
#endif
    PW_CRASH(
        "Trying to wake up in the past! sleep_ticks=%lld, current_tick=%lld, "
        "last_updated_tick=%lld",
        static_cast<long long>(xExpectedIdleTime), static_cast<long long>(current_tick),
        static_cast<long long>(g_last_updated_tick));
  }
  TickTimer().InvokeAt(wake_time);

  // Keep the debugger working across sleep once one has been attached.
  if (!g_debugger_seen && (CoreDebug->DHCSR & CoreDebug_DHCSR_C_DEBUGEN_Msk) != 0) {
    g_debugger_seen = true;
    AM_REG_MCU_CONTROL = AM_REG_MCU_CONTROL | kMcuControlDebugInSleep;
  }

  const bool deep = !vek::hardware::cpu::CoreWakeManager::Instance().IsAnyHeld();
  if (deep) {
    DeepSleep();
  } else {
    NormalSleep();
  }

  const SteadyClock::time_point sleep_end = SteadyClock::now();
  const uint64_t wake_tick = TickAt(sleep_end);
  const uint64_t elapsed = wake_tick > g_last_updated_tick ? wake_tick - g_last_updated_tick : 0;
  TickTimer().Cancel();
  if (elapsed > xExpectedIdleTime) {
#if defined(VEK_HOST)
    // Likewise a loaded host can run the woken idle task after further ticks
    // have passed: that is the host's scheduling, not a missed deadline of
    // the timer. The kernel may be stepped only up to the wake it asked for
    // (a task is due there); the tick interrupt, due at once, announces the
    // ticks beyond it one by one.
    if (hostsim::VirtualClock::Get().IsRealTime()) {
      PW_LOG_WARN("Woke %u ticks late on the host: expected %u, elapsed %u",
                  static_cast<unsigned>(elapsed - xExpectedIdleTime),
                  static_cast<unsigned>(xExpectedIdleTime), static_cast<unsigned>(elapsed));
      g_last_updated_tick += xExpectedIdleTime;
      TickTimer().InvokeAt(TimeOfTick(g_last_updated_tick + 1));
      vTaskStepTick(xExpectedIdleTime);
      vek::hardware::cpu::DeepSleepStats::Instance().RecordTicklessInterval(sleep_start, sleep_end,
                                                                            deep);
      __enable_irq();
      return;
    }
#endif
    PW_CRASH(
        "Missed wake deadline! expected: %u, elapsed: %u, current_tick: %lld, "
        "last_updated_tick: %lld",
        static_cast<unsigned>(xExpectedIdleTime), static_cast<unsigned>(elapsed),
        static_cast<long long>(wake_tick), static_cast<long long>(g_last_updated_tick));
  }
  TickTimer().InvokeAt(TimeOfTick(wake_tick + 1));
  g_last_updated_tick = wake_tick;
  vTaskStepTick(static_cast<TickType_t>(elapsed));
  vek::hardware::cpu::DeepSleepStats::Instance().RecordTicklessInterval(sleep_start, sleep_end,
                                                                        deep);
  __enable_irq();
}
