// The low-SpO2 voter, model wrapper and detection checks: classification,
// level walk, gap backfill, cold start, the reverse check's sends and the
// post-checks over generated PPG.

#include "tirrak/model_wrapper.h"

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "chre.h"
#include "gtest/gtest.h"
#include "tirrak/checks.h"

namespace chre::tirrak {
namespace {

constexpr uint64_t kPeriod = ModelOutputVoter::kOutputPeriodNs;
constexpr float kPi = 3.14159265f;

// The table sits on the edges of the classifier: ties, a small spread and a top value just below
// the floor.
TEST(ModelOutputVoterTest, ClassifiesWithStrictComparisonsAndUncertainty) {
  struct Case {
    float low, medium, high;
    MlOutput expected;
  };
  // The 0.44, 0.12, 0.44 row has a spread of 0.32, which passes, so only the 0.45 floor makes it
  // uncertain.
  const Case cases[] = {
      {0.40f, 0.35f, 0.25f, MlOutput::kUncertain},  // spread 0.15
      {0.5f, 0.1f, 0.4f, MlOutput::kLow},
      {0.1f, 0.45f, 0.45f, MlOutput::kMedium},  // high is not strictly greater
      {0.05f, 0.05f, 0.9f, MlOutput::kHigh},
      {0.44f, 0.12f, 0.44f, MlOutput::kUncertain},  // max below 0.45
      {0.9f, 0.05f, 0.05f, MlOutput::kLow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModelOutputVoter::ClassifyMlOutput(c.low, c.medium, c.high), c.expected)
        << c.low << " " << c.medium << " " << c.high;
  }
}

// Outputs 2.56 s apart from `t`.
struct Feeder {
  ModelOutputVoter& voter;
  uint64_t t = 10 * kPeriod;
  // Outputs lie exactly one period apart, so no gap is ever backfilled and n calls mean n votes.
  // The time carries over between calls.
  void Add(MlOutput o, int n = 1) {
    for (int i = 0; i < n; ++i) {
      switch (o) {
        case MlOutput::kHigh:
          voter.AddModelOutput(0.05f, 0.05f, 0.9f, t);
          break;
        case MlOutput::kMedium:
          voter.AddModelOutput(0.05f, 0.9f, 0.05f, t);
          break;
        case MlOutput::kLow:
          voter.AddModelOutput(0.9f, 0.05f, 0.05f, t);
          break;
        default:
          // A spread of 0.01 makes this uncertain, although low is nominally the largest.
          voter.AddModelOutput(0.34f, 0.33f, 0.33f, t);
          break;
      }
      t += kPeriod;
    }
  }
};

// Eight highs are exactly half of sixteen, and the rule needs more than half.
TEST(ModelOutputVoterTest, NineHighsAmongSixteenMoveToHigh) {
  ModelOutputVoter voter;
  Feeder f{voter};
  f.Add(MlOutput::kHigh, 8);
  // Seven fillers keep the first high inside the window when the sixteenth output arrives; an
  // eighth would push it out and leave only eight highs again.
  f.Add(MlOutput::kUncertain, 7);
  EXPECT_EQ(voter.level(), Spo2Level::kBaseline);
  f.Add(MlOutput::kHigh);  // the ninth among the last sixteen
  EXPECT_EQ(voter.level(), Spo2Level::kHigh);
  EXPECT_EQ(voter.levels().count(), 16u);
}

// The same 33 lows end differently depending on the clock. Started at 0, the last comes at 32 x
// 2.56 = 81.92 s, too soon for low; started ten periods later it comes at 107.52 s, past the 94 s
// limit.
TEST(ModelOutputVoterTest, FallingNeedsNinetyFourSecondsBeforeLow) {
  for (const bool late : {false, true}) {
    ModelOutputVoter voter;
    voter.set_level(Spo2Level::kFalling);  // level time 0
    Feeder f{voter, late ? 10 * kPeriod : 0};
    // 32 lows in 36 are 0.889, just short of the 0.9 that leaves the falling level.
    f.Add(MlOutput::kLow, 32);
    EXPECT_EQ(voter.level(), Spo2Level::kFalling);
    f.Add(MlOutput::kLow);  // 33 lows among 36
    EXPECT_EQ(voter.level(), late ? Spo2Level::kLow : Spo2Level::kBaseline) << late;
  }
}

// Walks the whole chain on votes alone. The level time stays at the ninth high throughout, and the
// later time limits are measured from it.
TEST(ModelOutputVoterTest, HighMediumFallingLowWalk) {
  ModelOutputVoter voter;
  Feeder f{voter};
  f.Add(MlOutput::kHigh, 9);
  ASSERT_EQ(voter.level(), Spo2Level::kHigh);
  f.Add(MlOutput::kMedium, 2);  // two mediums in twelve, more than 4 s on
  ASSERT_EQ(voter.level(), Spo2Level::kMedium);
  // These mediums move the clock on; without them the five lows would come 7 periods, about 18 s,
  // after the ninth high and lead to the baseline.
  f.Add(MlOutput::kMedium, 8);
  f.Add(MlOutput::kLow, 5);  // five lows in eight, 24 s after the level time
  ASSERT_EQ(voter.level(), Spo2Level::kFalling);
  // Makes 33 lows in a row, the last 43 periods or about 110 s after the ninth high, so the 94 s
  // limit is met as well.
  f.Add(MlOutput::kLow, 28);
  EXPECT_EQ(voter.level(), Spo2Level::kLow);
}

// Gaps are rounded to whole periods: 3.8 s leaves 1.24 s over one period and adds nothing, 3.9 s
// leaves 1.34 s, more than half a period, and adds one filler.
TEST(ModelOutputVoterTest, GapsBackfillUncertainOutputs) {
  struct Case {
    uint64_t gap_ns;
    uint32_t backfilled;
  };
  const Case cases[] = {{2'560'000'000, 0},
                        {3'800'000'000, 0},
                        {3'900'000'000, 1},
                        {5'120'000'000, 1},
                        {7'680'000'000, 2}};
  for (const Case& c : cases) {
    ModelOutputVoter voter;
    voter.AddModelOutput(0.9f, 0.05f, 0.05f, 1000);
    voter.AddModelOutput(0.9f, 0.05f, 0.05f, 1000 + c.gap_ns);
    EXPECT_EQ(voter.timestamps().count(), 2 + c.backfilled) << c.gap_ns;
    // Probabilities are stored in pairs, hence twice the number of timestamps.
    EXPECT_EQ(voter.probabilities().count(), 2 * (2 + c.backfilled));
    if (c.backfilled > 0) {
      // Index 1 is the first filler, right behind the first output. Its p(low) is at index 2, as
      // the first output takes indices 0 and 1.
      EXPECT_EQ(voter.levels().UnsafeGetValueAtIndex(1), Spo2Level::kNoOutput);
      EXPECT_EQ(voter.probabilities().UnsafeGetValueAtIndex(2), -1.0f);
    }
  }
  // More than 704 missing: back to the baseline with empty histories.
  ModelOutputVoter voter;
  voter.set_level(Spo2Level::kMedium);
  voter.AddModelOutput(0.9f, 0.05f, 0.05f, 1000);
  // 706 periods mean 705 missing outputs, one over the limit. The histories are cleared before the
  // new output is recorded, so one timestamp remains.
  voter.AddModelOutput(0.9f, 0.05f, 0.05f, 1000 + 706 * kPeriod);
  EXPECT_EQ(voter.timestamps().count(), 1u);
  EXPECT_EQ(voter.level(), Spo2Level::kBaseline);
}

// Feeds outputs with a p(low) of 0.9 or 0.34 and then moves the three settings one at a time, so a
// changed answer can be traced to a single cause.
TEST(ModelOutputVoterTest, HypoxiaHistoryLooksBackAndSkipsTheOldest) {
  ModelOutputVoter voter;
  Feeder f{voter};
  f.Add(MlOutput::kLow);
  f.Add(MlOutput::kLow);
  EXPECT_FALSE(voter.CheckSufficientHypoxiaHistory()) << "the oldest value is never read";
  f.Add(MlOutput::kLow);
  EXPECT_TRUE(voter.CheckSufficientHypoxiaHistory());
  f.Add(MlOutput::kUncertain, 4);  // one low left among the last five
  EXPECT_FALSE(voter.CheckSufficientHypoxiaHistory());
  // Looking one output further back reaches the second low as well, which makes two lows and is
  // enough.
  voter.lookback_count = 6;
  EXPECT_TRUE(voter.CheckSufficientHypoxiaHistory());
  // Now above the 0.9 of the stored lows, so none of them counts.
  voter.probability_threshold = 0.95f;
  EXPECT_FALSE(voter.CheckSufficientHypoxiaHistory());
  // With the check off the answer is true even though the history just failed.
  voter.post_check_enabled = false;
  EXPECT_TRUE(voter.CheckSufficientHypoxiaHistory());
}

// Covers both halves of a row: columns 0 to 7 hold the clamped values, and 8 to 15 the compressed
// ones in the same order.
TEST(TirrakModelWrapperTest, RowsClampAndCompressWithTheSignOfTheClampedValue) {
  const float values[8] = {0.5f, -3.0f, 0.0f, -0.0f, 1.8f, 100.0f, -0.1f, 0.01f};
  float row[16];
  TirrakModelWrapper::BuildRow(values, row);
  EXPECT_FLOAT_EQ(row[0], 0.5f);
  EXPECT_FLOAT_EQ(row[1], -1.8f);
  EXPECT_FLOAT_EQ(row[8], std::log(1 + 31 * 0.5f) / std::log(32.0f));
  // Compressed from -3, not from the clamped -1.8, which would give about -1.17 instead of -1.31.
  EXPECT_FLOAT_EQ(row[9], -std::log(1 + 31 * 3.0f) / std::log(32.0f));
  EXPECT_EQ(row[10], 0.0f);
  EXPECT_TRUE(std::signbit(row[11]));  // -0 counts as negative: -0 out
  EXPECT_FLOAT_EQ(row[13], 1.8f);      // ln(3101)/ln(32) clamped
  EXPECT_FLOAT_EQ(row[14], -std::log(1 + 3.1f) / std::log(32.0f));
}

// Answers each request later, in request order, with scripted outputs.
class ScriptedInference : public tarvix::inference::AsynchronousInference {
 public:
  ScriptedInference() : AsynchronousInference(CHREX_TFLM_MODEL_PPG_ML_SENSING) {}
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    // 64 rows of 16 float columns, four bytes each.
    EXPECT_EQ(input.size(), 4096u);
    if (fail) return false;
    cookies.push_back(cookie);
    return true;
  }
  std::deque<const void*> cookies;
  bool fail = false;
};

struct WrapperListener : TirrakModelWrapper::Listener {
  // Moves on one period per call. The wrapper asks once per window, so consecutive windows are
  // stamped 2.56 s apart and the voter sees no gaps.
  uint64_t Now() override { return now += kPeriod; }
  void OnModelDetection(bool repeat, const ProbabilityHistory& p, const LevelHistory&,
                        const TimestampHistory&, bool reverse) override {
    // Only the number of probabilities is kept, because the wrapper clears the histories as soon
    // as this returns.
    detections.push_back({repeat, reverse, p.count()});
  }
  void OnPostCheckFailure(uint32_t f, bool a, bool b, bool) override {
    failures.push_back({f, a, b});
  }
  struct Detection {
    bool repeat, reverse;
    uint32_t probabilities;
  };
  struct Failure {
    uint32_t channels;
    bool history, no_breathing;
  };
  uint64_t now = 0;
  std::vector<Detection> detections;
  std::vector<Failure> failures;
};

// A periodic window: the AC channels carry a 1.2-Hz pulse.
void PulseWindow(FeatureQueue (&q)[kFeatureQueues], uint32_t window) {
  for (auto& queue : q) queue.clear();
  for (uint32_t i = 0; i < kWindowSamples; ++i) {
    const float t = static_cast<float>(window * kWindowSamples + i) / 25.0f;
    const float pulse = std::sin(2 * kPi * 1.2f * t);
    // A swing from about -0.8 to 0.8 is far above the 0.05 the range check asks for and well
    // inside its limit of 16.
    for (uint32_t c = 0; c < 6; ++c) q[c].push(0.8f * pulse);
    q[kDcRed].push(0.8f);
    q[kDcInfrared].push(0.9f);
  }
}

class WrapperTest : public ::testing::Test {
 protected:
  // Requests still in flight give their cookies back.
  void TearDown() override {
    for (const void* cookie : inference_.cookies) chreHeapFree(const_cast<void*>(cookie));
  }
  bool Send(uint32_t window) {
    PulseWindow(q_, window);
    return wrapper_->OnProcessedPpgReady(q_, ReverseCheckState::kNormal);
  }
  // Answers the oldest request.
  bool Answer(float low, float medium, float high, bool success = true) {
    const float out[3] = {low, medium, high};
    const void* cookie = inference_.cookies.front();
    inference_.cookies.pop_front();
    // Success reports 12 bytes, the three floats the wrapper insists on; failure reports no output
    // at all.
    const chrexTflmInferenceResult result{cookie, success, success ? 12u : 0u,
                                          success ? out : nullptr, 1};
    return wrapper_->HandleInferenceComplete(result);
  }
  ScriptedInference inference_;
  WrapperListener listener_;
  std::unique_ptr<TirrakModelWrapper> wrapper_ =
      std::make_unique<TirrakModelWrapper>(inference_, listener_);
  FeatureQueue q_[kFeatureQueues];
};

// Six results are swallowed by the cold start and leave no trace in the voter's histories; the
// reset makes the count start over.
TEST_F(WrapperTest, TheSeventhResultAfterAResetIsTheFirstVoted) {
  for (uint32_t w = 0; w < 7; ++w) ASSERT_TRUE(Send(w));
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(Answer(0.9f, 0.05f, 0.05f)) << i;
  EXPECT_EQ(wrapper_->voter().timestamps().count(), 0u);
  EXPECT_TRUE(Answer(0.9f, 0.05f, 0.05f));
  EXPECT_EQ(wrapper_->voter().timestamps().count(), 1u);
  wrapper_->Reset();
  ASSERT_TRUE(Send(7));
  EXPECT_FALSE(Answer(0.9f, 0.05f, 0.05f));
  EXPECT_EQ(wrapper_->reverse_check().count(), 1u);  // emptied by the reset
}

// Takes the window through its ways of being dropped: too little range, too large a value, and a
// request that is turned down.
TEST_F(WrapperTest, FlatOrWildFeaturesAndRefusedRequestsDropTheWindow) {
  PulseWindow(q_, 0);
  for (uint32_t i = 0; i < kWindowSamples; ++i) {
    // Rebuild the normalised green flat.
    q_[kNormGreen].pop();
    q_[kNormGreen].push(0.3f);
  }
  EXPECT_FALSE(wrapper_->OnProcessedPpgReady(q_, ReverseCheckState::kNormal));
  EXPECT_FALSE(wrapper_->feature_range_stats().passing);
  PulseWindow(q_, 0);
  q_[kNormRed].pop();
  // One sample beyond the limit of 16 is enough to reject the window.
  q_[kNormRed].push(17.0f);
  EXPECT_FALSE(wrapper_->OnProcessedPpgReady(q_, ReverseCheckState::kNormal));
  EXPECT_TRUE(inference_.cookies.empty());
  inference_.fail = true;
  // This window is in range and fails only at the request, so it adds no range failure to the
  // statistics.
  EXPECT_FALSE(Send(1));
  EXPECT_EQ(wrapper_->feature_range_stats().failures, 1u);
}

// The request itself is accepted and its cookie comes back as usual; only the result is thrown
// away, because no check was started.
TEST_F(WrapperTest, AReverseResultWithNoCheckRunningIsDiscarded) {
  PulseWindow(q_, 0);
  ASSERT_TRUE(wrapper_->OnProcessedPpgReady(q_, ReverseCheckState::kVerdict));
  EXPECT_FALSE(Answer(0.9f, 0.05f, 0.05f));
  EXPECT_TRUE(listener_.detections.empty());
  EXPECT_EQ(wrapper_->reverse_check().count(), 0u);  // not a normal window
  ASSERT_TRUE(Send(1));
  // A failed inference is dropped before the reverse state or the cold start is looked at.
  EXPECT_FALSE(Answer(0.9f, 0.05f, 0.05f, /*success=*/false));
}

// Scripted lows over periodic windows: the level reaches low, the checks
// pass, the reverse check sends eleven windows and its verdict reports.
TEST_F(WrapperTest, LowLevelRunsPostChecksAndTheReverseCheck) {
  ModelOutputVoter& voter = wrapper_->voter();
  // Starting at falling saves the walk through high and medium; only the 33 lows in 36 and the 94
  // s remain to be met.
  voter.set_level(Spo2Level::kFalling);
  uint32_t window = 0;
  // The wrapper sets the level to medium as soon as its checks are done, so medium marks the end
  // of the run. It takes 39 windows: six for the cold start and 33 lows, the last stamped 99.84 s.
  // The bound of 200 stops a test that would not end.
  while (voter.level() != Spo2Level::kMedium && window < 200) {
    ASSERT_TRUE(Send(window++));
    Answer(0.9f, 0.05f, 0.05f);
  }
  ASSERT_LT(window, 200u);
  ASSERT_TRUE(listener_.failures.empty());
  EXPECT_TRUE(wrapper_->reverse_check_ongoing());
  EXPECT_EQ(inference_.cookies.size(), 11u);  // six reversed, five replayed
  // The first five reversed windows are answered without effect; the sixth carries the verdict.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Answer(0.9f, 0.05f, 0.05f));
  EXPECT_TRUE(listener_.detections.empty());
  EXPECT_FALSE(Answer(0.9f, 0.05f, 0.05f));  // the verdict
  ASSERT_EQ(listener_.detections.size(), 1u);
  EXPECT_TRUE(listener_.detections[0].reverse);
  EXPECT_FALSE(listener_.detections[0].repeat);
  EXPECT_GT(listener_.detections[0].probabilities, 0u);
  EXPECT_EQ(voter.probabilities().count(), 0u);  // emptied after the report
  // The replayed windows are not voted on either. The last of them clears the ongoing flag.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Answer(0.9f, 0.05f, 0.05f));
  EXPECT_FALSE(wrapper_->reverse_check_ongoing());
  EXPECT_TRUE(wrapper_->repeat());
}

// The voter keeps its state across the reset while the reverse check loses its windows, which is
// how a low level can meet too short a history.
TEST_F(WrapperTest, FewerThanSixWindowsReportsWithAFalseVerdict) {
  // Forty windows in flight, then a reset (sampling stopped) and one more:
  // the reverse check holds a single window when the level reaches low.
  ModelOutputVoter& voter = wrapper_->voter();
  voter.set_level(Spo2Level::kFalling);
  // Makes the history check pass whatever was stored, so the outcome does not hang on it.
  voter.post_check_enabled = false;
  for (uint32_t w = 0; w < 40; ++w) ASSERT_TRUE(Send(w));
  wrapper_->Reset();
  ASSERT_TRUE(Send(40));
  EXPECT_EQ(wrapper_->reverse_check().count(), 1u);
  // The first six answers go to the cold start that the reset began again, so voting starts with
  // window 6. The loop ends on the first detection.
  while (!inference_.cookies.empty() && listener_.detections.empty()) {
    Answer(0.9f, 0.05f, 0.05f);
  }
  ASSERT_EQ(listener_.detections.size(), 1u) << static_cast<int>(voter.level());
  EXPECT_FALSE(listener_.detections[0].reverse);
  EXPECT_FALSE(wrapper_->reverse_check_ongoing());
  EXPECT_EQ(voter.level(), Spo2Level::kMedium);
  // The 33rd voted low (window 38) detects; 39 and 40 are still in flight
  // and no reverse-check window was sent.
  EXPECT_EQ(inference_.cookies.size(), 2u);
}

// Looks at the check alone, without model or voter. Half of the pushed samples are kept, so 512
// pushes fill the 256 it judges.
TEST(TirrakPostCheckTest, PeriodicityAndBreathingOverTheLast256KeptSamples) {
  TirrakPostCheck check;
  // Before 512 pushes (256 kept): +inf passes, no breathing.
  for (uint32_t i = 0; i < 510; ++i) check.PushPpg({0, 0, 0});
  // Starts at a value the check would not leave by chance, so the 0 below shows that it was
  // written.
  uint32_t failed = 9;
  EXPECT_TRUE(std::isinf(check.GetPpgPeriodicity(check.ring(0))));
  EXPECT_TRUE(check.CheckIfPpgPeriodic(&failed));
  EXPECT_EQ(failed, 0u);
  EXPECT_FALSE(check.CheckIfPpgHasBreathing());

  struct Case {
    const char* name;
    float pulse[3];   // amplitude of 1.2 Hz per ring
    float breath[3];  // amplitude of 0.3 Hz per ring
    float noise[3];   // amplitude of white noise (not periodic)
    bool periodic;
    uint32_t failed;
    bool breathing;
  };
  // One bad channel is tolerated and still reported, two are not. Breathing can be present while
  // the signal passes as periodic, so the two answers are independent.
  const Case cases[] = {
      {"periodic", {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, true, 0, false},
      {"one channel not periodic", {1, 0, 1}, {0, 0, 0}, {0, 1, 0}, true, 1, false},
      {"two channels not periodic", {0, 0, 1}, {0, 0, 0}, {1, 1, 0}, false, 2, false},
      {"breathing-dominated", {0.3f, 0.3f, 0.3f}, {1, 1, 1}, {0, 0, 0}, true, 0, true},
      {"dead (all zero)", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, 2, false},
  };
  for (const Case& c : cases) {
    TirrakPostCheck post;
    uint32_t seed = 12345;
    // A small generator with a fixed seed, whose unsigned arithmetic wraps by definition, so runs
    // repeat exactly. The top 24 bits are scaled to between -0.5 and 0.5.
    const auto noise = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    };
    // 512 samples at 25 a second are 20.48 s, about six breaths at 0.3 Hz.
    for (uint32_t i = 0; i < 512; ++i) {
      const float t = static_cast<float>(i) / 25.0f;
      float v[3];
      for (int k = 0; k < 3; ++k) {
        v[k] = c.pulse[k] * std::sin(2 * kPi * 1.2f * t) +
               c.breath[k] * std::sin(2 * kPi * 0.3f * t) + c.noise[k] * noise();
      }
      post.PushPpg(v);
    }
    uint32_t f = 0;
    EXPECT_EQ(post.CheckIfPpgPeriodic(&f), c.periodic) << c.name;
    EXPECT_EQ(f, c.failed) << c.name;
    EXPECT_EQ(post.CheckIfPpgHasBreathing(), c.breathing) << c.name;
  }
}

// Records the order of the sends. The window is noted before the answer is given, so a refused
// send is counted too; fail_at counts from 1, and a negative value refuses none.
struct CountingSender : WindowSender {
  bool SendWindow(const FeatureQueue (&q)[kFeatureQueues], ReverseCheckState state) override {
    states.push_back(state);
    first_values.push_back(q[0][0]);
    return fail_at < 0 || static_cast<int>(states.size()) != fail_at;
  }
  std::vector<ReverseCheckState> states;
  std::vector<float> first_values;
  int fail_at = -1;
};

// Sample i of window w is w x 100 + i, so the first value sent tells both which window it is and
// which way it runs: 500 is window 5 forwards, 563 the same window reversed.
TEST(ReverseCheckTest, SixReversedThenFiveReplayed) {
  ReverseCheck check;
  FeatureQueue q[kFeatureQueues];
  CountingSender sender;
  for (uint32_t w = 0; w < 6; ++w) {
    // Tried with zero to five windows stored; it refuses each time and sends nothing.
    EXPECT_FALSE(check.StartReverseCheck(sender));  // fewer than six
    for (auto& queue : q) {
      queue.clear();
      for (uint32_t i = 0; i < kWindowSamples; ++i) queue.push(static_cast<float>(w * 100 + i));
    }
    check.PushFeatures(q);
  }
  EXPECT_TRUE(sender.states.empty());
  ASSERT_TRUE(check.StartReverseCheck(sender));
  ASSERT_EQ(sender.states.size(), 11u);
  using S = ReverseCheckState;
  const S expected[11] = {S::kIgnored, S::kIgnored, S::kIgnored,   S::kIgnored,
                          S::kIgnored, S::kVerdict, S::kIgnored,   S::kIgnored,
                          S::kIgnored, S::kIgnored, S::kReplayDone};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(sender.states[i], expected[i]) << i;
  EXPECT_EQ(sender.first_values[0], 563.0f);  // newest window, reversed
  EXPECT_EQ(sender.first_values[5], 63.0f);   // oldest, reversed
  EXPECT_EQ(sender.first_values[6], 100.0f);  // window 1 in time order
  EXPECT_EQ(sender.first_values[10], 500.0f);

  CountingSender failing;
  // The third send is refused and the check gives up at once, leaving eight windows unsent. That
  // it gets so far shows the earlier run kept its six windows.
  failing.fail_at = 3;
  EXPECT_FALSE(check.StartReverseCheck(failing));
  EXPECT_EQ(failing.states.size(), 3u);
}

// Keeps the number of windows in the history and the verdict, which is what tells an early motion
// report from a late still one.
struct MotionRecorder : MotionCheck::Listener {
  void PostDetectionMotionUpdate(const MotionHistory& history, bool motion) override {
    reports.push_back({history.count(), motion});
  }
  struct Report {
    uint32_t windows;
    bool motion;
  };
  std::vector<Report> reports;
};

// Runs the check twice with one clock. The first run begins with a shake and ends at the second
// window; the second is still throughout and has to wait for thirty.
TEST(MotionCheckTest, FirstWindowNeverReportsAndStillnessReportsAfterThirty) {
  MotionRecorder recorder;
  MotionCheck check(&recorder);
  const float still[3] = {0, 0, 9.81f};
  uint64_t t = 1'000'000'000;
  EXPECT_FALSE(check.ProcessAccelSample(still, t));  // inactive: ignored by HandleAccelData
  check.StartCheckingForMotion();
  // A shake in the first second only.
  for (int i = 0; i < 25; ++i, t += 40'000'000) {
    const float shake[3] = {i % 2 ? 20.0f : -20.0f, 0, 9.81f};
    check.ProcessAccelSample(shake, t);
  }
  // Stops at the first report, and after 40 s of samples at the latest, so a missing report fails
  // the test instead of hanging it.
  for (int i = 0; i < 25 * 40 && recorder.reports.empty(); ++i, t += 40'000'000) {
    check.ProcessAccelSample(still, t);
  }
  ASSERT_EQ(recorder.reports.size(), 1u);
  // The second window still holds the shake's bucket: motion.
  EXPECT_TRUE(recorder.reports[0].motion);
  EXPECT_EQ(recorder.reports[0].windows, 2u);
  EXPECT_FALSE(check.active());

  recorder.reports.clear();
  // A report ends the check, so it has to be started again. The count of 30 below shows that the
  // windows of the first run are not carried over.
  check.StartCheckingForMotion();
  for (int i = 0; i < 25 * 40 && recorder.reports.empty(); ++i, t += 40'000'000) {
    check.ProcessAccelSample(still, t);
  }
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_FALSE(recorder.reports[0].motion);
  EXPECT_EQ(recorder.reports[0].windows, 30u);
}

}  // namespace
}  // namespace chre::tirrak
