// The image's board unit as the shared board code and the composition root
// take it, built once per board (VEK_TEST_CORVATH) and, on the first board,
// with and without the power monitor (VEK_TEST_NO_PAC1934): the screen the
// board's framebuffer and DSI host are made for, the board's panel on that
// host, and the chips the sensor manager starts on its
// default worker, in order.

#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "nemadc_sim/panel.h"
#include "vek/device/palvine/als/als_device.h"
#include "vek/device/palvine/baro/baro_device.h"
#include "vek/device/palvine/board_unit.h"
#if VEK_TEST_CORVATH
#include "vek/device/corvath/system/display.h"
#else
#include "vek/device/hollin/system/display.h"
#endif
#include "vek/device/palvine/power_monitor/power_monitor_device.h"
#include "vek/device/palvine/skintemp/skintemp_device.h"
#include "xrb/board.h"

namespace vek::device::palvine::board_unit {
namespace {

using hardware::display::DisplayMode;

#if VEK_TEST_CORVATH
constexpr uint32_t kScreen = 426;
#else
constexpr uint32_t kScreen = 480;
#endif

TEST(BoardUnitTest, TheBoardIsBuiltForItsScreenAndBringsUpItsPanel) {
  am_sim::PowerOnReset();
  nemadc_sim::Reset();
  hardware::ambiq::apollo5::SteadyClockInternal::ResetForTest();
  hardware::ambiq::apollo5::SteadyTimerCallbackStimer::ResetForTest();
  xrb::Board& board = xrb::Board::Instance();
  EXPECT_EQ(ScreenSize(), kScreen);
  EXPECT_EQ(board.framebuffer_info().width, kScreen);
  EXPECT_EQ(board.framebuffer_info().height, kScreen);
  board.Init();
  board.PostSchedulerInit();
  // The board's own panel, on the board's DSI host, brought up off.
#if VEK_TEST_CORVATH
  EXPECT_EQ(&Display(), &corvath::system::GetDisplay());
  EXPECT_EQ(Display().GetConfig().host, &board.dsi_host());
#else
  EXPECT_EQ(&Display(), &hollin::system::GetDisplay());
#endif
  EXPECT_EQ(Display().GetDisplayMode(), DisplayMode::kOff);
  EXPECT_TRUE(nemadc_sim::Controller().controller_initialised);
}

TEST(BoardUnitTest, TheBoardsChipsOnTheDefaultWorkerInStartOrder) {
  std::vector<sensors::DeviceMgrBase*> expected = {&als::GetDeviceMgr()};
#if VEK_TEST_CORVATH
  // Skin temperature before the barometer, no power monitor.
  expected.push_back(&skintemp::GetDeviceMgr());
  expected.push_back(&baro::GetDeviceMgr());
#else
  expected.push_back(&baro::GetDeviceMgr());
#if !VEK_TEST_NO_PAC1934
  expected.push_back(power_monitor::PowerRailMonitorMgr());
#endif
  expected.push_back(&skintemp::GetDeviceMgr());
#endif
  const pw::span<sensors::DeviceMgrBase* const> mgrs = DefaultWorkerDeviceMgrs();
  EXPECT_EQ(std::vector<sensors::DeviceMgrBase*>(mgrs.begin(), mgrs.end()), expected);
  for (sensors::DeviceMgrBase* mgr : mgrs) EXPECT_NE(mgr, nullptr);
#if VEK_TEST_CORVATH || VEK_TEST_NO_PAC1934
  EXPECT_EQ(power_monitor::PowerRailMonitorMgr(), nullptr);
#endif
}

}  // namespace
}  // namespace vek::device::palvine::board_unit
