// The network path's noise estimator and comfort noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "voice/nn_library.h"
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
  std::vector<int32_t> noise_bins(2 * kBins, -1);
  int16_t e = 0;
  nn_comfort_noise_gen(mag.data(), -3, seed, noise_bins.data(), &e, kBins);
  for (int32_t k = 0; k < kBins; ++k) {
    const double m = std::hypot(Value(noise_bins[2 * k], e), Value(noise_bins[2 * k + 1], e));
    EXPECT_NEAR(m / Value(mag[k], -3), 1.0, 0.01) << k;
  }
  EXPECT_EQ(noise_bins[1], 0);
  EXPECT_EQ(noise_bins[2 * kBins - 1], 0);
  EXPECT_EQ(noise_bins[0], mag[0] / 16);
  // The next hop draws other phases.
  std::vector<int32_t> again(2 * kBins);
  nn_comfort_noise_gen(mag.data(), -3, seed, again.data(), &e, kBins);
  EXPECT_NE(again[20], noise_bins[20]);
}

// The gain's banding: with equal neighbour bands every band keeps its mean
// (so the bins keep their gains); a band that differs from its neighbours is
// drawn towards their mean by its factor (13926 / 16384 for bands 5 to 7),
// and so are they towards it.
TEST(NnNsGainTest, BandingKeepsEqualBandsAndDrawsAnOddOneIn) {
  constexpr int32_t kB = 257;
  std::vector<int16_t> weights(kB, 32767), smoothed(kB, 0), final_gains(kB, 0);
  NnNsGain g{};
  g.weights = weights.data();
  g.gainsA = smoothed.data();
  g.gainsB = final_gains.data();
  g.bandCount = 8;
  for (int b = 0; b < 8; ++b) g.bandEdge[b] = static_cast<int16_t>(16 * (b + 1));
  // Magnitudes equal to the noise: raw gain 1 (Q13 8192); with offset 0,
  // a 0, b 1, instant rise and fall the final gain is 8192 (Q14 0.5) in a bin.
  NnNsGainConfig c{};
  c.minGain = 0;
  c.rise = 32767;
  c.fall = 32767;
  c.offset = 0;
  c.a = 0;
  c.b = 8192;
  std::vector<int32_t> mag(kB, 1 << 20), noise(kB, 1 << 20), work(kB);
  std::vector<int16_t> gains(kB, -1);
  nn_ns_gain(&c, &g, mag.data(), 0, noise.data(), 0, gains.data(), kB, work.data());
  for (int32_t k = 0; k < kB; ++k) EXPECT_NEAR(gains[k], 8192, 2) << k;
  // Band 6 (bins 96 .. 111) at twice the magnitude: raw 2 (16384, the cap).
  for (int32_t k = 96; k < 112; ++k) mag[k] = 2 << 20;
  nn_ns_gain(&c, &g, mag.data(), 0, noise.data(), 0, gains.data(), kB, work.data());
  const double want = 8192 + (16384 - 8192) * 13926.0 / 16384;
  for (int32_t k = 96; k < 112; ++k) EXPECT_NEAR(gains[k], want, 4) << k;
  // Band 4 between equal bands keeps its mean; band 5 is drawn towards the
  // mean of bands 4 and 6, the last band (7) moves from band 6's value
  // towards its own.
  EXPECT_NEAR(gains[70], 8192, 2);
  EXPECT_NEAR(gains[80], 12288 + (8192 - 12288) * 13926.0 / 16384, 4);
  EXPECT_NEAR(gains[120], want + (8192 - want) * 13926.0 / 16384, 4);
}

// The taper: bins 2 to 4 lifted by 1.5 (capped at unity), bins 5 to 8 by a
// factor growing from 1.5 by 0.25 a bin, the rest untouched; without a
// configuration nothing changes.
TEST(NnNsGainTest, TaperLiftsItsStretchesUpToUnity) {
  NnNsGain g{};
  g.taper[0] = 2;
  g.taper[1] = 5;
  g.taper[2] = 9;
  NnNsGainConfig c{};
  c.taperFraction = 2048;   // 0.5
  c.taperIncrement = 4096;  // 1.0 over the four bins
  std::vector<int16_t> gains = {4000, 4000, 4000, 8000, 12000, 4000, 4000, 4000, 4000, 4000, -5};
  const std::vector<int16_t> want = {4000, 4000, 6000,  12000, 16384, 7000,
                                     8000, 9000, 10000, 4000,  -5};
  std::vector<int16_t> same = gains;
  nn_gain_taper(&c, &g, gains.data(), static_cast<int32_t>(gains.size()));
  EXPECT_EQ(gains, want);
  nn_gain_taper(nullptr, &g, same.data(), static_cast<int32_t>(same.size()));
  EXPECT_EQ(same[2], 4000);
}

}  // namespace

// The post-filter's frame clamp over a 320-point hop (161 bins): which bins
// each decision caps, and at which limit (first 8000, second 2000,
// threshold 100).
TEST(NnGainClampTest, DecisionAndFlagsChooseTheCappedRange) {
  struct Case {
    int16_t low, high, enable, decision;
    int32_t blocks;
    int32_t capped_to;  // the last capped bin, -1 for none
    int16_t limit;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 2, -1, 0},        // off
      {0, 0, 1, 50, 1, 160, 2000},   // below the threshold, one block: bins 0..160
      {0, 0, 1, 50, 2, 160, 2000},   // two blocks: 0..80 and 81..160
      {1, 0, 1, 200, 2, 80, 8000},   // the low range only
      {1, 1, 1, 200, 2, 160, 8000},  // and the range above it
      {0, 1, 1, 200, 1, -1, 0},      // the high range needs two blocks
  };
  const NnGainClampConfig cfg{8000, 2000, 100};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message()
                 << t.low << t.high << t.enable << " " << t.decision << " " << t.blocks);
    std::vector<int16_t> g(161, 30000);
    nn_gain_clamp_frame(&cfg, g.data(), t.low, t.high, t.enable, t.decision, t.blocks, 320);
    for (int32_t k = 0; k < 161; ++k) {
      EXPECT_EQ(g[k], k <= t.capped_to ? t.limit : 30000) << k;
    }
  }
  std::vector<int16_t> g(161, 30000);
  nn_gain_clamp_frame(nullptr, g.data(), 1, 1, 1, 0, 2, 320);
  EXPECT_EQ(g[0], 30000);
}

namespace {

// A block-floating-point vector of n non-negative values (powers and
// magnitudes) spread over several decades.
std::vector<int32_t> Spread(std::mt19937& rng, int32_t n, int32_t top_bits) {
  std::uniform_int_distribution<int32_t> bits(0, top_bits);
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (auto& x : v) {
    std::uniform_int_distribution<int32_t> m(0, (1 << bits(rng)) - 1);
    x = m(rng);
  }
  return v;
}

}  // namespace

// Min, max and smoothing of two vectors at different exponents match the
// real values, within the precision of the coarser one.
TEST(NnBfpTest, MinMaxAndSmoothMatchTheirRealValues) {
  std::mt19937 rng(186);
  constexpr int32_t kN = 64;
  for (const auto& [ea, eb] :
       {std::pair<int16_t, int16_t>{-20, -20}, {-20, -12}, {5, -30}, {0, 3}}) {
    const auto a = Spread(rng, kN, 30);
    const auto b = Spread(rng, kN, 30);
    std::vector<int16_t> coef(kN);
    for (int32_t k = 0; k < kN; ++k) coef[k] = static_cast<int16_t>((k * 32767) / (kN - 1));
    std::vector<int32_t> lo(kN), hi(kN), sm(kN);
    int16_t elo = 0, ehi = 0, esm = 0;
    nn_bfp_min(lo.data(), &elo, a.data(), ea, b.data(), eb, kN);
    nn_bfp_max(hi.data(), &ehi, a.data(), ea, b.data(), eb, kN);
    nn_bfp_smooth(sm.data(), &esm, a.data(), ea, b.data(), eb, coef.data(), kN);
    double peak = 0;
    for (int32_t k = 0; k < kN; ++k) {
      peak = std::max({peak, std::fabs(Value(a[k], ea)), std::fabs(Value(b[k], eb))});
    }
    const double tol = peak * 1e-8 + std::ldexp(1.0, std::max(ea, eb));
    for (int32_t k = 0; k < kN; ++k) {
      const double x = Value(a[k], ea), y = Value(b[k], eb), w = coef[k] / 32768.0;
      ASSERT_NEAR(Value(lo[k], elo), std::min(x, y), tol) << k << " " << ea << " " << eb;
      ASSERT_NEAR(Value(hi[k], ehi), std::max(x, y), tol) << k;
      ASSERT_NEAR(Value(sm[k], esm), y + (x - y) * w, tol) << k;
    }
  }
}

// A running sum over values of very different scales keeps the real sum
// (the smallest ones fall below its precision), and a zero sum takes the
// first value with its exponent.
TEST(NnBfpTest, AccumulateKeepsTheRealSum) {
  int32_t sum = 0;
  int16_t e = 0;
  nn_bfp_accumulate(&sum, &e, 3, -40);
  EXPECT_EQ(Value(sum, e), std::ldexp(3.0, -40));
  double real = std::ldexp(3.0, -40);
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const int32_t m = static_cast<int32_t>(rng() >> 1);
    const auto me = static_cast<int16_t>(static_cast<int32_t>(rng() % 40) - 60);
    nn_bfp_accumulate(&sum, &e, m, me);
    real += Value(m, me);
    ASSERT_NEAR(Value(sum, e), real, real * 1e-8) << i;
    ASSERT_GE(sum, 1 << 30);  // renormalised
  }
}

// The mean energy of the top fifth: full-scale bins do not overflow the
// sum, small ones keep their precision, the exponent follows the spectrum's.
TEST(NnBfpTest, BandEnergyIsTheMeanOfTheTopFifth) {
  for (const int32_t scale : {INT32_MAX, 1 << 20, 37}) {
    for (const int16_t ex : {int16_t{-31}, int16_t{0}, int16_t{9}}) {
      std::vector<int32_t> x(2 * kBins);
      for (int32_t k = 0; k < kBins; ++k) {
        const double w = 0.5 + 0.5 * std::sin(0.37 * k);
        x[2 * k] = static_cast<int32_t>(scale * w);
        x[2 * k + 1] = -static_cast<int32_t>(scale * (1 - w));
      }
      const int32_t from = (kBins * 26214 + 16384) >> 15;  // 206
      double real = 0;
      for (int32_t k = from; k < kBins; ++k) {
        real += std::pow(Value(x[2 * k], ex), 2) + std::pow(Value(x[2 * k + 1], ex), 2);
      }
      real /= kBins;
      int32_t m = 0;
      int16_t e = 0;
      nn_band_energy_bfp(x.data(), ex, kBins, 26214, &m, &e);
      EXPECT_NEAR(Value(m, e) / real, 1.0, 1e-6) << scale << " " << ex;
      EXPECT_GE(m, 1 << 30);
    }
  }
  // Nothing to sum: a zero energy.
  std::vector<int32_t> zero(2 * kBins, 0);
  int32_t m = 5;
  int16_t e = 5;
  nn_band_energy_bfp(zero.data(), 0, kBins, 26214, &m, &e);
  EXPECT_EQ(m, 0);
}
