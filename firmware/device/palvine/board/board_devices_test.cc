// The board's devices at start-up on the simulated MCU: the PMIC's supplies
// during Init, the panel, the touch controller and the side button after
// the scheduler starts.

#include <algorithm>

#include "am_sim/input.h"
#include "am_sim/pmic.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "nemadc_sim/panel.h"
#include "pw_log/host_sink.h"
#include "vek/device/hollin/system/display.h"
#include "xrb/board.h"

namespace xrb {
namespace {

using vek::hardware::display::DisplayMode;

TEST(BoardDevicesTest, StartUpSetsTheSuppliesAndBringsTheDevicesUp) {
  am_sim::PowerOnReset();
  nemadc_sim::Reset();
  vek::hardware::ambiq::apollo5::SteadyClockInternal::ResetForTest();
  vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer::ResetForTest();
  for (uint8_t i = 0; i < 4; ++i) am_sim::TouchSetRegister(0x06 + i, 0x10 + i);
  pw::log_host::ScopedCapture log;

  Board& board = Board::Instance();
  board.Init();
  const am_sim::PmicRegulator ldo26 = am_sim::PmicLdo(26);
  EXPECT_TRUE(ldo26.enabled);
  EXPECT_EQ(ldo26.millivolts, 3304);
  EXPECT_EQ(ldo26.mode, 4);
  EXPECT_EQ(am_sim::PmicRegister(0x6246), 0x80);  // sleep clock 3
  EXPECT_FALSE(am_sim::PmicLdo21PbsMode());
  const auto writes = am_sim::PmicWrites();
  ASSERT_GE(writes.size(), 6u);
  EXPECT_EQ(writes[0], (am_sim::PmicWrite{0xDA40, 0xE8}));
  EXPECT_EQ(writes[3], (am_sim::PmicWrite{0xDA46, 0x80}));
  EXPECT_TRUE(log.Contains("PMIC: LDO26 3304 mV mode 4 on, sleep clock 3 on"));

  board.PostSchedulerInit();
  EXPECT_TRUE(nemadc_sim::Controller().controller_initialised);
  EXPECT_EQ(vek::device::hollin::system::GetDisplay().GetDisplayMode(), DisplayMode::kOff);
  EXPECT_TRUE(log.Contains("Display: OK, mode OFF"));
  EXPECT_TRUE(log.Contains("Touch FW Version : 10111213"));
  EXPECT_TRUE(log.Contains("Touch: OK (firmware OK), RSB: OK"));
  EXPECT_EQ(board.battery_current().VerifyHardwareConfiguration(), pw::OkStatus());
}

}  // namespace
}  // namespace xrb
