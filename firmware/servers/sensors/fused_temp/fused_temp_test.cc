// The fused-temperature algorithm: the formulas against worked values, the
// heat-flow metric through AP power-state sequences, the heart-beat on
// missing input and the delayed stop.

#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/fused_temp/algorithm.h"
#include "vek/sensors/testing/on_worker.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors::fused_temp {
namespace {

using skintemp::HeatFluxSample;

// A global because SetApStateSource() takes a plain function pointer, which cannot capture the
// fixture.
vud::VudApPowerState g_state = vud::kVudApPowerUnknown;
vud::VudApPowerState TestState() { return g_state; }

// Records calls and delivers nothing; samples reach the algorithm only through the fixture's
// Input().
class Source : public HeatFluxSource {
 public:
  vud::VudErr Start(uint64_t period_ns) override {
    period = period_ns;
    ++starts;
    return vud::kErrNone;
  }
  vud::VudErr Stop() override {
    ++stops;
    return vud::kErrNone;
  }
  uint64_t period = 0;
  int starts = 0;
  int stops = 0;
};

class FusedTempTest : public vud::testing::SensorFixture {
 protected:
  // The AP state source is set before Init() and Start(), and only kAmbient is started. Its
  // callback still receives the whole Result, so one algorithm type is enough to check skin and
  // heat flow too.
  void SetUp() override {
    SensorFixture::SetUp();
    worker_ = NewWorker("fused");
    // g_state outlives each fixture, so a state left by the previous test has to be cleared here.
    g_state = vud::kVudApPowerUnknown;
    algo_.SetApStateSource(&TestState);
    OnWorker([&] {
      // An ASSERT inside this lambda leaves the lambda only; SetUp() itself carries on after a
      // failure.
      ASSERT_EQ(algo_.Init(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef),
                           &source_),
                vud::kErrNone);
      algo_.SetResultCallback(kAmbient, [this](const Result& r) { results_.push_back(r); });
      ASSERT_EQ(algo_.Start(kAmbient), vud::kErrNone);
    });
  }
  // The algorithm shares ownership of the worker, so it is shut down on that worker and pending
  // work is drained before the fixture drops its own reference.
  void TearDown() override {
    OnWorker([&] { algo_.DeinitForTest(); });
    Settle();
    worker_ = nullptr;
    SensorFixture::TearDown();
  }

  // The state is set first because the algorithm asks TestState() for it while handling the
  // sample. The sample holds bottom before top, and its accuracy of 4 is what results carry as
  // temperature_accuracy.
  void Input(float bottom, float top, vud::VudApPowerState state, uint64_t t = 1) {
    g_state = state;
    const HeatFluxSample s{t, {bottom, top}, 4};
    OnWorker([&] { algo_.OnHeatFluxInput(&s); });
  }

  template <typename Fn>
  void OnWorker(Fn fn) {
    ::vek::sensors::testing::RunOnWorker(*worker_, fn, [] { Settle(); });
  }

  // Advances one millisecond at a time and drains the worker after each, so a timer's work runs
  // close to its due time instead of after one large jump.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      AdvanceMs(1);
      Settle();
    }
  }

  FusedTemperatureAlgorithm algo_;
  Source source_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  std::vector<Result> results_;
};

// Skin works out as 33 - 0.55 * (30 - 25) = 30.25.
TEST_F(FusedTempTest, FormulasOnTheFirstSampleAndTheHeatFluxSourcePeriod) {
  EXPECT_EQ(source_.starts, 1);
  EXPECT_EQ(source_.period, kInputPeriodNs);
  Input(33.0f, 30.0f, vud::kVudApPowerUnknown, 77);
  ASSERT_EQ(results_.size(), 1u);
  const Result& r = results_[0];
  EXPECT_EQ(r.timestamp, 77u);
  // First sample: the smoothed values are the inputs.
  EXPECT_NEAR(r.skin_temperature, 1.0 * (33.0 - 0.55 * (30.0 - 25.0)), 1e-4);
  // 0.08 + 29.4 - 1.17 = 28.31.
  EXPECT_NEAR(r.ambient_temperature, 0.08 + 0.98 * 30.0 + 0.39 * (30.0 - 33.0), 1e-4);
  EXPECT_EQ(r.temperature_accuracy, 4);
  EXPECT_EQ(r.heat_flow_accuracy, 1);  // state 0
}

// With the top chip absent both readings are 33, so the difference is 0 in either state. One
// suspended and one powered-on sample fill both captures, which gives a metric of 0 at accuracy 4.
TEST_F(FusedTempTest, SingleChipUsesTheBottomReadingForTheTop) {
  Input(33.0f, skintemp::kAbsentChipCelsius, vud::kVudApPowerSuspend);
  Input(33.0f, skintemp::kAbsentChipCelsius, vud::kVudApPowerOn);
  ASSERT_EQ(results_.size(), 2u);
  // The heat-flow term vanishes because top equals bottom, leaving 32.42.
  EXPECT_NEAR(results_[1].ambient_temperature, 0.08 + 0.98 * 33.0, 1e-4);
  EXPECT_EQ(results_[1].heat_flow_accuracy, 4);
  EXPECT_FLOAT_EQ(results_[1].heat_flow_metric, 0.0f);
}

// The second sample moves each filter by about 0.003 of the step: top 30.003, bottom 33.003, so
// skin is about 30.2514, where the raw inputs would give 30.7.
TEST_F(FusedTempTest, SmoothingAfterTheFirstSample) {
  Input(33.0f, 30.0f, vud::kVudApPowerUnknown);
  Input(34.0f, 31.0f, vud::kVudApPowerUnknown);
  const float top = 0.997f * 30.0f + 0.003000021f * 31.0f;
  const float bottom = 0.997f * 33.0f + 0.003000021f * 34.0f;
  EXPECT_NEAR(results_[1].skin_temperature, bottom - 0.55f * (top - 25.0f), 1e-4);
  float v = 0;
  // There are two filters, so index 2 is out of range and the input comes back unchanged.
  OnWorker([&] { v = algo_.Smooth(2, 5.0f); });
  EXPECT_EQ(v, 5.0f);
}

TEST_F(FusedTempTest, HeatFlowThroughApStates) {
  // 2 then 1: every state-1 sample compares with the last state-2 one.
  Input(33.0f, 31.0f, vud::kVudApPowerSuspend);  // difference -2
  Input(33.0f, 32.0f, vud::kVudApPowerOn);       // difference -1
  EXPECT_EQ(results_.back().heat_flow_accuracy, 4);
  EXPECT_FLOAT_EQ(results_.back().heat_flow_metric, 1.0f);
  // -0.5 - (-2) = 1.5: the suspended capture from the first sample is still the reference.
  Input(33.0f, 32.5f, vud::kVudApPowerOn);
  EXPECT_FLOAT_EQ(results_.back().heat_flow_metric, 1.5f);
  // 1 then 2: the state-1 capture is dropped until the next state-1 sample.
  Input(33.0f, 31.0f, vud::kVudApPowerSuspend);
  EXPECT_EQ(results_.back().heat_flow_accuracy, 1);
  Input(33.0f, 31.0f, vud::kVudApPowerSuspend);
  EXPECT_EQ(results_.back().heat_flow_accuracy, 1);
  Input(33.0f, 32.0f, vud::kVudApPowerOn);
  EXPECT_EQ(results_.back().heat_flow_accuracy, 4);
  // State 0: accuracy 1 whatever the captures hold.
  Input(33.0f, 32.0f, vud::kVudApPowerUnknown);
  EXPECT_EQ(results_.back().heat_flow_accuracy, 1);
}

TEST_F(FusedTempTest, MissingInputPublishesOneUnreliableResultPerHeartBeat) {
  Input(33.0f, 30.0f, vud::kVudApPowerOn);
  // The metric group is shared by the whole process, so the test compares against a starting
  // count, not zero.
  const uint32_t missed = GetFusedTempMetricGroup().missed_input_count.value();
  results_.clear();
  // The heart-beat is due 2,400 ms after the input, so 2,399 ms stays silent and two more
  // milliseconds cross it.
  Run(2'399);
  EXPECT_TRUE(results_.empty());
  Run(2);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].temperature_accuracy, 1);
  EXPECT_EQ(results_[0].heat_flow_accuracy, 1);
  EXPECT_EQ(GetFusedTempMetricGroup().missed_input_count.value(), missed + 1);
  // An empty batch publishes nothing.
  OnWorker([&] { algo_.OnHeatFluxInput(nullptr); });
  EXPECT_EQ(results_.size(), 1u);
}

TEST_F(FusedTempTest, DelayedStopKeepsTheFiltersWhenRestartedInTime) {
  Input(33.0f, 30.0f, vud::kVudApPowerUnknown);
  OnWorker([&] { ASSERT_EQ(algo_.Stop(kAmbient), vud::kErrNone); });
  // 3,000 ms is inside the 4,000 ms stop delay, so the source has to be running still.
  Run(3'000);
  EXPECT_EQ(source_.stops, 0);
  OnWorker([&] {
    algo_.SetResultCallback(kAmbient, [this](const Result& r) { results_.push_back(r); });
    ASSERT_EQ(algo_.Start(kAmbient), vud::kErrNone);
  });
  Input(34.0f, 31.0f, vud::kVudApPowerUnknown);
  // Filters continued: not the raw inputs.
  EXPECT_NE(results_.back().skin_temperature, 34.0f - 0.55f * (31.0f - 25.0f));
  OnWorker([&] { ASSERT_EQ(algo_.Stop(kAmbient), vud::kErrNone); });
  // Nothing restarts the algorithm this time, so passing 4,000 ms stops the source once.
  Run(4'100);
  EXPECT_EQ(source_.stops, 1);
  EXPECT_FALSE(algo_.clients_started());
}

}  // namespace
}  // namespace vek::sensors::fused_temp
