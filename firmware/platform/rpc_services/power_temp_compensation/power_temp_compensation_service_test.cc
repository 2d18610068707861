// The compensation's period follows the die temperature and the trims are
// re-applied only when the reading leaves their band; the schedule runs on
// the virtual clock.

#include "vek/rpc_services/power_temp_compensation_service.h"

#include <array>

#include "am_sim/adc.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "vek/msgframework/queue.h"
#include "vek/msgframework/router.h"

namespace vek::rpc_services {
namespace {

using msgframework::Message;

// Runs the service against a simulated chip and a virtual clock. A test sets the sensor input,
// moves time past the period so that the timer posts its message, then dispatches that one message
// by hand, so it decides which temperature each run sees.
class PowerTempCompensationTest : public ::testing::Test {
 protected:
  static constexpr chrono::SteadyClock::duration kPeriod = std::chrono::seconds(10);

  PowerTempCompensationTest() {
    using namespace hardware::ambiq::apollo5;
    // The resets come before the clocks are enabled; in the other order they would undo the
    // enabling.
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    dispatcher_.AddServiceRoutes();
  }

  static void SetTemperature(double celsius) {
    am_sim::AdcSetInput(PowerTempCompensationService::kTemperatureChannel,
                        am_sim::AdcResultForVolts(am_sim::AdcVoltsOfTemperature(celsius)));
  }
  size_t Queued() {
    msgframework::QueueLList::Statistics statistics;
    dispatcher_.queue().GetStatistics(&statistics);
    return statistics.depth;
  }
  // Lets the current period run out and handles the run it posts.
  void RunOnce() {
    // Taken before time moves, because the dispatch below picks a new period.
    const auto period = static_cast<uint64_t>(service_.period().count());
    hostsim::VirtualClock::Get().AdvanceBy(period);
    ASSERT_EQ(Queued(), 0u) << "the run comes one tick after the period";
    hostsim::VirtualClock::Get().AdvanceBy(1);
    // Exactly one message shows that the expiry posted once. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(Queued(), 1u);
    dispatcher_.DispatchOne();
  }

  hardware::ambiq::apollo5::Adc adc_;
  // The member order matters: this binds to adc_, services_ holds this object's address, and
  // dispatcher_ is built last from router_ and services_.
  PowerTempCompensationService service_{adc_, kPeriod};
  msgframework::Router router_;
  std::array<msgframework::Service*, 1> services_{&service_};
  msgframework::QueueDispatcher dispatcher_{"service_queue", router_, services_};
};

TEST_F(PowerTempCompensationTest, ThePeriodFollowsTheTemperatureAndItsChange) {
  SetTemperature(30.0);
  service_.Setup();
  EXPECT_EQ(service_.period(), kPeriod);

  struct Step {
    double celsius;
    chrono::SteadyClock::duration period;
  };
  // Each change is measured from the row before, so the rows cannot be reordered. A change between
  // 1.0 and 2.5 degrees keeps the period in force: 44.5 to 42.5 stays settled, while 44.0 to 42.0
  // stays moving.
  const Step steps[] = {
      {50.0, PowerTempCompensationService::kHotPeriod},  // hot, whatever the change
      {50.5, PowerTempCompensationService::kHotPeriod},
      {45.0, PowerTempCompensationService::kMovingPeriod},   // down by 5.5
      {44.5, PowerTempCompensationService::kSettledPeriod},  // by 0.5
      {42.5, PowerTempCompensationService::kSettledPeriod},  // by 2.0: unchanged
      {41.0, PowerTempCompensationService::kSettledPeriod},  // by 1.5: unchanged
      {44.0, PowerTempCompensationService::kMovingPeriod},   // up by 3.0
      {42.0, PowerTempCompensationService::kMovingPeriod},   // by 2.0: unchanged
  };
  for (const Step& step : steps) {
    SetTemperature(step.celsius);
    RunOnce();
    EXPECT_NEAR(service_.temperature(), step.celsius, 0.1);
    EXPECT_EQ(service_.period(), step.period) << step.celsius;
  }
}

TEST_F(PowerTempCompensationTest, TrimsAreUpdatedOnlyWhenTheReadingLeavesTheirBand) {
  SetTemperature(30.0);
  service_.Setup();
  RunOnce();
  // The first reading lies outside the initial band {0, 0}.
  const am_sim::TempBand band = am_sim::TrimBandFor(30.0f);
  EXPECT_FLOAT_EQ(service_.thresholds().fLowThresh, band.low);
  EXPECT_FLOAT_EQ(service_.thresholds().fHighThresh, band.high);
  ASSERT_TRUE(am_sim::GetState().trim_temperature.has_value());

  // Emptied so that the loop below sees only calls made by the second run.
  am_sim::ClearCallLog();
  SetTemperature(band.low + 0.5);
  RunOnce();
  for (const std::string& call : am_sim::CallLog()) {
    EXPECT_EQ(call.find("temp_update"), std::string::npos) << call;
  }

  // Three degrees above the band forces an update, and the new lower threshold must then lie above
  // the old one.
  SetTemperature(band.high + 3.0);
  RunOnce();
  EXPECT_NEAR(*am_sim::GetState().trim_temperature, band.high + 3.0, 0.1);
  EXPECT_GT(service_.thresholds().fLowThresh, band.low);
}

TEST_F(PowerTempCompensationTest, OtherMessagesAreFatal) {
  const Message other(0x1702);
  // Calls Dispatch directly, without the queue or Setup. The death test matches the text against
  // what the dying child process prints.
  EXPECT_DEATH(service_.Dispatch(&other), "kPowerTempCompensationRun");
}

}  // namespace
}  // namespace vek::rpc_services
