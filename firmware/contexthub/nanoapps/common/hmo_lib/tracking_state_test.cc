// Tracking state, durations and running statistics, as plain values.

#include <cmath>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "hmo/stats_calculator.h"
#include "hmo/timer.h"
#include "hmo/tracking_state.h"

namespace {

using hmo::DataTypeDerivation;
using hmo::ExerciseType;
using hmo::TrackingCommand;
using hmo::TrackingStateTransition;

constexpr auto kStart = TrackingCommand::TRACKING_COMMAND_START;
constexpr auto kStop = TrackingCommand::TRACKING_COMMAND_STOP;
constexpr auto kPause = TrackingCommand::TRACKING_COMMAND_PAUSE;
constexpr auto kResume = TrackingCommand::TRACKING_COMMAND_RESUME;
constexpr auto kNone = TrackingStateTransition::kNone;
// The controller answers kStart for a changed set as well as a first start, so the tables call it
// kChanged.
constexpr auto kChanged = TrackingStateTransition::kStart;
constexpr auto kStopped = TrackingStateTransition::kStop;

// One command with its expected answer and the exercise the controller must hold afterwards; 0
// stands for no exercise.
struct Step {
  TrackingCommand command;
  std::vector<int> derivations;
  int exercise;
  bool capable;
  TrackingStateTransition expected;
  int exercise_after;
};

std::vector<DataTypeDerivation> D(const std::vector<int>& values) {
  std::vector<DataTypeDerivation> d;
  for (int v : values) d.push_back(static_cast<DataTypeDerivation>(v));
  return d;
}

// Runs the steps in order on one controller, so each expectation depends on the steps before it.
// The step index in the failure text points to the row.
void RunSteps(const std::vector<Step>& steps, hmo::TrackingStateController& c) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const auto d = D(s.derivations);
    EXPECT_EQ(c.UpdateTrackingState(s.command, d, static_cast<ExerciseType>(s.exercise), s.capable),
              s.expected)
        << "step " << i;
    EXPECT_EQ(static_cast<int>(c.exercise_type()), s.exercise_after) << "step " << i;
  }
}

TEST(TrackingStateController, CommandsAndTheirTransitions) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The rows read as command, derivations, exercise, capable, expected transition, exercise
  // afterwards. In the pause case the exercise goes 2, 0, 2, and the second resume answers kNone
  // because exercise 2 is active again. In the last but one case, stopping 10 leaves only the
  // paused 11, so neither kChanged nor kStopped is expected.
  const std::vector<Case> cases = {
      {"repeated start, same then other exercise",
       {{kStart, {10, 11}, 2, true, kChanged, 2},
        {kStart, {10, 11}, 2, true, kNone, 2},
        {kStart, {10, 11}, 4, true, kChanged, 4}}},
      {"an exercise the nanoapp cannot do changes nothing; none always applies",
       {{kStart, {10}, 5, false, kNone, 0}, {kStart, {10}, 0, false, kChanged, 0}}},
      {"pause during an exercise, then resume",
       {{kStart, {10, 11}, 2, true, kChanged, 2},
        {kPause, {10, 11}, 2, true, kChanged, 0},
        {kResume, {10, 11}, 2, true, kChanged, 2},
        {kResume, {10, 11}, 2, true, kNone, 2}}},
      {"stop of all started",
       {{kStart, {10, 11}, 2, true, kChanged, 2}, {kStop, {10, 11}, 2, true, kStopped, 0}}},
      {"stop of one of two",
       {{kStart, {10, 11}, 2, true, kChanged, 2}, {kStop, {11}, 2, true, kChanged, 2}}},
      {"stop leaving only paused ones",
       {{kStart, {10, 11}, 2, true, kChanged, 2},
        {kPause, {11}, 2, true, kChanged, 0},
        {kStop, {10}, 2, true, kNone, 0}}},
      {"stop with nothing tracked", {{kStop, {10}, 2, true, kNone, 0}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new controller for each case keeps lists and exercise from leaking into the next.
    hmo::TrackingStateController c;
    RunSteps(test.steps, c);
  }
}

TEST(TrackingStateController, AFourthDerivationIsAChangeButNotRecorded) {
  hmo::TrackingStateController c;
  ASSERT_EQ(c.HandleStart(D({10, 11, 12}), ExerciseType::EXERCISE_TYPE_RUNNING), kChanged);
  // The exercise is the same as before, so the change can only come from derivation 20, which
  // finds the list full.
  EXPECT_EQ(c.HandleStart(D({20}), ExerciseType::EXERCISE_TYPE_RUNNING), kChanged);
  EXPECT_FALSE(c.IsDerivationStarted(static_cast<DataTypeDerivation>(20)));
  // The pause must move 11 from one list to the other, not merely copy it.
  ASSERT_EQ(c.HandlePause(D({11})), kChanged);
  EXPECT_TRUE(c.IsDerivationPaused(static_cast<DataTypeDerivation>(11)));
  EXPECT_FALSE(c.IsDerivationStarted(static_cast<DataTypeDerivation>(11)));
}

// Time moves only when a test assigns it, which makes the expected durations exact to the
// nanosecond.
class FakeClock : public hmo::SystemClock {
 public:
  uint64_t NowNs() override { return now; }
  uint64_t now = 0;
};

// Host time equals system time here, so start times in the messages compare directly with the fake
// clock.
class IdentityTransformer : public hmo::HostTimeTransformer {
 public:
  uint64_t TransformToHostTimeNs(uint64_t t) override { return t; }
};

class DurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hmo::SetSystemClockOverride(&clock_);
    hmo::SetHostTimeTransformerOverride(&transformer_);
  }
  // The overrides point at members of this fixture, so they must be removed before it is
  // destroyed.
  void TearDown() override {
    hmo::SetSystemClockOverride(nullptr);
    hmo::SetHostTimeTransformerOverride(nullptr);
  }
  // Sends one command through the tracker. Omitted times stay unset in the message, which a start
  // reads as 0.
  void Apply(TrackingCommand command, std::optional<int64_t> start_ms = {},
             std::optional<int64_t> workout_ms = {}, int exercise = 2) {
    hmo::msg::pwpb::SetTracking::Message m;
    m.command = command;
    m.tracking_config.emplace();
    m.tracking_config->exercise_type = static_cast<ExerciseType>(exercise);
    m.start_timestamp_ms = start_ms;
    m.workout_duration_ms = workout_ms;
    // Half the workout total, so that a mix-up of workout and segment shows in the result.
    m.segment_duration_ms = workout_ms ? std::optional<int64_t>(*workout_ms / 2) : std::nullopt;
    tracker_.UpdateDurationConfiguration(m);
  }

  FakeClock clock_;
  IdentityTransformer transformer_;
  hmo::DurationTracker tracker_;
};

TEST_F(DurationTest, RunsFromTheHostsStartFreezesOnPauseAndReadsZeroAfterStop) {
  constexpr int64_t kS = 100'000;  // ms
  constexpr int64_t kA = 30'000;   // ms
  clock_.now = 50'000'000'000;     // before S
  Apply(kStart, kS, kA);
  // The clock is at 50 s and the start at 100 s, so not even the 30 s already accumulated are
  // reported.
  EXPECT_EQ(tracker_.GetWorkoutDurationNanos(), 0);
  clock_.now = 160'000'000'123;  // T
  // 30 s accumulated plus 60.000000123 s since the start gives 90.000000123 s; the segment has 15
  // s accumulated and reads 75.000000123 s.
  EXPECT_EQ(tracker_.GetWorkoutDurationNanos(), kA * 1'000'000 + 160'000'000'123 - kS * 1'000'000);
  EXPECT_EQ(tracker_.GetSegmentDurationNanos(), kA / 2 * 1'000'000 + 60'000'000'123);
  Apply(kPause);
  const int64_t frozen = kA * 1'000'000 + 60'000'000'123;
  // An hour passes on the clock while paused, and the reading must not move.
  clock_.now += 3'600'000'000'000;
  EXPECT_EQ(tracker_.GetWorkoutDurationNanos(), frozen);
  // A stop after a pause has to lift the freeze too, or the frozen total would still be returned.
  Apply(kStop);
  EXPECT_EQ(tracker_.GetWorkoutDurationNanos(), 0);
  EXPECT_EQ(tracker_.GetSegmentDurationNanos(), 0);
}

TEST_F(DurationTest, AStartWithoutExerciseStopsTheDurations) {
  clock_.now = 10'000'000'000;
  Apply(kStart, 0, 0);
  clock_.now = 20'000'000'000;
  EXPECT_EQ(tracker_.GetWorkoutDurationNanos(), 20'000'000'000);
  // Exercise 0 takes the early return for always-on tracking. A pause at this point would have
  // frozen the reading at 20 s, so the 0 expected at 30 s tells the two apart.
  Apply(kStart, 0, 0, /*exercise=*/0);
  clock_.now = 30'000'000'000;
  EXPECT_EQ(tracker_.GetWorkoutDurationNanos(), 0);  // stopped, not paused
}

TEST(StatsCalculator, CountMinMaxAndRunningAverage) {
  hmo::StatsCalculator<int> stats;
  // The extremes come first and the middle value last, so min and max must survive a later sample;
  // the average is 210 / 3 = 70.
  for (int v : {60, 80, 70}) stats.UpdateStatsOnSample(1, v, false);
  const auto s = stats.Stats(hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE,
                             DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE, {});
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.min, 60);
  EXPECT_EQ(s.max, 80);
  EXPECT_EQ(s.average, 70);

  // Zeros: skipped ones move only the timestamp.
  hmo::StatsCalculator<float> skipping;
  skipping.UpdateStatsOnSample(5, 10.f, true);
  skipping.UpdateStatsOnSample(9, 0.f, true);
  EXPECT_EQ(skipping.count(), 1);
  EXPECT_EQ(skipping.timestamp(), 9u);
  EXPECT_EQ(skipping.running_average(), 10.0);
  // With skipping off, the zero counts as a value: (10 + 0) / 2 = 5.
  skipping.UpdateStatsOnSample(10, 0.f, false);
  EXPECT_EQ(skipping.count(), 2);
  EXPECT_EQ(skipping.running_average(), 5.0);

  // With only negative values, a maximum that started from 0 would never be replaced.
  hmo::StatsCalculator<float> negative;
  for (float v : {-3.f, -1.f, -2.f}) negative.UpdateStatsOnSample(1, v, false);
  EXPECT_EQ(negative.max(), -1.f);
  EXPECT_EQ(negative.min(), -3.f);
}

TEST(StatsCalculator, HostStatisticsReplaceOnlySmallerCounts) {
  hmo::StatsCalculator<float> stats;
  for (int i = 0; i < 7; ++i) stats.UpdateStatsOnSample(1, 10.f, false);
  hmo::StatsData<float> host;
  host.count = 5;
  host.min = 1;
  host.max = 2;
  host.average = 1.5f;
  // The host's count of 5 is below the local 7, so its statistics are ignored whole, including the
  // smaller minimum.
  stats.SetInitialValue(host);
  EXPECT_EQ(stats.count(), 7);
  EXPECT_EQ(stats.min(), 10.f);
  host.count = 9;
  host.average = 20.f;
  // A count of 9 exceeds 7, so the host's values replace the local ones and its average then
  // weighs as nine samples.
  stats.SetInitialValue(host);
  EXPECT_EQ(stats.count(), 9);
  EXPECT_EQ(stats.min(), 1.f);
  stats.UpdateStatsOnSample(2, 30.f, false);  // (20 x 9 + 30) / 10
  EXPECT_DOUBLE_EQ(stats.running_average(), 21.0);
}

TEST(StatsCalculator, ANaNLeavesMinAndMaxAndPoisonsTheAverage) {
  // The calculator itself keeps every value; the consumers refuse NaN.
  hmo::StatsCalculator<float> stats;
  stats.UpdateStatsOnSample(1, 5.f, false);
  stats.UpdateStatsOnSample(2, std::numeric_limits<float>::quiet_NaN(), false);
  // Comparisons with NaN are false, so neither bound moves, while arithmetic with NaN gives NaN
  // and the average stays lost.
  EXPECT_EQ(stats.min(), 5.f);
  EXPECT_EQ(stats.max(), 5.f);
  EXPECT_TRUE(std::isnan(stats.running_average()));
}

}  // namespace
