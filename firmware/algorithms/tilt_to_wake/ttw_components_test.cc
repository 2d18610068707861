/*
 * Drives the feature extractor, the limiter, the non-glanceable counter and the inference wrapper
 * with hand-made timestamps and scripted scores. No clock is read: each test passes its own times,
 * so minutes of behaviour run at once. Callbacks append to local vectors, which the tests then
 * compare by count, order and value.
 */
#include "morvel/sensors/ttw/ttw_components.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/ttw/scripted_score.h"

namespace morvel::sensors {
namespace {

constexpr int64_t kS = kTtwNsPerSecond;

TEST(TtwMLFeatures, StillFaceUpGivesTheFixedDirectionsAndNoMotion) {
  TtwMLFeatures features;
  features.Initialize(TtwFeatureConfig{});
  TtwSampleFeatures f;
  // Samples 40 ms apart match 25 Hz. With gravity along z, each direction feature equals the z
  // part of its fixed vector.
  for (int i = 0; i < 50; ++i) {
    features.ProcessSamples(i * 40'000'000LL, Vec3{0.0f, 0.0f, 9.80665f}, Vec3{0, 0, 0}, &f);
  }
  EXPECT_NEAR(f.orientation.z, 1.0f, 1e-5f);
  EXPECT_NEAR(f.features[0], 0.6952406f, 1e-5f);
  EXPECT_NEAR(f.features[1], 0.7871450f, 1e-5f);
  EXPECT_NEAR(f.features[2], -0.8340779f, 1e-5f);
  EXPECT_NEAR(f.motion, 0.0f, 1e-6f);
  EXPECT_NEAR(f.rotation, 0.0f, 1e-6f);
}

TEST(TtwMLFeatures, AxisMapAndWearingOrientationTurnTheVectors) {
  struct Case {
    TtwAxesMap map;
    WearingOrientation wearing;
    Vec3 expected;
  };
  // The last case swaps x and y and negates the new y, so gravity on x comes out as -y. The second
  // shows the half turn about z.
  const Case cases[] = {
      {TtwAxesMap{}, WearingOrientation::kLeftWristCrownRight, {1, 0, 0}},
      {TtwAxesMap{}, WearingOrientation::kLeftWristCrownLeft, {-1, 0, 0}},
      {TtwAxesMap{}, WearingOrientation::kRightWristCrownLeft, {1, 0, 0}},
      {TtwAxesMap{{1, 0, 2}, {1, -1, 1}}, WearingOrientation::kLeftWristCrownRight, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    TtwMLFeatures features;
    features.Initialize(TtwFeatureConfig{});
    features.set_axes_map(c.map);
    features.set_wearing_orientation(c.wearing);
    TtwSampleFeatures f;
    features.ProcessSamples(0, Vec3{9.80665f, 0, 0}, Vec3{0, 0, 0}, &f);
    EXPECT_NEAR(f.orientation.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(f.orientation.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(f.orientation.z, c.expected.z, 1e-5f);
  }
}

// An input that flips on every sample is cancelled by the low-pass (0.3589024 - 0.7178048 +
// 0.3589024 = 0), so motion comes from the start-up transient and then fades. That is why the peak
// is kept, not the last value.
TEST(TtwMLFeatures, ShakingRaisesMotionWithinItsClamp) {
  TtwMLFeatures features;
  features.Initialize(TtwFeatureConfig{});
  TtwSampleFeatures f;
  float peak = 0.0f;
  for (int i = 0; i < 100; ++i) {
    const float shake = (i % 2 == 0 ? 1.0f : -1.0f) * 40.0f;
    features.ProcessSamples(i * 40'000'000LL, Vec3{shake, 0.0f, 9.8f}, Vec3{30.0f, 0, 0}, &f);
    peak = std::fmax(peak, f.motion);
    EXPECT_LE(f.rotation, 11.0f);
  }
  EXPECT_GT(peak, 0.5f);
  EXPECT_LE(peak, 1.0f);
}

struct CapEvents {
  std::vector<std::pair<int64_t, TtwCapEvent>> events;
};

TEST(TtwCap, FourAttemptsWithinAMinuteTurnItOnUntilAMinuteAfterTheLast) {
  TtwCap cap;
  CapEvents log;
  cap.set_event_callback([&](int64_t t, TtwCapEvent e) { log.events.push_back({t, e}); });
  EXPECT_TRUE(cap.AllowGazeOn(0, true));
  EXPECT_TRUE(cap.AllowGazeOn(10 * kS, true));
  EXPECT_TRUE(cap.AllowGazeOn(20 * kS, true));
  EXPECT_FALSE(cap.on());
  // The first and fourth attempts are 30 s apart, inside the window, so this call turns the
  // limiter on and still returns true.
  EXPECT_TRUE(cap.AllowGazeOn(30 * kS, true)) << "the fourth attempt is still allowed";
  EXPECT_TRUE(cap.on());
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].second, TtwCapEvent::kOn);
  // At 89 s the last attempt is 59 s old and gaze is refused; at 90 s it is 60 s old and the hold
  // ends.
  EXPECT_FALSE(cap.AllowGazeOn(89 * kS, false));
  EXPECT_TRUE(cap.AllowGazeOn(90 * kS, false));
  EXPECT_FALSE(cap.on());
  EXPECT_EQ(log.events.back().second, TtwCapEvent::kOffTimedOut);
}

TEST(TtwCap, SpreadAttemptsNeverTurnItOnAndResetsNameTheirReason) {
  TtwCap cap;
  CapEvents log;
  cap.set_event_callback([&](int64_t t, TtwCapEvent e) { log.events.push_back({t, e}); });
  // Four attempts at 21 s spacing span 63 s, just over the window, however many follow.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(cap.AllowGazeOn(i * 21 * kS, true));
  EXPECT_FALSE(cap.on());

  cap.UpdateAllowCount(2);
  cap.AllowGazeOn(1000 * kS, true);
  cap.AllowGazeOn(1001 * kS, true);
  EXPECT_TRUE(cap.on());
  cap.Reset(1002 * kS, 1);
  EXPECT_FALSE(cap.on());
  // Reset emptied the ring, so it takes two new attempts to turn the limiter on again. The four
  // events are on, user interaction, on, algorithm reset.
  cap.AllowGazeOn(1003 * kS, true);
  cap.AllowGazeOn(1004 * kS, true);
  cap.Reset(1005 * kS, 0);
  ASSERT_EQ(log.events.size(), 4u);
  EXPECT_EQ(log.events[1].second, TtwCapEvent::kOffUserInteraction);
  EXPECT_EQ(log.events[3].second, TtwCapEvent::kOffAlgoReset);
}

TEST(TtwNonGlanceableTime, ClosedGateForAPeriodIsReportedOnceThenRestarts) {
  TtwNonGlanceableTime ng;
  std::vector<int64_t> reports;
  ng.set_report_callback([&](int64_t, int64_t ns) { reports.push_back(ns); });
  ng.set_condition_enabled(true);
  // The report comes at 900 s. The 100 s after it stay pending, so there is no second one.
  for (int64_t t = 0; t <= 1000 * kS; t += kS) ng.UpdateGlanceableState(t, true, false);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], 900 * kS);
}

TEST(TtwNonGlanceableTime, DisabledConditionAndOverageAccumulateNothing) {
  TtwNonGlanceableTime ng;
  std::vector<int64_t> reports;
  ng.set_report_callback([&](int64_t, int64_t ns) { reports.push_back(ns); });
  ng.UpdateGlanceableState(0, true, false);
  // The flush reports nothing but moves the period start to 100 s, which the times below build on.
  ng.UpdateGlanceableState(100 * kS, true, true);
  EXPECT_TRUE(reports.empty()) << "condition off";

  ng.set_condition_enabled(true);
  ng.UpdateGlanceableState(101 * kS, true, false);
  // 1021 s after the period start is past the interval plus overage, so the time since 101 s is
  // discarded.
  ng.UpdateGlanceableState(100 * kS + 1021 * kS, true, false);  // past interval + overage
  EXPECT_EQ(ng.accumulated_ns(), 0);
  // The gate was closed at the previous call, so the 10 s up to now count although it is open
  // here.
  ng.UpdateGlanceableState(100 * kS + 1031 * kS, false, true);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], 10 * kS);
}

TEST(TtwMicroInference, AFailedOrUnansweredInferenceKeepsThePreviousScore) {
  testing::ScriptedScore ml(vek::ml::kTtwModelConfig);
  TtwMicroInference inference("TTW");
  inference.SetBlockingInference(&ml);
  size_t count = 0;
  float* input = inference.GetInputBuffer(0, &count);
  // 150 inputs at six features a sample make a window of 25 samples.
  EXPECT_EQ(count, 150u);
  input[149] = 3.5f;
  ml.Script({0.9f});
  EXPECT_TRUE(inference.Invoke());
  EXPECT_EQ(ml.last_input().size(), 150u);
  EXPECT_EQ(ml.last_input()[149], 3.5f);
  EXPECT_FLOAT_EQ(*inference.GetOutput(0, &count), 0.9f);
  EXPECT_EQ(count, 1u);

  // With no completion, Invoke must return false and leave the earlier 0.9 readable.
  ml.LoseCompletions(-1);
  EXPECT_FALSE(inference.Invoke());
  EXPECT_EQ(ml.last_timeout_ms(), 10'000u);
  EXPECT_FLOAT_EQ(*inference.GetOutput(0, &count), 0.9f);
  EXPECT_EQ(inference.failed_inferences(), 1u);

  // Without a bound inference, Invoke fails at once and counts the failure.
  TtwMicroInference unbound("TTW");
  EXPECT_FALSE(unbound.Invoke());
  EXPECT_EQ(unbound.failed_inferences(), 1u);
}

TEST(TtwMicroInferenceDeathTest, OnlyIndexZeroExists) {
  TtwMicroInference inference("TTW");
  size_t count = 0;
  // The expected text is the condition that PW_CHECK prints when it fails.
  EXPECT_DEATH(inference.GetInputBuffer(1, &count), "index == 0");
  EXPECT_DEATH(inference.GetOutput(1, &count), "index == 0");
}

}  // namespace
}  // namespace morvel::sensors
