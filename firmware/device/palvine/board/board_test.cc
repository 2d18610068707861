// The board's start-up steps on the simulated MCU.

#include "xrb/board.h"

#include <algorithm>
#include <string>
#include <vector>

#include "am_bsp.h"
#include "am_sim/gpio.h"
#include "am_sim/ios.h"
#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "pw_log/host_sink.h"

namespace xrb {
namespace {

using ::testing::Contains;

size_t IndexOf(const std::vector<std::string>& log, const std::string& entry, size_t from = 0) {
  return static_cast<size_t>(std::find(log.begin() + static_cast<long>(from), log.end(), entry) -
                             log.begin());
}

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    vek::hardware::ambiq::apollo5::SteadyClockInternal::ResetForTest();
    vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer::ResetForTest();
  }
};

TEST_F(BoardTest, StartUpStepsInOrder) {
  pw::log_host::ScopedCapture log;
  Board& board = Board::Instance();
  board.Init();
  const std::vector<std::string> calls = am_sim::CallLog();
  const am_sim::State state = am_sim::GetState();
  // The sensors' power goes off for 100 ms, then on, 11 ms before the rest.
  const size_t off = IndexOf(calls, "am_hal_gpio_state_write(57, 0)");
  const size_t on = IndexOf(calls, "am_hal_gpio_state_write(57, 1)", off);
  ASSERT_LT(on, calls.size());
  EXPECT_GE(state.delayed_us, 111000u);
  EXPECT_LT(on, IndexOf(calls, "am_hal_mcuctrl_control(0, 1)"));
  EXPECT_THAT(calls, Contains("am_hal_clkgen_control(2, 0x05a5b801)"));
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_SENSOR_PWR_EN));
  EXPECT_EQ(state.mcu_mode, 1u);
  EXPECT_TRUE(state.wdt_started);

  board.PostSchedulerInit();
  EXPECT_TRUE(am_sim::GetIos(1).configured && am_sim::GetIos(2).configured);
  EXPECT_EQ(NVIC_GetPriority(static_cast<IRQn_Type>(AM_HAL_GPIO_IRQ_BASE + 7)), 0x40u);
  EXPECT_TRUE(NVIC_GetEnableIRQ(static_cast<IRQn_Type>(AM_HAL_GPIO_IRQ_BASE)));
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_ODPM1_PWRDN));
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_ODPM2_PWRDN));
  EXPECT_FALSE(am_sim::GpioPadLevel(AM_BSP_GPIO_ODPM1_SLOW_ALERT));
  EXPECT_FALSE(am_sim::GpioPadLevel(AM_BSP_GPIO_PMIC_CLK_REQ));
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_DEBUG_LED));
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_AFE_INT1), 0u);
  EXPECT_TRUE(log.Contains("Chip Rev: Major B, Minor 1, Trim 6"));
  // The console tells the application processor when the start-up after the
  // scheduler begins and when it ends.
  const std::vector<uint8_t> uart = am_sim::UartOutput(0);
  EXPECT_EQ(std::string(uart.begin(), uart.end()),
            "\x02{\"type\": \"event\", \"name\": \"BOOT\"}\r\n\x03"
            "\x02{\"type\": \"event\", \"name\": \"PostSchedulerInit\"}\r\n\x03");

  // The Bluetooth lines come and go in their order.
  am_sim::ClearCallLog();
  ASSERT_EQ(board.EnableBtInterface(), pw::OkStatus());
  board.DisableBtInterface();
  std::vector<std::string> configs;
  for (const std::string& call : am_sim::CallLog()) {
    if (call.rfind("am_hal_gpio_pinconfig(", 0) == 0) configs.push_back(call.substr(22, 3));
  }
  EXPECT_THAT(configs, ::testing::ElementsAre("125", "88,", "87,", "87,", "88,", "125"));

  // The sensor framework's interrupt lines, by number.
  const auto pins = board.vud_sensor_interrupt_pins();
  ASSERT_EQ(pins.size(), 6u);
  for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(pins[i].id, i);
  EXPECT_EQ(pins[4].line, &board.GetMagDrdyPin(0));
  EXPECT_EQ(pins[5].line, &board.GetMagDrdyPin(1));
}

TEST_F(BoardTest, CrashTimeWakeUpPulsesTheWakeLine) {
  // Built first: seeding its random generator waits too.
  Board& board = Board::Instance();
  const uint64_t waited_before = am_sim::GetState().delayed_us;
  std::vector<bool> levels;
  am_sim::GpioWatch(AM_BSP_GPIO_MCU_TO_SOC_WAKE, [&](bool level) { levels.push_back(level); });
  board.CrashTimeWakeUpAp();
  am_sim::GpioWatch(AM_BSP_GPIO_MCU_TO_SOC_WAKE, nullptr);
  EXPECT_THAT(levels, ::testing::ElementsAre(true, false));
  EXPECT_EQ(am_sim::GetState().delayed_us - waited_before, 10000u);
}

TEST_F(BoardTest, OdpmIndexBeyondTheSecondIsFatal) {
  // A fresh process: once a board has started up in this one, the crash
  // report no longer goes to stderr, where the death test looks for it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Board::Instance().GetOdpmPwrdnPin(2), "Check failed: i \\(=2\\) < ");
  EXPECT_DEATH(Board::Instance().GetOdpmSlowAlertPin(5), "Check failed: i \\(=5\\) < ");
}

}  // namespace
}  // namespace xrb
