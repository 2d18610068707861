/*
 * Exercises the spectral step counter, its arbitration classifier and the inference wrapper on a
 * host, without a trained model. The fixture feeds generated accelerometer traces sample by sample
 * and records what the step and arbitration callbacks deliver, while a scripted double answers the
 * inferences. Durations are chosen in samples: at 50 Hz the first evaluation needs 512 samples and
 * later ones follow 90 samples, or 1.8 s, apart, so several feeds last 1.8 s or a multiple of it.
 * The last two tests bypass the counter and call the classifier and the wrapper directly.
 */
#include "morvel/sensors/stepdetection/spectral_step_counter.h"

#include <cmath>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/stepdetection/scripted_inference.h"
#include "morvel/sensors/stepdetection/step_traces.h"
#include "pw_log/host_sink.h"

namespace morvel::sensors {
namespace {

using testing::AccelSample;
using testing::kSpectral;
using testing::kTimeDomain;
using testing::Motion;
using testing::ScriptedInference;
using testing::TraceGenerator;

struct Arbitration {
  int64_t t_ns;
  bool frequency_domain;
};

class SpectralFixture : public ::testing::Test {
 protected:
  SpectralFixture() : counter_(std::make_unique<SpectralStepCounter>()) {
    counter_->classifier().inference().SetBlockingInference(&inference_);
    counter_->SetStepCallback([this](int64_t, SpectralStepInfo info) { steps_.push_back(info); });
    counter_->SetArbitrationCallback([this](int64_t t, bool frequency) {
      arbitrations_.push_back({t, frequency});
    });
  }

  // The generator is created by the first call and kept, so later calls continue the same trace
  // and their rate_hz has no effect. A test that needs another rate must pass it in its first
  // Feed.
  void Feed(Motion motion, double seconds, double hz = 0.0, double rate_hz = 50.0) {
    std::vector<AccelSample> trace;
    if (generator_ == nullptr) generator_ = std::make_unique<TraceGenerator>(rate_hz);
    generator_->Append({motion, seconds, hz, hz}, &trace);
    for (const AccelSample& s : trace) counter_->ProcessAccelSample(s.t_ns, s.x, s.y, s.z);
  }

  // The counter is handed the address of this double. Members are destroyed in reverse order, so
  // declaring it before counter_ keeps it alive for as long as the counter.
  ScriptedInference inference_;
  std::unique_ptr<SpectralStepCounter> counter_;
  std::unique_ptr<TraceGenerator> generator_;
  std::vector<SpectralStepInfo> steps_;
  std::vector<Arbitration> arbitrations_;
};

TEST_F(SpectralFixture, FewerThan512SamplesEstimateNothing) {
  inference_.Script({kSpectral});
  Feed(Motion::kWalk, 10.2, 1.8);  // 510 samples at 50 Hz
  EXPECT_EQ(inference_.calls(), 0);
  EXPECT_TRUE(steps_.empty());
  EXPECT_TRUE(arbitrations_.empty());
  EXPECT_EQ(counter_->step_frequency_hz(), -1.0f);
}

TEST_F(SpectralFixture, AWrongRateSkipsEveryHopWithOneLogLine) {
  inference_.Script({kSpectral});
  pw::log_host::ScopedCapture logs;
  Feed(Motion::kWalk, 30.0, 1.8, 44.0);  // 1320 samples
  // Integer division gives (1320 - 512) / 90 = 808 / 90 = 8, plus the first full window: nine
  // evaluations, each logging the rate mismatch once and stopping before the inference.
  const size_t hops = 1 + (1320 - 512) / 90;
  EXPECT_EQ(logs.Count("Rate: 44.00 != 50.00 Hz"), hops) << logs.Text();
  EXPECT_EQ(inference_.calls(), 0);
  EXPECT_TRUE(steps_.empty());
}

TEST_F(SpectralFixture, WalkInFrequencyDomainEmitsStepsAtTheStepFrequency) {
  inference_.Script({kSpectral});
  Feed(Motion::kWalk, 60.0, 1.8);
  ASSERT_FALSE(arbitrations_.empty());
  EXPECT_TRUE(arbitrations_.front().frequency_domain);
  EXPECT_NEAR(counter_->step_frequency_hz(), 1.8, 0.05);
  ASSERT_GT(steps_.size(), 20u);
  // Steps run back to one window before the switch and then follow the
  // spectrum, one per decimated sample at most.
  const double span_s = (steps_.back().timestamp_ns - steps_.front().timestamp_ns) / 1e9;
  // N steps enclose N - 1 intervals, hence the subtraction before dividing by the span.
  EXPECT_NEAR((steps_.size() - 1) / span_s, 1.8, 0.05);
  EXPECT_NEAR(steps_.back().step_period_s, 1.0 / 1.8, 0.02);
  EXPECT_EQ(inference_.last_timeout_ms(), 1000u);
  EXPECT_EQ(inference_.last_input().size(), 126u);
  // The first features are the running means: gravity on z.
  EXPECT_NEAR(inference_.last_input()[2], 9.8, 0.5);
}

TEST_F(SpectralFixture, APeakTenBinsFromTheTrackIsIgnored) {
  inference_.Script({kSpectral});
  Feed(Motion::kWalk, 20.0, 1.8);
  ASSERT_NEAR(counter_->step_frequency_hz(), 1.8, 0.05);
  // Track 1.0 Hz: 1.8 Hz lies about eight bins away and is still followed;
  // at 0.8 Hz it lies ten bins away and is ignored although it is the
  // largest peak in the band.
  counter_->SetSmoothedFrequencyForTest(1.05f);
  // With bins of 50 / 512, about 0.098 Hz, the 1.8 Hz peak lies 7.7 bins from 1.05 Hz here and
  // 10.2 bins from 0.8 Hz below. Each feed of 1.8 s adds 90 samples, so exactly one evaluation
  // sees the forced track.
  Feed(Motion::kWalk, 1.8, 1.8);
  EXPECT_NEAR(counter_->step_frequency_hz(), 1.8, 0.05);
  counter_->SetSmoothedFrequencyForTest(0.8f);
  Feed(Motion::kWalk, 1.8, 1.8);
  EXPECT_EQ(counter_->step_frequency_hz(), -1.0f);
}

TEST_F(SpectralFixture, TwoQuietEvaluationsReturnToTheTimeDomain) {
  inference_.Script({kSpectral});
  Feed(Motion::kWalk, 30.0, 1.8);
  ASSERT_EQ(counter_->classifier().state(), StepArbitrationClassifier::kFrequencyDomainState);
  const size_t before = arbitrations_.size();
  // One quiet evaluation is not enough; the second switches back. (The
  // first hop after the walk still holds some walking.)
  Feed(Motion::kStill, 1.8 * 2);
  EXPECT_EQ(counter_->classifier().state(), StepArbitrationClassifier::kFrequencyDomainState)
      << counter_->activity_level_g();
  // The third hop of stillness is the second quiet evaluation, because the first one still
  // overlapped the walk.
  Feed(Motion::kStill, 1.8);
  ASSERT_GT(arbitrations_.size(), before) << counter_->activity_level_g();
  EXPECT_FALSE(arbitrations_.back().frequency_domain);
  EXPECT_EQ(counter_->step_frequency_hz(), -1.0f);
  EXPECT_EQ(counter_->classifier().state(), StepArbitrationClassifier::kTimeDomainState);
  EXPECT_LT(counter_->activity_level_g(), 0.03f);
}

TEST_F(SpectralFixture, ALostCompletionIsAFailedInferenceAndKeepsTheArbitration) {
  inference_.Script({kSpectral});
  Feed(Motion::kWalk, 30.0, 1.8);
  ASSERT_EQ(counter_->classifier().state(), StepArbitrationClassifier::kFrequencyDomainState);
  const size_t arbitrations = arbitrations_.size();
  const size_t steps = steps_.size();
  // Two lost completions match the two hops fed next, so both inferences fail and neither brings a
  // new vote to the classifier.
  inference_.LoseCompletions(2);
  Feed(Motion::kWalk, 1.8 * 2, 1.8);
  EXPECT_EQ(counter_->classifier().inference().failed_inferences(), 2u);
  EXPECT_EQ(counter_->classifier().state(), StepArbitrationClassifier::kFrequencyDomainState);
  EXPECT_EQ(arbitrations_.size(), arbitrations);
  EXPECT_GT(steps_.size(), steps) << "steps keep coming while the model is silent";
}

TEST(StepArbitrationClassifierTest, HmmNeedsFourSpectralVotesAndRejectsBadSums) {
  StepArbitrationClassifier classifier;
  classifier.Initialize({});
  const float spectral[3] = {0.05f, 0.05f, 0.9f};
  for (int i = 0; i < 3; ++i) {
    // The return value is the vote of this single output, while state() follows the filtered
    // belief. The two therefore disagree for the first three votes, and only the fourth moves the
    // state.
    EXPECT_EQ(classifier.ProcessInferenceOutput(spectral), ArbitrationOutput::kSpectral);
    EXPECT_EQ(classifier.state(), StepArbitrationClassifier::kTimeDomainState) << i;
  }
  classifier.ProcessInferenceOutput(spectral);
  EXPECT_EQ(classifier.state(), StepArbitrationClassifier::kFrequencyDomainState);
  EXPECT_EQ(classifier.previous_state(), StepArbitrationClassifier::kTimeDomainState);

  const float belief1 = classifier.belief()[1];
  // These outputs sum to 1.5, so they are rejected: the call answers time domain, logs the sum and
  // leaves the belief as it was. The belief is saved beforehand to prove that.
  const float bad[3] = {0.5f, 0.5f, 0.5f};
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(classifier.ProcessInferenceOutput(bad), ArbitrationOutput::kTimeDomain);
  EXPECT_TRUE(logs.Contains("Arb sum != 1.0"));
  EXPECT_EQ(classifier.belief()[1], belief1);

  const float time_domain[3] = {0.9f, 0.05f, 0.05f};
  EXPECT_EQ(classifier.ProcessInferenceOutput(time_domain), ArbitrationOutput::kTimeDomain);
}

TEST(SpectralStepsMicroInferenceTest, OnlyIndexZeroExists) {
  SpectralStepsMicroInference inference;
  size_t count = 0;
  EXPECT_NE(inference.GetInputBuffer(0, &count), nullptr);
  EXPECT_EQ(count, 126u);
  EXPECT_NE(inference.GetOutput(0, &count), nullptr);
  EXPECT_EQ(count, 3u);
  // The second argument is a regular expression matched against the dying process's error output,
  // which is why the parentheses of the next check are escaped.
  EXPECT_DEATH(inference.GetInputBuffer(1, &count), "index == 0");
  EXPECT_DEATH(inference.GetOutput(3, &count), "index < static_cast<int>\\(kOutputCount\\)");
}

}  // namespace
}  // namespace morvel::sensors
