// Band split and merge at 32 and 48 kHz: tones through a frame's round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "voice/nn_band.h"

namespace {

// Feeds tones and impulses through the band split and, in all but one case, straight on into the
// merge, then checks the delay, the band energies and the signal-to-noise ratio. The filter states
// live outside the frame loops, because their histories carry samples from one frame to the next.
// Split and merge work in place on one frame, whose blocks 0 and 1 hold the main band between the
// two calls. Each merge gets equal headrooms (0 and 0), so no history is rescaled here.
constexpr int32_t kBlock = 160;
// Split and merge delays: the 128-tap pair and its 64-tap phases at 32 kHz;
// the residual's two 144-sample delays at 48 kHz.
constexpr size_t kDelay32 = 129;
constexpr size_t kDelay48 = 288;

// The phase runs on over all n samples, so a break in the history at a frame edge shows up as an
// error. The peak of 10000 leaves room below 32767 for filter overshoot.
std::vector<int16_t> Tone(double freq, double rate, size_t n) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<int16_t>(std::lround(10000.0 * std::sin(2 * M_PI * freq * i / rate)));
  }
  return x;
}

double Energy(const int16_t* x, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

// The SNR of out against in delayed by `delay` samples, from `skip` on.
double Snr(const std::vector<int16_t>& in, const std::vector<int16_t>& out, size_t skip,
           size_t delay) {
  // skip must be at least delay, or i - delay would wrap: the callers skip 1920 samples against
  // delays of 129 and 288. The floor on err keeps an exact match from dividing by zero.
  double sig = 0, err = 0;
  for (size_t i = skip; i < out.size(); ++i) {
    const double r = in[i - delay];
    sig += r * r;
    err += (out[i] - r) * (out[i] - r);
  }
  return 10 * std::log10(sig / std::max(err, 1e-9));
}

// The position of the largest output sample after an impulse at `at`.
size_t PeakAfterImpulse(const std::function<void(std::vector<int16_t>&)>& frame, size_t n,
                        size_t at) {
  std::vector<int16_t> out;
  // One empty frame, the impulse frame, then two empty ones that flush the tails. At 32 kHz (n
  // 640, at 100) the impulse sits at 740 and the expected peak at 869, which gives 129.
  for (size_t t = 0; t < 4; ++t) {
    std::vector<int16_t> d(n, 0);
    if (t == 1) d[at] = 16000;
    frame(d);
    out.insert(out.end(), d.begin(), d.end());
  }
  size_t best = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (std::abs(out[i]) > std::abs(out[best])) best = i;
  }
  return best - n - at;
}

// desc points into the frame's own samples, so a copied Frame would still describe the buffer of
// the first.
struct Frame {
  explicit Frame(int16_t blocks) : data(static_cast<size_t>(blocks * kBlock)) {
    desc.channel_count = 1;
    desc.block_count = blocks;
    desc.block_len = kBlock;
    desc.ch[0] = data.data();
  }
  std::vector<int16_t> data;
  ef_frame_desc_t desc{};
};

TEST(NnBandTest, ThirtyTwoKilohertzSplitAndMerge) {
  for (double freq : {1000.0, 12000.0}) {
    SCOPED_TRACE(freq);
    NnSplit32State low{}, high{};
    NnMerge32State main_band{}, upper{};
    static int16_t work[NN_SPLIT32_WORK / 2];
    const size_t frames = 12, n = 4 * kBlock;
    const std::vector<int16_t> in = Tone(freq, 32000, frames * n);
    std::vector<int16_t> out(in.size());
    double main_e = 0, upper_e = 0;
    Frame f(4);
    for (size_t t = 0; t < frames; ++t) {
      std::copy(in.begin() + t * n, in.begin() + (t + 1) * n, f.data.begin());
      nn_split_32k(&low, &high, 0, &f.desc, &f.desc, work);  // in place
      // The first three frames are left out so that the start from zero histories does not count.
      if (t > 2) {
        main_e += Energy(f.data.data(), 2 * kBlock);
        upper_e += Energy(f.data.data() + 2 * kBlock, 2 * kBlock);
      }
      nn_merge_32k(&main_band, &upper, 0, &f.desc, &f.desc, 0, 0, work);
      std::copy(f.data.begin(), f.data.end(), out.begin() + t * n);
    }
    // The bands meet at 8 kHz: 12 kHz must land in blocks 2 and 3, 1 kHz in blocks 0 and 1, with
    // more than 30 dB between them.
    if (freq > 8000) {
      EXPECT_GT(upper_e, 1000 * main_e);
    } else {
      EXPECT_GT(main_e, 1000 * upper_e);
    }
    EXPECT_GE(Snr(in, out, 3 * n, kDelay32), 40.0);
  }
}

TEST(NnBandTest, ImpulsesComeBackAfterTheDelays) {
  NnSplit32State low{}, high{};
  NnMerge32State main_band{}, upper{};
  NnSplit48State split{};
  NnMerge48State merge{};
  static int16_t work[NN_SPLIT48_WORK / 2];
  std::vector<int16_t> residual(6 * kBlock);
  auto at32 = [&](std::vector<int16_t>& d) {
    Frame f(4);
    f.desc.ch[0] = d.data();
    nn_split_32k(&low, &high, 0, &f.desc, &f.desc, work);
    nn_merge_32k(&main_band, &upper, 0, &f.desc, &f.desc, 0, 0, work);
  };
  auto at48 = [&](std::vector<int16_t>& d) {
    Frame f(6);
    f.desc.ch[0] = d.data();
    nn_split_48k(&split, 0, &f.desc, &f.desc, residual.data(), work);
    nn_merge_48k(&merge, 0, &f.desc, &f.desc, residual.data(), 0, 0, work);
  };
  EXPECT_EQ(PeakAfterImpulse(at32, 4 * kBlock, 100), kDelay32);
  EXPECT_EQ(PeakAfterImpulse(at48, 6 * kBlock, 100), kDelay48);
}

TEST(NnBandTest, ThirtyTwoKilohertzWithoutUpperBandGivesZeroBlocks) {
  NnSplit32State low{};
  static int16_t work[NN_SPLIT32_WORK / 2];
  Frame f(4);
  // This tone belongs to the upper band and the blocks hold input beforehand, so zeros show that
  // the split cleared them.
  const std::vector<int16_t> in = Tone(12000, 32000, 4 * kBlock);
  std::copy(in.begin(), in.end(), f.data.begin());
  nn_split_32k(&low, nullptr, 0, &f.desc, &f.desc, work);
  EXPECT_EQ(Energy(f.data.data() + 2 * kBlock, 2 * kBlock), 0.0);
}

TEST(NnBandTest, FortyEightKilohertzDecimationAndMerge) {
  // With a residual the split also keeps what its low-pass removes; without one it only decimates.
  // Both ways are expected back 288 samples late, so one delay serves both.
  for (bool primary : {true, false}) {
    SCOPED_TRACE(primary);
    NnSplit48State split{};
    NnMerge48State merge{};
    static int16_t work[NN_SPLIT48_WORK / 2];
    std::vector<int16_t> residual(6 * kBlock);
    const size_t frames = 10, n = 6 * kBlock;
    const std::vector<int16_t> in = Tone(1000, 48000, frames * n);
    std::vector<int16_t> out(in.size());
    double residual_e = 0;
    Frame f(6);
    for (size_t t = 0; t < frames; ++t) {
      std::copy(in.begin() + t * n, in.begin() + (t + 1) * n, f.data.begin());
      nn_split_48k(&split, 0, &f.desc, &f.desc, primary ? residual.data() : nullptr, work);
      EXPECT_EQ(Energy(f.data.data() + 2 * kBlock, 4 * kBlock), 0.0);
      if (t > 0) residual_e += Energy(residual.data(), n);
      nn_merge_48k(&merge, 0, &f.desc, &f.desc, primary ? residual.data() : nullptr, 0, 0, work);
      std::copy(f.data.begin(), f.data.end(), out.begin() + t * n);
    }
    if (primary) {
      EXPECT_LT(residual_e, 1e-4 * Energy(in.data(), in.size()));
    }
    EXPECT_GE(Snr(in, out, 2 * n, kDelay48), 40.0);
  }
}

}  // namespace
