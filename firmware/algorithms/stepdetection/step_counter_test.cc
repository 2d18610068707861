/*
 * Checks the step counter from two sides. The trace tests build timed accelerometer samples with a
 * generator, push them one by one through a harness, and compare the recorded callbacks and the
 * counter's state with the generated motion. Other tests set fields of the state by hand and call
 * functions such as sendStepEvent directly, so that a single rule can be reached without a long
 * walk. Recorded events pile up for the life of a harness, so independent cases build a new one,
 * while a test with several phases keeps both harness and generator.
 */
#include "morvel/sensors/stepdetection/step_counter.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/stepdetection/step_traces.h"

namespace {

using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::Segment;
using morvel::sensors::testing::TraceGenerator;

// Owns the counter, its detector and their working memory, and records what the callbacks report.
// The state holds pointers back into this object (detector_ and the cadence context), so a copied
// or moved instance would still refer to the original.
class StepCore {
 public:
  StepCore() {
    // The lengths travel separately from the raw pointers, so 9, 30, 168 and 10 must stay equal to
    // the array sizes declared at the end of the class.
    buffers_ =
        StepCounterBuffers{9, window_, stamps_, 30, peaks_, 168, periodicity_, 10, candidates_};
    getStepCounterWatchConfiguration(&config_);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_TRUE(stepCounterInitialize(&state_, &config_, &buffers_, &StepCore::OnStep, this));
    StepDetectorParameters params;
    getStepDetectorWatchConfiguration(&params);
    EXPECT_TRUE(stepDetectorInitialize(&detector_, &params, &StepCore::OnDetector, this));
    state_.detector = &detector_;
    state_.cadence_callback = &StepCore::OnCadence;
    state_.cadence_context = this;
  }

  // Nothing is reset between calls, so a second trace continues the first, and its timestamps
  // should carry on from there.
  void Feed(const std::vector<AccelSample>& samples) {
    for (const AccelSample& s : samples) {
      const float xyz[3] = {s.x, s.y, s.z};
      stepCounterProcessAccelSample(&state_, s.t_ns, xyz);
    }
  }

  StepCounterState state_;
  StepDetectorState detector_;
  StepCounterConfiguration config_;
  std::vector<StepCounterStepInfo> steps_;
  std::vector<StepCadencepInfo> cadences_;
  std::vector<int64_t> detector_steps_;

 private:
  static void OnStep(void* c, StepCounterStepInfo info) {
    static_cast<StepCore*>(c)->steps_.push_back(info);
  }
  static void OnCadence(void* c, StepCadencepInfo info) {
    static_cast<StepCore*>(c)->cadences_.push_back(info);
  }
  static void OnDetector(void* c, StepDetectorStepInfo info) {
    static_cast<StepCore*>(c)->detector_steps_.push_back(info.timestamp_ns);
  }

  StepCounterBuffers buffers_;
  float window_[9];
  int64_t stamps_[9];
  StepPeak peaks_[30];
  float periodicity_[168];
  StepPeak* candidates_[10];
};

constexpr int64_t kNsPerS = 1'000'000'000;

// Averages the positive cadences in the half-open range [from_ns, to_ns), so an event on a shared
// boundary counts in one window only. The -1 end markers are skipped. With no match the result is
// -1, which fails a comparison with a real cadence instead of dividing by zero.
double MeanCadence(const std::vector<StepCadencepInfo>& cadences, int64_t from_ns, int64_t to_ns) {
  double sum = 0.0;
  int n = 0;
  for (const StepCadencepInfo& c : cadences) {
    if (c.cadence_spm > 0.0f && c.timestamp_ns >= from_ns && c.timestamp_ns < to_ns) {
      sum += c.cadence_spm;
      ++n;
    }
  }
  return n > 0 ? sum / n : -1.0;
}

// Exact float comparison works here because -1 is a marker with an exact representation, not a
// computed cadence.
int EndEvents(const std::vector<StepCadencepInfo>& cadences) {
  int n = 0;
  for (const StepCadencepInfo& c : cadences) n += c.cadence_spm == -1.0f ? 1 : 0;
  return n;
}

TEST(StepCounterTest, CountsASteadyWalkAndItsCadence) {
  TraceGenerator gen;
  std::vector<AccelSample> trace;
  gen.Append({Motion::kStill, 2.0}, &trace);
  const int64_t walk_start = gen.TimeNs();
  const int truth = gen.Append({Motion::kWalk, 120.0, 1.8, 1.8}, &trace);
  const int64_t walk_end = gen.TimeNs();
  gen.Append({Motion::kStill, 10.0}, &trace);
  StepCore core;
  core.Feed(trace);

  // 120 s at 1.8 steps/s gives 216 steps; the 3 % tolerance below is 6.48, so counts from 210 to
  // 222 pass.
  ASSERT_EQ(truth, 216);
  EXPECT_NEAR(static_cast<double>(core.steps_.size()), truth, 0.03 * truth);
  // The first 10 s of the walk are left out of the mean so that start-up estimates don't weigh on
  // it; 1.8 steps/s is 108 steps/min.
  EXPECT_NEAR(MeanCadence(core.cadences_, walk_start + 10 * kNsPerS, walk_end), 108.0, 2.0);
  for (const StepCadencepInfo& c : core.cadences_) {
    if (c.cadence_spm > 0.0f) {
      EXPECT_NEAR(c.cadence_spm, 108.0, 8.0);
    }
  }
  // The low-latency detector sees the same steps.
  EXPECT_NEAR(static_cast<double>(core.detector_steps_.size()), core.steps_.size(), 3.0);
  // Going idle ends the cadence once; the counter's own reset after 250
  // samples without a peak sends no second end.
  EXPECT_EQ(EndEvents(core.cadences_), 1);
  EXPECT_EQ(core.cadences_.back().cadence_spm, -1.0f);
  EXPECT_EQ(core.state_.activity_state, kStepActivityIdle);
}

TEST(StepCounterTest, TracksACadenceRamp) {
  TraceGenerator gen;
  std::vector<AccelSample> trace;
  gen.Append({Motion::kStill, 2.0}, &trace);
  const int64_t start = gen.TimeNs();
  constexpr double kSeconds = 90.0;
  const int truth = gen.Append({Motion::kWalk, kSeconds, 1.5, 2.2}, &trace);
  StepCore core;
  core.Feed(trace);
  EXPECT_NEAR(static_cast<double>(core.steps_.size()), truth, 0.03 * truth);
  // After the first seconds the cadence, averaged over 5 s windows (single
  // events jitter with the 20 ms sample grid), follows the true one within
  // 3 steps/min.
  int checked = 0;
  for (double from = 15.0; from + 5.0 <= kSeconds; from += 5.0) {
    const double mid = from + 2.5;
    // The rate rises linearly from 1.5 to 2.2 steps/s, so its value at mid-window is also the
    // window's average. The first window, 15 to 20 s, has mid 17.5 and expects about 98.2
    // steps/min.
    const double true_spm = 60.0 * (1.5 + 0.7 * mid / kSeconds);
    const double mean = MeanCadence(core.cadences_, start + static_cast<int64_t>(from * 1e9),
                                    start + static_cast<int64_t>((from + 5.0) * 1e9));
    EXPECT_NEAR(mean, true_spm, 3.0) << "window at " << from << " s";
    ++checked;
  }
  // Starts at 15, 20, ... 85 s make 15 windows; the count shows that the loop really ran over the
  // whole ramp.
  EXPECT_EQ(checked, 15);
}

TEST(StepCounterTest, MotionThatIsNotWalkingCountsAlmostNothing) {
  for (Motion motion : {Motion::kArmWaving, Motion::kTyping, Motion::kCarVibration}) {
    TraceGenerator gen;
    std::vector<AccelSample> trace;
    gen.Append({motion, 60.0}, &trace);
    // A new harness per motion keeps steps or state from one motion out of the next.
    StepCore core;
    core.Feed(trace);
    EXPECT_LT(core.steps_.size(), 5u) << static_cast<int>(motion);
  }
}

TEST(StepCounterTest, FiveSecondsWithoutAPeakResetsAndTheNextEstimateIsTheFirst) {
  TraceGenerator gen;
  std::vector<AccelSample> trace;
  gen.Append({Motion::kWalk, 20.0, 1.8, 1.8}, &trace);
  StepCore core;
  core.Feed(trace);
  ASSERT_TRUE(core.state_.tracking);
  ASSERT_EQ(core.state_.estimates_in_bout, 2);

  trace.clear();
  // At 50 samples/s this adds 225 samples, which leaves room for the last peak to lie slightly
  // before the end of the walk. The further 1.5 s brings the total to 300, past the limit of 250.
  // The same generator is used throughout, so time runs on without a gap.
  gen.Append({Motion::kStill, 4.5}, &trace);
  core.Feed(trace);
  EXPECT_TRUE(core.state_.tracking) << "fewer than 250 samples since the last peak";
  trace.clear();
  gen.Append({Motion::kStill, 1.5}, &trace);
  core.Feed(trace);
  EXPECT_FALSE(core.state_.tracking);
  EXPECT_EQ(core.state_.estimates_in_bout, 0);
  EXPECT_EQ(core.state_.periodicity_period_s, -1.0f);

  // The next walk's first estimate searches with the first threshold.
  trace.clear();
  gen.Append({Motion::kWalk, 3.0, 1.8, 1.8}, &trace);
  core.Feed(trace);
  EXPECT_FLOAT_EQ(core.state_.periodicity.params.first_search_threshold, 0.46f);
}

TEST(StepCounterTest, ResetEndsAKnownCadence) {
  TraceGenerator gen;
  std::vector<AccelSample> trace;
  gen.Append({Motion::kWalk, 20.0, 1.8, 1.8}, &trace);
  StepCore core;
  core.Feed(trace);
  // An end event is sent only when a cadence is known, so the rest of the test depends on this.
  ASSERT_GT(core.state_.cadence_spm, 0.0f);
  const size_t before = core.cadences_.size();
  stepCounterReset(&core.state_);
  ASSERT_EQ(core.cadences_.size(), before + 1);
  // The end sent by a reset carries timestamp 0, not the time of the last sample.
  EXPECT_EQ(core.cadences_.back().timestamp_ns, 0);
  EXPECT_EQ(core.cadences_.back().cadence_spm, -1.0f);
  stepCounterReset(&core.state_);
  EXPECT_EQ(core.cadences_.size(), before + 1) << "no cadence, no second end";
}

TEST(StepCounterTest, PeriodOutsideTheStepRangeLeavesPeriodAndCadence) {
  struct Case {
    float period;
    float expected_smoothed;
  };
  // S = 0.55, limit ±60/720 s per step, weight 0.3 of the newest value.
  const Case cases[] = {
      {0.17f, 0.55f},
      {1.28f, 0.55f},
      {0.56f, 0.3f * 0.56f + 0.7f * 0.55f},
      {1.20f, 0.3f * (0.55f + 60.0f / 720.0f) + 0.7f * 0.55f},
  };
  for (const Case& c : cases) {
    StepCore core;
    StepPeak peaks[4] = {};
    // Clearing the bout start by hand skips the consistency check, so the release depends only on
    // how many steps are buffered.
    core.state_.bout_start = false;
    core.state_.smoothed_period_s = 0.55f;
    core.state_.cadence_spm = 109.0f;
    for (int i = 0; i < 4; ++i) {
      peaks[i].valid = 1;
      peaks[i].timestamp_ns = (i + 1) * kNsPerS / 2;
      // A fresh copy for each call, so a change made through the pointer could not carry over to
      // the next one.
      float period = c.period;
      sendStepEvent(&core.state_, &peaks[i], &period);
    }
    // Fewer than four buffered: nothing released; the fourth is released alone.
    ASSERT_EQ(core.steps_.size(), 1u) << c.period;
    EXPECT_NEAR(core.state_.smoothed_period_s, c.expected_smoothed, 1e-5) << c.period;
    EXPECT_NEAR(core.steps_[0].step_period_s, c.expected_smoothed, 1e-5) << c.period;
    EXPECT_EQ(core.cadences_.size(), c.expected_smoothed == 0.55f ? 0u : 1u) << c.period;
    // The exact comparison picks out the rejected periods, whose expected value is the same 0.55f
    // literal. They must send no cadence event and leave the stored cadence alone.
    if (c.expected_smoothed == 0.55f) {
      EXPECT_EQ(core.state_.cadence_spm, 109.0f);
    }
  }
}

TEST(StepCounterTest, BoutStartHoldsStepsUntilFourConsistentOnes) {
  StepCore core;
  StepPeak peaks[6] = {};
  // Intervals 0.5, 0.5, 0.1 (inconsistent), then 0.5, 0.5.
  const double times[6] = {1.0, 1.5, 2.0, 2.1, 2.6, 3.1};
  for (int i = 0; i < 6; ++i) {
    peaks[i].valid = 1;
    peaks[i].timestamp_ns = static_cast<int64_t>(times[i] * 1e9);
    peaks[i].prev_step = i > 0 ? &peaks[i - 1] : nullptr;
  }
  peaks[0].best_next = &peaks[1];
  float period = 0.5f;
  for (int i = 0; i < 3; ++i) sendStepEvent(&core.state_, &peaks[i], &period);
  EXPECT_TRUE(core.steps_.empty());
  sendStepEvent(&core.state_, &peaks[3], &period);
  EXPECT_TRUE(core.steps_.empty()) << "an inconsistent interval drops the oldest";
  EXPECT_EQ(core.state_.recent_indexer.count, 3);
  // The buffer now holds 1.5, 2.0, 2.1 and 2.6 s. It has four steps again, but the 0.1 s interval
  // is still among them, so nothing is released and the bout start stays open.
  sendStepEvent(&core.state_, &peaks[4], &period);
  EXPECT_TRUE(core.steps_.empty());
  EXPECT_TRUE(core.state_.bout_start);
}

TEST(StepCounterTest, EarlierTimestampIsProcessedWithoutMovingTheClock) {
  StepCore core;
  const float xyz[3] = {0.0f, 0.0f, 9.8f};
  stepCounterProcessAccelSample(&core.state_, 2 * kNsPerS, xyz);
  stepCounterProcessAccelSample(&core.state_, 1 * kNsPerS, xyz);
  EXPECT_EQ(core.state_.latest_sample_ns, 2 * kNsPerS);
  // A gap of five seconds or more resets.
  core.state_.estimates_in_bout = 2;
  // Measured from the kept clock of 2 s, this gap is exactly 5 s, the smallest that resets. The
  // estimate count was set to 2 so that the reset shows.
  stepCounterProcessAccelSample(&core.state_, 7 * kNsPerS, xyz);
  EXPECT_EQ(core.state_.latest_sample_ns, 7 * kNsPerS);
  EXPECT_EQ(core.state_.estimates_in_bout, 0);
}

TEST(StepCounterTest, SearchWithAnEmptyRangeFindsNothingAndMissingBuffersFailInit) {
  StepCore core;
  // A recognisable value, to show that a failed search leaves the output untouched.
  int32_t lag = -7;
  EXPECT_FALSE(periodicitySearch(&core.state_.periodicity, 1.0f, 0.1f, 10, 10, &lag));
  EXPECT_EQ(lag, -7);

  StepCounterState state;
  StepCounterConfiguration config;
  getStepCounterWatchConfiguration(&config);
  float window[9];
  int64_t stamps[9];
  StepPeak peaks[30];
  StepPeak* candidates[10];
  const StepCounterBuffers missing_periodicity{9,   window,  stamps, 30,        peaks,
                                               168, nullptr, 10,     candidates};
  EXPECT_FALSE(stepCounterInitialize(&state, &config, &missing_periodicity, nullptr, nullptr));
}

TEST(StepCounterTest, SimilarityScore) {
  EXPECT_FLOAT_EQ(similarityScore(0.0f, 1.0f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(similarityScore(0.0f, 1.0f, 0.1f), 0.0f);
  EXPECT_FLOAT_EQ(similarityScore(0.5f, 0.0f, 0.5f), 1.0f);
  // 0.625 lies 0.125 from the first argument, half of 0.5 * 0.5 = 0.25, and scores 0.5. In the
  // next case the distance is twice that width, and the score stops at 0 instead of going
  // negative. Equal values score 1 even when the width is zero, as the first and third cases show.
  EXPECT_FLOAT_EQ(similarityScore(0.5f, 0.5f, 0.625f), 0.5f);
  EXPECT_FLOAT_EQ(similarityScore(0.5f, 0.5f, 1.0f), 0.0f);
}

}  // namespace
