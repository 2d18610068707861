#pragma once

#include "hardware/ambiq/apollo5/watchdog.h"
#include "hardware/watchdog/watchdog_controller.h"
#include "pw_metric/metric.h"
#include "xrb/crash_time_tty.h"

namespace xrb {

// The one object that owns the board's drivers. `Init` runs from `main`
// before the scheduler; `PostSchedulerInit` from the init task.
class Board {
 public:
  static Board& Instance();

  void Init();
  void PostSchedulerInit();

  vek::hardware::WatchdogController& watchdog_controller() { return watchdog_controller_; }

  // UART 0 switched to its crash-time driver: the first call enables it (a
  // failure is fatal), later calls return the same TTY.
  CrashTimeTty& GetCrashTimeTty();
  // Drives the MCU-to-SoC wake line (pin 104) high for 10 ms; usable with
  // interrupts off.
  void CrashTimeWakeUpAp();

 private:
  Board();

  // The crash-time UART and TTY over UART 0.
  CrashTimeUart crash_time_uart_;
  CrashTimeTty crash_time_tty_;
  bool crash_time_tty_enabled_ = false;
  // The watchdog's metrics.
  pw::metric::Group watchdog_metrics_;

  // The watchdog: runtime time-out of 59 counts, no boot time-out, three
  // seconds of boot mode.
  vek::hardware::ambiq::apollo5::Watchdog watchdog_;
  vek::hardware::WatchdogController watchdog_controller_;
};

}  // namespace xrb
