// Spectral peak analysis of the tonal stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "efnn_tonal.h"

namespace {

struct Peaks {
  efnn_tonal_cfg_t cfg;
  efnn_peak_record_t rec;
  std::vector<uint64_t> work;

  Peaks() {
    efnn_tonal_cfg_defaults(&cfg);
    work.assign(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
  }
  void Find(const std::vector<int32_t>& mags, const std::vector<int16_t>& phases) {
    ASSERT_LE(efnn_peak_work_bytes((int32_t)mags.size()), EFNN_TONAL_SCRATCH_BYTES);
    const efnn_peak_target_t target = {&rec, &efnn_main_lobe};
    efnn_peak_find(reinterpret_cast<const uint8_t*>(&cfg) + 60, &target, mags.data(), phases.data(),
                   (int32_t)mags.size(), work.data());
  }
  void Find(const std::vector<int32_t>& mags) { Find(mags, std::vector<int16_t>(mags.size(), 0)); }
};

TEST(EfnnPeaks, LocalMaxima) {
  const int32_t x[7] = {1, 3, 3, 2, 5, 5, 5};  // strict rise on the left only
  int16_t out[7];
  EXPECT_EQ(efnn_local_max32(x, 7, out, 7), 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(efnn_local_max32(x, 7, out, 1), 1);
  EXPECT_EQ(efnn_local_max32(x, 2, out, 7), 0);
  const int16_t y[4] = {0, 9, 1, 0};
  EXPECT_EQ(efnn_local_max16(y, 4, out, 4), 1);
}

TEST(EfnnPeaks, SelectionCases) {
  Peaks p;
  p.Find(std::vector<int32_t>(257, 5000));  // flat
  EXPECT_EQ(p.rec.n_peaks, 0);
  p.Find(std::vector<int32_t>(257, 0));  // zero magnitudes never pass the threshold 1
  EXPECT_EQ(p.rec.n_peaks, 0);

  // Two maxima two bins apart with D = 2.
  struct Pair {
    int32_t a, b;
    int want_bins;
    int16_t first;
  };
  for (const Pair& c : {Pair{9000, 7000, 1, 50}, Pair{7000, 9000, 1, 52}, Pair{8000, 8000, 0, 0}}) {
    std::vector<int32_t> m(257, 1000);
    m[50] = c.a;
    m[51] = 2000;
    m[52] = c.b;
    p.Find(m);
    ASSERT_EQ(p.rec.n_peaks, c.want_bins) << c.a << " " << c.b;
    if (c.want_bins > 0) {
      EXPECT_EQ(p.rec.bin[0], c.first);
    }
  }

  // 41 candidates: the 40 largest stay in bin order, ties at the cut to the
  // lower bins.
  std::vector<int32_t> m(257, 100);
  for (int i = 0; i < 41; ++i) m[5 + 4 * i] = 10000 + (i == 7 ? 0 : 100 * (i % 3));
  m[5 + 4 * 7] = 10000;  // ties with every i % 3 == 0 peak at the bottom
  p.Find(m);
  ASSERT_EQ(p.rec.n_peaks, 40);
  // The 14 peaks of 10000 (i % 3 == 0 and i = 7) lose the last one: i = 39.
  int at = 0;
  for (int i = 0; i < 41; ++i) {
    if (i == 39) continue;
    ASSERT_EQ(p.rec.bin[at], 5 + 4 * i) << at;
    EXPECT_EQ(p.rec.flag[at], 1);
    ++at;
  }
  // The relative threshold (184/32768 of the maximum) drops small maxima.
  std::vector<int32_t> r(257, 0);
  r[20] = 1000000;
  r[40] = 5000;  // below 5615
  r[60] = 6000;
  p.Find(r);
  ASSERT_EQ(p.rec.n_peaks, 2);
  EXPECT_EQ(p.rec.bin[1], 60);
}

TEST(EfnnPeaks, PeakOnABinAndTheFloor) {
  Peaks p;
  std::vector<int32_t> m(257, 3000);
  m[80] = 2000;
  m[84] = 2500;
  m[81] = 8000;
  m[82] = 20000;
  m[83] = 8000;
  p.Find(m);
  ASSERT_GE(p.rec.n_peaks, 1);
  EXPECT_EQ(p.rec.bin[0], 82);
  EXPECT_EQ(p.rec.freq[0], 82 * 128);
  EXPECT_EQ(p.rec.amp[0], 20000);
  EXPECT_EQ(p.rec.floor[0], (2000 + 2500) / 2);

  // A spectrum shaped as the main lobe itself matches it.
  const int16_t lobe[7] = {836, 1592, 8044, 11823, 8044, 1592, 836};  // whole-bin samples
  std::vector<int32_t> l(257, 10);
  for (int k = 0; k < 7; ++k) l[119 + k] = lobe[k] * 100;
  p.Find(l);
  ASSERT_EQ(p.rec.n_peaks, 1);
  EXPECT_EQ(p.rec.freq[0], 122 * 128);
  EXPECT_EQ(p.rec.amp[0], 1182300);
  EXPECT_GT(p.rec.match[0], 32700);
  // Away from the lobe's shape the match falls.
  l[121] = l[123] = 2000 * 100;
  p.Find(l);
  ASSERT_EQ(p.rec.n_peaks, 1);
  EXPECT_LT(p.rec.match[0], 32700);
}

// A sine-windowed tone between bins (a narrower lobe than the module's own
// window, so the interpolation is only near): frequency and level from a
// plain DFT, phases from efnn_to_polar.
TEST(EfnnPeaks, WindowedToneFrequencyAndLevel) {
  const int N = 512;
  for (double f : {40.0, 40.25, 40.5, 63.8, 100.1}) {
    std::vector<double> x(N);
    for (int t = 0; t < N; ++t) {
      x[t] = 20000.0 * std::sin(M_PI * (t + 0.5) / N) * std::cos(2 * M_PI * f * t / N + 0.3);
    }
    std::vector<int32_t> bins(2 * 257);
    for (int k = 0; k < 257; ++k) {
      double re = 0, im = 0;
      for (int t = 0; t < N; ++t) {
        re += x[t] * std::cos(2 * M_PI * k * t / N);
        im -= x[t] * std::sin(2 * M_PI * k * t / N);
      }
      bins[2 * k] = (int32_t)std::lround(re);
      bins[2 * k + 1] = (int32_t)std::lround(im);
    }
    std::vector<int32_t> mags(257);
    std::vector<int16_t> phases(257);
    efnn_to_polar(mags.data(), phases.data(), bins.data(), 257);
    Peaks p;
    p.Find(mags, phases);
    ASSERT_GE(p.rec.n_peaks, 1) << f;
    int best = 0;
    for (int i = 1; i < p.rec.n_peaks; ++i) best = p.rec.amp[i] > p.rec.amp[best] ? i : best;
    EXPECT_NEAR(p.rec.freq[best] / 128.0, f, 0.2) << f;
    // The true peak of the sine window's transform: 20000 * N / pi.
    EXPECT_NEAR(p.rec.amp[best], 20000.0 * N / M_PI, 20000.0 * N / M_PI * 0.15) << f;
  }
}

}  // namespace
