// The low-SpO2 nanoapp's PPG processing, quality statistics and gate
// debouncer over generated 25-Hz signals.

#include "tirrak/ppg_processor.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chre.h"
#include "chre/extensions/chrex.h"
#include "gtest/gtest.h"
#include "tirrak/quality_stats.h"

// What the image takes from its crash handler and debug dump.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  ADD_FAILURE() << file << ":" << line << ": " << expression;
  std::abort();
}
extern "C" void chreDebugDumpLog(const char*, ...) {}
extern "C" void* chreHeapAlloc(uint32_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
extern "C" void chreHeapFree(void* ptr) { std::free(ptr); }
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }
extern "C" int64_t chreGetEstimatedHostTimeOffset(void) { return 0; }
extern "C" bool chreGetNanoappInfoByAppId(uint64_t, struct chreNanoappInfo*) { return false; }
extern "C" bool chreSendEvent(uint16_t, void*, chreEventCompleteFunction*, uint32_t) {
  return false;
}

namespace chre::tirrak {
namespace {

constexpr uint64_t kPeriodNs = 40'000'000;
constexpr float kPi = 3.14159265f;

// A wrist's PPG: a 1.2-Hz pulse on a large DC, the three wavelengths in
// phase (red and infrared scaled).
PpgSample Pulse(uint32_t i, float amplitude = 2000.0f) {
  const float phase = 2 * kPi * 1.2f * static_cast<float>(i) / 25.0f;
  const float pulse = amplitude * std::sin(phase);
  PpgSample s;
  s.timestamp_ns = 1'000'000'000ull + i * kPeriodNs;
  s.green = 100000 + pulse;
  s.red = 80000 + 0.5f * pulse;
  s.infrared = 90000 + 0.7f * pulse;
  s.valid = true;
  return s;
}

struct Recorder : PpgProcessor::Listener {
  void OnWindowReady(const FeatureQueue (&queues)[kFeatureQueues]) override {
    ++windows;
    for (const FeatureQueue& q : queues) EXPECT_EQ(q.size(), kWindowSamples);
    last_norm_red = queues[kNormRed][0];
  }
  void OnQualityFailed() override { ++failures; }
  int windows = 0, failures = 0;
  float last_norm_red = 0;
};

class PpgProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    processor_ = std::make_unique<PpgProcessor>();
    processor_->set_listener(&recorder_);
    for (uint32_t c = 0; c < kPpgChannels; ++c) processor_->OnLedCurrentUpdate(c, 10.0f);
    // The first green LED current holds the mean like any change.
    for (uint32_t i = 0; i < PpgProcessor::kMeanHold; ++i) processor_->OnPpgSample(Pulse(i));
    EXPECT_TRUE(processor_->queue(kAcGreen).empty());
  }
  // Samples from + kMeanHold on.
  void Feed(uint32_t from, uint32_t count) {
    for (uint32_t i = from; i < from + count; ++i) processor_->OnPpgSample(Sample(i));
  }
  static PpgSample Sample(uint32_t i, float amplitude = 2000.0f) {
    return Pulse(i + PpgProcessor::kMeanHold, amplitude);
  }
  std::unique_ptr<PpgProcessor> processor_;
  Recorder recorder_;
};

TEST_F(PpgProcessorTest, FirstWindowNeedsTheMeanWarmUpThenEvery64Samples) {
  Feed(0, 128);
  EXPECT_FALSE(processor_->green_mean_valid());
  EXPECT_TRUE(processor_->queue(kAcGreen).empty());
  Feed(128, 63);
  EXPECT_EQ(recorder_.windows, 0);
  Feed(191, 1);
  EXPECT_EQ(recorder_.windows, 1);
  EXPECT_TRUE(processor_->queue(kNormGreen).empty());  // windows do not overlap
  Feed(192, 64 * 3);
  EXPECT_EQ(recorder_.windows, 4);
  EXPECT_EQ(recorder_.failures, 0);
  // Every sample, all three channels.
  EXPECT_EQ(processor_->raw_ppg().count(), 3 * (384u + PpgProcessor::kMeanHold));
  float first = 0;
  ASSERT_TRUE(processor_->raw_ppg().GetValueAtIndex(0, &first));
  EXPECT_FLOAT_EQ(first, 2 * Pulse(0).green / 10.0f);  // green doubled, over its LED current
}

TEST_F(PpgProcessorTest, GreenLedChangeHoldsTheMeanFor64Samples) {
  Feed(0, 200);
  ASSERT_TRUE(processor_->green_mean_valid());
  const float held = processor_->green_mean();
  processor_->OnLedCurrentUpdate(0, 20.0f);
  Feed(200, 64);
  EXPECT_EQ(processor_->green_mean(), held);
  Feed(264, 1);
  EXPECT_NE(processor_->green_mean(), held);
  // The same current again changes nothing.
  const float now = processor_->green_mean();
  processor_->OnLedCurrentUpdate(0, 20.0f);
  Feed(265, 1);
  EXPECT_NE(processor_->green_mean(), now);
}

TEST(BiquadFilterTest, SteadyStateResetGivesNoStep) {
  // After a reset at x, a constant x passes the low-pass whole and the
  // high-pass not at all (what an LED change relies on).
  PpgProcessor processor;
  const float x = 5000.0f;
  const float a6[6] = {-1.9218861f, 0.9371611f, -1.8226949f, 0.8371816f, -1.7699541f, 0.7840217f};
  const float b6[6] = {-2, 1, -2, 1, -2, 1};
  BiquadFilter<6> ac(a6, b6, 1.2750258f);
  const float ac_in = x / 1.2750258f;
  const float ac_state[12] = {ac_in, ac_in, ac_in};
  ac.Reset(ac_state);
  const float a4[4] = {-1.9492160f, 0.9530699f, -1.8866096f, 0.8903397f};
  const float b4[4] = {2, 1, 2, 1};
  BiquadFilter<4> dc(a4, b4, 1112983.25f);
  const float d0 = x / 1112983.25f, d1 = x / 1072.3419f;
  const float dc_state[9] = {d0, d0, d0, d1, d1, d1, x, x, x};
  dc.Reset(dc_state);
  for (int i = 0; i < 50; ++i) {
    EXPECT_NEAR(ac.Apply(x), 0.0f, 1e-3f * x);
    EXPECT_NEAR(dc.Apply(x), x, 1e-3f * x);
  }
}

TEST_F(PpgProcessorTest, ClippingAndSamplingRateFailTheWindow) {
  Feed(0, 150);
  PpgSample clipped = Sample(150);
  clipped.red = 4193803.0f;
  processor_->OnPpgSample(clipped);
  EXPECT_FALSE(processor_->clipping_stats().passing);
  Feed(151, 41);
  EXPECT_EQ(recorder_.windows, 0);
  EXPECT_EQ(recorder_.failures, 1);
  EXPECT_TRUE(processor_->clipping_stats().passing);
  EXPECT_EQ(processor_->clipping_stats().failures, 1u);

  // A sample 60 ms late.
  Feed(192, 20);
  PpgSample late = Sample(212);
  late.timestamp_ns += 20'000'000;
  processor_->OnPpgSample(late);
  EXPECT_EQ(processor_->sampling_rate_stats().failures, 1u);
  for (uint32_t i = 213; i < 256; ++i) {
    PpgSample s = Sample(i);
    s.timestamp_ns += 20'000'000;
    processor_->OnPpgSample(s);
  }
  EXPECT_EQ(recorder_.windows, 0);
  EXPECT_EQ(recorder_.failures, 2);
}

TEST(PpgProcessorVariabilityTest, FlatSignalIsNotVariableEnough) {
  PpgProcessor processor;
  Recorder recorder;
  processor.set_listener(&recorder);
  for (uint32_t c = 0; c < kPpgChannels; ++c) processor.OnLedCurrentUpdate(c, 10.0f);
  for (uint32_t i = 0; i < 256; ++i) processor.OnPpgSample(Pulse(i, 0.2f));
  EXPECT_EQ(recorder.windows, 0);
  EXPECT_EQ(recorder.failures, 1);
  EXPECT_FALSE(processor.variability_stats().passing);
}

TEST(PpgQualityCheckerTest, ThirdConsecutiveBadWindowFails) {
  PpgQualityChecker checker;
  EXPECT_TRUE(checker.IsGoodQuality());  // no correlation yet
  // Red uncorrelated with green (another frequency), infrared correlated.
  uint32_t i = 0;
  const auto window = [&] {
    for (uint32_t k = 0; k < 64; ++k, ++i) {
      const float t = static_cast<float>(i) / 25.0f;
      checker.AddSample(std::sin(2 * kPi * 1.2f * t), std::sin(2 * kPi * 3.1f * t),
                        std::sin(2 * kPi * 1.2f * t));
    }
  };
  for (int w = 0; w < 7; ++w) window();
  EXPECT_TRUE(checker.IsGoodQuality());  // 448 samples: still absent
  window();
  EXPECT_TRUE(checker.IsGoodQuality());  // first bad
  window();
  EXPECT_TRUE(checker.IsGoodQuality());  // second bad
  window();
  EXPECT_FALSE(checker.IsGoodQuality());  // third
  window();
  EXPECT_FALSE(checker.IsGoodQuality());
  checker.Reset();
  EXPECT_TRUE(checker.IsGoodQuality());
}

TEST(StreamingCorrelationTest, SignedSquareOverTheLast512Samples) {
  StreamingCorrelation same, opposite, flat;
  for (uint32_t i = 0; i < 600; ++i) {
    const float x = std::sin(0.3f * static_cast<float>(i));
    same.AddSample(x, 2 * x + 1);
    opposite.AddSample(x, -x);
    flat.AddSample(x, 3.0f);
  }
  EXPECT_NEAR(*same.GetSignedCorrelationSquared(), 1.0f, 1e-3f);
  EXPECT_NEAR(*opposite.GetSignedCorrelationSquared(), -1.0f, 1e-3f);
  EXPECT_EQ(*flat.GetSignedCorrelationSquared(), 0.0f);  // no spread
}

TEST_F(PpgProcessorTest, PerfusionBucketsOf20sAndALongGapClears) {
  Feed(0, 129);  // the mean becomes valid: the first perfusion value
  const uint32_t start = 129;
  // 45 s more: two full buckets.
  Feed(start, 45 * 25);
  EXPECT_EQ(processor_->perfusion_history().size(), 2u);
  EXPECT_GT(processor_->perfusion_history()[0], 0.0f);
  processor_->FlushPerfusionBuffer(Sample(start + 45 * 25).timestamp_ns + 40'000'000'000ull);
  ASSERT_EQ(processor_->perfusion_history().size(), 4u);
  EXPECT_EQ(processor_->perfusion_history()[3], -1.0f);  // an empty bucket
  processor_->FlushPerfusionBuffer(Sample(0).timestamp_ns + 35ull * 60 * 1'000'000'000);
  EXPECT_TRUE(processor_->perfusion_history().empty());
}

TEST(QualityStatsTest, ChangesCountFailuresAndDurations) {
  QualityCheckStats stats;
  QualityCheckStats* list[] = {&stats};
  SetInitialTimes(list, 1, 100);
  UpdateQualityStats(stats, true, 150);  // no change
  UpdateQualityStats(stats, false, 200);
  UpdateQualityStats(stats, false, 250);
  UpdateQualityStats(stats, true, 700);
  EXPECT_EQ(stats.failures, 1u);
  ASSERT_EQ(stats.durations.count(), 2u);
  EXPECT_EQ(stats.durations.UnsafeGetValueAtIndex(0), 100u);
  EXPECT_EQ(stats.durations.UnsafeGetValueAtIndex(1), 500u);
  PushBackCurrentDuration(list, 1, 1000);
  EXPECT_EQ(stats.durations.UnsafeGetValueAtIndex(2), 300u);
  ResetDurationHistories(list, 1);
  EXPECT_EQ(stats.durations.count(), 0u);
}

TEST(GatingDebouncerTest, OpensAtOnceThenNeedsTwoFalsesWithinFive) {
  GatingDebouncer d;
  d.Input(true);
  EXPECT_TRUE(d.GetDebouncedOutput());  // the first still window opens
  // Open for nine inputs before a close is allowed.
  const bool inputs[] = {true, true, true, true, false, true, true, true, true};
  for (bool x : inputs) d.Input(x);
  EXPECT_TRUE(d.GetDebouncedOutput());  // a single false does not close
  d.Input(true);
  d.Input(false);  // five inputs after the previous false
  EXPECT_TRUE(d.GetDebouncedOutput()) << "six apart keeps it open";
  d.Input(true);
  d.Input(false);  // two apart, open ten inputs
  EXPECT_FALSE(d.GetDebouncedOutput());
  for (int i = 0; i < 5; ++i) d.Input(true);
  EXPECT_FALSE(d.GetDebouncedOutput());
  d.Input(true);  // six after the last false
  EXPECT_TRUE(d.GetDebouncedOutput());
  d.Input(false);
  d.Input(false);
  EXPECT_TRUE(d.GetDebouncedOutput()) << "open for fewer than nine inputs";
}

}  // namespace
}  // namespace chre::tirrak
