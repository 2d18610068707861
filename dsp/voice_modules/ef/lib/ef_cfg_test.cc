// The built-in core configuration, the rate profile and the short-filter
// decision.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ef_core_cfg.h"

namespace {

// Checks the built-in configuration image and the two functions that rewrite parts of it, the rate
// profile and the short-filter decision. Tests that change settings work on a fresh heap copy of
// the defaults for each table row, so nothing a row sets can reach the next. The last test reads
// the shared built-in image directly and changes nothing.
std::unique_ptr<ef_core_cfg_t> Defaults() {
  auto cfg = std::make_unique<ef_core_cfg_t>();
  ef_cfg_load_defaults(cfg.get());
  return cfg;
}

TEST(EfCfg, RateProfile) {
  struct Case {
    uint32_t rate;
    bool half;
    // In each row bin_limit is 2^shift - 1, so the two must move together: shift 9 gives 511, and
    // half resolution lowers it to 8 and 255.
    int16_t bin_limit, shift, ctl_first, ctl_second, lre2;
    // Both 16-bit halves of this word halve with the resolution: 0x34 and 2 become 0x1A and 1.
    uint32_t calib_word;
  } cases[] = {
      {8000, false, 255, 8, 15, 4, 1000, 0x00340002u},
      {8000, true, 127, 7, 15, 3, 1000, 0x001A0001u},
      {16000, false, 511, 9, 18, 5, 700, 0x00340002u},
      {16000, true, 255, 8, 18, 4, 700, 0x001A0001u},
      {48000, true, 255, 8, 18, 4, 700, 0x001A0001u},
  };
  for (const auto& c : cases) {
    auto cfg = Defaults();
    const sonvyre_io_cfg_t io = {20, 16, c.rate, 2, 1, 3, 2};
    // Half resolution is passed as the flag argument and not written to cfg->f.flags0, because the
    // profile is set for a flag word that is not installed yet.
    ef_cfg_set_rate_profile(cfg.get(), &io, c.half ? EF_F0_HALF_RES : 0);
    const ef_core_named_t& f = cfg->f;
    EXPECT_EQ(f.ns.bin_limit, c.bin_limit) << c.rate << " " << c.half;
    EXPECT_EQ(f.ns.shift, c.shift) << c.rate << " " << c.half;
    for (const auto& s : f.nsctl.sub) {
      EXPECT_EQ(s.first, c.ctl_first);
      EXPECT_EQ(s.second, c.ctl_second);
    }
    EXPECT_EQ(f.lre.fields[2], c.lre2);
    EXPECT_EQ(f.lre_pre[0], 32);
    uint32_t band = 0;
    std::memcpy(&band, f.calib.rec.tail.floor.bands[0], sizeof(band));
    EXPECT_EQ(band, c.calib_word);
    EXPECT_EQ(f.calib.rec.mics, 2);
    if (c.half) {
      EXPECT_EQ(f.ns.floor_bin, 8);
      EXPECT_EQ(f.ns.floor_span, 80);
      // Index 19 is the last of the 20 band edges; 18 is the last of the 19 values that go with
      // the gaps between them.
      EXPECT_EQ(f.nsctl.band_edges[19], 256);
      EXPECT_EQ(f.nsctl.band_recip[18], 1285);
    }
  }
  // Three microphones: the calibrator works on four channels.
  auto cfg = Defaults();
  const sonvyre_io_cfg_t three = {20, 16, 16000, 3, 1, 3, 2};
  ef_cfg_set_rate_profile(cfg.get(), &three, 0);
  EXPECT_EQ(cfg->f.calib.rec.mics, 4);
}

TEST(EfCfg, GainShapesKeepTheirBounds) {
  auto cfg = Defaults();
  const int16_t* down = cfg->f.ns.gain_shape_down;
  const int16_t* up = cfg->f.ns.gain_shape_up;
  const int16_t up_head[6] = {0, 4850, 8633, 11159, 12756, 13771};
  for (int k = 0; k < EF_GAIN_SHAPE_BINS; ++k) {
    if (k > 0) {
      EXPECT_LE(down[k], down[k - 1]) << k;
      EXPECT_GE(up[k], up[k - 1]) << k;
    }
    if (k <= 3) {
      EXPECT_EQ(down[k], 16384);
    }
    if (k <= 5) {
      EXPECT_EQ(up[k], up_head[k]);
    }
    // From bin 128 on both curves are flat: the falling one rests at 1, not 0, and the rising one
    // at Q14 unity.
    if (k >= 128) {
      EXPECT_EQ(down[k], 1) << k;
      EXPECT_EQ(up[k], 16384) << k;
    }
  }
  // Bin 60 pins the slope between the fixed ends: about 0.28 (4547 / 16384) falling and 0.999
  // rising.
  EXPECT_EQ(down[60], 4547);
  EXPECT_EQ(up[60], 16368);
}

TEST(EfCfg, ShortFilter) {
  struct Case {
    const char* name;
    int16_t request, taps, near, fifth_step;
    int16_t flag;
  } cases[] = {
      {"640 taps", 1, 640, 2, 4, 1},
      {"641 taps", 1, 641, 2, 4, 0},
      {"not requested", 0, 320, 2, 4, 0},
      {"three microphones", 1, 320, 3, 4, 0},
      {"first and fifth paths differ", 1, 320, 2, 5, 0},
  };
  for (const auto& c : cases) {
    auto cfg = Defaults();
    cfg->f.lec.short_req = c.request;
    cfg->f.lec.paths[2].taps = c.taps;
    cfg->f.near_channels = c.near;
    cfg->f.lec.paths[0].step_shift = 4;
    cfg->f.lec.paths[4].step_shift = c.fifth_step;
    // The default image already has the flag at 1, so the rows expecting 0 also prove that the
    // update clears it.
    ef_cfg_update_short_mode(cfg.get());
    EXPECT_EQ(cfg->f.lec.short_flag, c.flag) << c.name;
  }
}

TEST(EfCfg, DefaultImage) {
  const ef_core_named_t& f = ef_cfg_defaults()->f;
  sonvyre_io_cfg_t io;
  ef_cfg_io_params(ef_cfg_defaults(), &io);
  EXPECT_EQ(io.sample_rate, 16000u);
  EXPECT_EQ(io.bits_per_sample, 16u);
  EXPECT_EQ(io.near_channels, 2u);
  EXPECT_EQ(f.ns.bin_limit, 511);  // the 16 kHz full-resolution profile
  EXPECT_EQ(f.lec.short_flag, 1);
  EXPECT_EQ(f.nd.decision_mask, 0u);
  EXPECT_EQ(EF_ND_OUTPUT_GAIN(f.nd), 0u);
  EXPECT_EQ(f.nd.model_rate, 16000u);
  EXPECT_EQ(f.nd.resamp_frame, 160u);
  EXPECT_EQ(f.nd.input_rate, 8000u);
  const int32_t thresholds[6] = {838860, 314572, 838860, 838860, 314572, 314572};
  for (int d = 0; d < 6; ++d) {
    // Entries 0 to 3 are the decisions and 4 and 5 map to gain decisions 0 and 1, in the order of
    // the thresholds table.
    const ef_nd_decision_cfg_t& dec = d < 4 ? f.nd.decisions[d] : f.nd.gain_decisions[d - 4];
    EXPECT_EQ(dec.hold, 10u) << d;
    EXPECT_EQ(dec.threshold, thresholds[d]) << d;
  }
}

}  // namespace
