// The BS front end over this library: the adapter's data initialisation runs
// through it, and no module parameter reaches the calibration record, so a
// reset starts from the working tuning set alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bs_test_fixture.h"
#include "voice/apmi_sonvyre_cmn.h"
#include "voice/vx_frontend.h"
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

// What the calibration record holds is lost at a reset: with the record's
// feature bit and the core's calibration sent as module parameters, a
// record restored into the library (only the library's own id reaches it)
// reads back until a forwarded parameter resets the module; after the next
// frame the record is the fresh one of a new data memory again.
TEST(BsFrontEnd, AResetLosesTheCalibrationRecord) {
  Session bs(apmi_sonvyre_bs_init, 1220);
  ASSERT_EQ(bs.Init(), APMI_EOK);
  const uint32_t p2[5] = {812u | BS_F_CALIB_RECORD, 0, 0, 0, 0};
  ASSERT_EQ(bs.SetParam(0x80010C5, trfw::Bytes(reinterpret_cast<const uint8_t*>(p2),
                                               reinterpret_cast<const uint8_t*>(p2) + 20)),
            APMI_EOK);
  trfw::Bytes p6(996);
  ASSERT_EQ(bs_export_default(p6.data(), 6), 0);
  uint16_t sw;
  std::memcpy(&sw, &p6[344], 2);
  sw = static_cast<uint16_t>(sw | BS_CORE_CALIB);
  std::memcpy(&p6[344], &sw, 2);
  ASSERT_EQ(bs.SetParam(0x80010C7, p6), APMI_EOK);
  ASSERT_EQ(bs.Start(16000, 2, true, 3, 52), APMI_EOK);
  const uint32_t frame = 320;
  trfw::Stream near(2, frame), far(1, frame), primary(1, frame);
  auto silent_frame = [&] {
    std::fill_n(near.ch(0), frame, 0);
    std::fill_n(near.ch(1), frame, 0);
    std::fill_n(far.ch(0), frame, 0);
    near.SetSamples(frame);
    far.SetSamples(frame);
    primary.SetSamples(0);
    ASSERT_EQ(bs.Process(&near, &far, &primary), APMI_EOK);
  };
  auto record = [&] {
    void* h = bs.As<vx::fe::Instance>()->cmn.lib_handle;
    std::vector<uint8_t> b(402, 0);
    uint32_t actual = 0;
    EXPECT_EQ(bs_test::kLib.get_param(h, 0x100E, b.data(), 402, &actual), 0);
    b.resize(actual);
    return b;
  };
  ASSERT_NO_FATAL_FAILURE(silent_frame());
  const std::vector<uint8_t> fresh = record();
  ASSERT_GT(fresh.size(), 8u);
  // The saved record with its first value after the mode word changed,
  // count 1 in front, restored.
  std::vector<uint8_t> changed = fresh;
  const uint16_t count = 1;
  std::memcpy(changed.data(), &count, 2);
  changed[8] ^= 0x40;
  ASSERT_EQ(bs_test::kLib.set_param(bs.As<vx::fe::Instance>()->cmn.lib_handle, 0x100E,
                                    changed.data(), static_cast<uint32_t>(changed.size())),
            0);
  ASSERT_NO_FATAL_FAILURE(silent_frame());
  std::vector<uint8_t> kept = record();
  ASSERT_EQ(kept.size(), fresh.size());
  EXPECT_EQ(kept[8], changed[8]);
  // A forwarded parameter (the reference delay, id 0x1005) resets the module.
  ASSERT_EQ(bs.SetParam(0x080010A8, trfw::Bytes(4, 0)), APMI_EOK);
  ASSERT_NO_FATAL_FAILURE(silent_frame());
  std::vector<uint8_t> after = record();
  after[0] = fresh[0], after[1] = fresh[1];  // the count bytes are left as they were
  EXPECT_EQ(after, fresh);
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
