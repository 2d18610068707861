// The board's pad routing on the simulated pads.

#include "am_bsp.h"

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;

TEST(BoardPinRoutingTest, RoutesTheBoardsPadsAndReturnsUnknownModules) {
  am_sim::PowerOnReset();
  // Start-up may have logged calls of its own; clearing them lets the empty-log check below cover
  // just the two rejected requests.
  am_sim::ClearCallLog();
  EXPECT_EQ(am_bsp_iom_pins_enable(3), 5u);
  EXPECT_EQ(am_bsp_uart_pins_enable(9), 9u);
  EXPECT_TRUE(am_sim::CallLog().empty());

  EXPECT_EQ(am_bsp_iom_pins_disable(2), 0u);  // SPI: SCK pulled down, MOSI and MISO off
  EXPECT_THAT(am_sim::CallLog(), ElementsAre("am_hal_gpio_pinconfig(25, 0x00010000)",
                                             "am_hal_gpio_pinconfig(26, 0x00000000)",
                                             "am_hal_gpio_pinconfig(27, 0x00000000)"));
  // ElementsAre matches the whole log, so the previous calls must go first.
  am_sim::ClearCallLog();
  EXPECT_EQ(am_bsp_uart_pins_sleep(2), 0u);  // TX driven high, RX and CTS off
  EXPECT_TRUE(am_sim::GpioPadLevel(46));
  // The order matters: the level is written before pad 46 becomes an output, so TX never dips low,
  // which a receiver could take for a start bit.
  EXPECT_THAT(am_sim::CallLog(),
              ElementsAre("am_hal_gpio_state_write(46, 1)", "am_hal_gpio_pinconfig(46, 0x00401103)",
                          "am_hal_gpio_pinconfig(56, 0x00000000)",
                          "am_hal_gpio_pinconfig(80, 0x00000000)"));
  // Instance 0 exists, but a chip-select-1 device is not routed, so the device value comes back.
  EXPECT_EQ(am_bsp_mspi_pins_enable(0, AM_HAL_MSPI_FLASH_SERIAL_CE1),
            static_cast<uint32_t>(AM_HAL_MSPI_FLASH_SERIAL_CE1));
  am_bsp_external_vdd18_switch(true);
  EXPECT_TRUE(am_sim::GpioPadLevel(157));
}

}  // namespace
