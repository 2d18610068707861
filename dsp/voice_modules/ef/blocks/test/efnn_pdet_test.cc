// The pattern detector on its three patterns, on noise and on speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "efnn_patterns.h"
#include "efnn_pdet.h"
#include "voice/vx_signal_kit.h"

namespace {

// The documented patterns, eight 40-sample hops each.
std::vector<double> PatternSignal(int mode) {
  std::vector<double> s;
  if (mode == 1) {
    const int phases[8] = {0, 1, 1, 1, 0, 0, 0, 1};
    for (int n = 0; n < 320; ++n)
      s.push_back(std::sin(2 * M_PI * 400 * n / 16000.0 + M_PI * phases[n / 40]));
  } else if (mode == 2) {
    const double tones[8] = {1000, 2000, 3000, 1500, 2500, 3500, 1250, 2750};
    for (int n = 0; n < 320; ++n) s.push_back(std::sin(2 * M_PI * tones[n / 40] * n / 16000.0));
  } else {
    const double dur = 320 / 8000.0;
    for (int n = 0; n < 320; ++n) {
      const double t = n / 8000.0;
      s.push_back(std::sin(2 * M_PI * (300 * t + 2700 * t * t / (2 * dur))));
    }
  }
  return s;
}

struct Detector {
  explicit Detector(int16_t mode, int16_t threshold = 8000, int16_t hold = 3) {
    cfg = {mode, threshold, hold, 0, {128, 40, 40, 0, 40, -1, -1}};
    block.assign(efnn_rfft_get_size_or_init(&cfg.rfft, nullptr) / 8 + 1, 0);
    EXPECT_EQ(efnn_rfft_get_size_or_init(&cfg.rfft, block.data()), 0);
    state = std::make_unique<efnn_pdet_state_t>();
    EXPECT_EQ(efnn_pdet_init(0, state.get()), 0);
    state->rfft = reinterpret_cast<efnn_rfft_t*>(block.data());
    scratch.assign(efnn_pdet_scratch_size(&cfg) / 8 + 1, 0);
  }
  // Runs 160-sample blocks; returns each block's answer.
  std::vector<int> Run(const std::vector<int16_t>& x, std::vector<int16_t>* best = nullptr) {
    std::vector<int> out;
    for (size_t b = 0; b + 160 <= x.size(); b += 160) {
      out.push_back(efnn_pdet_process(&cfg, state.get(), x.data() + b, 0, scratch.data()));
      if (best != nullptr) best->push_back(state->best);
    }
    return out;
  }
  efnn_pdet_cfg_t cfg;
  std::vector<uint64_t> block, scratch;
  std::unique_ptr<efnn_pdet_state_t> state;
};

// Noise, then the pattern at `amplitude` (with noise at `snr_db` below it),
// then noise: 20 blocks of 160 samples.
std::vector<int16_t> Scene(int mode, double amplitude, double snr_db, uint32_t seed) {
  std::mt19937 rng(seed);
  const double noise_rms = amplitude / std::sqrt(2.0) / std::pow(10.0, snr_db / 20);
  std::normal_distribution<double> noise(0, noise_rms);
  const auto p = PatternSignal(mode);
  std::vector<int16_t> x(20 * 160);
  for (size_t i = 0; i < x.size(); ++i) {
    double v = noise(rng);
    if (i >= 1600 && i < 1600 + p.size()) v += amplitude * p[i - 1600];
    x[i] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v))));
  }
  return x;
}

// Thresholds the detectors run with here. Measured best scores: the 400 Hz
// pattern about 5900 alone and 4000 to 4300 at 10 dB SNR, against at most
// 2200 on noise and 3450 on the speech below; the other two 12000 to 16200
// against at most 4300.
int16_t Threshold(int mode) { return mode == 1 ? 3700 : 6000; }

int Count(const std::vector<int>& answers) {
  int n = 0;
  for (int a : answers) n += a;
  return n;
}

TEST(EfnnPdet, OffModesDoNothing) {
  for (int16_t mode : {0, 4, -1}) {
    Detector d(mode);
    const efnn_pdet_state_t before = *d.state;
    EXPECT_EQ(Count(d.Run(Scene(1, 12000, 60, 1))), 0) << mode;
    EXPECT_EQ(std::memcmp(&before, d.state.get(), sizeof(before)), 0) << mode;
  }
  EXPECT_EQ(efnn_pdet_init(0, nullptr), 1);
}

// Slots still empty after init add nothing to a sum.
TEST(EfnnPdet, EmptySlotsAddNothing) {
  std::vector<int32_t> rows(8 * 4, 0);
  int16_t exps[8];
  for (auto& e : exps) e = EFNN_PDET_EMPTY_EXP;
  const int32_t values[4] = {1000, -2000, 123456, 7};
  std::memcpy(&rows[3 * 4], values, sizeof(values));
  exps[3] = -5;
  int32_t sum[4], e = 0;
  efnn_bfp_sum_rows(rows.data(), exps, 8, 4, sum, &e);
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(std::ldexp(sum[j], e), std::ldexp(values[j], -5), std::ldexp(1.0, e)) << j;
  }
}

// Each pattern is found in its own signal, alone and at 10 dB SNR, with a
// hold of 3 blocks: the answer runs from the first triggering block to two
// blocks after the last.
TEST(EfnnPdet, FindsEachPatternInItsSignal) {
  for (int mode : {1, 2, 3}) {
    for (double snr : {60.0, 10.0}) {
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        Detector d(static_cast<int16_t>(mode), Threshold(mode), 3);
        std::vector<int16_t> best;
        const auto answers = d.Run(Scene(mode, 12000, snr, seed), &best);
        int first = -1, last = -1;
        for (size_t b = 0; b < best.size(); ++b) {
          if (best[b] > Threshold(mode)) {
            if (first < 0) first = static_cast<int>(b);
            last = static_cast<int>(b);
          }
        }
        ASSERT_GE(first, 9) << "mode " << mode << " snr " << snr << " seed " << seed;
        ASSERT_LE(last, 12) << "mode " << mode << " snr " << snr << " seed " << seed;
        for (size_t b = 0; b < answers.size(); ++b) {
          const int want =
              (static_cast<int>(b) >= first && static_cast<int>(b) <= last + 2) ? 1 : 0;
          EXPECT_EQ(answers[b], want) << "mode " << mode << " block " << b;
        }
      }
    }
  }
}

// A best score equal to the threshold does not start the hold; one below it does.
TEST(EfnnPdet, ThresholdIsExclusive) {
  Detector probe(2);
  std::vector<int16_t> best;
  const auto scene = Scene(2, 12000, 60, 9);
  probe.Run(scene, &best);
  const int16_t peak = *std::max_element(best.begin(), best.end());
  Detector at(2, peak, 3);
  EXPECT_EQ(Count(at.Run(scene)), 0);
  Detector below(2, static_cast<int16_t>(peak - 1), 3);
  EXPECT_EQ(Count(below.Run(scene)), 3);
}

// Never triggered by 60 s of speech in noise (read speech, male and female,
// and the synthetic talker, with pink noise 10 dB below).
TEST(EfnnPdet, QuietOnSpeechAndNoise) {
  for (int mode : {1, 2, 3}) {
    const int rate = mode == 3 ? 8000 : 16000;
    std::vector<int16_t> x = vx::kit::RenderedSpeech("male", rate);
    const auto female = vx::kit::RenderedSpeech("female", rate);
    x.insert(x.end(), female.begin(), female.end());
    const auto talker = vx::kit::Speech(60 * rate - static_cast<int32_t>(x.size()), rate, 3);
    x.insert(x.end(), talker.begin(), talker.end());
    ASSERT_GE(x.size(), static_cast<size_t>(60 * rate));
    const auto pink = vx::kit::PinkNoise(static_cast<int32_t>(x.size()), 11);
    double power = 0;
    for (int16_t v : x) power += static_cast<double>(v) * v;
    const double noise_rms = std::sqrt(power / x.size()) / std::pow(10.0, 10 / 20.0);
    for (size_t i = 0; i < x.size(); ++i) x[i] = vx::kit::Clip(x[i] + noise_rms * pink[i]);
    Detector d(static_cast<int16_t>(mode), Threshold(mode), 3);
    EXPECT_EQ(Count(d.Run(x)), 0) << "mode " << mode;
  }
}

}  // namespace

namespace {

// The values every pattern table keeps whatever the patterns are.
TEST(EfnnPdet, PatternTablesKeepTheirFixedValues) {
  const uint32_t head[4] = {0x000005DDu, 0x087EEF77u, 0xE53FF312u, 0x464FE876u};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(efnn::kPatternRefs1[k], head[k]) << k;
  const int32_t w[3][4] = {{28180623, 160830449, 462335041, 1543381278},
                           {21008781, 16699429, 9708466, 75067294},
                           {19602299, 71076764, 139233572, 525481254}};
  const int32_t* weights[3] = {efnn::kPatternWeights1, efnn::kPatternWeights2,
                               efnn::kPatternWeights3};
  const uint32_t* refs[3] = {efnn::kPatternRefs1, efnn::kPatternRefs2, efnn::kPatternRefs3};
  for (int m = 0; m < 3; ++m) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(weights[m][k], w[m][k]) << m << " " << k;
    for (int k = 0; k < 64; ++k) EXPECT_GT(weights[m][k], 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(refs[m][64 * i] >> 16, 0u) << m << " " << i;
  }
  for (int k = 0; k < 64; ++k) {
    EXPECT_GE(efnn::kPatternWeights1[k], 1848408);
    EXPECT_LE(efnn::kPatternWeights1[k], 1543381278);
  }
}

}  // namespace
