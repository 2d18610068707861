// Tonal peak cut (mode 0) of the tonal stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "efnn_tonal.h"

namespace {

// Runs the tonal peak cut on synthetic spectra and compares the output bins and the fade gain left
// in the state. The stage sizes and initialises its own memory, and Mode0 converts a spectrum to
// polar form, finds its peaks and then cuts, in that order. The gain lives in the state, so
// repeated calls on one stage continue the same fade, while a new stage starts at 32767. The last
// test calls the cut itself without a stage.
struct Stage {
  efnn_tonal_cfg_t cfg;
  std::vector<uint64_t> mem;
  std::vector<uint64_t> scratch;
  efnn_tonal_state_t* st = nullptr;

  Stage() {
    efnn_tonal_cfg_defaults(&cfg);
    // Without memory the init returns the byte count it needs; the second call, given that block,
    // returns 0.
    const int32_t size = efnn_tonal_init(&cfg, nullptr, 0);
    mem.assign((size_t)size / 8, 0);
    scratch.assign(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
    EXPECT_EQ(efnn_tonal_init(&cfg, mem.data(), size), 0);
    st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
  }
  // Analyses `in` (n pairs) into the current peak record and runs mode 0.
  std::vector<int32_t> Mode0(const std::vector<int32_t>& in, std::vector<int32_t>* mags_out) {
    const int n = (int)in.size() / 2;
    std::vector<int32_t> mags(n);
    std::vector<int16_t> phases(n);
    efnn_to_polar(mags.data(), phases.data(), in.data(), n);
    const efnn_peak_target_t target = {static_cast<efnn_peak_record_t*>(st->peaks) + st->cur,
                                       &efnn_main_lobe};
    // The finder takes the part of the configuration that starts 60 bytes in, so moving fields
    // ahead of it breaks this call.
    efnn_peak_find(reinterpret_cast<const uint8_t*>(&cfg) + 60, &target, mags.data(), phases.data(),
                   n, scratch.data());
    // The output starts as a copy of the input, so bins the cut leaves alone compare equal to it.
    std::vector<int32_t> out(in);
    efnn_tonal_mode0(&cfg, st, in.data(), mags.data(), out.data(), n, scratch.data());
    if (mags_out != nullptr) {
      mags_out->resize(n);
      std::vector<int16_t> ph(n);
      efnn_to_polar(mags_out->data(), ph.data(), out.data(), n);
    }
    return out;
  }
};

std::vector<int32_t> Noise(std::mt19937* rng, int n, double sigma) {
  std::normal_distribution<double> g(0.0, sigma);
  std::vector<int32_t> v(2 * n);
  for (int32_t& x : v) x = (int32_t)std::lround(g(*rng));
  return v;
}

TEST(EfnnCut, BandLimitAboveTheBinsWritesNothing) {
  Stage s;
  std::mt19937 rng(1);
  const std::vector<int32_t> in = Noise(&rng, 100, 1e5);  // B = 129 > n = 100
  EXPECT_EQ(s.Mode0(in, nullptr), in);
  EXPECT_EQ(s.st->lim.cut_gain, 32767);
}

TEST(EfnnCut, NoPeakInTheBandCopiesClearsAndFades) {
  Stage s;
  std::vector<int32_t> in(2 * 257, 0);
  for (int k = 0; k < 257; ++k) in[2 * k] = 50000;  // flat: no peak
  in[1] = 777;  // bin 0 differs only in its imaginary part: still no rise
  const std::vector<int32_t> out = s.Mode0(in, nullptr);
  EXPECT_EQ(out[0], 0);  // bin 0 .. lo = 0 cleared
  EXPECT_EQ(out[1], 0);
  const int16_t g = s.st->lim.cut_gain;
  EXPECT_EQ(g, 26028);  // 32767 x 26029 / 32768, rounded
  // Rounded Q15 product: 50000 x 26028 gives 39716.
  for (int k = 1; k <= 128; ++k) ASSERT_EQ(out[2 * k], (50000LL * g * 2 + 32768) >> 16) << k;
  for (int k = 129; k < 257; ++k) ASSERT_EQ(out[2 * k], 50000) << k;
  // The fade settles at the band's lowest gain.
  for (int f = 0; f < 8; ++f) s.Mode0(in, nullptr);
  // Repeating the factor takes 26028 through 20675, 16423 and 13045 to 10362 on the fifth frame.
  // Nine frames in all show that it stops there, as one more step would give 8231.
  EXPECT_EQ(s.st->lim.cut_gain, 10362);
}

TEST(EfnnCut, ToneAboveNoiseIsCutToItsSurroundings) {
  Stage s;
  s.cfg.regen_band_limit = 256;  // B = n, so the tone's level is read back unfaded
  std::mt19937 rng(9);
  const int n = 257;
  std::vector<int32_t> in = Noise(&rng, n, 1e5);
  // A tone 20 dB above the noise, spread over the window's main lobe.
  const double lobe[5] = {0.14, 0.68, 1.0, 0.68, 0.14};
  // Real and imaginary parts each have deviation 1e5, so the noise magnitude is 1e5 x sqrt(2) RMS,
  // and 20 dB above it is ten times that.
  const double tone = 10 * 1e5 * std::sqrt(2.0);
  for (int k = -2; k <= 2; ++k) in[2 * (60 + k)] += (int32_t)(tone * lobe[k + 2]);
  std::vector<int32_t> mags;
  s.Mode0(in, &mags);
  std::vector<int32_t> around;
  for (int k = 40; k <= 80; ++k) {
    // Bins within 6 of the tone are left out so that its lobe does not raise the average.
    if (std::abs(k - 60) > 6) around.push_back(mags[k]);
  }
  double mean = 0;
  for (int32_t v : around) mean += v;
  mean /= around.size();
  const double g = s.st->lim.cut_gain / 32768.0;
  EXPECT_NEAR(s.st->lim.cut_gain, 26028, 0);
  const double tone_db = 20 * std::log10(mags[60] / mean);
  RecordProperty("tone_db", std::to_string(tone_db));
  EXPECT_LT(std::fabs(tone_db), 6.0) << mags[60] << " vs " << mean << " (fade " << g << ")";
}

TEST(EfnnCut, CutWindowOverZeroedReferenceGetsTheFloor) {
  const efnn_cut_cfg_t cut = {125829, 125829, 3277};  // reference window = cut window
  std::vector<int32_t> in(2 * 20), mags(20, 1000);
  for (int k = 0; k < 20; ++k) in[2 * k] = 1000;
  mags[10] = 9000;
  in[20] = 9000;
  const int16_t peaks[1] = {10};
  std::vector<int32_t> out(40), temp(20);
  efnn_peak_cut(&cut, in.data(), mags.data(), out.data(), 20, peaks, 1, temp.data());
  EXPECT_EQ(out[20], (9000LL * 3277 * 2 + 32768) >> 16);
  EXPECT_EQ(out[2 * 7], 1000);
  // Bin 8 is the lowest one cut, two below the peak: 1000 x 3277 / 32768 rounds to 100, while bin
  // 7 keeps 1000.
  EXPECT_EQ(out[2 * 8], (1000LL * 3277 * 2 + 32768) >> 16);
}

}  // namespace
