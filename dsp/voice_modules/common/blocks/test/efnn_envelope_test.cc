// Twenty-band envelope post-filter of the tonal stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "efnn_tonal.h"

namespace {

constexpr int kBins = 257;

struct Post {
  efnn_tonal_cfg_t cfg;
  efnn_envelope_state_t st;
  std::vector<uint64_t> temp;
  int32_t prev = 0;

  Post() {
    efnn_tonal_cfg_defaults(&cfg);
    memset(&st, 0, sizeof(st));
    temp.assign(efnn_envelope_temp_bytes(kBins) / 8 + 1, 0);
  }
  // One frame as the frame processing runs it: the cleared part first.
  std::vector<int32_t> Run(const std::vector<int32_t>& in, bool across_frames = true) {
    memset(&st, 0, EFNN_WORK_CLEARED_BYTES);
    std::vector<int32_t> out(in.size(), -1);
    efnn_envelope_post(&st, in.data(), out.data(), (int32_t)in.size() / 2, temp.data(),
                       efnn_envelope_settings(&cfg), across_frames ? &prev : nullptr);
    return out;
  }
};

// Bins of magnitude shape(k) with random phases.
std::vector<int32_t> Shaped(std::mt19937* rng, double (*shape)(int)) {
  std::uniform_real_distribution<double> ph(-M_PI, M_PI);
  std::vector<int32_t> v(2 * kBins);
  for (int k = 0; k < kBins; ++k) {
    const double a = ph(*rng), m = shape(k);
    v[2 * k] = (int32_t)std::lround(m * std::cos(a));
    v[2 * k + 1] = (int32_t)std::lround(m * std::sin(a));
  }
  return v;
}

double Mag(const std::vector<int32_t>& s, int k) { return std::hypot(s[2 * k], s[2 * k + 1]); }

// A speech-like envelope falling towards the high bins.
double Falling(int k) { return 200000.0 / (1.0 + k / 20.0); }
double Steep(int k) { return 200000.0 / std::pow(1.0 + k / 8.0, 2.0); }

TEST(EfnnEnvelope, SettingsAreTheTuningAt272) {
  Post p;
  const efnn_envelope_cfg_t s = efnn_envelope_settings(&p.cfg);
  EXPECT_EQ(s.start, 48);
  EXPECT_EQ(s.ceiling, 146368);
  EXPECT_EQ(s.floor, 32768);
  EXPECT_EQ(s.high_factor, 2893);
  EXPECT_EQ(s.dev_limit, 29491);
  EXPECT_EQ(s.mean_floor, 0);
  EXPECT_EQ(s.change_limit, 32768);
}

TEST(EfnnEnvelope, RaisesFromTheStartBinOverTheRamp) {
  Post p;
  std::mt19937 rng(3);
  const std::vector<int32_t> in = Shaped(&rng, Steep);
  // The first frame's high-band mean changes from 0 by more than the limit:
  // nothing is raised; the second frame's changes little.
  const efnn_envelope_cfg_t s = efnn_envelope_settings(&p.cfg);
  const std::vector<int32_t> first = p.Run(in);
  ASSERT_GE(p.st.hist_delta, s.change_limit);
  for (int k = 0; k < kBins; ++k) EXPECT_NEAR(Mag(first, k), Mag(in, k), 2 + Mag(in, k) * 1e-3);
  const std::vector<int32_t> out = p.Run(in);
  ASSERT_LT(p.st.dev_low, s.dev_limit);
  ASSERT_GT(p.st.mean_high, s.mean_floor);
  ASSERT_LT(p.st.hist_delta, s.change_limit);
  // Below the start bin only the polar round trip changes a bin.
  for (int k = 0; k < 48; ++k) EXPECT_NEAR(Mag(out, k), Mag(in, k), 2 + Mag(in, k) * 1e-3) << k;
  // From it, each bin moves towards its clamped gain: the ramp's share over
  // the first 16 bins (30840/32768 at the last), all of it after.
  int raised = 0;
  for (int k = 48; k < kBins; ++k) {
    double g = p.st.gain[k - 6] / 32768.0;
    g = std::min(std::max(g, 1.0), 146368 / 32768.0);
    const double share = k < 64 ? (k - 47) * 1928.0 / 32768 : 1.0;
    const double want = Mag(in, k) * (1 + (g - 1) * (k == 63 ? 30840 / 32768.0 : share));
    EXPECT_NEAR(Mag(out, k), want, 8 + want * 4e-3) << k;  // Q11 gain, table sine
    raised += g > 1.01;
  }
  EXPECT_GT(raised, 50);
}

TEST(EfnnEnvelope, EmptyBandsHistoryAndChange) {
  Post p;
  // All-zero input: every band counts as energy 1 and nothing breaks.
  const std::vector<int32_t> zero(2 * kBins, 0);
  EXPECT_EQ(p.Run(zero), zero);
  for (int b = 0; b < EFNN_ENV_BANDS; ++b) EXPECT_EQ(p.st.band_e[b], 1) << b;

  // The history fills to 250 frames, then slides: its sum is that of the last
  // 250 levels.
  std::mt19937 rng(5);
  std::vector<int32_t> levels = {p.st.level};
  for (int f = 1; f < 260; ++f) {
    std::vector<int32_t> in = Shaped(&rng, Falling);
    for (int32_t& v : in) v = (int32_t)(v * (0.5 + (f % 7) / 7.0));
    p.Run(in);
    levels.push_back(p.st.level);
    ASSERT_EQ(p.st.hist_count, std::min(f + 1, 250));
  }
  int64_t sum = 0;
  for (size_t i = levels.size() - 250; i < levels.size(); ++i) sum += levels[i];
  EXPECT_EQ(p.st.hist_sum, sum);
  EXPECT_EQ(p.st.hist[249], levels.back());
  EXPECT_EQ(p.st.hist[0], levels[levels.size() - 250]);

  // The change of the high-band mean is taken between frames: the same frame
  // again changes nothing.
  const std::vector<int32_t> in = Shaped(&rng, Falling);
  Post q;
  q.Run(in);
  q.Run(in);
  const int32_t mean_before = q.st.mean_high;
  q.Run(in);
  EXPECT_NE(q.st.mean_high, 0);
  EXPECT_EQ(q.st.hist_delta, q.st.mean_high - mean_before);
  EXPECT_LT(std::abs(q.st.hist_delta), std::abs(q.st.mean_high));
  // Without a store across frames it is the mean itself.
  Post r;
  r.Run(in, false);
  EXPECT_EQ(r.st.hist_delta, r.st.mean_high);
}

}  // namespace
