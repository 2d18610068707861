#pragma once

// Software timers on the steady clock. Every armed timer sits in one list
// sorted by deadline; one hardware compare carries the earliest deadline.
// Expiry callbacks run in the compare interrupt, one at a time, with the
// timers' lock free: a callback may re-arm its own timer or arm others.
//
// Timers with equal deadlines fire in the order they were armed.

#include <optional>

#include "pw_containers/intrusive_list.h"
#include "pw_function/function.h"
#include "vek/chrono/steady_clock.h"

namespace vek::chrono {

class NativeSteadyTimer : public pw::IntrusiveList<NativeSteadyTimer>::Item {
 public:
  using ExpiryCallback = fit::function<void(SteadyClock::time_point), 4 * sizeof(void*)>;

  explicit NativeSteadyTimer(ExpiryCallback&& callback);
  ~NativeSteadyTimer();  // cancels
  NativeSteadyTimer(const NativeSteadyTimer&) = delete;
  NativeSteadyTimer& operator=(const NativeSteadyTimer&) = delete;

  // Arms (or re-arms) the timer for `deadline`; a deadline already past
  // fires at once.
  void InvokeAt(SteadyClock::time_point deadline);
  void Cancel();
  bool IsActive();

  // The compare interrupt's work (steady_timer::backend::OnTimerExpiry).
  static void OnTimerExpiry();

 private:
  // Called with the timers' lock held.
  static void RescheduleLocked(std::optional<SteadyClock::time_point> now);

  ExpiryCallback callback_;
  std::optional<SteadyClock::time_point> deadline_;  // set while armed
  bool running_callback_ = false;
};

class SteadyTimer {
 public:
  using ExpiryCallback = NativeSteadyTimer::ExpiryCallback;

  explicit SteadyTimer(ExpiryCallback&& callback) : native_(std::move(callback)) {}
  SteadyTimer(const SteadyTimer&) = delete;
  SteadyTimer& operator=(const SteadyTimer&) = delete;

  // Fires once at least `delay` whole ticks have passed: at now + delay + 1,
  // so InvokeAfter(0) fires on the next tick, never in the current one.
  void InvokeAfter(SteadyClock::duration delay) {
    InvokeAt(SteadyClock::now() + delay + SteadyClock::duration(1));
  }
  void InvokeAt(SteadyClock::time_point deadline) { native_.InvokeAt(deadline); }
  void Cancel() { native_.Cancel(); }
  bool IsActive() { return native_.IsActive(); }

  NativeSteadyTimer& native_type() { return native_; }

 private:
  NativeSteadyTimer native_;
};

}  // namespace vek::chrono
