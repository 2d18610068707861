// Harmonic regeneration (mode 4) of the tonal stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "efnn_tonal.h"

namespace {

constexpr int kN = 512;
constexpr int kBins = 257;

// Sine-windowed (320 samples from sample 0, as the frame analysis) harmonics
// of f0 at 16 kHz with a smooth envelope, leaving out the listed ones.
std::vector<int32_t> Voiced(double f0, const std::vector<int>& removed) {
  static std::vector<double> cs, sn;
  if (cs.empty()) {
    for (int i = 0; i < kN; ++i) {
      cs.push_back(std::cos(2 * M_PI * i / kN));
      sn.push_back(std::sin(2 * M_PI * i / kN));
    }
  }
  std::vector<double> x(kN, 0.0);
  for (int h = 1; h * f0 < 3900.0; ++h) {
    bool skip = false;
    for (int r : removed) skip = skip || r == h;
    if (skip) continue;
    const double a = 3000.0 / (1.0 + std::pow(h * f0 / 800.0, 2));
    for (int t = 0; t < 320; ++t) {
      x[t] += a * std::sin(M_PI * (t + 0.5) / 320) *
              std::cos(2 * M_PI * h * f0 * t / 16000.0 + 0.9 * h);
    }
  }
  std::vector<int32_t> bins(2 * kBins);
  for (int k = 0; k < kBins; ++k) {
    double re = 0, im = 0;
    for (int t = 0; t < 320; ++t) {
      re += x[t] * cs[(k * t) % kN];
      im -= x[t] * sn[(k * t) % kN];
    }
    bins[2 * k] = (int32_t)std::lround(re);
    bins[2 * k + 1] = (int32_t)std::lround(im);
  }
  return bins;
}

struct Stage {
  efnn_tonal_cfg_t cfg;
  std::vector<uint64_t> mem, scratch;
  efnn_tonal_state_t* st = nullptr;
  std::vector<int16_t> salience;

  Stage() {
    efnn_tonal_cfg_defaults(&cfg);
    const int32_t size = efnn_tonal_init(&cfg, nullptr, 0);
    mem.assign((size_t)size / 8, 0);
    scratch.assign(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
    EXPECT_EQ(efnn_tonal_init(&cfg, mem.data(), size), 0);
    st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
    salience.assign(st->lag_max - st->lag_min + 1, 0);
  }
  // Peaks and pitch of `in` into the current slot, then mode 4 in place.
  std::vector<int32_t> Mode4(const std::vector<int32_t>& in) {
    std::vector<int32_t> mags(kBins);
    std::vector<int16_t> phases(kBins);
    efnn_to_polar(mags.data(), phases.data(), in.data(), kBins);
    const efnn_peak_target_t target = {static_cast<efnn_peak_record_t*>(st->peaks) + st->cur,
                                       &efnn_main_lobe};
    efnn_peak_find(reinterpret_cast<const uint8_t*>(&cfg) + 60, &target, mags.data(), phases.data(),
                   kBins, scratch.data());
    const efnn_pitch_view_t view = {static_cast<efnn_pitch_record_t*>(st->pitch),
                                    static_cast<efnn_peak_record_t*>(st->peaks),
                                    st->cur,
                                    st->count,
                                    st->lag_min,
                                    st->lag_max,
                                    salience.data(),
                                    327680};
    efnn_pitch_analyse(reinterpret_cast<const uint8_t*>(&cfg) + 84, &view, scratch.data());
    EXPECT_LE(efnn_mode4_work_bytes(kBins), EFNN_TONAL_SCRATCH_BYTES);
    std::vector<int32_t> out(in);
    efnn_tonal_mode4(&cfg, st, out.data(), out.data(), kBins, 0, scratch.data());
    return out;
  }
  const efnn_harm_record_t* Model() const {
    return static_cast<const efnn_harm_record_t*>(st->regen) + st->cur;
  }
};

double Mag(const std::vector<int32_t>& s, int k) { return std::hypot(s[2 * k], s[2 * k + 1]); }

TEST(EfnnRegen, KernelIsTheWindowsTransform) {
  // The centre is one, the ends are the window transform's zeros at 4 bins.
  std::vector<int32_t> in(2 * 64, 0), out(2 * 64);
  efnn_harm_record_t h;
  memset(&h, 0, sizeof(h));
  h.n_harm = 1;
  h.h_freq[0] = 20 * 128;  // on bin 20
  h.h_amp[0] = 1 << 20;
  h.h_flag[0] = EFNN_HARM_SYNTH;
  efnn_harm_synth(&h, in.data(), out.data(), 64, 0, nullptr);
  EXPECT_NEAR(out[40], 1 << 20, 64);
  EXPECT_NEAR(out[41], 0, 64);
  // A sine window of 320 in 512 points: the first zeros 2.4 bins out, the
  // value one bin out about 0.68 of the centre.
  EXPECT_NEAR(Mag(out, 21) / Mag(out, 20), 0.68, 0.03);
  EXPECT_EQ(out[2 * 16], 0);  // outside the 3.2-bin reach
  EXPECT_EQ(out[2 * 24], 0);
}

TEST(EfnnRegen, GuardsLeaveTheSpectrumAlone) {
  const std::vector<int32_t> in = Voiced(150.0, {});
  {
    Stage s;
    s.st->lim.band_edge = 15 * 128;  // e < 16
    EXPECT_EQ(s.Mode4(in), in);
  }
  {
    Stage s;
    s.cfg.regen_band_limit = 300;  // n <= B - 1
    EXPECT_EQ(s.Mode4(in), in);
  }
}

// 150 Hz voice with harmonics 8, 11 and 14 (1200, 1650 and 2100 Hz)
// removed: each comes back at k x f0 within a bin. Its level is the
// prediction's: with the default tuning the level the neighbours' leakage
// leads to expect (the weight curve 4.8 bins out, about 11 dB below the
// original on this envelope), with the envelope fit (feature bit 1) the
// all-pole envelope's, within 6 dB. That fit's recursion leaves 32 bits at
// the stage's own scale on these levels and runs on the scaled-up
// autocorrelation.
struct Regrown {
  std::vector<double> db;  // level against the full frame
};

Regrown RegrowGaps(uint32_t extra_features) {
  const double f0 = 150.0;
  const std::vector<int32_t> full = Voiced(f0, {});
  const std::vector<int32_t> gaps = Voiced(f0, {8, 11, 14});
  Stage s;
  s.cfg.features |= extra_features;
  const std::vector<int32_t> out = s.Mode4(gaps);
  Regrown r;
  const efnn_pitch_record_t* p = static_cast<const efnn_pitch_record_t*>(s.st->pitch);
  EXPECT_NEAR(p->lag / 16384.0, 16000.0 / f0, 1.0);
  for (int h : {8, 11, 14}) {
    const double at = h * f0 / 31.25;
    int best = (int)std::lround(at) - 2;
    for (int k = best; k <= (int)std::lround(at) + 2; ++k)
      best = Mag(out, k) > Mag(out, best) ? k : best;
    EXPECT_LE(std::abs(best - at), 1.0) << h;
    r.db.push_back(20 * std::log10(Mag(out, best) / Mag(full, (int)std::lround(at))));
    EXPECT_GT(Mag(out, best), 2 * Mag(gaps, best)) << h;  // it was a gap
    EXPECT_EQ(s.Model()->h_flag[h - 1], EFNN_HARM_SYNTH) << h;
  }
  // The measured ones stay measured; bins from the band edge (104) up to
  // the band limit keep the input (but for the post-filter's polar round
  // trip).
  EXPECT_EQ(s.Model()->h_flag[2], EFNN_HARM_MEASURED);
  for (int k = 104; k <= 128; ++k)
    EXPECT_NEAR(out[2 * k], gaps[2 * k], 2 + std::abs(gaps[2 * k]) / 500) << k;
  return r;
}

TEST(EfnnRegen, RemovedHarmonicsComeBack) {
  const Regrown plain = RegrowGaps(0);
  for (double db : plain.db) {
    EXPECT_GT(db, -12.0);
    EXPECT_LT(db, 0.0);
  }
  const Regrown fit = RegrowGaps(1u << 1);
  for (double db : fit.db) EXPECT_LT(std::abs(db), 6.0);
  printf("regrown levels (dB), default: %.1f %.1f %.1f; envelope fit: %.1f %.1f %.1f\n",
         plain.db[0], plain.db[1], plain.db[2], fit.db[0], fit.db[1], fit.db[2]);
}

}  // namespace
