#define PW_LOG_MODULE_NAME "BOARD"

#include "xrb/board.h"

#include "am_mcu_apollo.h"
#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "hardware/ambiq/apollo5/psram.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hardware/fault/backtrace.h"
#include "hardware/fault/crash_platform.h"
#include "hardware/fault/drop_box.h"
#include "pw_assert/check.h"
#include "pw_assert/handler.h"
#include "pw_log/log.h"
#include "task.h"
#include "vek/freertos_port/port.h"
#include "vek/log/trace.h"

namespace xrb {
namespace {

using vek::hardware::ambiq::apollo5::ClockSource;
using vek::hardware::ambiq::apollo5::HighResolutionClockInternal;
using vek::hardware::ambiq::apollo5::SteadyClockInternal;
using vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
using vek::hardware::ambiq::apollo5::Watchdog;

constexpr vek::chrono::SteadyClock::duration kWatchdogBootMode(98304);
constexpr uint32_t kDebugUart = 0;
constexpr uint32_t kDebugUartBaudRate = 115200;
constexpr uint32_t kMcuToSocWakePin = 104;
constexpr uint32_t kWakePulseMicroseconds = 10000;

// A new longest time between watchdog pets.
void ReportWatchdogMaxPeriod(int value, int kind) {
  PW_LOG_INFO("Watchdog max period between pets: %d ms (%s mode)", value,
              kind == vek::hardware::WatchdogController::kBootModeKind ? "boot" : "runtime");
}

uint64_t HighResolutionTicks() { return HighResolutionClockInternal::Instance().GetTicks(); }

}  // namespace

Board& Board::Instance() {
  static Board board;
  return board;
}

Board::Board()
    : crash_time_uart_(kDebugUart, kDebugUartBaudRate),
      crash_time_tty_(crash_time_uart_),
      watchdog_metrics_("watchdog", /*global=*/true),
      watchdog_({Watchdog::Counts(59), std::nullopt}),
      watchdog_controller_(
          {watchdog_, kWatchdogBootMode, &watchdog_metrics_, &ReportWatchdogMaxPeriod}) {}

void Board::Init() {
  // Every failed check from here on ends in the drop box.
  pw::assert::SetFailureHandler(&vek::crash::HandleAssertFailure);
  vek::crash::SetTaskExitAddress(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&vek_freertos_TaskExitError)));
  vek::hardware::fault::DropBox::Instance().Init();
  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
  HighResolutionClockInternal::Instance().Enable();
  vek::hardware::trace::SetTimeSource(&HighResolutionTicks);
  vek::freertos_port::SetBoardDevices({&watchdog_controller_, nullptr, nullptr});
  watchdog_controller_.Enable();
}

void Board::PostSchedulerInit() {}

CrashTimeTty& Board::GetCrashTimeTty() {
  if (!crash_time_tty_enabled_) {
    PW_CHECK(crash_time_tty_.Enable().ok());
    crash_time_tty_enabled_ = true;
  }
  return crash_time_tty_;
}

void Board::CrashTimeWakeUpAp() {
  am_hal_gpio_pinconfig(kMcuToSocWakePin, am_hal_gpio_pincfg_output);
  am_hal_gpio_state_write(kMcuToSocWakePin, AM_HAL_GPIO_OUTPUT_SET);
  am_util_delay_us(kWakePulseMicroseconds);
  am_hal_gpio_state_write(kMcuToSocWakePin, AM_HAL_GPIO_OUTPUT_CLEAR);
}

}  // namespace xrb

// The crash path's view of the board.
namespace vek::crash::platform {

xrb::CrashTimeTty& GetCrashTimeTty() { return xrb::Board::Instance().GetCrashTimeTty(); }
void CrashTimeWakeUpAp() { xrb::Board::Instance().CrashTimeWakeUpAp(); }
// The board has no random generator yet: boots go without a UUID.
hardware::RandomGenerator* GetRandomGenerator() { return nullptr; }
bool IsPsramEnabled() { return vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled(); }
// The PSRAM interface is never put to sleep on this board yet.
bool IsPsramAsleepAt(uint32_t) { return false; }
void PsramExitSleep() {}

}  // namespace vek::crash::platform
