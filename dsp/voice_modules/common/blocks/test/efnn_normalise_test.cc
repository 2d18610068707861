// Tracked feature normalisation: hold, start-up range and the re-bias step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "efnn_speech.h"
#include "vx_compat.h"

namespace {

struct Norm {
  efnn_speech_params_t sp{};
  efnn_speech_state_t st{};
  vpb_minstat_cfg_t cfg = vpb_vad_defaults().tracker_cfg;
  alignas(8) uint8_t mem[5][2048] = {};
  Norm() {
    for (int off : {454, 474, 494, 514, 406}) memcpy(sp.bytes + off, &cfg, sizeof(cfg));
    EXPECT_LE(vpb_minstat_init(&cfg, nullptr), sizeof(mem[0]));
    for (int i = 0; i < 5; ++i) vpb_minstat_init(&cfg, mem[i]);
    for (int i = 0; i < 3; ++i) st.nf_upper_trk[i] = reinterpret_cast<vpb_minstat_state_t*>(mem[i]);
    for (int i = 0; i < 2; ++i) {
      st.nf_lower_trk[i] = reinterpret_cast<vpb_minstat_state_t*>(mem[3 + i]);
    }
    Set16(446, 4);  // shape: none
    Set16(448, 4);
    Set16(402, 4);
    st.nf_trk_len = 1;
    st.nf_gain = 4096;
  }
  void Set16(int off, int16_t v) { memcpy(sp.bytes + off, &v, 2); }
};

TEST(EfnnNormalise, HoldUsesTheStoredBoundAndRange) {
  Norm n;
  n.st.nf_lower[0] = 100;
  n.st.nf_range[0] = 1000;
  n.st.band_diff_s1 = 600;
  n.st.nf_count[0] = 7;
  const std::vector<uint8_t> before(n.mem[0], n.mem[0] + sizeof(n.mem));
  efnn_feature_normalise(&n.sp, &n.st, 1, 1, 4096);
  EXPECT_NEAR(n.st.level_in_a, 2048, 1);  // (600 - 100) / 1000 in Q12
  EXPECT_EQ(n.st.nf_lower[0], 100);
  // A constant gain never re-biases: trackers and bounds untouched.
  EXPECT_EQ(0, memcmp(before.data(), n.mem[0], sizeof(n.mem)));
}

TEST(EfnnNormalise, StartupRangeWhateverTheTrackersHold) {
  Norm n;
  n.Set16(352, 5);      // nf_startup
  n.Set16(354, -1000);  // nf_start_lower
  n.Set16(356, 3000);   // nf_start_upper
  n.Set16(358, 2500);   // nf_start_upper_3
  for (int16_t x : {7000, -3000, 200}) {
    n.st.band_diff_s2 = x;
    n.st.sector_frac[0] = x;
    efnn_feature_normalise(&n.sp, &n.st, 2, 0, 4096);
    efnn_feature_normalise(&n.sp, &n.st, 3, 0, 4096);
    EXPECT_EQ(n.st.nf_range[1], 4000) << x;
    EXPECT_EQ(n.st.nf_range[2], 2500) << x;
    EXPECT_NEAR(n.st.level_in_c, (x + 1000) * 4096 / 4000, 1) << x;
  }
  EXPECT_EQ(n.st.nf_count[1], 3);
}

TEST(EfnnNormalise, RebiasBeforeStartLeavesTheTrackers) {
  Norm n;
  n.st.nf_lower[0] = 500;
  n.st.nf_upper[0] = 2000;
  n.st.nf_range[0] = 1500;
  const std::vector<uint8_t> before(n.mem[0], n.mem[0] + sizeof(n.mem));
  efnn_feature_normalise(&n.sp, &n.st, 1, 1, 8192);  // gain doubled, count 0
  EXPECT_EQ(0, memcmp(before.data(), n.mem[0], sizeof(n.mem)));
  EXPECT_NE(n.st.nf_lower[0], 500);
  EXPECT_EQ(n.st.nf_upper[0] - n.st.nf_lower[0], 1500);  // both shifted alike
  // After start (and with the frame processing's new reference gain) the
  // trackers move too.
  n.st.nf_count[0] = 1;
  n.st.nf_gain = 8192;
  const int32_t noise = n.st.nf_lower_trk[0]->noise[0];
  efnn_feature_normalise(&n.sp, &n.st, 1, 1, 4096);
  EXPECT_NE(n.st.nf_lower_trk[0]->noise[0], noise);
  EXPECT_EQ(efnn_tracker_rebias(nullptr, n.st.nf_lower_trk[0], 1, 0, 5), 2);
  EXPECT_EQ(efnn_tracker_rebias(&n.cfg, n.st.nf_lower_trk[0], 0, 0, 5), 1);
}

TEST(EfnnNormalise, RangeShapes) {
  // Mode 3 during start-up: span = the tuned 2500 (0.1526 in Q14); the range
  // word is the span compressed by the shape, back in the span's scale.
  struct Case {
    int16_t shape;
    double range;
  } cases[] = {{4, 2500},
               {2, 16384 * std::sqrt(2500 / 16384.0)},
               {1, 16384 * std::pow(2500 / 16384.0, 0.25)},
               {3, 16384 * std::pow(2500 / 16384.0, 0.75)}};
  for (const Case& c : cases) {
    Norm n;
    n.Set16(352, 5);
    n.Set16(358, 2500);
    n.Set16(402, c.shape);
    n.st.sector_frac[0] = 1000;
    efnn_feature_normalise(&n.sp, &n.st, 3, 0, 4096);
    // Within 0.3 %: the square roots of the core are not exact.
    EXPECT_NEAR(n.st.nf_range[2], c.range, 1 + c.range * 0.003) << c.shape;
    // x / R with the lower bound 0 (Q12 out).
    EXPECT_NEAR(n.st.level_in_b, 1000 * 4096.0 / n.st.nf_range[2], 2) << c.shape;
  }
  // Any other shape: no output.
  Norm n;
  n.Set16(402, 7);
  n.st.level_in_b = 1234;
  efnn_feature_normalise(&n.sp, &n.st, 3, 0, 4096);
  EXPECT_EQ(n.st.level_in_b, 1234);
}

}  // namespace
