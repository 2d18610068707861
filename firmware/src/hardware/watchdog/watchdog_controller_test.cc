/*
 * Checks the controller on a simulated MCU, moving time by hand through the virtual clock and
 * reading the results from the simulator's state. The fixture resets the simulator and the clock
 * before each test, so restart counts and deadlines do not carry over.
 */
#include "hardware/watchdog/watchdog_controller.h"

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"

namespace vek::hardware {
namespace {

using ambiq::apollo5::Watchdog;

class WatchdogControllerTest : public ::testing::Test {
 protected:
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
  // The first count is the runtime timeout and the second the boot timeout: the checks expect 200
  // before the switch and 59 after it.
  Watchdog watchdog({Watchdog::Counts(59), Watchdog::Counts(200)});
  WatchdogController controller({watchdog, chrono::SteadyClock::duration(98304)});
  controller.Enable();
  controller.Pet();
  // One tick short of the 98304-tick deadline, so the next pet must not switch. The single tick
  // added later makes now equal to the deadline, which already counts as reached.
  hostsim::VirtualClock::Get().AdvanceBy(98303);
  controller.Pet();
  EXPECT_EQ(am_sim::GetState().wdt_config->ui32InterruptValue, 200u);
  EXPECT_FALSE(log.Contains("Switched to runtime mode."));
  hostsim::VirtualClock::Get().AdvanceBy(1);
  controller.Pet();
  EXPECT_EQ(am_sim::GetState().wdt_config->ui32InterruptValue, 59u);
  EXPECT_TRUE(am_sim::GetState().wdt_locked);
  EXPECT_EQ(log.Count("Switched to runtime mode."), 1u);
  controller.Pet();
  EXPECT_EQ(log.Count("Switched to runtime mode."), 1u);
  // Four pets, four restarts: the mode switch adds none of its own.
  EXPECT_EQ(am_sim::GetState().wdt_restarts, 4u);
}

TEST_F(WatchdogControllerTest, MisuseIsFatal) {
  // The threadsafe style runs the test binary again for each death check instead of continuing
  // from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Watchdog watchdog({Watchdog::Counts(59), std::nullopt});
  WatchdogController never_enabled({watchdog, std::nullopt});
  EXPECT_DEATH(never_enabled.Pet(), "Check failed: enabled_\\. Controller was never enabled\\.");
  WatchdogController controller({watchdog, std::nullopt});
  controller.Enable();
  EXPECT_DEATH(controller.Enable(), "Check failed: !enabled_\\. Redundant call to Enable\\(\\)\\.");
}

}  // namespace
}  // namespace vek::hardware
