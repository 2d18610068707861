// A generated night through the breathing-quality algorithm: 8 hours of
// three-wavelength 25 Hz PPG with 0.25 Hz breathing and apnea-like pauses,
// two moving awakenings and an LED-current step, the model scripted by a
// double that scores windows holding a pause high (the model's weights are
// not part of the firmware's tests). Every minute
// after the first window gives one output; the masks mark the awakenings
// and the current step, and nothing else.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bqm/bqm_algorithm.h"
#include "testing/night_feed.h"

namespace tarvix::device::algorithms::bqm {
namespace {

using namespace bqm_night;

using NightModel = bqm_night::ScriptedNightModel<tarvix::inference::AsynchronousInference>;

TEST(BqmNightTest, EightHoursGiveAnOutputAMinuteWithTheirMasks) {
  NightModel model;
  auto algorithm = std::make_unique<BqmAlgorithmWithDependencies<ModelId::kModel3>>(
      model, CreateAlgorithmConfiguration(ModelId::kModel3));
  std::vector<ApneaAlgorithmOutputs> outputs;
  algorithm->RegisterOutputReadyCallback(
      [&](const ApneaAlgorithmOutputs& o) { outputs.push_back(o); });

  for (uint64_t t = kStart; t < kEnd; t += kSampleNs) FeedSample(*algorithm, model, t);
  for (size_t size : model.input_sizes) EXPECT_EQ(size, 5360u);

  // 70 s for the first window, then one every 60 s.
  const size_t expected = static_cast<size_t>((kHours * 3600 - 70) / 60) + 1;
  ASSERT_NEAR(static_cast<double>(outputs.size()), static_cast<double>(expected), 1.0);
  size_t awake = 0, bad_signal = 0, pauses = 0;
  for (const auto& o : outputs) {
    // A mask describes the minute that ended just before the output's window did.
    const uint64_t window_end = o.timestamp_ns + 65 * kSecond;
    const uint64_t minute = (window_end - kStart) / (60 * kSecond);
    if (o.sleep_wake_mask == 0) {
      ++awake;
      bool near = false;
      for (uint64_t m : kAwakeningMinutes) near |= minute >= m && minute <= m + 4;
      EXPECT_TRUE(near) << "minute " << minute;
    }
    if (o.signal_quality_mask == 0) {
      ++bad_signal;
      EXPECT_TRUE(minute >= kLedStepMinute && minute <= kLedStepMinute + 2) << "minute " << minute;
    }
    const bool held_pause = HeldPause(window_end);
    EXPECT_EQ(o.score, held_pause ? Postprocessor::Score(
                                        kPauseByte, GetModelConfiguration(ModelId::kModel3).output)
                                  : 32767u);
    pauses += held_pause;
  }
  EXPECT_NEAR(static_cast<double>(pauses), 8 * 6 * 2, 8);  // two windows see each pause
  EXPECT_GE(awake, 4u);  // three moving minutes for each awakening, give or take the edges
  EXPECT_LE(awake, 8u);
  EXPECT_EQ(bad_signal, 1u);
}

}  // namespace
}  // namespace tarvix::device::algorithms::bqm
