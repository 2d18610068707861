// Pitch analysis from the spectral peaks of the tonal stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "efnn_tonal.h"

namespace {

constexpr int kN = 512;
constexpr int kBins = 257;

// A sine-windowed frame at 16 kHz, transformed with a plain DFT. The time
// origin lies 160 samples before the frame, where the peak analysis's phase
// offset puts the module's analysis window: a steady tone then has no phase
// slope.
std::vector<int32_t> Spectrum(const std::vector<double>& x) {
  static std::vector<double> cs, sn;
  if (cs.empty()) {
    for (int i = 0; i < kN; ++i) {
      cs.push_back(std::cos(2 * M_PI * i / kN));
      sn.push_back(std::sin(2 * M_PI * i / kN));
    }
  }
  std::vector<double> wx(kN);
  for (int t = 0; t < kN; ++t) wx[t] = std::sin(M_PI * (t + 0.5) / kN) * x[t];
  std::vector<int32_t> bins(2 * kBins);
  for (int k = 0; k < kBins; ++k) {
    double re = 0, im = 0;
    for (int t = 0; t < kN; ++t) {
      const int i = (k * (t + 160)) % kN;
      re += wx[t] * cs[i];
      im -= wx[t] * sn[i];
    }
    bins[2 * k] = (int32_t)std::lround(re);
    bins[2 * k + 1] = (int32_t)std::lround(im);
  }
  return bins;
}

// Harmonics of f0 up to `top` Hz with a gently falling envelope.
std::vector<double> Voiced(double f0, double top, double level) {
  std::vector<double> x(kN, 0.0);
  for (int h = 1; h * f0 <= top; ++h) {
    const double a = level / (1.0 + 0.15 * h);
    for (int t = 0; t < kN; ++t) x[t] += a * std::cos(2 * M_PI * h * f0 * t / 16000.0 + 0.7 * h);
  }
  return x;
}

struct Pitch {
  efnn_tonal_cfg_t cfg;
  std::vector<uint64_t> mem;
  std::vector<uint64_t> scratch;
  efnn_tonal_state_t* st = nullptr;
  std::vector<int16_t> salience;

  explicit Pitch(int16_t ring = 2) {
    efnn_tonal_cfg_defaults(&cfg);
    cfg.ring_len = ring;
    const int32_t size = efnn_tonal_init(&cfg, nullptr, 0);
    mem.assign((size_t)size / 8, 0);
    scratch.assign(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
    EXPECT_EQ(efnn_tonal_init(&cfg, mem.data(), size), 0);
    st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
    salience.assign(st->lag_max - st->lag_min + 1, 0);
  }
  efnn_peak_record_t* Peaks() { return static_cast<efnn_peak_record_t*>(st->peaks) + st->cur; }
  efnn_pitch_record_t* Record() { return static_cast<efnn_pitch_record_t*>(st->pitch) + st->cur; }

  // Peak analysis of one frame into the current slot, then the pitch.
  int32_t Analyse(const std::vector<int32_t>& bins, int32_t level) {
    std::vector<int32_t> mags(kBins);
    std::vector<int16_t> phases(kBins);
    efnn_to_polar(mags.data(), phases.data(), bins.data(), kBins);
    const efnn_peak_target_t target = {Peaks(), &efnn_main_lobe};
    efnn_peak_find(reinterpret_cast<const uint8_t*>(&cfg) + 60, &target, mags.data(), phases.data(),
                   kBins, scratch.data());
    return AnalysePeaks(level);
  }
  int32_t AnalysePeaks(int32_t level) {
    const efnn_pitch_view_t view = {static_cast<efnn_pitch_record_t*>(st->pitch),
                                    static_cast<efnn_peak_record_t*>(st->peaks),
                                    st->cur,
                                    st->count,
                                    st->lag_min,
                                    st->lag_max,
                                    salience.data(),
                                    level};
    return efnn_pitch_analyse(reinterpret_cast<const uint8_t*>(&cfg) + 84, &view, scratch.data());
  }
  void Advance() { st->cur = efnn_ring_add(st->cur, 1, st->count); }
};

TEST(EfnnPitch, HarmonicDistanceAndNumber) {
  // Lag 128 samples: harmonic 1 at 512/128 bin.
  struct Case {
    int16_t f;
    int16_t dev, num;
  } cases[] = {{512, 0, 1},    {640, 8192, 1}, {768, 16385, 2},
               {896, 8192, 2}, {1536, 0, 3},   {0, 0, 0}};
  for (const Case& c : cases) {
    int16_t dev = -1, num = -1;
    efnn_harm_dev(&dev, &c.f, 128 << 14, 1);
    efnn_harm_num(&num, &c.f, 128 << 14, 1);
    EXPECT_EQ(dev, c.dev) << c.f;
    EXPECT_EQ(num, c.num) << c.f;
  }
}

TEST(EfnnPitch, VoicedFramesFindTheirLag) {
  for (double f0 : {150.0, 210.0, 330.0}) {
    Pitch p;
    const std::vector<int32_t> bins = Spectrum(Voiced(f0, 3000.0, 3000.0));
    const int32_t result = p.Analyse(bins, 327680);
    const efnn_pitch_record_t* r = p.Record();
    ASSERT_GT(r->n_cand, 0) << f0;
    EXPECT_LE(r->n_cand, 5) << f0;  // the default lag range allows five
    EXPECT_NEAR(r->lag / 16384.0, 16000.0 / f0, 1.0) << f0;
    EXPECT_NEAR(r->f0, 65536.0 * f0 / 16000.0, 65536.0 * f0 / 16000.0 * 0.02) << f0;
    EXPECT_EQ(r->found, 1) << f0;
    EXPECT_EQ(r->consec, 1) << f0;
    EXPECT_EQ(r->dist, 32768) << f0;
    EXPECT_GT(r->cand_harm[r->best], 29491) << f0;
    EXPECT_EQ(result, r->amp_sum);
    // The placed amplitudes are no more than the raw ones.
    int64_t raw = 0;
    const efnn_peak_record_t* pk = p.Peaks();
    for (int i = 0; i < pk->n_peaks && pk->freq[i] <= 8192; ++i) raw += pk->amp[i];
    EXPECT_LE(result, raw);
    EXPECT_GT(result, raw / 2);
  }
}

TEST(EfnnPitch, EarlyReturns) {
  Pitch p;
  // No peak at or below 64 bins: the result is 0 and the record stays clear.
  std::vector<double> high(kN);
  for (int t = 0; t < kN; ++t) high[t] = 8000.0 * std::cos(2 * M_PI * 3000.0 * t / 16000.0);
  memset(p.Record(), 0x5A, sizeof(efnn_pitch_record_t));
  EXPECT_EQ(p.Analyse(Spectrum(high), 327680), 0);
  const std::vector<uint8_t> zero(sizeof(efnn_pitch_record_t), 0);
  EXPECT_EQ(memcmp(p.Record(), zero.data(), zero.size()), 0);

  // Low peaks too weak against the previous level: only amp_sum is set.
  const std::vector<int32_t> bins = Spectrum(Voiced(150.0, 2000.0, 3000.0));
  const int32_t weak = p.Analyse(bins, 0x7FFFFFFF);
  efnn_pitch_record_t want;
  memset(&want, 0, sizeof(want));
  want.amp_sum = weak;
  EXPECT_GT(weak, 0);
  EXPECT_EQ(memcmp(p.Record(), &want, sizeof(want)), 0);

  // Most peaks used 0: nothing to rate.
  p.cfg.pitch_sub[4] = 0;
  p.cfg.pitch_sub[5] = 0;
  p.Analyse(bins, 327680);
  EXPECT_EQ(p.Record()->n_cand, 0);
  EXPECT_GT(p.Record()->amp_sum, 0);
}

TEST(EfnnPitch, NoiseKeepsAtMostFiveCandidates) {
  Pitch p;
  std::mt19937 rng(7);
  std::normal_distribution<double> g(0.0, 2000.0);
  for (int frame = 0; frame < 6; ++frame) {
    std::vector<double> x(kN);
    for (double& v : x) v = g(rng);
    p.Analyse(Spectrum(x), 327680);
    const efnn_pitch_record_t* r = p.Record();
    EXPECT_LE(r->n_cand, 5);
    for (int i = 1; i < r->n_cand; ++i) EXPECT_GT(r->cand_lag[i], r->cand_lag[i - 1]);
    p.Advance();
  }
}

TEST(EfnnPitch, TrackingPicksTheCandidateNearestThePreviousPitch) {
  // A 300 Hz series with weak odd harmonics of 150 Hz has candidates at both
  // lags; an unconvincing choice (acceptance salience 32767) against a
  // convincing previous pitch at the other candidate follows the previous one.
  std::vector<double> x = Voiced(300.0, 3000.0, 3000.0);
  const std::vector<double> odd = Voiced(150.0, 3000.0, 1500.0);
  for (int t = 0; t < kN; ++t) x[t] += odd[t];
  const std::vector<int32_t> bins = Spectrum(x);
  Pitch p;
  p.Advance();  // slot 1; slot 0 is the previous frame
  p.Analyse(bins, 327680);
  const efnn_pitch_record_t plain = *p.Record();
  ASSERT_GE(plain.n_cand, 2);
  EXPECT_EQ(plain.dist, 32768);
  const int other = plain.best == 0 ? 1 : 0;

  efnn_pitch_record_t* prev = static_cast<efnn_pitch_record_t*>(p.st->pitch);
  prev->n_cand = 1;
  prev->best = 0;
  prev->cand_sal[0] = 32000;
  prev->f0 = plain.cand_f0[other];
  const int16_t strict = 32767;
  memcpy(p.cfg.pitch_sub + 24, &strict, 2);  // cfg 108
  p.Analyse(bins, 327680);
  EXPECT_EQ(p.Record()->best, other);
  EXPECT_EQ(p.Record()->f0, plain.cand_f0[other]);
  EXPECT_EQ(p.Record()->dist, 0);

  // A weak previous salience (not above cfg 110) leaves the plain choice.
  prev->cand_sal[0] = 27853;
  p.Analyse(bins, 327680);
  EXPECT_EQ(p.Record()->best, plain.best);
  EXPECT_EQ(p.Record()->dist, 32768);
}

}  // namespace
