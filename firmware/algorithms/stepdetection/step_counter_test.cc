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

class StepCore {
 public:
  StepCore() {
    buffers_ = StepCounterBuffers{9,   window_, stamps_, 30, peaks_, 168, periodicity_,
                                  10, candidates_};
    getStepCounterWatchConfiguration(&config_);
    EXPECT_TRUE(stepCounterInitialize(&state_, &config_, &buffers_, &StepCore::OnStep, this));
    StepDetectorParameters params;
    getStepDetectorWatchConfiguration(&params);
    EXPECT_TRUE(stepDetectorInitialize(&detector_, &params, &StepCore::OnDetector, this));
    state_.detector = &detector_;
    state_.cadence_callback = &StepCore::OnCadence;
    state_.cadence_context = this;
  }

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

TEST(StepCounterTest, CountsAWalkAtItsCadence) {
  TraceGenerator gen;
  std::vector<AccelSample> trace;
  gen.Append({Motion::kStill, 2.0}, &trace);
  const int truth = gen.Append({Motion::kWalk, 120.0, 1.8, 1.8}, &trace);
  gen.Append({Motion::kStill, 8.0}, &trace);
  StepCore core;
  core.Feed(trace);
  printf("truth %d counted %zu detector %zu cadences %zu\n", truth, core.steps_.size(),
         core.detector_steps_.size(), core.cadences_.size());
  if (core.cadences_.size() > 2) {
    printf("last cadence %f, %f\n", core.cadences_[core.cadences_.size() - 2].cadence_spm,
           core.cadences_.back().cadence_spm);
  }
  EXPECT_NEAR(static_cast<double>(core.steps_.size()), truth, 0.03 * truth);
}

}  // namespace
