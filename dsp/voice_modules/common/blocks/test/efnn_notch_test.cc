// Peak notch (modes 2 and 3) of the tonal stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "efnn_tonal.h"

namespace {

constexpr int kN = 512;
constexpr int kBins = 257;

// Sine-windowed harmonics of f0 (16 kHz), one of them `boost` times louder.
std::vector<int32_t> Harmonics(double f0, double top, int boosted, double boost) {
  std::vector<double> x(kN, 0.0);
  for (int h = 1; h * f0 <= top; ++h) {
    const double a = 2000.0 * (h == boosted ? boost : 1.0);
    for (int t = 0; t < kN; ++t) x[t] += a * std::cos(2 * M_PI * h * f0 * t / 16000.0 + 0.4 * h);
  }
  static std::vector<double> cs, sn;
  if (cs.empty()) {
    for (int i = 0; i < kN; ++i) {
      cs.push_back(std::cos(2 * M_PI * i / kN));
      sn.push_back(std::sin(2 * M_PI * i / kN));
    }
  }
  for (int t = 0; t < kN; ++t) x[t] *= std::sin(M_PI * (t + 0.5) / kN);
  std::vector<int32_t> bins(2 * kBins);
  for (int k = 0; k < kBins; ++k) {
    double re = 0, im = 0;
    for (int t = 0; t < kN; ++t) {
      const int i = (k * (t + 160)) % kN;  // time origin as in the peak analysis
      re += x[t] * cs[i];
      im -= x[t] * sn[i];
    }
    bins[2 * k] = (int32_t)std::lround(re);
    bins[2 * k + 1] = (int32_t)std::lround(im);
  }
  return bins;
}

struct Stage {
  efnn_tonal_cfg_t cfg;
  std::vector<uint64_t> mem;
  std::vector<uint64_t> scratch;
  efnn_tonal_state_t* st = nullptr;

  explicit Stage(int16_t notches) {
    efnn_tonal_cfg_defaults(&cfg);
    memcpy(reinterpret_cast<uint8_t*>(&cfg) + 192, &notches, 2);
    const int32_t size = efnn_tonal_init(&cfg, nullptr, 0);
    mem.assign((size_t)size / 8, 0);
    scratch.assign(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
    EXPECT_EQ(efnn_tonal_init(&cfg, mem.data(), size), 0);
    st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
  }
  // Peak analysis of `in` into the current slot, then mode 2/3 in place.
  std::vector<int32_t> Mode23(const std::vector<int32_t>& in) {
    const int n = (int)in.size() / 2;
    std::vector<int32_t> mags(n);
    std::vector<int16_t> phases(n);
    efnn_to_polar(mags.data(), phases.data(), in.data(), n);
    const efnn_peak_target_t target = {static_cast<efnn_peak_record_t*>(st->peaks) + st->cur,
                                       &efnn_main_lobe};
    efnn_peak_find(reinterpret_cast<const uint8_t*>(&cfg) + 60, &target, mags.data(), phases.data(),
                   n, scratch.data());
    EXPECT_LE(efnn_mode23_work_bytes(n), EFNN_TONAL_SCRATCH_BYTES);
    std::vector<int32_t> out(in);
    efnn_tonal_mode23(&cfg, st, out.data(), mags.data(), out.data(), n, scratch.data());
    return out;
  }
};

double Mag(const std::vector<int32_t>& s, int k) { return std::hypot(s[2 * k], s[2 * k + 1]); }

TEST(EfnnNotch, DefaultTuningCopies) {
  Stage s(0);
  const std::vector<int32_t> in = Harmonics(200.0, 1500.0, 5, 10.0);
  EXPECT_EQ(s.Mode23(in), in);
}

TEST(EfnnNotch, StandingOutPeakIsNotchedToItsReference) {
  // 200 Hz harmonics with the fifth (bin 32) ten times louder: its reference
  // is twice the decay-weighted sum of its neighbours, about 2.6 times one of
  // them, so it falls by more than 9 dB and stays above its neighbours.
  Stage s(3);
  const std::vector<int32_t> in = Harmonics(200.0, 1500.0, 5, 10.0);
  const std::vector<int32_t> out = s.Mode23(in);
  EXPECT_LT(Mag(out, 32), Mag(in, 32) / 2.8);
  EXPECT_GT(Mag(out, 32), std::max(Mag(in, 26), Mag(in, 38)));
  // Bins outside the notch (centre 32 x 128, 246 below and 374 above) keep
  // their values.
  for (int k = 0; k < kBins; ++k) {
    if (k >= 30 && k <= 34) continue;
    EXPECT_EQ(out[2 * k], in[2 * k]) << k;
    EXPECT_EQ(out[2 * k + 1], in[2 * k + 1]) << k;
  }
}

TEST(EfnnNotch, HarmonicReferenceOfAStrongPitch) {
  // With feature bit 6 and a strong pitch of 200 Hz the reference of the
  // loud fifth harmonic is the level at the fourth and sixth: it ends within
  // 3 dB of them.
  Stage s(3);
  s.cfg.features |= 1u << 6;
  efnn_pitch_record_t* p = static_cast<efnn_pitch_record_t*>(s.st->pitch) + s.st->cur;
  p->strong = 1;
  p->f0 = 819;        // 65536 / 80
  p->lag = 80 << 14;  // 80 samples
  const std::vector<int32_t> in = Harmonics(200.0, 1500.0, 5, 10.0);
  const std::vector<int32_t> out = s.Mode23(in);
  const double neighbours = std::max(Mag(in, 26), Mag(in, 38));
  EXPECT_LT(std::abs(20 * std::log10(Mag(out, 32) / neighbours)), 3.0);
  // Without the strong flag the neighbour reference applies and leaves more.
  Stage plain(3);
  plain.cfg.features |= 1u << 6;
  EXPECT_GT(Mag(plain.Mode23(in), 32), Mag(out, 32) * 1.5);
}

TEST(EfnnNotch, PeaksBelowTheKeepFrequencyAreNeverNotched) {
  // The second harmonic (bin 12.8) as loud, but below 3277/128 bins: its
  // reference is its own amplitude.
  Stage s(3);
  const std::vector<int32_t> in = Harmonics(200.0, 1500.0, 2, 10.0);
  EXPECT_EQ(s.Mode23(in), in);
}

// One notch of gain g centred on `f` over a flat spectrum of ones (x 2^20).
std::vector<int32_t> Notched(const std::vector<int16_t>& freqs, const std::vector<int16_t>& gains,
                             int n) {
  std::vector<int32_t> in(2 * n + 8, 1 << 20), out(2 * n + 8, -7);
  std::vector<int16_t> temp(n);
  efnn_notch_apply(freqs.data(), gains.data(), (int32_t)freqs.size(), in.data(), out.data(), n,
                   125829, temp.data());
  for (int i = 2 * n; i < 2 * n + 8; ++i) EXPECT_EQ(out[i], -7) << "written past n";
  out.resize(2 * n);
  return out;
}

TEST(EfnnNotch, ShapeOverlapAndEdges) {
  const int n = 129;
  // Centre on bin 50: g deep there, flat over about half the width, back to
  // one at the width (246 below and 374 above in 1/128 bin).
  const std::vector<int32_t> one = Notched({50 * 128}, {3277}, n);
  EXPECT_NEAR(one[100] / (double)(1 << 20), 3277 / 32768.0, 0.002);
  EXPECT_EQ(one[101], one[100]);
  // One bin away the notch is rising, at the width (1.92 bins) it is back to
  // one; bins 48 .. 52 are touched.
  EXPECT_GT(one[2 * 51], one[100]);
  EXPECT_LT(one[2 * 51], 1 << 20);
  EXPECT_EQ(one[2 * 49], one[2 * 51]);
  for (int k : {48, 52}) EXPECT_NEAR(one[2 * k], 1 << 20, (1 << 20) / 500) << k;
  for (int k : {47, 53, 0, 128}) EXPECT_EQ(one[2 * k], 1 << 20) << k;

  // Two overlapping notches multiply where both act.
  const std::vector<int32_t> other = Notched({52 * 128}, {16384}, n);
  const std::vector<int32_t> both = Notched({50 * 128, 52 * 128}, {3277, 16384}, n);
  for (int k = 46; k <= 56; ++k) {
    const double want = (double)one[2 * k] * other[2 * k] / (1 << 20);
    EXPECT_NEAR(both[2 * k], want, 64) << k;
  }

  // Centres at the ends are clipped to the spectrum.
  const std::vector<int32_t> low = Notched({0}, {0}, n);
  EXPECT_LT(low[0], 1 << 10);
  const std::vector<int32_t> high = Notched({(int16_t)(128 * 128)}, {0}, n);
  EXPECT_LT(high[2 * 128], 1 << 10);
  EXPECT_EQ(high[2 * 125], 1 << 20);
}

}  // namespace
