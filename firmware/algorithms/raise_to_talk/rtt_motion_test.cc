/*
 * Drives the raise-to-talk model and its gate with synthetic wrist traces and scripted scores,
 * then checks inference calls, reported events and gate state. The model tests script a score,
 * feed 1.5 s of motion, open the gate with SetGatingState and pass each returned end time to the
 * next Feed, so timestamps keep rising. The gate tests use RttGating alone, without a model.
 */
#include "morvel/sensors/rtt/rtt_motion.h"

#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/ttw/scripted_score.h"
#include "morvel/sensors/ttw/wrist_traces.h"

namespace morvel::sensors {
namespace {

using testing::ScriptedScore;
using testing::WristTrace;

constexpr int64_t kMs = 1'000'000;

// Both RTT outputs come from one scripted score (RTR reads output 1, which
// the one-score double leaves at 0).
class RttMotionTest : public ::testing::Test {
 protected:
  RttMotionTest() {
    model_.SetBlockingInference(&ml_);
    model_.set_rtt_callback([this](int64_t t, RaiseToTalkResult r) { events_.push_back({t, r}); });
  }

  // Feeds `seconds` of a 50-Hz trace from `start`, gyroscope 0.5 ms later.
  int64_t Feed(int64_t start, double seconds, testing::Dir d = testing::kMouth) {
    WristTrace trace(50.0f, start);
    trace.Hold(d, seconds);
    for (const auto& s : trace.samples()) {
      model_.BufferAccelSample(s.t_ns, s.accel[0], s.accel[1], s.accel[2]);
      model_.BufferGyroSample(s.t_ns + kMs / 2, s.gyro[0], s.gyro[1], s.gyro[2]);
    }
    return trace.now_ns();
  }

  // Declared before model_, which is given its address: members are destroyed in reverse order, so
  // the double outlives the model.
  ScriptedScore ml_{vek::ml::kRttModelConfig};
  RttMotionRev1BpfNormCritVecWrapper model_;
  std::vector<std::pair<int64_t, RaiseToTalkResult>> events_;
};

TEST_F(RttMotionTest, AScoreAtTheThresholdReportsAtTheGateOpeningThenOnceInTwoSeconds) {
  ml_.Script({0.86f});
  // 1.5 s at 25 Hz is about 37 samples, enough to fill the 32-sample window.
  int64_t t = Feed(0, 1.5);
  ASSERT_EQ(model_.window_samples(), 32u);
  EXPECT_EQ(ml_.calls(), 0) << "no inference before the gate opens";
  model_.SetGatingState(t, false);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].second, RaiseToTalkResult::kDetected);
  // 320 is the 32 window samples times 10 values each.
  EXPECT_EQ(ml_.last_input().size(), 320u);

  t = Feed(t, 1.5);  // still above the threshold, within the refractory time
  EXPECT_EQ(events_.size(), 1u);
  // About 37 inferences fit in this 1.5 s, so the refractory time holds back events, not
  // inference.
  EXPECT_GT(ml_.calls(), 30);

  model_.SetGatingState(t, true);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].second, RaiseToTalkResult::kOver);
}

TEST_F(RttMotionTest, InferenceStopsThreeSecondsAfterTheOpening) {
  ml_.Script({0.1f});
  int64_t t = Feed(0, 1.5);
  model_.SetGatingState(t, false);
  // The two feeds put the checks on either side of the limit, at 2.9 s and 3.2 s after the
  // opening.
  t = Feed(t, 2.9);
  EXPECT_TRUE(model_.gate_processing());
  t = Feed(t, 0.3);
  EXPECT_FALSE(model_.gate_processing());
  const int calls = ml_.calls();
  Feed(t, 1.0);
  EXPECT_EQ(ml_.calls(), calls) << "the gate stays open, but the episode is over";
}

TEST_F(RttMotionTest, AfterResetNothingRunsUntilTheWindowRefills) {
  ml_.Script({0.9f});
  int64_t t = Feed(0, 1.5);
  model_.Reset();
  // The window is empty here, so the opening itself cannot start an inference as it does in the
  // first test.
  model_.SetGatingState(t, false);
  EXPECT_EQ(ml_.calls(), 0);
  t = Feed(t, 1.0);  // 25 samples at 25 Hz
  EXPECT_EQ(ml_.calls(), 0);
  EXPECT_TRUE(events_.empty());
  // About 12 more samples bring the total to 37, past the 32 needed.
  Feed(t, 0.5);
  EXPECT_GT(ml_.calls(), 0);
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(RttMotionTest, AnUnansweredInferenceKeepsThePreviousScoresAndIsCounted) {
  ml_.Script({0.2f});
  int64_t t = Feed(0, 1.5);
  model_.SetGatingState(t, false);
  EXPECT_FLOAT_EQ(model_.InvokeInference(), 0.2f);
  // The next call gets no new score, so it must return the 0.2 left by the call before.
  ml_.LoseCompletions(1);
  EXPECT_FLOAT_EQ(model_.InvokeInference(), 0.2f);
  EXPECT_EQ(model_.unanswered_inferences(), 1u);
  EXPECT_EQ(ml_.last_timeout_ms(), 10'000u);
  Feed(t, 0.2);
  EXPECT_TRUE(model_.gate_processing()) << "raise to talk runs on";
}

TEST(RttGatingTest, OrientationHysteresisAtUxPointSeven) {
  RttGating gate{RttGatingParameters{}};
  const float tilted[3] = {0.7f, 0.0f, 0.714f};
  const float up[3] = {0.9f, 0.0f, 0.436f};
  const float level[3] = {0.0f, 0.0f, 1.0f};
  gate.UpdateOrientationGatingState(tilted);
  EXPECT_FALSE(gate.orientation_closed()) << "open: limit 0.766044";
  gate.UpdateOrientationGatingState(up);
  EXPECT_TRUE(gate.orientation_closed());
  // 0.7 lies between the two limits, so it keeps the state it finds: open at first, closed once
  // 0.9 has passed 0.766044.
  gate.UpdateOrientationGatingState(tilted);
  EXPECT_TRUE(gate.orientation_closed()) << "closed: limit 0.642788";
  gate.UpdateOrientationGatingState(level);
  EXPECT_FALSE(gate.orientation_closed());
}

TEST(RttGatingTest, StillnessAloneClosesTheGateSilently) {
  RttGating gate{RttGatingParameters{}};
  std::vector<bool> calls;
  gate.RegisterRttGateCallback([&](int64_t, bool closed) { calls.push_back(closed); });
  WristTrace trace(50.0f);
  trace.Hold(testing::kMouth, 1.0).Hold(testing::kMouth, 2.0, 0.0f).Hold(testing::kMouth, 1.0);
  for (const auto& s : trace.samples()) {
    gate.ProcessAccelSample(s.t_ns, s.accel[0], s.accel[1], s.accel[2]);
  }
  EXPECT_FALSE(gate.gate_closed());
  // Every change was an opening: stillness closes without a call.
  for (bool closed : calls) EXPECT_FALSE(closed);
  // Without this check the loop above would also pass on an empty list.
  EXPECT_GE(calls.size(), 1u);
}

}  // namespace
}  // namespace morvel::sensors
