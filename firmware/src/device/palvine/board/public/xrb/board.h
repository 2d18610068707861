#pragma once

#include "hardware/ambiq/apollo5/watchdog.h"
#include "hardware/watchdog/watchdog_controller.h"

namespace xrb {

// The one object that owns the board's drivers. `Init` runs from `main`
// before the scheduler; `PostSchedulerInit` from the init task.
class Board {
 public:
  static Board& Instance();

  void Init();
  void PostSchedulerInit();

  vek::hardware::WatchdogController& watchdog_controller() { return watchdog_controller_; }

 private:
  Board();

  // The watchdog: runtime time-out of 59 counts, no boot time-out, three
  // seconds of boot mode.
  vek::hardware::ambiq::apollo5::Watchdog watchdog_;
  vek::hardware::WatchdogController watchdog_controller_;
};

}  // namespace xrb
