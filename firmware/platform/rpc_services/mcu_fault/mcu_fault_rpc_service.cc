// Turns a requested fault type into a real crash, either at once on the calling thread or later
// from a timer interrupt. InjectMcuFault validates the type and calls a fault helper directly, or
// stores a small kind number and arms the one shared timer, whose callback DelayedFault picks the
// same helpers. On the MCU the helpers perform the faulting operation; on the host they raise a
// simulated fault with the matching status bits.
#define PW_LOG_MODULE_NAME "FAULT"

#include "vek/rpc_services/mcu_fault_rpc_service.h"

#include <atomic>

#include "hardware/fault/drop_box.h"
#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "pw_log/log.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/chrono/steady_timer.h"

#if !defined(VEK_MCU)
#include "hardware/fault/simulated_fault.h"
#include "pw_cpu_exception_cortex_m/cpu_state.h"
#endif

namespace vek::rpc_services {
namespace {

// 32768 ticks of the 32768 Hz steady clock, which is one second.
constexpr chrono::SteadyClock::duration kDelay(32768);
// Too large for 32 bits, so the divisions are truly 64-bit, yet within the int64_t range, so the
// signed cast keeps its value.
constexpr uint64_t kDividend = 1000000000000ull;

pw::sync::InterruptSpinLock g_fault_lock;
pw::sync::InterruptSpinLock g_watchdog_lock;
// Numbered 1 to 5 for DelayedFault, separately from FaultType; 0 means nothing was armed. Arming
// again before the timer fires replaces the kind it will read.
std::atomic<uint32_t> g_delayed_kind{0};
// Turns of the watchdog kind's endless loop (the only sign it is spinning).
std::atomic<uint32_t> g_watchdog_spins{0};

#if !defined(VEK_MCU)
namespace cm = pw::cpu_exception::cortex_m;
#endif

[[noreturn]] void DivisionByZero() {
#if defined(VEK_MCU)
  // The division trap is on: this faults.
  volatile int32_t zero = 0;
  // The volatile operand keeps the compiler from folding or dropping the division.
  volatile int32_t result = 1 / zero;
  PW_LOG_INFO("%d", static_cast<int>(result));
  PW_CRASH("division by zero did not trap");
#else
  // The host has no fault hardware: the simulated core takes the fault the
  // MCU would, with its status bits and operands (1 / 0).
  crash::RaiseSimulatedFault(
      {.exception = cm::kUsageFault, .cfsr = cm::kCfsrDivbyzero, .operands = {1, 0, 0, 0}});
#endif
}

[[noreturn]] void MpuFault() {
#if defined(VEK_MCU)
  // The pointed-to value is volatile, so the load from address 0 is really made.
  volatile uint32_t* address = nullptr;
  PW_LOG_INFO("%u", static_cast<unsigned>(*address));
  PW_CRASH("read of address 0 did not fault");
#else
  // The valid flag tells the crash path that the fault address holds a real value, here 0.
  crash::RaiseSimulatedFault({.exception = cm::kMemManage,
                              .cfsr = cm::kCfsrDaccviol | cm::kCfsrMmarvalid,
                              .fault_address = 0});
#endif
}

[[noreturn]] void StackOverflow() {
#if defined(VEK_MCU)
  constexpr size_t kStackOverflowBytes = 655358;
  volatile uint8_t buffer[kStackOverflowBytes];
  uint8_t sum = 0;
  // Starts at the array's lowest address, the end furthest down the stack. The volatile stores
  // cannot be dropped.
  for (size_t i = 0; i < kStackOverflowBytes; ++i) buffer[i] = sum += static_cast<uint8_t>(i);
  PW_LOG_INFO("%u", static_cast<unsigned>(buffer[kStackOverflowBytes / 2]));
  PW_CRASH("stack overflow did not fault");
#else
  crash::RaiseSimulatedFault(
      {.exception = cm::kUsageFault, .cfsr = cm::kCfsrStkof, .at_stack_limit = true});
#endif
}

// 64-bit divisions have no trap: a zero divisor goes to the division fault
// itself instead of quietly giving 0.
[[noreturn]] void DivideU64(uint64_t divisor) {
  if (divisor == 0) DivisionByZero();
  PW_LOG_INFO("%llu", static_cast<unsigned long long>(kDividend / divisor));
  PW_CRASH("McuFault division did not fault");
}
[[noreturn]] void DivideS64(int64_t divisor) {
  if (divisor == 0) DivisionByZero();
  PW_LOG_INFO("%lld", static_cast<long long>(static_cast<int64_t>(kDividend) / divisor));
  PW_CRASH("McuFault division did not fault");
}

// Volatile, so the compiler cannot see that the divisor is zero.
volatile uint64_t g_zero = 0;

void DelayedFault() {
  PW_CHECK(pw::interrupt::InInterruptContext(),
           "Interrupt McuFault test did not run in interrupt context");
  // The fault cases need no break because none of their calls return.
  switch (g_delayed_kind.load()) {
    case 1:
      PW_CRASH("Delayed McuFault Test");
    case 2:
      MpuFault();
    case 3:
      DivisionByZero();
    case 4:
      DivideU64(g_zero);
    case 5:
      DivideS64(static_cast<int64_t>(g_zero));
    default:
      break;
  }
}

// Built on first use and then shared by all the delayed kinds.
chrono::SteadyTimer& DelayTimer() {
  static chrono::SteadyTimer timer([](chrono::SteadyClock::time_point) { DelayedFault(); });
  return timer;
}

// Stores the kind before starting the timer, so the callback finds it. Type 11, for example, is
// armed as kind 4 and ends in DivideU64(g_zero).
pw::Status ArmDelayed(uint32_t kind) {
  g_delayed_kind.store(kind);
  DelayTimer().InvokeAfter(kDelay);
  return pw::OkStatus();
}

}  // namespace

uint32_t McuFaultRpcService::WatchdogSpins() {
  return g_watchdog_spins.load(std::memory_order_relaxed);
}

pw::Status McuFaultRpcService::McuFault(const vek_rpc_services_McuFaultRequest& request,
                                        vek_rpc_services_McuFaultResponse&) {
  return InjectMcuFault(request.fault_type, request.enable_critical_section);
}

pw::Status McuFaultRpcService::InjectMcuFault(uint32_t type, bool locked) {
  if (type < kFatalLog || type > kDivideByZeroS64Interrupt) return pw::Status::InvalidArgument();
  // Unless locked is set, the lock is released again at once. With it set, an immediate fault
  // strikes inside the critical section, with interrupts masked.
  g_fault_lock.lock();
  if (!locked) g_fault_lock.unlock();
  switch (type) {
    case kFatalLog:
      PW_CRASH("McuFault Test");
    case kFatalLogInterrupt:
      return ArmDelayed(1);
    case kWatchdog:
      g_watchdog_lock.lock();
      // The atomic increment is also a side effect that keeps the compiler from removing the
      // endless loop.
      for (;;) g_watchdog_spins.fetch_add(1, std::memory_order_relaxed);
    case kApWatchdog:
      crash::TriggerApWatchdog();
    case kStackOverflow:
      StackOverflow();
    case kMpu:
      MpuFault();
    case kMpuInterrupt:
      return ArmDelayed(2);
    case kDivideByZero:
      DivisionByZero();
    case kDivideByZeroInterrupt:
      return ArmDelayed(3);
    case kDivideByZeroU64:
      DivideU64(g_zero);
    case kDivideByZeroU64Interrupt:
      return ArmDelayed(4);
    case kDivideByZeroS64:
      DivideS64(static_cast<int64_t>(g_zero));
    case kDivideByZeroS64Interrupt:
      return ArmDelayed(5);
    default:
      break;
  }
  return pw::OkStatus();
}

}  // namespace vek::rpc_services
