// Dual-microphone level difference: set-up, the per-bin rules of both forms,
// band sums, and calibration of a microphone 3 dB below the main one from
// power spectra of kit signals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_blocks.h"
#include "voice/vx_signal_kit.h"

namespace {

mm_level_diff_params_t Params() {
  mm_level_diff_params_t p{};
  p.c_leak = 8192;      // 0.25
  p.c_weight = 16384;   // 0.5
  p.c_residual = 8192;  // 0.25
  p.band_first = 4;
  p.band_last = 20;
  p.cal_first = 5;
  p.cal_last = 200;
  p.cal_level_max = 1000;
  p.cal_fast_frames = 50;
  p.alpha_bin = 29491;   // 0.9
  p.alpha_fast = 26214;  // 0.8
  p.alpha_slow = 32112;  // 0.98
  p.cal_gain = 16384;
  p.flags = 0;
  p.excess_shift = 0;
  return p;
}

int32_t CalBinsIn(int32_t first, int32_t last) {
  int32_t c = 0;
  for (int32_t k = first; k <= last; ++k) c += (k == 12 || k % 7 == 2 || k % 7 == 3 || k % 7 == 4);
  return c;
}

TEST(MmLevelDiff, SetUp) {
  const auto p = Params();
  EXPECT_EQ(mm_level_diff_init(&p, nullptr, 0, 257), 3632);
  mm_level_diff_t st;
  memset(&st, 0x55, sizeof(st));
  ASSERT_EQ(mm_level_diff_init(&p, &st, 1, 257), 0);
  EXPECT_EQ(st.bins, 257);
  EXPECT_EQ(st.bins_wide, 513);
  EXPECT_EQ(st.span, 513);
  EXPECT_EQ(st.excess_b[512], 0);
  EXPECT_EQ(st.cal_count, 0);
  // cal_first 5 and cal_last 200 count the bins of 10..123 only.
  auto q = p;
  q.cal_first = 10;
  q.cal_last = 123;
  mm_level_diff_t ref;
  ASSERT_EQ(mm_level_diff_init(&q, &ref, 0, 129), 0);
  EXPECT_EQ(ref.inv_cal_bins, st.inv_cal_bins);
  EXPECT_EQ(ref.span, 129);
  EXPECT_EQ(ref.bins_wide, 257);
  EXPECT_EQ(st.inv_cal_bins, 65536 / CalBinsIn(10, 123));  // Q16
}

TEST(MmLevelDiff, PerBinRulesOfBothForms) {
  const auto p = Params();
  mm_level_diff_t ef, mm;
  ASSERT_EQ(mm_level_diff_init(&p, &ef, 0, 65), 0);
  ASSERT_EQ(mm_level_diff_init(&p, &mm, 0, 65), 0);
  std::vector<int16_t> spec(1026, 0);
  // bin 1: B below c_leak x A (t = 0); bin 2: A below 8 with t > 0;
  // bin 3: B large, residual negative; bin 4: plain.
  spec[1] = 8000, spec[513 + 1] = 1000;
  spec[2] = 7, spec[513 + 2] = 3000;
  spec[3] = 100, spec[513 + 3] = 2000;
  spec[4] = 4000, spec[513 + 4] = 2000;
  const int16_t exps[2] = {3, 3};
  mm_level_diff_process(&p, &ef, spec.data(), exps, 5000);
  mm_level_diff_process_mm(&p, &mm, spec.data(), exps, 5000);
  EXPECT_EQ(ef.spec_b[4], 2000);  // bit 0 clear: g is exactly 1.0
  EXPECT_EQ(ef.log_ratio_avg, 0);
  EXPECT_EQ(ef.out_weight[1], 8000);  // t = 0: min(8 x (A >> 3), 32767)
  EXPECT_EQ(ef.out_weight[2], 1);     // never 0
  EXPECT_EQ(ef.out_residual[3], 0);   // EF form clamps at 0
  EXPECT_EQ(mm.out_residual[3], 100 - 500);
  EXPECT_EQ(mm.excess_b[3], 2000 - 25);  // t = B - 0.25 A
  EXPECT_EQ(ef.excess_b[3], 0);          // the EF form leaves it
  EXPECT_EQ(ef.out_residual[4], 4000 - 500);
  EXPECT_EQ(ef.out_weight[4], 1);  // u = 500 - 0.5 x 1000 = 0 gives 1
  // Exponents apart: both brought to the larger.
  const int16_t apart[2] = {3, 5};
  mm_level_diff_process(&p, &ef, spec.data(), apart, 5000);
  EXPECT_EQ(ef.exp_common, 5);
  EXPECT_EQ(ef.spec_a[4], 1000);
  EXPECT_EQ(ef.spec_b[4], 2000);
  mm_level_diff_band_sums(&p, &ef, spec.data(), apart);
  int32_t sa = 0, r = 0;
  for (int k = 4; k <= 20; ++k) sa += spec[k], r += ef.out_residual[k];
  EXPECT_EQ(ef.sum_a, sa);
  EXPECT_EQ(ef.sum_residual, r * 4);  // brought to A's exponent
}

// Power spectrum of 512 Hann-windowed samples, 257 bins as 16-bit mantissas
// with one exponent (value = mantissa x 2^exponent).
struct Spectrum {
  std::vector<int16_t> m = std::vector<int16_t>(257);
  int16_t e = 0;
};

Spectrum PowerOf(const int16_t* x, double gain) {
  static std::vector<double> c, s, w;
  if (c.empty()) {
    c.resize(512);
    s.resize(512);
    w.resize(512);
    for (int i = 0; i < 512; ++i) {
      c[i] = std::cos(2 * M_PI * i / 512);
      s[i] = std::sin(2 * M_PI * i / 512);
      w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / 512);
    }
  }
  std::vector<double> p(257);
  double top = 0;
  for (int k = 0; k < 257; ++k) {
    double re = 0, im = 0;
    for (int i = 0; i < 512; ++i) {
      const double v = x[i] * gain * w[i];
      re += v * c[(k * i) % 512];
      im -= v * s[(k * i) % 512];
    }
    p[k] = re * re + im * im;
    top = std::max(top, p[k]);
  }
  Spectrum out;
  out.e = (int16_t)(top > 0 ? std::ceil(std::log2(top / 32767.0)) : 0);
  for (int k = 0; k < 257; ++k) out.m[k] = (int16_t)std::lround(std::ldexp(p[k], -out.e));
  return out;
}

TEST(MmLevelDiffScene, CalibratesBThreeDbBelowInQuietFrames) {
  constexpr double kRate = 16000;
  const std::vector<std::pair<double, double>> mics = {{-0.02, 0.0}, {0.0, 0.0}};
  const int32_t frames = 300, n = 256 * (frames + 2);
  const auto x = vx::kit::OntoMics(vx::kit::Speech(n, kRate, 12), kRate, 45.0, mics);
  auto p = Params();
  p.flags = 1;
  p.cal_first = 5;
  p.cal_last = 200;
  mm_level_diff_t st;
  ASSERT_EQ(mm_level_diff_init(&p, &st, 0, 257), 0);
  std::vector<int16_t> spec(1026);
  double num = 0, den = 0;
  for (int32_t f = 0; f < frames; ++f) {
    // Every fourth frame is loud (gate above the limit) and there B reads
    // 3 dB above A: calibration must not learn from it.
    const bool loud = f % 4 == 3;
    const Spectrum a = PowerOf(x[0].data() + 256 * f, 1.0);
    const Spectrum b = PowerOf(x[1].data() + 256 * f, loud ? std::sqrt(2.0) : std::sqrt(0.5));
    std::copy(a.m.begin(), a.m.end(), spec.begin());
    std::copy(b.m.begin(), b.m.end(), spec.begin() + 513);
    const int16_t exps[2] = {a.e, b.e};
    mm_level_diff_process(&p, &st, spec.data(), exps, loud ? 5000 : 200);
    if (f >= 200 && !loud) {
      // The gain applied to B: its corrected bins against its own, bins
      // 10..123 where they stand well above the rounding.
      const int32_t sh = st.exp_common - b.e;
      double fn = 0, fd = 0;
      for (int k = 10; k <= 123; ++k) {
        if ((b.m[k] >> sh) < 100) continue;
        fn += st.spec_b[k];
        fd += b.m[k] >> sh;
      }
      if (fd > 2000) {
        EXPECT_NEAR(fn / fd, 2.0, 0.04) << f;
      }
      num += fn;
      den += fd;
    }
  }
  ASSERT_GT(den, 0);
  EXPECT_NEAR(num / den, 2.0, 0.04);
  EXPECT_EQ(st.cal_count, 225);  // the quiet frames only
}

}  // namespace
