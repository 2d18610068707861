#define PW_LOG_MODULE_NAME "BOARD"

#include "xrb/board.h"

#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "vek/freertos_port/port.h"

namespace xrb {
namespace {

using vek::hardware::ambiq::apollo5::ClockSource;
using vek::hardware::ambiq::apollo5::HighResolutionClockInternal;
using vek::hardware::ambiq::apollo5::SteadyClockInternal;
using vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
using vek::hardware::ambiq::apollo5::Watchdog;

constexpr vek::chrono::SteadyClock::duration kWatchdogBootMode(98304);

}  // namespace

Board& Board::Instance() {
  static Board board;
  return board;
}

Board::Board()
    : watchdog_({Watchdog::Counts(59), std::nullopt}),
      watchdog_controller_({watchdog_, kWatchdogBootMode}) {}

void Board::Init() {
  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
  HighResolutionClockInternal::Instance().Enable();
  vek::freertos_port::SetBoardDevices({&watchdog_controller_, nullptr, nullptr});
  watchdog_controller_.Enable();
}

void Board::PostSchedulerInit() {}

}  // namespace xrb
