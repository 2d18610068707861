// The AP power monitor on a simulated AP-awake pad.

#include "vek/hardware/ap/gpio_ap_power_monitor.h"

#include <vector>

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hostsim/interrupts.h"

extern "C" void am_gpio_interrupt(void);

namespace vek::hardware::ap {
namespace {

using ::testing::ElementsAre;
using State = ApPowerMonitor::ApPowerState;
using ambiq::apollo5::DigitalInInterrupt;
using ambiq::apollo5::DigitalInterruptController;

constexpr uint32_t kApAwakePin = 78;

class GpioApPowerMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    DigitalInterruptController::EnableInterrupts();
    am_sim::GpioDrive(kApAwakePin, false);
  }
  void TearDown() override { am_sim::GpioRelease(kApAwakePin); }

  bool LineOn() { return am_sim::GpioConfig(kApAwakePin) != 0; }

  // Both edges, from the application processor's side.
  void WakeAndSleep() {
    am_sim::GpioDrive(kApAwakePin, true);
    am_sim::GpioDrive(kApAwakePin, false);
  }

  DigitalInInterrupt line_{kApAwakePin, am_hal_gpio_pincfg_input};
  GpioApPowerMonitor monitor_{line_};
  std::vector<int> calls_;  // handler number * 10 + state
  ApPowerMonitor::Handler first_{[this](State s) { calls_.push_back(10 + static_cast<int>(s)); }};
  ApPowerMonitor::Handler second_{[this](State s) { calls_.push_back(20 + static_cast<int>(s)); }};
};

TEST_F(GpioApPowerMonitorTest, HandlersHearEdgesWhileAnyIsRegistered) {
  EXPECT_FALSE(LineOn());
  monitor_.AddHandler(first_);
  EXPECT_TRUE(LineOn());
  WakeAndSleep();
  EXPECT_THAT(calls_, ElementsAre(10, 11));  // awake 0, asleep 1

  calls_.clear();
  monitor_.AddHandler(second_);
  WakeAndSleep();
  EXPECT_THAT(calls_, ElementsAre(20, 10, 21, 11));  // the newest first

  calls_.clear();
  monitor_.RemoveHandler(first_);
  EXPECT_TRUE(LineOn());
  WakeAndSleep();
  EXPECT_THAT(calls_, ElementsAre(20, 21));

  calls_.clear();
  monitor_.RemoveHandler(second_);
  EXPECT_FALSE(LineOn());
  WakeAndSleep();
  EXPECT_TRUE(calls_.empty());

  monitor_.AddHandler(second_);
  EXPECT_TRUE(LineOn());
  WakeAndSleep();
  EXPECT_THAT(calls_, ElementsAre(20, 21));
  monitor_.RemoveHandler(second_);
}

// A line whose driver refuses to be switched on.
class BrokenLine : public pw::digital_io::DigitalInInterrupt {
 private:
  pw::Status DoEnable(bool) override { return pw::Status::Internal(); }
  pw::Result<pw::digital_io::State> DoGetState() override { return pw::Status::Internal(); }
  pw::Status DoSetInterruptHandler(pw::digital_io::InterruptTrigger,
                                   pw::digital_io::InterruptHandler&&) override {
    return pw::OkStatus();
  }
  pw::Status DoEnableInterruptHandler(bool) override { return pw::OkStatus(); }
};

TEST(GpioApPowerMonitorDeathTest, ALineThatCannotBeSwitchedOnIsFatal) {
  BrokenLine line;
  GpioApPowerMonitor monitor(line);
  ApPowerMonitor::Handler handler([](State) {});
  EXPECT_DEATH(monitor.AddHandler(handler),
               "Check failed: ap_awake_.Enable\\(\\) \\(=INTERNAL\\) == OkStatus\\(\\)");
}

}  // namespace
}  // namespace vek::hardware::ap
