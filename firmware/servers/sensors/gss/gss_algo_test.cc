// The glanceability state machine's thresholds and counts, the algorithm's
// inference gating, right-wrist handling and failed inferences, and the
// telemetry handler's durations.

#include "vek/sensors/gss/gss_algo.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/ttw/scripted_score.h"
#include "pw_log/host_sink.h"
#include "vek/ml/model_config.h"

namespace vek::sensors::gss {
namespace {

using algos::v0::GssAlgo;
using algos::v0::GssStateMachine;
using Event = GlanceabilityStatusDetectionEvent;
using telemetry::GssTelemetryHandler;

constexpr uint64_t kMs = 1'000'000ull;
constexpr uint64_t kS = 1'000'000'000ull;

uint64_t now_ns = 0;
uint64_t Now() { return now_ns; }

TEST(GssStateMachineTest, ThresholdsAreStrict) {
  struct Case {
    float p;
    uint8_t count;
  };
  // From a glanceable state, one reading each.
  const Case cases[] = {{0.5f, 0}, {0.3f, 0}, {0.2999f, 1}, {0.4f, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    int suspended = 0;
    GssStateMachine sm(Event::kNone, [&] { ++suspended; });
    ASSERT_TRUE(sm.EvaluateStateChange(0.9f).changed);
    const GssStateMachine::Result r = sm.EvaluateStateChange(c.p);
    EXPECT_EQ(r.state, Event::kGlanceable) << c.p;
    // The repeated glanceable report is the only change a p of 0.5 or less
    // never makes.
    EXPECT_FALSE(r.changed) << c.p;
    EXPECT_EQ(sm.non_glanceable_count(), c.count) << c.p;
    EXPECT_EQ(suspended, c.count) << c.p;
  }
}

TEST(GssStateMachineTest, NonGlanceableAtTheEleventhLowReadingAndGlanceableTwice) {
  GssStateMachine sm(Event::kNone, [] {});
  const GssStateMachine::Result first = sm.EvaluateStateChange(0.9f);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(first.state, Event::kGlanceable);
  EXPECT_TRUE(sm.EvaluateStateChange(0.9f).changed);   // the repeated report
  EXPECT_FALSE(sm.EvaluateStateChange(0.9f).changed);  // and no more
  for (int i = 1; i <= 10; ++i) {
    EXPECT_FALSE(sm.EvaluateStateChange(0.1f).changed) << i;
    // Readings between the thresholds neither count nor reset the count.
    EXPECT_FALSE(sm.EvaluateStateChange(0.4f).changed) << i;
  }
  const GssStateMachine::Result r = sm.EvaluateStateChange(0.1f);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.state, Event::kNonGlanceable);
  EXPECT_FALSE(sm.EvaluateStateChange(0.1f).changed);
  // The maximum follows the inference frequency until the next reset.
  sm.UpdateInferenceFrequencyHz(3);
  EXPECT_EQ(sm.max_non_glanceable_count(), 3u);
  sm.Reset();
  EXPECT_EQ(sm.max_non_glanceable_count(), 10u);
}

class GssAlgoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ns = 10 * kS;
    ASSERT_EQ(telemetry_.Init(nullptr), vud::kErrInvalidArg);
    algo_.Start();
  }
  // One rotation sample 100 ms after the last.
  void Sample(float x, float y = 0.0f, float z = 0.0f, float w = 1.0f) {
    now_ns += 100 * kMs;
    algo_.ProcessRotationSample(now_ns, x, y, z, w);
  }

  morvel::sensors::testing::ScriptedScore ml_{vek::ml::kGssModelConfig};
  std::vector<GssTelemetryHandler::Atom> atoms_;
  GssTelemetryHandler telemetry_{
      &Now, [this](const GssTelemetryHandler::Atom& a) { atoms_.push_back(a); }};
  std::vector<Event> published_;
  GssAlgo algo_{ml_, telemetry_, [this](Event e) { published_.push_back(e); }, &Now};
};

TEST_F(GssAlgoTest, GlanceableEpisodeIsPublishedTwiceThenStillSamplesAreSkipped) {
  ml_.Script({0.9f});
  Sample(0.1f);
  EXPECT_EQ(ml_.last_input(), (std::vector<float>{0.1f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(ml_.last_timeout_ms(), 1000u);
  // Gating is off after the change: the same orientation is inferred again.
  Sample(0.1f);
  EXPECT_EQ(published_, (std::vector<Event>{Event::kGlanceable, Event::kGlanceable}));
  EXPECT_TRUE(algo_.inference_gating());
  // Gating is on again: 0.004 away from the last processed one is skipped,
  // 0.006 is not.
  const int calls = ml_.calls();
  Sample(0.104f);
  EXPECT_EQ(ml_.calls(), calls);
  Sample(0.106f);
  EXPECT_EQ(ml_.calls(), calls + 1);
  EXPECT_EQ(published_.size(), 2u);
}

TEST_F(GssAlgoTest, SamplesWithinTheInferencePeriodAreQueuedNotInferred) {
  ml_.Script({0.9f});
  Sample(0.1f);
  now_ns += 50 * kMs;
  algo_.ProcessRotationSample(now_ns, 0.5f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(ml_.calls(), 1);
  // A frequency of 0 is refused: the 100 ms period stays.
  EXPECT_FALSE(algo_.UpdateInferencePeriodNs(0));
  EXPECT_EQ(algo_.min_inference_interval_ns(), 100 * kMs);
  EXPECT_TRUE(algo_.UpdateInferencePeriodNs(25));
  EXPECT_EQ(algo_.min_inference_interval_ns(), 40 * kMs);
}

TEST_F(GssAlgoTest, FailedInferenceKeepsTheStateAndIsCounted) {
  ml_.Script({0.9f});
  Sample(0.1f);
  ASSERT_EQ(algo_.state_machine().state(), Event::kGlanceable);
  ml_.Script({0.1f});
  ml_.LoseCompletions(3);
  for (int i = 0; i < 3; ++i) Sample(0.2f + 0.1f * static_cast<float>(i));
  EXPECT_EQ(algo_.failed_inferences(), 3u);
  EXPECT_EQ(algo_.state_machine().state(), Event::kGlanceable);
  EXPECT_EQ(algo_.state_machine().non_glanceable_count(), 0u);
  // The next answered inference counts as usual.
  Sample(0.6f);
  EXPECT_EQ(algo_.state_machine().non_glanceable_count(), 1u);
}

TEST_F(GssAlgoTest, RightWristWithoutRunForRightWristPublishesGlanceableOnly) {
  algo_.SetWristOrientation(3);
  ml_.Script({0.9f, 0.9f, 0.1f});
  for (int i = 0; i < 14; ++i)
    Sample(0.1f * static_cast<float>(i % 2) + 0.01f * static_cast<float>(i));
  EXPECT_EQ(algo_.state_machine().state(), Event::kNonGlanceable);
  algo_.Stop();
  ASSERT_FALSE(published_.empty());
  for (Event e : published_) EXPECT_EQ(e, Event::kGlanceable);
  // No transition reached the telemetry.
  telemetry_.FlushTelemetryData();
  ASSERT_FALSE(atoms_.empty());
  EXPECT_EQ(atoms_.back().glanceable_s, 0);
  EXPECT_EQ(atoms_.back().non_glanceable_s, 0);
}

TEST_F(GssAlgoTest, TelemetryCountsSecondsPerStateAndWarnsForTheClosingSideOfTheFirst) {
  pw::log_host::ScopedCapture log;
  ml_.Script({0.9f});
  Sample(0.1f);
  EXPECT_NE(log.Text().find("Unknown GSS state: 0"), std::string::npos);
  now_ns += 7 * kS + 400 * kMs;
  telemetry_.FlushTelemetryData();
  ASSERT_EQ(atoms_.size(), 1u);
  EXPECT_EQ(atoms_[0].reserved, 0);
  EXPECT_EQ(atoms_[0].glanceable_s, 7);
  EXPECT_EQ(atoms_[0].non_glanceable_s, 0);
}

}  // namespace
}  // namespace vek::sensors::gss
