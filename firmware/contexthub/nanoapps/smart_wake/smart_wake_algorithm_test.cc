// The smart alarm's algorithm on synthesised nights: the night whose scores
// synthetic_night.py computes on its own, the rising threshold and the
// awake signals.

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "smart_wake/smart_wake_algorithm.h"

namespace {

using namespace tarvix::algorithms::smart_wake;

constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint64_t kStart = kSecond;  // the alarm starts 1 s after boot

// The second of the trigger that synthetic_night.py prints for its night.
constexpr uint64_t kScriptTriggerSecond = 1440;

class SmartWakeAlgorithmTest : public ::testing::Test {
 protected:
  SmartWakeAlgorithmTest() {
    algorithm_.SetTriggerCallback(
        [this](uint64_t, const TriggerMessage& message) { triggers_.push_back(message); });
  }
  // The script's night, second by second, until a trigger or `last` s.
  void Night(uint64_t last) {
    for (uint64_t s = 1; s <= last && triggers_.empty(); ++s) {
      const float hr = static_cast<float>((s < 1500 ? 52 : 64) + s % 5);
      algorithm_.ProcessHeartRateBPM(hr, kStart + s * kSecond);
      if (s % 30 == 0) {
        algorithm_.ProcessSleepCoefficient(s < 1200 ? 0.0f : 6.0f, kStart + s * kSecond);
      }
    }
  }

  Preprocessor preprocessor_;
  DeepSleepClassifier classifier_;
  Postprocessor postprocessor_;
  SmartWakeAlgorithm algorithm_{preprocessor_, classifier_, postprocessor_};
  std::vector<TriggerMessage> triggers_;
};

TEST_F(SmartWakeAlgorithmTest, TheSyntheticNightTriggersOnTheScriptsEpoch) {
  algorithm_.ProcessRestingHeartRate(60);
  algorithm_.SetStartTimestamp(kStart);
  Night(2400);
  ASSERT_EQ(triggers_.size(), 1u);
  EXPECT_EQ(triggers_[0].reason, TriggerReason::kDeepSleepExit);
  EXPECT_EQ(triggers_[0].timestamp_ns, kStart + kScriptTriggerSecond * kSecond);
  EXPECT_LT(triggers_[0].deep_sleep_probability,
            algorithm_.GetDeepSleepThreshold(triggers_[0].timestamp_ns));
}

TEST_F(SmartWakeAlgorithmTest, TheThresholdRisesThroughTheWindow) {
  EXPECT_EQ(algorithm_.GetDeepSleepThreshold(kStart), -INFINITY);  // no start
  algorithm_.SetStartTimestamp(kStart);
  EXPECT_FLOAT_EQ(algorithm_.GetDeepSleepThreshold(kStart), -3.0f);  // warm-up counts as 0
  EXPECT_FLOAT_EQ(algorithm_.GetDeepSleepThreshold(kStart + 30 * 60 * kSecond), 0.2083333f);
  EXPECT_FLOAT_EQ(algorithm_.GetDeepSleepThreshold(kStart + (40 * 60 - 1) * kSecond), 1.0f);
  EXPECT_EQ(algorithm_.GetDeepSleepThreshold(kStart + 40 * 60 * kSecond), INFINITY);
}

TEST_F(SmartWakeAlgorithmTest, AScoreEqualToTheThresholdDoesNotTrigger) {
  algorithm_.SetStartTimestamp(kStart);
  // The epoch 30 minutes after the start has index 40.
  algorithm_.OverrideDeepSleepProbability(0.2083333f);
  for (uint64_t s = 1; s <= 30 * 60; ++s) {
    algorithm_.ProcessHeartRateBPM(55, kStart + s * kSecond);
    if (s % 30 == 0) algorithm_.ProcessSleepCoefficient(0, kStart + s * kSecond);
  }
  EXPECT_TRUE(triggers_.empty());
  algorithm_.OverrideDeepSleepProbability(0.2083332f);
  algorithm_.ProcessSleepCoefficient(0, kStart + (30 * 60 + 29) * kSecond);
  ASSERT_EQ(triggers_.size(), 1u);
}

TEST_F(SmartWakeAlgorithmTest, WithoutARestingRateTheDefaultIsUsedAndZerosAreIgnored) {
  algorithm_.ProcessRestingHeartRate(0);
  algorithm_.ProcessHeartRateBPM(0, kStart);
  EXPECT_EQ(preprocessor_.resting_heart_rate(), 50.0f);
  EXPECT_EQ(preprocessor_.heart_rate_count(), 0u);
}

TEST_F(SmartWakeAlgorithmTest, AwakeSignalsFollowTheEarlyWakeUpConfig) {
  // Idle: only logged.
  algorithm_.ProcessStepsTaken(kStart, 3);
  EXPECT_TRUE(triggers_.empty());
  // Started but not yet classified: an immediate trigger is dropped.
  algorithm_.UpdateOnEarlyWakeUpConfig(OnEarlyWakeUpConfig::kTriggerImmediately);
  algorithm_.SetStartTimestamp(kStart);
  algorithm_.ProcessDeviceOffWrist(kStart, true);
  EXPECT_TRUE(triggers_.empty());
  algorithm_.OverrideDeepSleepProbability(100);
  for (uint64_t s = 1; s <= 600; ++s) {
    algorithm_.ProcessHeartRateBPM(55, kStart + s * kSecond);
    if (s % 30 == 0) algorithm_.ProcessSleepCoefficient(0, kStart + s * kSecond);
  }
  EXPECT_EQ(algorithm_.state(), SmartWakeAlgorithm::State::kInWindow);
  algorithm_.ProcessStepsTaken(kStart, 0);  // zero steps are no signal
  EXPECT_TRUE(triggers_.empty());
  algorithm_.ProcessStepsTaken(kStart, 2);
  ASSERT_EQ(triggers_.size(), 1u);
  EXPECT_EQ(triggers_[0].reason, TriggerReason::kStepsTaken);

  // Disable-processing: one awake-during-window report, then no scores.
  algorithm_.UpdateOnEarlyWakeUpConfig(OnEarlyWakeUpConfig::kDisableSmartWakeProcessing);
  algorithm_.ProcessTarvixSleepState(kStart, true);
  ASSERT_EQ(triggers_.size(), 2u);
  EXPECT_EQ(triggers_[1].reason, TriggerReason::kAwakeDuringWindow);
  algorithm_.OverrideDeepSleepProbability(-100);
  algorithm_.ProcessSleepCoefficient(0, kStart + 630 * kSecond);
  EXPECT_EQ(triggers_.size(), 2u);
}

}  // namespace
