// Runs the framework's timers on the steady clock. Start and Restart arm the underlying timer for
// Period(), and each expiry passes through OnExpiry to HandleExpiry. A repeating timer is armed
// again from there.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/platform/vud_vek_timer.h"

#include "pw_log/log.h"
#include "vud/vud_critical_section.h"

namespace vud {

VudErr VudTimer::CreateTimer(refcount::reffed_ptr<VudTimer>* out, VudHeapEnum heap) {
  // Timers always live in low-power memory.
  (void)heap;
  VudVekTimer* timer = new (kVudHeapLowPower) VudVekTimer();
  if (timer == nullptr) {
    PW_LOG_ERROR("Failed to allocate a VUD VEK timer object.");
    return kErrNoMem;
  }
  out->reset(timer, refcount::kAdoptRef);
  return kErrNone;
}

VudVekTimer::VudVekTimer()
    : steady_timer_([this](vek::chrono::SteadyClock::time_point expiry) { OnExpiry(expiry); }) {}

VudVekTimer::~VudVekTimer() { steady_timer_.Cancel(); }

vek::chrono::SteadyClock::duration VudVekTimer::Period() const {
  // Rounding up keeps a short period from becoming zero ticks: 1 ns gives 1 tick.
  return vek::chrono::SteadyClock::duration(
      static_cast<vek::chrono::SteadyClock::rep>(VudNsToTicksRoundUp(duration_.Ns())));
}

VudErr VudVekTimer::Start() {
  steady_timer_.InvokeAfter(Period());
  return kErrNone;
}

void VudVekTimer::Cancel() {
  steady_timer_.Cancel();
  VudTimer::Cancel();
}

VudErr VudVekTimer::Restart(uint64_t ns) { return Restart(VudChrono::FromNs(ns)); }

VudErr VudVekTimer::Restart(const VudChrono& duration) {
  if (!HasCallback()) {
    PW_LOG_ERROR("Null callback, skip restart!");
    return kErrInvalidArg;
  }
  steady_timer_.Cancel();
  // A zero duration keeps the previous one, so the timer restarts with its old period.
  if (!duration.IsZero()) {
    VudCriticalSection cs;
    duration_ = duration;
  }
  steady_timer_.InvokeAfter(Period());
  return kErrNone;
}

void VudVekTimer::OnExpiry(vek::chrono::SteadyClock::time_point expiry) {
  // The next expiry counts from the due time, so late handling does not add up. Arming comes
  // before HandleExpiry, so a Cancel made during it also stops the next round.
  if (type_ == kPeriodic) steady_timer_.InvokeAt(expiry + Period());
  HandleExpiry();
}

}  // namespace vud
