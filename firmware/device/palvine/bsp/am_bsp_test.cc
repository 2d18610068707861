// The board's pad routing on the simulated pads.

#include "am_bsp.h"

#include "am_bsp_pads.h"

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;
using namespace vek::device::palvine::bsp;

TEST(BoardPinRoutingTest, RoutesTheBoardsPadsAndHasNoneForUnknownModules) {
  am_sim::PowerOnReset();
  am_sim::ClearCallLog();
  EXPECT_TRUE(IomPads(3).empty());
  EXPECT_TRUE(UartPads(9).empty());
  EXPECT_TRUE(MspiPads(1).empty());
  UartPads(9).Start();
  EXPECT_TRUE(am_sim::CallLog().empty());

  IomPads(2).Stop();  // SPI: SCK pulled down, MOSI and MISO off
  EXPECT_THAT(am_sim::CallLog(), ElementsAre("am_hal_gpio_pinconfig(25, 0x00010000)",
                                             "am_hal_gpio_pinconfig(26, 0x00000000)",
                                             "am_hal_gpio_pinconfig(27, 0x00000000)"));
  am_sim::ClearCallLog();
  UartPads(2).Sleep();  // TX driven high, RX and CTS off, RTS kept
  EXPECT_TRUE(am_sim::GpioPadLevel(46));
  EXPECT_THAT(am_sim::CallLog(),
              ElementsAre("am_hal_gpio_state_write(46, 1)", "am_hal_gpio_pinconfig(46, 0x00401103)",
                          "am_hal_gpio_pinconfig(56, 0x00000000)",
                          "am_hal_gpio_pinconfig(80, 0x00000000)"));
  // A quad device: the chip select, clock, strobe and four data lines; the
  // chip select rests high.
  am_sim::ClearCallLog();
  MspiPads(0).Start(4);
  EXPECT_EQ(am_sim::CallLog().size(), 7u);
  am_sim::ClearCallLog();
  MspiPads(0).Stop(4);
  EXPECT_EQ(am_sim::CallLog().size(), 8u);
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_MSPI0_CE0));
  // Waking UART 2 leaves RTS to its driver.
  am_sim::ClearCallLog();
  UartPads(2).Wake();
  EXPECT_EQ(am_sim::CallLog().size(), 3u);
  am_bsp_external_vdd18_switch(true);
  EXPECT_TRUE(am_sim::GpioPadLevel(157));
}

}  // namespace
