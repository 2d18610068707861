#pragma once

// A flush timer that never fires: tests flush by request and read whether
// the sender armed it.

#include "vek/chrono/virtual_steady_timer.h"

namespace vek::mf_services::ap::test {

class IdleTimer : public chrono::VirtualSteadyTimer {
 public:
  void InvokeAfter(chrono::SteadyClock::duration) override { armed = true; }
  void InvokeAt(chrono::SteadyClock::time_point) override { armed = true; }
  void Cancel() override { armed = false; }
  bool IsActive() override { return armed; }
  bool armed = false;
};

}  // namespace vek::mf_services::ap::test
