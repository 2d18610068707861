/*
 * Feeds TtwWrapperML made-up wrist motion together with scripted model scores and checks which
 * gaze events, states and counters come out. The fixture wires a scripted scorer into the wrapper
 * and records what its callbacks report. A test scripts the scores, builds a trace and pushes it
 * in, accelerometer before gyroscope. Later traces start where the previous one ended, so the
 * wrapper sees time run forward. Tests that need a fresh history or other settings build a local
 * wrapper instead.
 */
#include "morvel/sensors/ttw/ttw_wrapper.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/ttw/scripted_score.h"
#include "morvel/sensors/ttw/wrist_traces.h"

namespace morvel::sensors {
namespace {

using testing::kFaceDown;
using testing::kFacing;
using testing::kHanging;
using testing::WristTrace;

constexpr int64_t kMs = kTtwNsPerMs;
constexpr int64_t kS = kTtwNsPerSecond;

class TtwWrapperTest : public ::testing::Test {
 protected:
  // The wrapper is handed the address of ml_, so ml_ is declared before ttw_: members are
  // destroyed in reverse order and the scorer outlives its user.
  TtwWrapperTest() {
    ttw_.SetBlockingInference(&ml_);
    ttw_.set_gesture_callback([this](int64_t t, GestureResult r) { gestures_.push_back({t, r}); });
    ttw_.set_gaze_sensor_callback([this](int64_t t, GestureResult r) {
      gaze_sensor_.push_back({t, r});
    });
    ttw_.set_standby_callback([this](int64_t, bool on) { standby_.push_back(on); });
  }

  // Feeds the trace, the gyroscope 0.5 ms after each accelerometer sample.
  void Feed(const WristTrace& trace) {
    for (const auto& s : trace.samples()) {
      ttw_.ProcessAccelSample(s.t_ns, s.accel[0], s.accel[1], s.accel[2]);
      // Half a millisecond lies within the pairing distance shown by the first test, so this
      // gyroscope sample is paired as it stands and not interpolated.
      ttw_.ProcessGyroSample(s.t_ns + kMs / 2, s.gyro[0], s.gyro[1], s.gyro[2]);
    }
  }

  int Count(GestureResult r) const {
    int n = 0;
    for (const auto& g : gestures_) n += g.second == r ? 1 : 0;
    return n;
  }

  testing::ScriptedScore ml_{vek::ml::kTtwModelConfig};
  TtwWrapperML ttw_;
  std::vector<std::pair<int64_t, GestureResult>> gestures_;
  std::vector<std::pair<int64_t, GestureResult>> gaze_sensor_;
  std::vector<bool> standby_;
};

// Covers both sides of the 1 ms pairing limit, with delays of 0.9 ms and 1.1 ms.
TEST_F(TtwWrapperTest, GyroscopeWithinAMillisecondIsPairedBeyondIsInterpolated) {
  ttw_.ProcessGyroSample(0, 1.0f, 0.0f, 0.0f);
  ttw_.ProcessAccelSample(0, 0.0f, 0.0f, 9.8f);
  ttw_.ProcessAccelSample(40 * kMs, 0.0f, 0.0f, 9.8f);
  // Still one pair: the accelerometer sample at 40 ms waits until a gyroscope sample at or after
  // its time arrives.
  ASSERT_EQ(ttw_.processed_pairs(), 1u);

  ttw_.ProcessGyroSample(40 * kMs + 900'000, 2.0f, 0.0f, 0.0f);  // 0.9 ms late: paired
  ASSERT_EQ(ttw_.processed_pairs(), 2u);
  // A pair carries the accelerometer's time, not the 40.9 ms of the gyroscope.
  EXPECT_EQ(ttw_.last_paired_time(), 40 * kMs);
  EXPECT_FLOAT_EQ(ttw_.last_paired_gyro().x, 2.0f);

  ttw_.ProcessAccelSample(80 * kMs, 0.0f, 0.0f, 9.8f);
  ttw_.ProcessGyroSample(80 * kMs + 1'100'000, 4.0f, 0.0f, 0.0f);  // 1.1 ms late: interpolated
  ASSERT_EQ(ttw_.processed_pairs(), 3u);
  // The wanted time is 80 ms, between gyroscope samples at 40.9 ms and 81.1 ms. That gives f =
  // 39.1 / 40.2, about 0.973, and an expected rate of 2 + 0.973 * 2, about 3.945.
  const float f = static_cast<float>(80 * kMs - (40 * kMs + 900'000)) /
                  static_cast<float>((80 * kMs + 1'100'000) - (40 * kMs + 900'000));
  EXPECT_NEAR(ttw_.last_paired_gyro().x, 2.0f + f * 2.0f, 1e-5f);
  EXPECT_LT(ttw_.last_paired_gyro().x, 4.0f);
}

TEST_F(TtwWrapperTest, ScoresAtTheThresholdsGiveGazeOnAndAmbient) {
  struct Case {
    float score;
    bool ambient_enabled;
    int gaze_on;
    int ambient;
  };
  // Each pair of rows straddles a threshold and shows that it is inclusive: 0.8 fires and 0.79
  // does not, 0.45 counts as ambient and 0.44 does not.
  const Case cases[] = {
      {0.8f, false, 1, 0}, {0.79f, false, 0, 0}, {0.45f, true, 0, 1}, {0.44f, true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    testing::ScriptedScore ml(vek::ml::kTtwModelConfig);
    // A new wrapper for each row, so that a gaze or window left by one score cannot influence the
    // next.
    TtwWrapperML ttw;
    ttw.SetBlockingInference(&ml);
    ttw.enable_ambient_gaze_on_detection(c.ambient_enabled);
    int on = 0, ambient = 0;
    ttw.set_gesture_callback([&](int64_t, GestureResult r) { on += r == GestureResult::kGazeOn; });
    ttw.set_gaze_sensor_callback(
        [&](int64_t, GestureResult r) { ambient += r == GestureResult::kGazeOn; });
    ml.Script({c.score});
    WristTrace trace;
    trace.Hold(kFacing, 1.5);
    for (const auto& s : trace.samples()) {
      ttw.ProcessAccelSample(s.t_ns, s.accel[0], s.accel[1], s.accel[2]);
      ttw.ProcessGyroSample(s.t_ns, s.gyro[0], s.gyro[1], s.gyro[2]);
    }
    // Without this check the rows that expect nothing would also pass if the model had never been
    // asked.
    EXPECT_GT(ml.calls(), 0);
    EXPECT_EQ(on, c.gaze_on);
    if (c.gaze_on == 0) {
      EXPECT_EQ(ambient, c.ambient);
    }
    EXPECT_EQ(ml.last_input().size(), 150u);
  }
}

// The score of 0.99 would pass the thresholds used here, so the absence of a gaze must come from
// the motion and orientation gates.
TEST_F(TtwWrapperTest, StillWristAndWalkingArmSwingGiveNoGaze) {
  ml_.Script({0.99f});
  WristTrace still;
  still.Hold(kFacing, 3.0, 0.0f);
  Feed(still);
  EXPECT_EQ(ttw_.motion_gating(), TtwMotionGating::kStill);
  EXPECT_EQ(ml_.calls(), 0) << "the still gate closes after 400 ms, before the window fills";

  // A second wrapper starts the walk without the still state reached above; it shares the scorer
  // and so its high score.
  TtwWrapperML walker;
  walker.SetBlockingInference(&ml_);
  int on = 0;
  walker.set_gesture_callback([&](int64_t, GestureResult r) { on += r == GestureResult::kGazeOn; });
  WristTrace walk;
  walk.Walk(20.0);
  for (const auto& s : walk.samples()) {
    walker.ProcessAccelSample(s.t_ns, s.accel[0], s.accel[1], s.accel[2]);
    walker.ProcessGyroSample(s.t_ns, s.gyro[0], s.gyro[1], s.gyro[2]);
  }
  EXPECT_TRUE(walker.orientation_gated());
  EXPECT_EQ(on, 0);
}

TEST_F(TtwWrapperTest, NonFiniteSamplesAreDropped) {
  ttw_.ProcessAccelSample(0, NAN, 0.0f, 9.8f);
  ttw_.ProcessAccelSample(40 * kMs, 0.0f, INFINITY, 9.8f);
  // With both accelerometer samples rejected, this one has nothing to pair with, and it must not
  // serve as an interpolation point for later samples either.
  ttw_.ProcessGyroSample(0, NAN, 0.0f, 0.0f);
  ttw_.ProcessAccelSample(80 * kMs, 0.0f, 0.0f, 9.8f);
  ttw_.ProcessGyroSample(80 * kMs, 0.0f, 0.0f, 0.0f);
  // One pair at 80 ms shows that the rejected samples neither counted nor stayed queued.
  EXPECT_EQ(ttw_.processed_pairs(), 1u);
  EXPECT_EQ(ttw_.last_paired_time(), 80 * kMs);
}

TEST_F(TtwWrapperTest, RaiseThenFaceDownEndsTheGlanceAsNonGlanceable) {
  ml_.Script({0.1f});
  WristTrace trace;
  trace.Hold(kHanging, 1.0).Turn(kFacing, 0.4);
  // Taken before the facing hold is appended, so this is the index of the first sample after the
  // turn.
  const size_t raise_end = trace.samples().size();
  trace.Hold(kFacing, 1.2).Turn(kFaceDown, 0.3).Hold(kFaceDown, 0.8);
  // Scores: low until the raise is over, then high while facing.
  for (size_t i = 0; i < trace.samples().size(); ++i) {
    const auto& s = trace.samples()[i];
    // The new script is set before that sample is fed. The low score behind the three high ones
    // keeps the model from asking for another gaze once the wrist has turned away.
    if (i == raise_end) ml_.Script({0.95f, 0.95f, 0.95f, 0.1f});
    ttw_.ProcessAccelSample(s.t_ns, s.accel[0], s.accel[1], s.accel[2]);
    ttw_.ProcessGyroSample(s.t_ns, s.gyro[0], s.gyro[1], s.gyro[2]);
  }
  // Exactly one of each: the glance neither restarts during the hold nor ends twice while the
  // wrist turns over.
  ASSERT_EQ(Count(GestureResult::kGazeOn), 1);
  ASSERT_EQ(Count(GestureResult::kGazeOff), 1);
  EXPECT_EQ(ttw_.gaze_off_reason(), TtwGazeOffReason::kNonGlanceable);
  EXPECT_EQ(ttw_.gaze(), GestureResult::kGazeOff);
}

TEST_F(TtwWrapperTest, LimiterInLowModeNeedsTheHigherScore) {
  ttw_.SetTtwSensitivityMode(TtwSensitivityMode::kLow);
  EXPECT_FLOAT_EQ(ttw_.gaze_on_threshold(), 0.9f);
  EXPECT_FLOAT_EQ(ttw_.limiter_threshold(), 0.925f);
  // 0.95 passes both the normal 0.9 and the limiter's 0.925, so the first two glances count
  // whether or not the limiter is active.
  ml_.Script({0.95f});
  WristTrace trace;
  int64_t t = 0;
  // Two gazes within a minute turn the limiter on (allow count 2 in low mode).
  for (int i = 0; i < 2; ++i) {
    WristTrace glance(25.0f, t);
    glance.Hold(kFacing, 1.2);
    Feed(glance);
    // Ends the gaze by hand, so that the next glance can produce a new gaze on. With 1.2 s of
    // holding and 1 s of pause, both fall well within a minute.
    ttw_.ForceGestureState(glance.now_ns(), GestureResult::kGazeOff);
    t = glance.now_ns() + kS;
  }
  ASSERT_EQ(Count(GestureResult::kGazeOn), 2);
  // 0.92 lies between the two thresholds: it would pass 0.9, so only the active limiter can hold
  // it back.
  ml_.Script({0.92f});
  WristTrace blocked(25.0f, t);
  blocked.Hold(kFacing, 1.2);
  Feed(blocked);
  EXPECT_TRUE(ttw_.limiter_active());
  EXPECT_EQ(Count(GestureResult::kGazeOn), 2) << "0.92 is below the limiter threshold";
}

TEST_F(TtwWrapperTest, FourGazesWithinAMinuteRaiseTheNeededScore) {
  ttw_.enable_ttw_cap(true);
  ttw_.set_gaze_on_threshold(0.7f);  // the limiter keeps 0.8
  // 0.75 is above the lowered 0.7 but below the limiter's 0.8, so the same score works until the
  // limiter turns on.
  ml_.Script({0.75f});
  int64_t t = 0;
  // The glances start about 3.2 s apart, so all five fit in one minute. The first four succeed and
  // the fifth is held back, which makes the count below 4 and not 5.
  for (int i = 0; i < 5; ++i) {
    WristTrace glance(25.0f, t);
    glance.Hold(kFacing, 1.2);
    Feed(glance);
    ttw_.ForceGestureState(glance.now_ns(), GestureResult::kGazeOff);
    t = glance.now_ns() + 2 * kS;
  }
  EXPECT_EQ(Count(GestureResult::kGazeOn), 4);
  EXPECT_TRUE(ttw_.limiter_active());
}

TEST_F(TtwWrapperTest, StillOffTheWristEntersStandbyAndMotionLeavesIt) {
  ttw_.enable_low_power_standby_detection(true);
  ml_.Script({0.1f});
  WristTrace still;
  // Stops just short: 119 s of stillness must not be enough, while the 2 s added below bring it to
  // 121 s.
  still.Hold(kFacing, 119.0, 0.0f);
  Feed(still);
  EXPECT_FALSE(ttw_.in_standby());
  WristTrace more(25.0f, still.now_ns());
  more.Hold(kFacing, 2.0, 0.0f);
  Feed(more);
  EXPECT_TRUE(ttw_.in_standby());
  // Entering standby empties the model's window. This is why the half second of motion below
  // cannot lead to an inference.
  EXPECT_EQ(ttw_.window_floats(), 0u);
  const int calls = ml_.calls();

  WristTrace moving(25.0f, more.now_ns());
  moving.Hold(kFacing, 0.5, 2.0f);
  Feed(moving);
  EXPECT_FALSE(ttw_.in_standby());
  // One report on entry and one on exit, with no repeats while standby lasts.
  EXPECT_EQ(standby_, (std::vector<bool>{true, false}));
  EXPECT_EQ(ml_.calls(), calls) << "the next inference waits for a full window";
}

TEST_F(TtwWrapperTest, DisplayReportsFromTheSystemAreReconciled) {
  ttw_.enable_external_display(true);
  // The score stays low, so the gaze on expected below can come only from the reported display
  // state.
  ml_.Script({0.1f});
  WristTrace trace;
  trace.Hold(kFacing, 1.2);
  Feed(trace);
  ttw_.SetExternalDisplayState(trace.now_ns(), true);  // the user turned the screen on
  WristTrace next(25.0f, trace.now_ns());
  // The report is checked after a short stretch of further samples, which gives the wrapper the
  // chance to reconcile its own state with it.
  next.Hold(kFacing, 0.2);
  Feed(next);
  EXPECT_EQ(ttw_.display_state(), TtwDisplayState::kOn);
  EXPECT_EQ(ttw_.gaze(), GestureResult::kGazeOn);
  ttw_.SetExternalDisplayState(next.now_ns(), false);
  WristTrace after(25.0f, next.now_ns());
  after.Hold(kFacing, 0.2);
  Feed(after);
  EXPECT_EQ(ttw_.gaze(), GestureResult::kGazeOff);
  EXPECT_EQ(ttw_.gaze_off_reason(), TtwGazeOffReason::kUserInteractionOrTimeout);
}

TEST_F(TtwWrapperTest, AnUnansweredInferenceKeepsThePreviousScoreAndIsCounted) {
  ml_.Script({0.1f});
  WristTrace trace;
  trace.Hold(kFacing, 1.2);
  // These inferences are answered, so there is a previous score of 0.1 to fall back on before
  // completions are lost.
  Feed(trace);
  ml_.LoseCompletions(-1);
  WristTrace next(25.0f, trace.now_ns());
  next.Hold(kFacing, 0.2);
  Feed(next);
  EXPECT_GT(ttw_.failed_inferences(), 0u);
  EXPECT_EQ(ml_.last_timeout_ms(), 10'000u);
  EXPECT_EQ(Count(GestureResult::kGazeOn), 0);
}

TEST_F(TtwWrapperTest, ACleanRaiseTriggersTheHeuristicWithoutTheModelButNotWhileDriving) {
  for (bool driving : {false, true}) {
    SCOPED_TRACE(driving);
    testing::ScriptedScore ml(vek::ml::kTtwModelConfig);
    // 0.1 is far below the model thresholds, so a gaze on here can come only from the raise
    // itself.
    ml.Script({0.1f});
    TtwWrapperML ttw;
    ttw.SetBlockingInference(&ml);
    ttw.enable_driving_thresholds(driving);
    int on = 0;
    ttw.set_gesture_callback([&](int64_t, GestureResult r) { on += r == GestureResult::kGazeOn; });
    WristTrace trace;
    trace.Hold(kHanging, 1.5, 0.3f).Turn(kFacing, 0.5, 0.3f).Hold(kFacing, 1.0, 0.3f);
    for (const auto& s : trace.samples()) {
      ttw.ProcessAccelSample(s.t_ns, s.accel[0], s.accel[1], s.accel[2]);
      ttw.ProcessGyroSample(s.t_ns, s.gyro[0], s.gyro[1], s.gyro[2]);
    }
    // The same motion and score are used twice; only the driving setting differs, and it
    // suppresses the gesture.
    EXPECT_EQ(on, driving ? 0 : 1);
  }
}

TEST_F(TtwWrapperTest, AGazeOnWithoutDisplayReportCountsTwiceAtTheConfirmationTimeout) {
  ml_.Script({0.9f});
  WristTrace trace;
  trace.Hold(kFacing, 1.2);
  Feed(trace);
  ASSERT_EQ(Count(GestureResult::kGazeOn), 1);
  // The gesture has been reported, but the metric waits: no display report has confirmed it yet.
  EXPECT_EQ(ttw_.gaze_on_count_metric(), 0u);
  WristTrace later(25.0f, trace.now_ns());
  // Another 2.2 s without any display report is enough to pass the confirmation timeout, which
  // then adds 2 in one go.
  later.Hold(kFacing, 2.2);
  Feed(later);
  EXPECT_EQ(ttw_.gaze_on_count_metric(), 2u);
}

}  // namespace
}  // namespace morvel::sensors
