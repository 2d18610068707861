// The network path's noise estimator and comfort noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "voice/nn_netns.h"

namespace {

constexpr int32_t kBins = 257;

double Value(int32_t m, int16_t e) { return std::ldexp(static_cast<double>(m), e); }

struct Estimator {
  Estimator() {
    cfg.powerSmooth = 26214;  // 0.8
    cfg.windowStep = 8;
    cfg.windowMax = 64;
    cfg.limit[0] = 64;
    cfg.limit[1] = 160;
    cfg.threshold[0] = cfg.threshold[1] = cfg.threshold[2] = 5 * 128;  // S / Smin > 5
    cfg.presenceSmooth = 29491;                                        // 0.9
    cfg.noiseSmooth = 29491;
    cfg.overestimate = 6144;  // 1.5
    for (auto* v : {&s, &run, &min, &noise, &root}) v->assign(kBins, 0);
    presence.assign(kBins, 0);
    coef.assign(kBins, 0);
    st.s = s.data();
    st.run = run.data();
    st.min = min.data();
    st.noise = noise.data();
    st.root = root.data();
    st.presence = presence.data();
    st.coef = coef.data();
  }
  void Hop(const std::vector<double>& power) {
    // The power as the analysis hands it: mantissas at one exponent (6).
    std::vector<int32_t> m(kBins);
    for (int32_t k = 0; k < kBins; ++k) {
      m[k] = static_cast<int32_t>(std::min(std::lround(power[k] / 64), long{INT32_MAX}));
    }
    nn_noise_estimate(&cfg, &st, m.data(), 6, kBins);
  }
  double Noise(int32_t k) const { return Value(noise[k], st.noiseExp); }
  NnNoiseEstConfig cfg{};
  NnNoiseEstState st{};
  std::vector<int32_t> s, run, min, noise, root;
  std::vector<int16_t> presence, coef;
};

// A constant power drives the presence to 0 in every bin and the noise to
// the power times the overestimation; its magnitude is the square root.
TEST(NnNoiseEstimateTest, ConstantPowerGivesNoSpeechAndTheOverestimatedNoise) {
  Estimator e;
  std::vector<double> p(kBins);
  for (int32_t k = 0; k < kBins; ++k) p[k] = 1e5 * (1 + k % 7);
  for (int hop = 0; hop < 300; ++hop) e.Hop(p);
  for (int32_t k = 0; k < kBins; ++k) {
    EXPECT_EQ(e.presence[k], 0) << k;
    EXPECT_NEAR(e.Noise(k) / (1.5 * p[k]), 1.0, 0.01) << k;
    EXPECT_NEAR(Value(e.root[k], e.st.rootExp) / std::sqrt(1.5 * p[k]), 1.0, 0.01) << k;
  }
}

// A bin whose power rises 30 dB above its minimum for many hops drives its
// presence towards 1, and its noise estimate stops moving (until
// the minimum of a whole window of speech hops takes over: windows of 8, 16,
// ... hops, so the hops here stay inside the window that began before the
// rise).
TEST(NnNoiseEstimateTest, RisingBinRaisesPresenceAndFreezesItsNoise) {
  Estimator e;
  std::mt19937 rng(5);
  std::exponential_distribution<double> noise(1.0);
  std::vector<double> p(kBins);
  double held = 0;
  for (int hop = 0; hop < 260; ++hop) {
    for (int32_t k = 0; k < kBins; ++k) p[k] = 1e5 * noise(rng);
    if (hop >= 200) p[40] = 1e8 * noise(rng);
    e.Hop(p);
    if (hop == 230) held = e.Noise(40);
    if (hop == 199) {
      EXPECT_LT(e.presence[40], 8192);
    }
  }
  EXPECT_GT(e.presence[40], 29000);
  EXPECT_NEAR(e.Noise(40) / held, 1.0, 0.05);
  EXPECT_LT(e.presence[100], 16384);
}

// Comfort noise: every bin at its magnitude, bins 0 and B - 1 real.
TEST(NnComfortNoiseTest, BinsCarryTheMagnitudesAndTheEndsAreReal) {
  std::vector<int32_t> mag(kBins);
  for (int32_t k = 0; k < kBins; ++k) mag[k] = 1000000 + 5000 * k;
  uint16_t seed[2] = {0, 0};
  std::vector<int32_t> spec(2 * kBins, -1);
  int16_t e = 0;
  nn_comfort_noise_gen(mag.data(), -3, seed, spec.data(), &e, kBins);
  for (int32_t k = 0; k < kBins; ++k) {
    const double m = std::hypot(Value(spec[2 * k], e), Value(spec[2 * k + 1], e));
    EXPECT_NEAR(m / Value(mag[k], -3), 1.0, 0.01) << k;
  }
  EXPECT_EQ(spec[1], 0);
  EXPECT_EQ(spec[2 * kBins - 1], 0);
  EXPECT_EQ(spec[0], mag[0] / 16);
  // The next hop draws other phases.
  std::vector<int32_t> again(2 * kBins);
  nn_comfort_noise_gen(mag.data(), -3, seed, again.data(), &e, kBins);
  EXPECT_NE(again[20], spec[20]);
}

}  // namespace
