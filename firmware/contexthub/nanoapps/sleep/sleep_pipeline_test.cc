// The sleep pipeline's stages on their own: quantization of the activity
// magnitude, group sums and buckets, and the configuration checks that stop
// the firmware.

#include <cmath>

#include "gtest/gtest.h"
#include "sleep/sleep_pipeline.h"

namespace {

using namespace tarvix::algorithms::sleep;
using chre::sleep_nanoapp::kHigh;
using chre::sleep_nanoapp::kLow;
using chre::sleep_nanoapp::kMedium;

// Drives the preprocessor and the postprocessor directly, with no model between them, and checks
// their results against hand-worked numbers. Acceleration goes in as single samples and comes out
// of a callback as one block of int8 values per full window. Class probabilities go in as four
// floats and come out as seven masked groups with a bucket each. The last test builds stages from
// broken configurations and expects the constructors to abort, so a bad configuration cannot reach
// the running pipeline.
TEST(SleepPreprocessorTest, QuantizesHalvesAwayFromZeroAndClamps) {
  AccelOnlyPreprocessor preprocessor(DefaultPreprocessorConfig());
  // Rounding to the nearest even number would give 126 here, so this input tells the two rounding
  // rules apart.
  EXPECT_EQ(preprocessor.QuantizeScaled(1.0f), 127);    // 126.5 rounds to 127
  EXPECT_EQ(preprocessor.QuantizeScaled(-1.0f), -128);  // -129 clamps
  // The two results above fix the mapping: 1.0 gives 126.5 and -1.0 gives -129, so the slope is
  // 127.75 and zero lands on -1.25, which rounds to -1.
  EXPECT_EQ(preprocessor.QuantizeScaled(0.0f), -1);
  // 1 g is 8192 counts: the still wrist.
  EXPECT_EQ(preprocessor.Quantize(9.80665f * kCountsPerMps2), -34);
  EXPECT_EQ(preprocessor.Quantize(0.0f), -128);
  EXPECT_EQ(preprocessor.Quantize(1e6f), 127);
}

TEST(SleepPreprocessorTest, EmitsThirtyValuesPerWindowAndDropsAClearedWindow) {
  AccelOnlyPreprocessor preprocessor(DefaultPreprocessorConfig());
  std::vector<std::pair<uint64_t, size_t>> outputs;
  preprocessor.SetOutputReadyCallback([&](uint64_t t, std::span<const int8_t> bytes) {
    outputs.push_back({t, bytes.size()});
  });
  // The clock runs on across the clear, so only the buffered samples are lost, not the time.
  uint64_t t = 0;
  const auto feed = [&](int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
      t += 20'000'000;
      preprocessor.AddRawAccelerometerSample(t, 0, 0, 9.80665f);
    }
  };
  feed(30);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].second, 30u);
  feed(10);
  preprocessor.ClearBuffers();
  // Ten seconds were dropped, so 29 more must not complete a window. Had they been kept, this feed
  // would have reached 39 seconds and emitted at 30.
  feed(29);
  EXPECT_EQ(outputs.size(), 1u);
  feed(1);
  EXPECT_EQ(outputs.size(), 2u);
}

UnquantizedModelOutput Probabilities(float p0, float p1, float p2, float p3) {
  return {false, {p0, p1, p2, p3}};
}

TEST(SleepPostprocessorTest, SumsGroupsAndBucketsStrictlyAboveThresholds) {
  AbtmPostprocessor post(DefaultPostprocessorConfig());
  // Each mask bit selects one probability: 0x5 sums p0 and p2 to 0.9, 0xA sums p1 and p3 to 0.1,
  // and 0x7 sums p0 to p2 to 0.95.
  const auto data = post.GenerateProbabilityBuckets(Probabilities(0.8f, 0.05f, 0.1f, 0.05f));
  const uint8_t masks[] = {0x1, 0x2, 0x4, 0x8, 0x5, 0xA, 0x7};
  const int32_t expected[] = {kHigh, kLow, kLow, kLow, kHigh, kLow, kHigh};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(data.groups[i].mask, masks[i]);
    EXPECT_EQ(data.groups[i].bucket, expected[i]) << i;
  }
  EXPECT_EQ(data.timestamp_ns, 0u);

  struct Case {
    float p0;
    int32_t bucket;
  } cases[] = {{0.7f, kMedium}, {0.7001f, kHigh}, {0.3f, kLow}, {0.3001f, kMedium}};
  for (const Case& c : cases) {
    const auto d = post.GenerateProbabilityBuckets(Probabilities(c.p0, 0, 0, 1 - c.p0));
    EXPECT_EQ(d.groups[0].bucket, c.bucket) << c.p0;
  }
}

TEST(SleepPostprocessorTest, CustomThresholdsWinForTheirMask) {
  SleepPostProcessorConfig config = DefaultPostprocessorConfig();
  // The fields are low threshold, then high. Mask 0x1 at 0.25 exceeds its own 0.2 and is High,
  // while 0x2 at the same 0.25 keeps the default thresholds and is Low.
  config.custom_thresholds[0x1] = {0.1f, 0.2f, true};
  AbtmPostprocessor post(config);
  const auto data = post.GenerateProbabilityBuckets(Probabilities(0.25f, 0.25f, 0.25f, 0.25f));
  EXPECT_EQ(data.groups[0].bucket, kHigh);
  EXPECT_EQ(data.groups[1].bucket, kLow);
}

TEST(SleepPipelineDeathTest, ConfigurationViolationsAreFatal) {
  SleepPreprocessorConfig big = DefaultPreprocessorConfig();
  big.sensor_configs[0].frequency_hz = 11;
  // Braces keep this an expression; with parentheses the statement would declare a new variable
  // named big. At 11 Hz a thirty-second window needs 330 entries.
  EXPECT_DEATH(AccelOnlyPreprocessor{big},
               "accel_config_.frequency_hz \\* kWindowSizeSeconds <= kMaximumBufferSize");
  SleepPreprocessorConfig scale = DefaultPreprocessorConfig();
  scale.input_quantization_scale = 0;
  EXPECT_DEATH(AccelOnlyPreprocessor{scale}, "config.input_quantization_scale > 0");
  SleepPreprocessorConfig range = DefaultPreprocessorConfig();
  range.sensor_configs[0].max = range.sensor_configs[0].min;
  EXPECT_DEATH(AccelOnlyPreprocessor{range}, "accel_config_.max > accel_config_.min");

  SleepPostProcessorConfig inverted = DefaultPostprocessorConfig();
  // Low at 0.8 now lies above the default high threshold. Equal thresholds would pass, as the
  // check is >=.
  inverted.default_low_probability_threshold = 0.8f;
  EXPECT_DEATH(AbtmPostprocessor{inverted},
               "config_.default_high_probability_threshold >= "
               "config_.default_low_probability_threshold");
  SleepPostProcessorConfig custom = DefaultPostprocessorConfig();
  custom.custom_thresholds[0x5] = {0.0f, 0.5f, true};
  EXPECT_DEATH(AbtmPostprocessor{custom},
               "thresholds->low_probability_threshold > kProbabilityLowerRange");

  AccelOnlyPreprocessor preprocessor(DefaultPreprocessorConfig());
  AbtmPostprocessor post(DefaultPostprocessorConfig());
  struct NoInference : InferenceClient {
    bool RequestInference(uint8_t, std::span<const int8_t>, const void*) override { return false; }
  } inference;
  AsynchronousModelWrapper model(inference);
  EXPECT_DEATH(SleepAlgorithm(preprocessor, model, post, nullptr),
               "abtm_output_ready_callback != nullptr");
}

}  // namespace
