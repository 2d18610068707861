/*
 * Checks the filters and sample utilities with inputs small enough to work out by hand. Several
 * tests pass one array as both input and output, which also covers use in place. The inference
 * test runs against a local chrexTflmRequestInference(), which leaves the request in two globals
 * for the test to inspect. Those globals hold just the latest request, so they have to be read
 * before the next one is made.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "chre/extensions/chrex.h"
#include "gtest/gtest.h"
#include "tarvix/algorithms/filters.h"
#include "tarvix/algorithms/sample_utils.h"
#include "zlib.h"

namespace {

// The inference extension as the runtime offers it: records the request and
// refuses selectors outside 1-18.
chrexTflmInferenceRequest g_last_request;
// A copy of the input bytes, because g_last_request.input is merely the pointer the caller passed.
std::vector<uint8_t> g_last_input;

}  // namespace

// Has C linkage so that calls to the extension resolve to it. The request is recorded even when
// its modelId is refused.
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest* request) {
  g_last_request = *request;
  const auto* bytes = static_cast<const uint8_t*>(request->input);
  g_last_input.assign(bytes, bytes + request->inputSize);
  return request->modelId >= 1 && request->modelId <= 18;
}

namespace tarvix {
namespace {

using algorithms::Butterworth4th;

TEST(TarvixFiltersTest, ButterworthLeavesItsResultInBothArrays) {
  const float rows[2][5] = {{0.2f, 0.4f, 0.2f, 0.5f, -0.2f}, {1.0f, 2.0f, 1.0f, 0.3f, -0.1f}};
  Butterworth4th<2> apart;
  Butterworth4th<2> in_place;
  apart.SetCoeffs(rows);
  in_place.SetCoeffs(rows);
  float input[6] = {1, 0, 0, 2, -1, 3};
  float same[6];
  // Copied before either filter runs, since the first call overwrites input.
  std::memcpy(same, input, sizeof(input));
  float output[6];
  apart.Filter(input, output, 6);
  in_place.Filter(same, same, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(input[i], output[i]);
    EXPECT_FLOAT_EQ(same[i], output[i]);
  }
}

TEST(TarvixFiltersTest, LowPassHasUnitGainAtDcAndKeepsItsInput) {
  research::sensor_algorithms::heart_rate::platform::LowPassFilter4Hz<4> filter;
  // A constant signal, long enough for the start-up transient to die out; only the last output is
  // compared with the input level.
  std::vector<float> input(200, 2.5f);
  std::vector<float> output(200);
  filter.Filter(input.data(), output.data(), input.size());
  EXPECT_NEAR(output.back(), 2.5f, 1e-4f);
  EXPECT_EQ(input[0], 2.5f);
}

TEST(TarvixFiltersTest, ExtractAcRestartsItsSumPast2To24) {
  // A step limit of 1e9 clamps nothing here, and coefficients 1, 0, 0, 0, 0 pass samples through
  // unchanged, so the outputs show the running sum itself.
  const algorithms::ExtractAc::Configuration pass = {1e9f, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}};
  algorithms::ExtractAc ac(pass);
  float in[4] = {0.0f, 10e6f, 16.5e6f, 17e6f};
  float out[4];
  ASSERT_EQ(ac.Filter(in, out), pw::OkStatus());
  EXPECT_EQ(out[1], 10e6f);
  EXPECT_EQ(out[2], 16.5e6f);
  EXPECT_EQ(out[3], 0.0f);  // 17e6 > 2^24
  float short_out[3];
  EXPECT_EQ(ac.Filter(in, short_out), pw::Status::InvalidArgument());

  const algorithms::ExtractAc::Configuration clamped = {1.0f, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}};
  algorithms::ExtractAc steps(clamped);
  float ramp[3] = {5.0f, 10.0f, 9.5f};
  ASSERT_EQ(steps.Filter(ramp, ramp), pw::OkStatus());
  EXPECT_EQ(ramp[1], 1.0f);  // the step of 5 is clamped
  // The step is measured from the raw 10, not from the clamped level: 9.5 - 10 = -0.5, and 1 - 0.5
  // = 0.5.
  EXPECT_EQ(ramp[2], 0.5f);
}

TEST(TarvixFiltersTest, SpanFiltersCheckSizes) {
  algorithms::LinearInterpolation lerp;
  float in[3] = {0.0f, 1.0f, 4.0f};
  float out5[5];
  float out2[2];
  EXPECT_EQ(lerp.Filter(in, out2), pw::Status::InvalidArgument());
  ASSERT_EQ(lerp.Filter(in, out5), pw::OkStatus());
  // Five outputs over three inputs lie at positions 0, 0.5, 1, 1.5 and 2; position 1.5 gives (1 +
  // 4) / 2 = 2.5.
  const float expected[5] = {0.0f, 0.5f, 1.0f, 2.5f, 4.0f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out5[i], expected[i]);

  algorithms::MinMaxNormalization norm({2.0f, 4.0f});
  float values[4] = {2.0f, 3.0f, 5.0f, 1.0f};
  ASSERT_EQ(norm.Filter(values, values), pw::OkStatus());
  EXPECT_EQ(values[0], -1.0f);
  EXPECT_EQ(values[1], 0.0f);
  EXPECT_EQ(values[2], 1.0f);
  EXPECT_EQ(values[3], -1.0f);

  algorithms::MovingAverageFilter<3> avg;
  float xs[4] = {3.0f, 6.0f, 9.0f, 12.0f};
  ASSERT_EQ(avg.Filter(xs, xs), pw::OkStatus());
  // The divisor is 3 from the first sample on, as if zeros came before it: 3 / 3 = 1, then (3 + 6)
  // / 3 = 3, and at the end (6 + 9 + 12) / 3 = 9.
  EXPECT_FLOAT_EQ(xs[0], 1.0f);
  EXPECT_FLOAT_EQ(xs[1], 3.0f);
  EXPECT_FLOAT_EQ(xs[3], 9.0f);
}

TEST(TarvixSampleUtilsTest, DownsamplerFollowsTheMeasuredRate) {
  algorithms::Downsampler down(25.0f);
  int kept = 0;
  // Steps of 10 ms are 100 Hz, so the keep threshold for 25 Hz is 100 / 25 = 4. Time starts above
  // 0 because the downsampler reads a last timestamp of 0 as not yet set. The 100 samples span 99
  // intervals, or 0.99 s, and 25 kept samples make 25.25 Hz.
  for (uint64_t i = 1; i <= 100; ++i) kept += down.ShouldUseSample(i * 10000000) ? 1 : 0;
  EXPECT_NEAR(kept, 25, 1);
  EXPECT_NEAR(down.GetEffectiveFreq(), 25.0f, 0.5f);
  algorithms::Downsampler none(0.0f);
  EXPECT_FALSE(none.ShouldUseSample(1));
  EXPECT_EQ(none.GetSamplesSeen(), 1u);
}

TEST(TarvixSampleUtilsTest, FrequencyCheckerRejectsAndCountsOlderReports) {
  algorithms::FrequencyChecker checker;
  checker.SetExpectedReportIntervalNs(1000, 100);
  EXPECT_TRUE(checker.AddAndCheckFrequency(5000));  // the first, whatever its time
  EXPECT_TRUE(checker.AddAndCheckFrequency(6050));
  // The gap from 6050 is 1250, outside 1000 ± 100.
  EXPECT_FALSE(checker.AddAndCheckFrequency(7300));
  EXPECT_FALSE(checker.AddAndCheckFrequency(7000));  // older than the last
  EXPECT_EQ(checker.out_of_order_reports(), 1u);
  // Passes because the gap runs from 7300: a late report still becomes the last one, an
  // out-of-order report does not. From 7000 it would be 1300 and fail.
  EXPECT_TRUE(checker.AddAndCheckFrequency(8300));
  checker.SetEnabled(false);
  EXPECT_TRUE(checker.AddAndCheckFrequency(20000));
}

// Two fields of four bytes leave no padding, whose unspecified bytes could make the checksums of
// equal objects differ.
struct State {
  int32_t counter;
  float level;
};

TEST(TarvixSampleUtilsTest, ProtectedObjectSealsEachAccessWithZlibsCrcUninverted) {
  algorithms::ProtectedObject<State> object(State{1, 2.0f});
  State copy{1, 2.0f};
  EXPECT_EQ(object.crc(),
            ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&copy), sizeof(copy))));
  {
    // Scoped so that the accessor is gone before the checksum is compared; the new value is sealed
    // when the access ends.
    algorithms::ProtectedPointer<State> access = object.Get();
    access->counter = 7;
  }
  copy.counter = 7;
  EXPECT_EQ(object.crc(),
            ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&copy), sizeof(copy))));
  EXPECT_TRUE(object.IsObjectStateUncorrupted());
  // Bypasses the accessor, so the stored checksum still belongs to the old bytes.
  object.UnguardedForTest().level = 9.0f;  // a stray write
  EXPECT_FALSE(object.IsObjectStateUncorrupted());
}

// EXPECT_DEATH runs the block in a child process and matches the text against its error output.
// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(TarvixSampleUtilsDeathTest, SecondAccessorStopsTheFirmware) {
  algorithms::ProtectedObject<State> object(State{1, 2.0f});
  EXPECT_DEATH(
      {
        algorithms::ProtectedPointer<State> first = object.Get();
        algorithms::ProtectedPointer<State> second = object.Get();
      },
      "has_pointer_ == false");
}

TEST(TarvixSampleUtilsTest, SoftmaxQuantizeAndSquareRoot) {
  float equal[4] = {3.0f, 3.0f, 3.0f, 3.0f};
  common::statistics::ProcessSoftmax(equal);
  for (float v : equal) EXPECT_FLOAT_EQ(v, 0.25f);
  // After subtraction the exponents are 0 and -1000, which give 1 and a value that underflows to
  // 0.
  float big[2] = {1000.0f, 0.0f};  // no overflow: the maximum is subtracted
  common::statistics::ProcessSoftmax(big);
  EXPECT_FLOAT_EQ(big[0], 1.0f);

  struct Case {
    float value, scale;
    int8_t zero_point, expected;
  };
  // In order: a zero scale gives 0 whatever the zero point; halves round away from zero; both ends
  // of int8_t saturate; 1 / 0.5 - 10 = -8; and 100 + 100 is limited to 127 after the zero point is
  // added.
  const Case cases[] = {{5.0f, 0.0f, 3, 0},      {2.5f, 1.0f, 0, 3},     {-2.5f, 1.0f, 0, -3},
                        {1e6f, 0.1f, 0, 127},    {-1e6f, 0.1f, 0, -128}, {1.0f, 0.5f, -10, -8},
                        {100.0f, 1.0f, 100, 127}};
  for (const Case& c : cases) {
    EXPECT_EQ(common::utility::Quantize(c.value, c.scale, c.zero_point), c.expected) << c.value;
  }

  EXPECT_FLOAT_EQ(extensions::SquareRoot(6.25f), 2.5f);
  // Compared as a difference, so the check does not depend on negative roots counted earlier.
  const uint32_t before = extensions::NegativeSquareRoots();
  EXPECT_EQ(extensions::SquareRoot(-1e-9f), 0.0f);
  EXPECT_EQ(extensions::NegativeSquareRoots(), before + 1);
}

TEST(TarvixSampleUtilsTest, AsynchronousInferenceGoesThroughTheExtension) {
  inference::AsynchronousInference model(3);
  const uint8_t input[3] = {1, 2, 3};
  int cookie = 0;
  EXPECT_TRUE(model.RequestInference(input, &cookie));
  EXPECT_EQ(g_last_request.cookie, &cookie);
  EXPECT_EQ(g_last_request.modelId, 3);
  EXPECT_EQ(g_last_input, std::vector<uint8_t>(input, input + 3));
  // 40 lies outside the accepted range, so this shows the extension's refusal reaching the caller.
  inference::AsynchronousInference unknown(40);
  EXPECT_FALSE(unknown.RequestInference(input, &cookie));
}

}  // namespace
}  // namespace tarvix
