/*
 * Checks the resampler's configuration table, output values and output timestamps with synthetic
 * signals. The fixture's callback appends each output to a vector; its tests configure the
 * resampler, feed it generated samples and then inspect that vector. Feeding needs a successful
 * Configure first, as the rejection test shows. The two tests without the fixture call the
 * configuration lookup and the C functions directly.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/common/imu_resampler_config.h"
#include "morvel/sensors/common/rational_resampler_wrapper.h"

namespace morvel::sensors {
namespace {

TEST(ImuResamplerConfigTest, FilterForEachRatePair) {
  struct Case {
    uint16_t in, out;
    bool ok;
    int taps_per_phase;
  };
  // In the accepted pairs the taps per phase are in / 5 + 1, so the filter spans 0.2 s of input at
  // any of these rates: 60 / 5 + 1 = 13 and 240 / 5 + 1 = 49. The output rate does not change the
  // number, as the two 240 Hz rows show. The last two pairs must be refused, equal rates of 60
  // included.
  const Case cases[] = {
      {60, 50, true, 13},   {50, 50, true, 11},  {120, 100, true, 25},
      {240, 200, true, 49}, {100, 50, true, 21}, {200, 100, true, 41},
      {240, 50, true, 49},  {75, 50, false, 0},  {60, 60, false, 0},
  };
  for (const Case& c : cases) {
    int taps = 0;
    float cutoff = 0.0f;
    float gap = 0.0f;
    EXPECT_EQ(
        GetImuResamplerConfig(ImuResamplerType::kImu50and60Hz, c.in, c.out, &taps, &cutoff, &gap),
        c.ok)
        << c.in << " -> " << c.out;
    if (!c.ok) continue;
    EXPECT_EQ(taps, c.taps_per_phase) << c.in << " -> " << c.out;
    EXPECT_EQ(cutoff, 0.9f);
    EXPECT_EQ(gap, 0.5f);
  }
}

struct Output {
  float values[3];
  int64_t t;
};

class ResamplerTest : public ::testing::Test {
 protected:
  void Configure(int in, int out) {
    int taps = 0;
    float cutoff = 0.0f;
    float gap = 0.0f;
    ASSERT_TRUE(GetImuResamplerConfig(ImuResamplerType::kImu50and60Hz, static_cast<uint16_t>(in),
                                      static_cast<uint16_t>(out), &taps, &cutoff, &gap));
    // The lambda captures nothing; the output vector reaches it through the context pointer.
    resampler_.RegisterCallback(ImuRationalResampler::Callback(
                                    [](void* context, const float* values, int64_t t) {
                                      static_cast<std::vector<Output>*>(context)->push_back(
                                          {{values[0], values[1], values[2]}, t});
                                    },
                                    &outputs_),
                                "test");
    ASSERT_EQ(resampler_.Reconfigure(in, out, taps, cutoff, gap), ResamplerError::kOk);
  }

  // Feeds f(t) on all three axes (y negated, z doubled) in blocks of 16.
  template <typename F>
  void Feed(int64_t start_ns, double rate_hz, int count, F f) {
    for (int done = 0; done < count;) {
      // The last block may be shorter: 120 samples make seven blocks of 16 and one of 8.
      const int n = std::min(16, count - done);
      float x[16], y[16], z[16];
      int64_t t[16];
      for (int i = 0; i < n; ++i) {
        // Each time is computed from the sample's index, so rounding does not add up. At 120 Hz
        // the period is 8,333,333.3 ns, and sample 3 still falls on exactly 25,000,000.
        t[i] = start_ns + std::llround((done + i) * 1e9 / rate_hz);
        x[i] = f(t[i]);
        // Different values on each axis make swapped or mixed channels show up.
        y[i] = -x[i];
        z[i] = 2.0f * x[i];
      }
      const float* axes[3] = {x, y, z};
      ASSERT_EQ(resampler_.ProcessBlock(axes, t, n), ResamplerError::kOk);
      done += n;
    }
  }

  ImuRationalResampler resampler_;
  std::vector<Output> outputs_;
};

TEST_F(ResamplerTest, SineAt120HzBecomesA50HzGridWithItsAmplitude) {
  Configure(120, 50);
  constexpr double kHz = 2.0;
  const int64_t start = 1'000'000'000;
  Feed(start, 120.0, 120 * 10, [&](int64_t t) {
    return static_cast<float>(std::sin(2 * M_PI * kHz * (t - start) * 1e-9));
  });
  // Ten seconds at 50 Hz make about 500 outputs; the bound leaves room for the ends of the stream.
  ASSERT_GT(outputs_.size(), 450u);
  EXPECT_GE(outputs_.front().t, start);
  for (size_t i = 1; i < outputs_.size(); ++i) {
    // One 50 Hz period, compared exactly, so the output grid may not jitter even though the input
    // times are rounded.
    ASSERT_EQ(outputs_[i].t - outputs_[i - 1].t, 20'000'000) << i;
  }
  // Past the filter's start: the output is the input sine at the output's
  // time, within 1 % of its amplitude.
  for (size_t i = 50; i < outputs_.size(); ++i) {
    // The expected value is taken at the output's own timestamp, so an uncompensated filter delay
    // would fail here as well as a wrong gain. Starting at output 50 skips the first second.
    const double expected = std::sin(2 * M_PI * kHz * (outputs_[i].t - start) * 1e-9);
    ASSERT_NEAR(outputs_[i].values[0], expected, 0.01) << i;
    ASSERT_NEAR(outputs_[i].values[1], -expected, 0.01) << i;
    ASSERT_NEAR(outputs_[i].values[2], 2 * expected, 0.02) << i;
  }
}

TEST_F(ResamplerTest, ConstantInputIsConstantFromTheFirstOutput) {
  Configure(60, 50);
  Feed(0, 60.0, 60, [](int64_t) { return 3.5f; });
  ASSERT_FALSE(outputs_.empty());
  for (const Output& o : outputs_) ASSERT_NEAR(o.values[0], 3.5f, 3.5f * 2e-3f);
  EXPECT_GE(outputs_.front().t, 0);  // nothing before the first input
}

TEST_F(ResamplerTest, EqualRatesDelayByHalfTheFilter) {
  Configure(50, 50);
  // Equal rates give l = 1, so there is a single phase and the total equals the taps per phase.
  EXPECT_EQ(resampler_.total_taps(), 11);
  EXPECT_EQ(resampler_.group_delay_ns(), 100'000'000);  // (11 − 1) / 2 input periods
  Feed(0, 50.0, 50, [](int64_t t) { return t >= 200'000'000 ? 1.0f : 0.0f; });
  // The step's midpoint shows at its own time: the delay is compensated.
  for (const Output& o : outputs_) {
    // The filter reaches five 20 ms periods to each side. An output at 80 ms sees inputs up to 180
    // ms, all before the step at 200 ms; one at 320 ms sees inputs from 220 ms, all after it.
    // Outputs in between are not checked.
    if (o.t <= 80'000'000) {
      EXPECT_NEAR(o.values[0], 0.0f, 2e-3f) << o.t;
    }
    if (o.t >= 320'000'000) {
      EXPECT_NEAR(o.values[0], 1.0f, 1e-2f) << o.t;
    }
  }
}

TEST_F(ResamplerTest, GapFlushesAndRestartsAtTheNewInput) {
  Configure(120, 50);
  Feed(0, 120.0, 120, [](int64_t) { return 1.0f; });
  const size_t before = outputs_.size();
  // The last sample fed is at 119 / 120 s, about 0.992 s, so the restart at 1.6 s leaves a gap of
  // about 0.608 s, above the configured 0.5 s.
  const int64_t restart = 1'000'000'000 + 600'000'000;
  Feed(restart, 120.0, 120, [](int64_t) { return -1.0f; });
  ASSERT_GT(outputs_.size(), before + 1);
  // The flush ends the old stream with its own value; the new stream starts
  // at its first input, not before.
  size_t i = before;
  while (i < outputs_.size() && outputs_[i].t < restart) {
    EXPECT_NEAR(outputs_[i].values[0], 1.0f, 2e-3f);
    ++i;
  }
  ASSERT_LT(i, outputs_.size());
  // A value of −1 at once means that no sample of the old stream is left in the filter.
  EXPECT_NEAR(outputs_[i].values[0], -1.0f, 2e-3f);
  EXPECT_LT(outputs_[i].t - restart, 20'000'000);
}

TEST_F(ResamplerTest, RejectsBadBlocksAndBackwardsTime) {
  float x[17] = {};
  int64_t t[17] = {};
  const float* axes[3] = {x, x, x};
  EXPECT_EQ(resampler_.ProcessBlock(axes, t, 1), ResamplerError::kBadConfiguration);
  Configure(60, 50);
  EXPECT_EQ(resampler_.ProcessBlock(axes, t, 0), ResamplerError::kBadBlockSize);
  EXPECT_EQ(resampler_.ProcessBlock(axes, t, 17), ResamplerError::kBadBlockSize);
  // The second time lies before the first, so the block is refused although its last time is later
  // again.
  int64_t times[3] = {100, 50, 200};
  EXPECT_EQ(resampler_.ProcessBlock(axes, times, 3), ResamplerError::kTimestampBackwards);
  // Each call changes one argument of the accepted set 60, 50, 13, 0.9, 0.5: first the taps, then
  // the input rate.
  EXPECT_EQ(resampler_.Reconfigure(60, 50, 50, 0.9f, 0.5f), ResamplerError::kBadConfiguration);
  EXPECT_EQ(resampler_.Reconfigure(77, 50, 13, 0.9f, 0.5f), ResamplerError::kBadConfiguration);
}

TEST(RationalResamplerTest, PolyphaseTapsSumToTheGainPerPhase) {
  constexpr int kL = 5;
  constexpr int kP = 13;
  float taps[kL * kP];
  RationalResampler_DesignFilterTaps(kL * kP, kL, true, taps, 0.075f, kL * kP);
  double total = 0.0;
  for (float tap : taps) total += tap;
  // The design scales the taps to a sum of 1 and then by l, so the whole table adds up to 5.
  EXPECT_NEAR(total, kL, 1e-4);
  int l = 0, m = 0;
  EXPECT_EQ(RationalResampler_GetFactors(120, 50, &l, &m), kRationalResamplerOk);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(m, 12);
  // A zero rate is refused before any division by it.
  EXPECT_EQ(RationalResampler_GetFactors(0, 50, &l, &m), kRationalResamplerBadRates);
}

}  // namespace
}  // namespace morvel::sensors
