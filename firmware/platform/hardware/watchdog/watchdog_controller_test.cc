/*
 * Runs the controller against a simulated watchdog and a virtual clock that the tests advance tick
 * by tick. The tests cover restarts, the change from boot to runtime timeout, the fatal misuses,
 * and the per-mode maxima with their reports. Durations are ticks of the 32768 Hz clock, so 98304
 * ticks are a boot mode of 3 s.
 */
#include "hardware/watchdog/watchdog_controller.h"

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"

#include <utility>
#include <vector>

namespace vek::hardware {
namespace {

using ambiq::apollo5::Watchdog;

class WatchdogControllerTest : public ::testing::Test {
 protected:
  // The tests expect exact restart counts and times, so the simulator and the clock start afresh
  // before each one.
  void SetUp() override {
    am_sim::PowerOnReset();
    ambiq::apollo5::SteadyClockInternal::ResetForTest();
    ambiq::apollo5::SteadyClockInternal::Enable(ambiq::apollo5::ClockSource::kXtal32kHz);
  }
};

TEST_F(WatchdogControllerTest, PetsRestartTheWatchdog) {
  Watchdog watchdog({Watchdog::Counts(59), std::nullopt});
  WatchdogController controller({watchdog, std::nullopt});
  controller.Enable();
  EXPECT_TRUE(am_sim::GetState().wdt_started);
  for (int i = 0; i < 3; ++i) {
    controller.Pet();
    hostsim::VirtualClock::Get().AdvanceBy(100);
  }
  EXPECT_EQ(am_sim::GetState().wdt_restarts, 3u);
}

TEST_F(WatchdogControllerTest, SwitchesToRuntimeModeAtTheFirstPetAfterBootMode) {
  pw::log_host::ScopedCapture log;
  Watchdog watchdog({Watchdog::Counts(59), Watchdog::Counts(200)});
  WatchdogController controller({watchdog, chrono::SteadyClock::duration(98304)});
  controller.Enable();
  controller.Pet();
  // One tick short of the 98304-tick deadline: the pet must leave the boot timeout of 200 counts
  // in place.
  hostsim::VirtualClock::Get().AdvanceBy(98303);
  controller.Pet();
  EXPECT_EQ(am_sim::GetState().wdt_config->ui32InterruptValue, 200u);
  EXPECT_FALSE(log.Contains("Switched to runtime mode."));
  // Now exactly on the deadline, which Pet compares with >=, so this pet switches.
  hostsim::VirtualClock::Get().AdvanceBy(1);
  controller.Pet();
  EXPECT_EQ(am_sim::GetState().wdt_config->ui32InterruptValue, 59u);
  EXPECT_TRUE(am_sim::GetState().wdt_locked);
  EXPECT_EQ(log.Count("Switched to runtime mode."), 1u);
  // The deadline was cleared by the switch, so another pet must not switch or log again.
  controller.Pet();
  EXPECT_EQ(log.Count("Switched to runtime mode."), 1u);
  // Four pets, four restarts: the switch itself adds none to the count.
  EXPECT_EQ(am_sim::GetState().wdt_restarts, 4u);
}

TEST_F(WatchdogControllerTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Watchdog watchdog({Watchdog::Counts(59), std::nullopt});
  WatchdogController never_enabled({watchdog, std::nullopt});
  // The death assertion runs the call in a child process, so the abort does not end the test. The
  // pattern is a regular expression, hence the escaped dots and brackets.
  EXPECT_DEATH(never_enabled.Pet(), "Check failed: enabled_\\. Controller was never enabled\\.");
  WatchdogController controller({watchdog, std::nullopt});
  controller.Enable();
  EXPECT_DEATH(controller.Enable(), "Check failed: !enabled_\\. Redundant call to Enable\\(\\)\\.");
}

// The telemetry callback is a plain function pointer and cannot capture, so the reports are
// collected in a global that the test clears first.
std::vector<std::pair<int, int>> g_reports;
void Report(int value, int kind) { g_reports.emplace_back(value, kind); }

TEST_F(WatchdogControllerTest, LongestPetPeriodsPerModeAndTheirTelemetry) {
  g_reports.clear();
  pw::metric::Group group("watchdog");
  Watchdog watchdog({Watchdog::Counts(59), std::nullopt});
  WatchdogController controller({watchdog, chrono::SteadyClock::duration(98304), &group, &Report});
  controller.Enable();
  EXPECT_NE(group.metrics(), nullptr);
  controller.Pet();
  hostsim::VirtualClock::Get().AdvanceBy(4096);  // 125 ms in boot mode
  controller.Pet();
  // 2048 ticks are 62 ms, below the 125 ms already recorded, so the maximum stays.
  hostsim::VirtualClock::Get().AdvanceBy(2048);
  controller.Pet();
  EXPECT_EQ(controller.boot_max_ms_between_pets(), 125u);
  controller.PublishTelemetry();
  controller.PublishTelemetry();  // nothing new
  EXPECT_EQ(g_reports, (std::vector<std::pair<int, int>>{{125, 1}}));
  hostsim::VirtualClock::Get().AdvanceBy(98304);  // past boot mode: still a boot-mode pet
  controller.Pet();
  // 32768 ticks are 1000 ms, the first gap measured after the deadline was cleared, so it goes to
  // the runtime maximum.
  hostsim::VirtualClock::Get().AdvanceBy(32768);
  controller.Pet();
  EXPECT_EQ(controller.boot_max_ms_between_pets(), 3000u);
  EXPECT_EQ(controller.runtime_max_ms_between_pets(), 1000u);
  controller.PublishTelemetry();
  EXPECT_EQ(g_reports, (std::vector<std::pair<int, int>>{{125, 1}, {3000, 1}, {1000, 2}}));
}

}  // namespace
}  // namespace vek::hardware
