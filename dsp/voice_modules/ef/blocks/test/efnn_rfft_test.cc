// The windowed real-FFT block against the DFT of its frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "efnn_rfft.h"

namespace {

// Tests the windowed real-FFT block by comparing its scaled spectrum with a double-precision DFT
// of the same frame. Block owns the memory and keeps the block's state between Analyze calls, so
// the order of calls matters once frames overlap. Analyze leaves mantissas in spectrum and returns
// their shared exponent, which RelativeError needs to restore the scale.
struct Block {
  explicit Block(efnn_rfft_cfg_t c) : cfg(c) {
    const int32_t size = efnn_rfft_get_size_or_init(&cfg, nullptr);
    // Storage in 64-bit words keeps the block 8-byte aligned, and the extra word covers a size
    // that is not a multiple of 8.
    mem.assign(static_cast<size_t>(size) / 8 + 1, 0);
    result = efnn_rfft_get_size_or_init(&cfg, mem.data());
    block = reinterpret_cast<efnn_rfft_t*>(mem.data());
    scratch.assign(efnn_rfft_scratch_size(&cfg) / 8 + 1, 0);
    // Bins 0 to n/2 are stored as real and imaginary pairs, so n = 128 gives 65 bins in 130 words.
    spectrum.assign(cfg.n + 2, 0);
  }
  int16_t Analyze(const int16_t* in) {
    int16_t e = 0;
    efnn_rfft_analyze(&cfg, block, in, 0, spectrum.data(), &e, scratch.data());
    return e;
  }
  efnn_rfft_cfg_t cfg;
  std::vector<uint64_t> mem, scratch;
  efnn_rfft_t* block = nullptr;
  int32_t result = 0;
  std::vector<int32_t> spectrum;
};

// Largest difference between the block's spectrum scaled by 2^(e - 16) and
// the DFT of `frame` (zero-padded to n), relative to the DFT's peak.
double RelativeError(const Block& b, const std::vector<double>& frame, int16_t e) {
  const uint32_t n = b.cfg.n;
  // The tiny starting peak keeps the final division defined for an all-zero frame.
  double peak = 1e-9, err = 0;
  for (uint32_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (size_t t = 0; t < frame.size(); ++t) {
      // Reducing k * t modulo n leaves the angle equivalent but small, which preserves the
      // precision of sin and cos.
      const double a = -2.0 * M_PI * static_cast<double>((k * t) % n) / n;
      re += frame[t] * std::cos(a);
      im += frame[t] * std::sin(a);
    }
    const double scale = std::ldexp(1.0, e - 16);
    peak = std::max(peak, std::hypot(re, im));
    err = std::max(err,
                   std::hypot(b.spectrum[2 * k] * scale - re, b.spectrum[2 * k + 1] * scale - im));
  }
  return err / peak;
}

std::vector<int16_t> Tone(size_t n, double cycles_per_sample, double amplitude, double phase = 0) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * M_PI * cycles_per_sample * i + phase)));
  }
  return x;
}

TEST(EfnnRfft, LayoutAndPlans) {
  Block bad({100, 40, 40, 0, 40, -1, -1});
  EXPECT_EQ(bad.result, -1);
  const efnn_rfft_cfg_t nn = {320, 320, 160, 160, 160, 0, 0};
  EXPECT_EQ(efnn_rfft_get_size_or_init(&nn, nullptr),
            static_cast<int32_t>(((sizeof(efnn_rfft_t) + 7) & ~7u) + 320 + 640 + 1280));
  // A 100-sample window request still initialises with 0: the pointer is null although the present
  // flag is 1, so the flag alone does not prove there is a table.
  Block odd_window({128, 40, 40, 0, 100, 0, -1});
  EXPECT_EQ(odd_window.result, 0);
  EXPECT_EQ(odd_window.block->analysis_window, nullptr);
  EXPECT_EQ(odd_window.block->analysis_window_present, 1);
  int16_t present = 5;
  EXPECT_EQ(efnn_rfft_analysis_window(-1, 160, &present), nullptr);
  EXPECT_EQ(present, 0);
  const int32_t* w = efnn_rfft_analysis_window(0, 160, &present);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(present, 1);
  // The last sample is about 25,900 below 2^31, so this Q31 value still fits in an int32.
  EXPECT_EQ(w[159], std::lround(std::sin(M_PI * 159.5 / 320) * 2147483648.0));
}

TEST(EfnnRfft, SilentFrameTakesTheCappedExponent) {
  Block b({128, 40, 40, 0, 40, -1, -1});
  const std::vector<int16_t> silence(40, 0);
  EXPECT_EQ(b.Analyze(silence.data()), -16);
  for (int32_t v : b.spectrum) ASSERT_EQ(v, 0);
}

// Frames of the pattern detectors (N = 128, 40 new samples, no window) match
// the DFT of the frame, each frame on its own.
TEST(EfnnRfft, MatchesTheDftOfEachFrame) {
  Block b({128, 40, 40, 0, 40, -1, -1});
  // The error limit is relative to the peak, so even samples within -3 to 3 must keep their
  // precision through the exponent.
  for (double amp : {30000.0, 300.0, 3.0}) {
    const auto x = Tone(40, 0.1, amp, 0.3);
    const int16_t e = b.Analyze(x.data());
    EXPECT_LT(RelativeError(b, std::vector<double>(x.begin(), x.end()), e), 1e-3) << amp;
  }
}

// N = 320 with 160-sample sine windows: samples 160-319 of one call are
// samples 0-159 of the next.
TEST(EfnnRfft, CarriesTheHistory) {
  Block b({320, 320, 160, 160, 160, 0, 0});
  const auto first = Tone(160, 0.013, 12000);
  const auto second = Tone(160, 0.05, 9000, 1.0);
  b.Analyze(first.data());
  const int16_t e = b.Analyze(second.data());
  const int32_t* w = efnn_rfft_analysis_window(0, 160, nullptr);
  std::vector<double> frame(320);
  for (int i = 0; i < 160; ++i) {
    frame[i] = first[i] * (w[i] / 2147483648.0);
    // The second half uses the window backwards: second[159] gets w[0] and second[0] gets w[159].
    frame[319 - i] = second[159 - i] * (w[i] / 2147483648.0);
  }
  EXPECT_LT(RelativeError(b, frame, e), 1e-3);
  // The history holds the raw samples, because the next call weights them with the rising half
  // instead.
  for (int i = 0; i < 160; ++i) ASSERT_EQ(b.block->history[i], second[i]);
}

}  // namespace
