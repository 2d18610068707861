// The BS front end over this library: the adapter's data initialisation runs
// through it, and no module parameter reaches the calibration record, so a
// reset starts from the working tuning set alone.
#include <gtest/gtest.h>

#include "voice/apmi_sonvyre_cmn.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"

namespace {

using vx::testing::Session;

TEST(BsFrontEnd, NothingReachesTheCalibrationRecord) {
  for (uint32_t id = 0x08001000; id < 0x08001400; ++id) {
    EXPECT_NE(apmi_sonvyre_bs_map_pid(id), 0x100E) << std::hex << id;
  }
  EXPECT_EQ(apmi_sonvyre_bs_map_pid(APMI_SONVYRE_PARAM_RESET_EVENT), -1);
  EXPECT_EQ(apmi_sonvyre_bs_is_pid_supported(APMI_SONVYRE_PARAM_RESET_EVENT, true, false), 0);

  Session bs(apmi_sonvyre_bs_init, 1220);
  ASSERT_EQ(bs.Init(), APMI_EOK);
  apmi_sonvyre_event_info_t info{0, APMI_SONVYRE_PARAM_RESET_EVENT};
  EXPECT_EQ(apmi_sonvyre_bs_cb_func(bs.me(), 0, &info), APMI_EUNSUPPORTED);
}

TEST(BsFrontEnd, TheAdapterBringsTheLibraryUp) {
  for (uint32_t rate : {8000u, 16000u, 48000u}) {
    Session bs(apmi_sonvyre_bs_init, 1220);
    ASSERT_EQ(bs.Init(), APMI_EOK);
    const char* step = "";
    EXPECT_EQ(bs.Start(rate, 2, true, 3, 52, &step), APMI_EOK) << rate << " " << step;
  }
}

}  // namespace
