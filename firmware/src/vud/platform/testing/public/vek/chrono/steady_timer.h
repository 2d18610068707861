#pragma once

// TEST DOUBLE of the firmware's steady timer for the sensor framework's
// tests: callbacks run as an interrupt when the virtual clock reaches their
// deadline, one at a time, earliest deadline first (equal deadlines in the
// order they were armed), and may re-arm their own timer.

#include "pw_function/function.h"
#include "vek/chrono/steady_clock.h"

namespace vek::chrono {

class SteadyTimer {
 public:
  using Callback = pw::Function<void(SteadyClock::time_point), 4 * sizeof(void*)>;

  explicit SteadyTimer(Callback&& callback);
  ~SteadyTimer();
  SteadyTimer(const SteadyTimer&) = delete;
  SteadyTimer& operator=(const SteadyTimer&) = delete;

  void InvokeAt(SteadyClock::time_point deadline);
  // At least `delay` whole ticks from now: fires at now + delay + 1.
  void InvokeAfter(SteadyClock::duration delay);
  void Cancel();
  bool IsActive();

 private:
  friend struct SteadyTimerList;
  Callback callback_;
  SteadyClock::time_point deadline_{};
  bool active_ = false;
};

}  // namespace vek::chrono
