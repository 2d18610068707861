#pragma once

// A steady timer behind an interface, for code that takes "a timer" without
// owning the concrete type (and for tests that hand it another).

#include <utility>

#include "vek/chrono/steady_timer.h"

namespace vek::chrono {

class VirtualSteadyTimer {
 public:
  virtual ~VirtualSteadyTimer() = default;

  virtual void InvokeAfter(SteadyClock::duration delay) = 0;
  virtual void InvokeAt(SteadyClock::time_point deadline) = 0;
  virtual void Cancel() = 0;
  virtual bool IsActive() = 0;
};

class SteadyTimerAdapter final : public VirtualSteadyTimer {
 public:
  explicit SteadyTimerAdapter(SteadyTimer::ExpiryCallback&& callback)
      : timer_(std::move(callback)) {}

  void InvokeAfter(SteadyClock::duration delay) override { timer_.InvokeAfter(delay); }
  void InvokeAt(SteadyClock::time_point deadline) override { timer_.InvokeAt(deadline); }
  void Cancel() override { timer_.Cancel(); }
  bool IsActive() override { return timer_.IsActive(); }

 private:
  SteadyTimer timer_;
};

}  // namespace vek::chrono
