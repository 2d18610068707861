// The board's construction and start-up as each revision's board support
// has it: built once with the "nff1" unit and once with the "p1"/"evt1" one
// (VEK_BSP_P1).

#include <cstdio>
#include <string>
#include <vector>

#include "am_bsp.h"
#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "xrb/board.h"

namespace xrb {
namespace {

using ::testing::Contains;
using ::testing::Not;

std::string PinConfigCall(uint32_t pin, const am_hal_gpio_pincfg_t& config) {
  char text[64];
  std::snprintf(text, sizeof text, "am_hal_gpio_pinconfig(%u, 0x%08x)", static_cast<unsigned>(pin),
                static_cast<unsigned>(config.ui32Word));
  return text;
}

TEST(BoardRevisionTest, DebugLedPin97AndThePowerMonitorsPins) {
  am_sim::PowerOnReset();
  vek::hardware::ambiq::apollo5::SteadyClockInternal::ResetForTest();
  vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer::ResetForTest();
  Board& board = Board::Instance();
  board.Init();
  board.PostSchedulerInit();
  const std::vector<std::string> calls = am_sim::CallLog();
  const am_sim::PinState led = am_sim::GetPinState(AM_BSP_GPIO_DEBUG_LED);
  const std::string afe_int1 = PinConfigCall(AM_BSP_GPIO_AFE_INT1, g_AM_BSP_GPIO_AFE_INT1);
#if VEK_BSP_P1
  // No debug LED to enable or switch on; pin 97's first input is the
  // unfitted magnetometer interrupt's, never the front end's.
  EXPECT_EQ(led.config, 0u);
  EXPECT_TRUE(led.writes.empty());
  EXPECT_THAT(calls, Not(Contains(afe_int1)));
#else
  EXPECT_NE(led.config, 0u);
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_DEBUG_LED));
  EXPECT_THAT(calls, Contains(afe_int1));
#endif
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_AFE_INT1), 0u);
  // In every build the power monitors' enable pins are active and their
  // slow-alert pins inactive after the start-up.
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_ODPM1_PWRDN));
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_ODPM2_PWRDN));
  EXPECT_FALSE(am_sim::GpioPadLevel(AM_BSP_GPIO_ODPM1_SLOW_ALERT));
  EXPECT_FALSE(am_sim::GpioPadLevel(AM_BSP_GPIO_ODPM2_SLOW_ALERT));
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_ODPM1_SLOW_ALERT), 0u);
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_ODPM2_SLOW_ALERT), 0u);
}

}  // namespace
}  // namespace xrb
