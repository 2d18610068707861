// The BS front end over this library: the adapter's data initialisation runs
// through it, and no module parameter reaches the calibration record, so a
// reset starts from the working tuning set alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "voice/apmi_sonvyre_cmn.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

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

// The module runs the library on its frames: the kit's echo scene on both
// microphones through the front end comes out of the primary port with its
// echo lowered.
TEST(BsFrontEnd, TheModuleCancelsTheEchoScene) {
  namespace kit = vx::kit;
  for (int32_t rate : {16000, 48000}) {
    Session bs(apmi_sonvyre_bs_init, 1220);
    ASSERT_EQ(bs.Init(), APMI_EOK);
    ASSERT_EQ(bs.Start(static_cast<uint32_t>(rate), 2, true, 3, 52), APMI_EOK);
    const kit::FarEcho s = kit::EchoScene(rate);
    const std::vector<int16_t> m1 = kit::FractionalDelay(s.mic, 0.7);
    const uint32_t frame = static_cast<uint32_t>(rate / 50);
    trfw::Stream near(2, frame), far(1, frame), primary(1, frame);
    std::vector<int16_t> out;
    for (size_t at = 0; at + frame <= static_cast<size_t>(s.far_only); at += frame) {
      std::copy_n(&s.mic[at], frame, near.ch(0));
      std::copy_n(&m1[at], frame, near.ch(1));
      std::copy_n(&s.far[at], frame, far.ch(0));
      near.SetSamples(frame);
      far.SetSamples(frame);
      primary.SetSamples(0);
      ASSERT_EQ(bs.Process(&near, &far, &primary), APMI_EOK);
      ASSERT_EQ(primary.Samples(), frame);
      out.insert(out.end(), primary.ch(0), primary.ch(0) + frame);
    }
    const double erle = kit::ErleDb(s.mic, out, s.far_only / 2, static_cast<int32_t>(out.size()));
    std::printf("BS module %d Hz: ERLE %.1f dB\n", rate, erle);
    EXPECT_GE(erle, rate == 48000 ? 15 : 20) << rate;  // measured 23.5 and 22.0 dB
  }
}

}  // namespace
