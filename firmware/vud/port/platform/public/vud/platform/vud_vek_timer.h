#pragma once

// Framework timers on the firmware's steady timers: expiries arrive in the
// steady timer's interrupt; periodic timers re-arm from their expiry time so
// that the period does not drift with callback latency.

#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vud/vud_time.h"

namespace vud {

class VudVekTimer : public VudTimer {
 public:
  VudVekTimer();
  ~VudVekTimer() override;

  void Cancel() override;
  VudErr Restart(uint64_t ns) override;
  VudErr Restart(const VudChrono& duration) override;
  VudErr Start() override;

 private:
  void OnExpiry(vek::chrono::SteadyClock::time_point expiry);
  vek::chrono::SteadyClock::duration Period() const;

  vek::chrono::SteadyTimer steady_timer_;
};

}  // namespace vud
