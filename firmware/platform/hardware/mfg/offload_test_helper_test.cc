// The offload line test on simulated pads: the touch controller's interrupt
// line with the touch bus's clock and data monitors.

#include "vek/hardware/mfg/offload_test_helper.h"

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"

extern "C" void am_gpio_interrupt(void);

namespace vek::hardware::mfg {
namespace {

// The test's pads and their configurations.
constexpr uint32_t kIom0SclMonPad = 5;
constexpr uint32_t kIom0SdaMonPad = 6;
constexpr uint32_t kTouchIntPad = 93;
constexpr am_hal_gpio_pincfg_t kIom0SclMonConfig = vek::hardware::ambiq::apollo5::pad::Input(true);
constexpr am_hal_gpio_pincfg_t kIom0SdaMonConfig = vek::hardware::ambiq::apollo5::pad::Input(true);
constexpr am_hal_gpio_pincfg_t kTouchIntConfig = vek::hardware::ambiq::apollo5::pad::Input(false);

using ambiq::apollo5::DigitalInInterrupt;
using ambiq::apollo5::DigitalInterruptController;

constexpr uint32_t kPins[] = {kTouchIntPad, kIom0SclMonPad, kIom0SdaMonPad};

class OffloadTestHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    DigitalInterruptController::EnableInterrupts();
    for (uint32_t pin : kPins) am_sim::GpioDrive(pin, true);
  }
  void TearDown() override {
    for (uint32_t pin : kPins) am_sim::GpioRelease(pin);
  }
  // One low pulse from the outside (the lines are active low).
  static void Toggle(uint32_t pin) {
    am_sim::GpioDrive(pin, false);
    am_sim::GpioDrive(pin, true);
  }

  DigitalInInterrupt interrupt_{kTouchIntPad, kTouchIntConfig};
  DigitalInInterrupt scl_{kIom0SclMonPad, kIom0SclMonConfig};
  DigitalInInterrupt sda_{kIom0SdaMonPad, kIom0SdaMonConfig};
  OffloadTestHelper helper_{"TouchOffload", interrupt_, scl_, sda_};
};

TEST_F(OffloadTestHelperTest, OnlyTheInterruptLineToggledFailsWithTheBusLines) {
  ASSERT_EQ(helper_.Start(), pw::OkStatus());
  Toggle(kTouchIntPad);
  Toggle(kTouchIntPad);
  EXPECT_EQ(helper_.interrupt_edges(), 2u);
  pw::log_host::ScopedCapture logs;
  EXPECT_FALSE(helper_.LogResult());
  EXPECT_TRUE(logs.Contains("[TouchOffload] Test FAILED"));
  EXPECT_FALSE(logs.Contains("Interrupt pin not working"));
  EXPECT_TRUE(logs.Contains("[TouchOffload] I2c scl pin not working"));
  EXPECT_TRUE(logs.Contains("[TouchOffload] I2c sda pin not working"));
}

TEST_F(OffloadTestHelperTest, AllLinesPassAndTheTestIsExclusive) {
  EXPECT_EQ(helper_.Stop(), pw::Status::FailedPrecondition());
  ASSERT_EQ(helper_.Start(), pw::OkStatus());
  EXPECT_EQ(helper_.Start(), pw::Status::FailedPrecondition());
  for (uint32_t pin : kPins) Toggle(pin);
  pw::log_host::ScopedCapture logs;
  EXPECT_TRUE(helper_.LogResult());
  EXPECT_TRUE(logs.Contains("[TouchOffload] Test PASSED"));
  ASSERT_EQ(helper_.Stop(), pw::OkStatus());
  // Stopped: the lines are off and edges no longer count.
  Toggle(kTouchIntPad);
  EXPECT_EQ(helper_.interrupt_edges(), 1u);
  // A new test starts from nothing seen.
  ASSERT_EQ(helper_.Start(), pw::OkStatus());
  EXPECT_FALSE(helper_.LogResult());
  EXPECT_EQ(helper_.interrupt_edges(), 0u);
}

}  // namespace
}  // namespace vek::hardware::mfg
