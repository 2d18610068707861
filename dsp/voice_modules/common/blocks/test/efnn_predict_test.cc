// Harmonic amplitude and phase prediction of the tonal stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "efnn_tonal.h"

namespace {

struct Predict {
  efnn_tonal_cfg_t cfg;
  std::vector<uint64_t> work;
  uint8_t scratch[36];
  Predict() {
    efnn_tonal_cfg_defaults(&cfg);
    work.assign(4096, 0);
    memset(scratch, 0x77, sizeof(scratch));
  }
  const uint8_t* At(int offset) const { return reinterpret_cast<const uint8_t*>(&cfg) + offset; }
  int32_t Envelope(const std::vector<int32_t>& amps, const std::vector<int16_t>& freqs,
                   std::vector<int32_t>* pred, std::vector<int16_t>* phase, bool fit) {
    pred->assign(amps.size(), -1);
    phase->assign(amps.size(), -1);
    return efnn_harm_envelope(scratch, At(264), At(248), amps.data(), freqs.data(), pred->data(),
                              phase->data(), (int32_t)amps.size(), fit ? 1 : 0, work.data());
  }
};

// Harmonics of f0 (1/128 bin), K of them.
std::vector<int16_t> Freqs(int f0, int K) {
  std::vector<int16_t> f(K);
  for (int k = 0; k < K; ++k) f[k] = (int16_t)((k + 1) * f0);
  return f;
}

int PhaseDiff(int a, int b) { return (int16_t)(uint16_t)(a - b); }

TEST(EfnnPredict, ExpectedLevelsFromLeakage) {
  Predict p;
  const std::vector<int16_t> f = Freqs(614, 24);  // 150 Hz
  std::vector<int32_t> amps(24, 0);
  amps[5] = 1000000;
  std::vector<int32_t> pred;
  std::vector<int16_t> phase;
  EXPECT_EQ(p.Envelope(amps, f, &pred, &phase, false), 0);
  // Feature bit 1 clear: the scratch is cleared, phases are 0.
  for (uint8_t b : p.scratch) EXPECT_EQ(b, 0);
  for (int16_t ph : phase) EXPECT_EQ(ph, 0);
  // The harmonic itself keeps its level; its leakage falls with distance and
  // ends at the 3277/128-bin window (five harmonics of 614).
  EXPECT_NEAR(pred[5], 1000000, 100);
  for (int d = 1; d <= 5; ++d) {
    EXPECT_GT(pred[5 - d], 0) << d;
    EXPECT_LT(pred[5 - d], d == 1 ? pred[5] : pred[5 - d + 1]) << d;
    EXPECT_GT(pred[5 + d], 0) << d;
  }
  for (int k = 11; k < 24; ++k) EXPECT_EQ(pred[k], 0) << k;

  // No measured harmonic: nothing is expected, with or without the fit.
  const std::vector<int32_t> none(24, 0);
  for (bool fit : {false, true}) {
    memset(p.scratch, 0x77, sizeof(p.scratch));
    EXPECT_EQ(p.Envelope(none, f, &pred, &phase, fit), 0);
    for (int32_t v : pred) EXPECT_EQ(v, 0);
    for (uint8_t b : p.scratch) EXPECT_EQ(b, 0);
  }
}

// Levels of an order-2 resonance near bin 30 (3840/128 bin, pole radius 0.9)
// over 40 harmonics of 192 (1.5 bins).
std::vector<int32_t> Resonance(const std::vector<int16_t>& f) {
  std::vector<int32_t> amps(f.size());
  for (size_t k = 0; k < f.size(); ++k) {
    const double w = M_PI * f[k] / 16384.0, w0 = M_PI * 3840 / 16384.0, r = 0.9;
    const double re = 1 - 2 * r * std::cos(w0) * std::cos(w) + r * r * std::cos(2 * w);
    const double im = 2 * r * std::cos(w0) * std::sin(w) - r * r * std::sin(2 * w);
    amps[k] = (int32_t)(20000.0 / std::hypot(re, im));
  }
  return amps;
}

TEST(EfnnPredict, EnvelopeFitFollowsAResonance) {
  // Harmonics 12, 16 and 22 missing: their neighbours become the maxima the
  // fit goes through, and the fitted envelope brings the missing ones back
  // to the resonance (the expected levels alone stay 2.3 to 2.7 dB low).
  // The prediction stays between the expected level and ten times it.
  Predict p;
  const int K = 40;
  const std::vector<int16_t> f = Freqs(192, K);
  const std::vector<int32_t> full = Resonance(f);
  std::vector<int32_t> amps = full;
  for (int k : {12, 16, 22}) amps[k] = 0;
  std::vector<int32_t> plain, pred;
  std::vector<int16_t> phase;
  p.Envelope(amps, f, &plain, &phase, false);
  const int32_t q = p.Envelope(amps, f, &pred, &phase, true);
  ASSERT_GT(q, 0);
  int16_t count = 0, used = 0, fifteen = 0;
  memcpy(&count, p.scratch, 2);
  memcpy(&used, p.scratch + 32, 2);
  memcpy(&fifteen, p.scratch + 34, 2);
  EXPECT_EQ(count, q);
  EXPECT_GE(used, 2);
  EXPECT_LE(used, std::min(6, 2 * q + 2) + 1);
  EXPECT_EQ(fifteen, 15);
  for (int k : {12, 16, 22}) {
    EXPECT_LT(plain[k], full[k] * 0.8) << k;
    EXPECT_NEAR(20 * std::log10((double)pred[k] / full[k]), 0.0, 1.0) << k;
  }
  for (int k = 0; k < K; ++k) {
    const int32_t lo = k == 0 ? plain[k] / 2 - 1 : plain[k];
    EXPECT_GE(pred[k], lo) << k;
    EXPECT_LE(pred[k], (int64_t)plain[k] * 10 + 16) << k;
  }
}

TEST(EfnnPredict, EnvelopeFitStopsAtTheOrderItsRecursionHolds) {
  // Every harmonic of the resonance present: one maximum and its two
  // neighbours, three levels 1.5 bins apart, for an order-4 fit. Their
  // reflections near one take the recursion's second column past 32 bits
  // (saturated, it alternated in sign and the prediction with it); the fit
  // is of order 1, within the bounds, and the peak keeps its level.
  Predict p;
  const int K = 40;
  const std::vector<int16_t> f = Freqs(192, K);
  const std::vector<int32_t> amps = Resonance(f);
  std::vector<int32_t> plain, pred;
  std::vector<int16_t> phase;
  p.Envelope(amps, f, &plain, &phase, false);
  ASSERT_EQ(p.Envelope(amps, f, &pred, &phase, true), 1);
  int16_t used = 0;
  memcpy(&used, p.scratch + 32, 2);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(pred[19], amps[19]);  // 3840: the peak
  for (int k = 1; k < K; ++k) {
    EXPECT_GE(pred[k], plain[k]) << k;
    EXPECT_LE(pred[k], (int64_t)plain[k] * 10 + 16) << k;
  }

  // Orders outside 1 .. 6 and no level: no fit.
  int32_t coef[7] = {0, 0, 0, 0, 0, 0, 0};
  int16_t sh = 0;
  const int32_t levels[3] = {100, 200, 100};
  const int16_t w[3] = {1000, 2000, 3000};
  EXPECT_EQ(efnn_envelope_fit(levels, w, 3, coef, 7, 16384, 5, &sh, p.work.data()), 0);
  EXPECT_EQ(efnn_envelope_fit(levels, w, 0, coef, 2, 16384, 5, &sh, p.work.data()), 0);
}

TEST(EfnnPredict, PulseAlignmentRecoversThePulsePhases) {
  // Harmonics of a pulse train whose pulse sits 37 samples into the period:
  // measured phase -f t0; predicted 0. Aligning the prediction to the pulse
  // gives the measured phases back.
  Predict p;
  const int K = 12;
  const int32_t lag = 106 << 14;
  const std::vector<int16_t> f = Freqs(618, K);  // 65536 / 106
  std::vector<int32_t> amps(K, 500000);
  std::vector<int16_t> measured(K), predicted(K, 0), out(K);
  for (int k = 0; k < K; ++k) measured[k] = (int16_t)(uint16_t)(-f[k] * 37);
  const int32_t top = efnn_harm_pulse(p.At(232), amps.data(), f.data(), measured.data(),
                                      predicted.data(), out.data(), K, lag, p.work.data());
  // The strongest ten of the first ceil(106/4) harmonics add up at the pulse.
  EXPECT_NEAR(top, 10 * 500000, 10 * 500000 / 100);
  for (int k = 0; k < K; ++k)
    EXPECT_LE(std::abs(PhaseDiff(out[k], measured[k])), 40 * (k + 1)) << k;
}

TEST(EfnnPredict, ContinuationAdvancesAndPulls) {
  Predict p;
  const std::vector<int16_t> f = {640, 1600, 2560};  // more than the 819 half-window apart
  const std::vector<int32_t> prev_amp = {400000, 300000, 200000};
  const std::vector<int16_t> prev_phase = {1000, -20000, 30000};
  std::vector<int16_t> ref = {0, 0, 0}, out(3);
  std::vector<int32_t> amps = prev_amp;
  // A steady harmonic advances by 160 units a unit of frequency.
  efnn_harm_continue(p.At(236), amps.data(), f.data(), ref.data(), out.data(), 3, prev_amp.data(),
                     f.data(), prev_phase.data(), 3, 0, p.work.data());
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(std::abs(PhaseDiff(out[i], prev_phase[i] + 160 * f[i])), 3) << i;
  }
  // With the pull: a current phase close to the continued one is taken as it
  // is; one far away moves the continued phase by a limited step only.
  std::vector<int16_t> cont = out;
  ref = {(int16_t)(cont[0] + 50), (int16_t)(cont[1] + 20000), (int16_t)(cont[2] - 50)};
  efnn_harm_continue(p.At(236), amps.data(), f.data(), ref.data(), out.data(), 3, prev_amp.data(),
                     f.data(), prev_phase.data(), 3, 1, p.work.data());
  EXPECT_EQ(out[0], ref[0]);
  EXPECT_EQ(out[2], ref[2]);
  const int step = PhaseDiff(out[1], cont[1]);
  EXPECT_GT(step, 0);
  EXPECT_LT(step, 20000);

  // A listed harmonic more than half the window below every previous one
  // ends the continuation: it and the later ones get a zero bin's phase.
  const std::vector<int16_t> low = {640, 1600, 2560};
  const std::vector<int16_t> later = {2000, 3000, 4000};
  std::vector<int16_t> zero_phase(1);
  const int32_t zero_pair[2] = {0, 0};
  int32_t zero_mag = 0;
  efnn_to_polar_q15(zero_pair, &zero_mag, zero_phase.data(), 1);
  efnn_harm_continue(p.At(236), amps.data(), low.data(), ref.data(), out.data(), 3, prev_amp.data(),
                     later.data(), prev_phase.data(), 3, 0, p.work.data());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], zero_phase[0]) << i;
}

}  // namespace
