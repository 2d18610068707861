/*
 * Drives a StepWrapper by two routes: whole generated accelerometer traces, or single steps and
 * cadences handed straight to its listeners. The wrapper's callbacks append to vectors, which the
 * tests then compare with the expected reports. Model answers come from a scripted double and
 * telemetry goes to a recording outlet, so the results depend on the input alone. Time is whatever
 * the samples say, so a test first sends a sample to set the present and then injects a step with
 * its own timestamp. The StepGating tests need no wrapper and pass their times directly to the
 * gating object.
 */
#include "morvel/sensors/stepdetection/step_wrapper.h"

#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/stepdetection/scripted_inference.h"
#include "morvel/sensors/stepdetection/step_traces.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "vek/stats/recording_atom_sink.h"

namespace morvel::sensors {
namespace {

using testing::AccelSample;
using testing::Motion;
using testing::ScriptedInference;
using testing::TraceGenerator;

constexpr int64_t kS = 1'000'000'000;

// Filled by a raw memcpy from a telemetry record, so the order and width of these six fields must
// match the order in which the atom's values are written.
struct StepAtom {
  int32_t version, steps, duration_ms, gating_state, workout_type, domain;
};

// The outlet and the inference double are declared before the wrapper, so they are destroyed after
// it and the pointers it was given stay valid for its whole life.
class WrapperFixture : public ::testing::Test {
 protected:
  WrapperFixture() : wrapper_(std::make_unique<StepWrapper>()) {
    vek::stats::SetAtomOutlet(&outlet_);
    // The last scripted answer repeats, so this single entry makes each inference favour the time
    // domain.
    inference_.Script({testing::kTimeDomain});
    wrapper_->spectral().classifier().inference().SetBlockingInference(&inference_);
    wrapper_->SetStepCounterCallback([this](StepCounterStepInfo i) { steps_.push_back(i); });
    wrapper_->SetStepDetectorCallback(
        [this](StepDetectorStepInfo i) { detector_.push_back(i.timestamp_ns); });
    wrapper_->SetCadenceCallback([this](StepCadencepInfo i) { cadences_.push_back(i); });
    wrapper_->SetBatchingCallback([this](int64_t, bool on) { batching_.push_back(on); });
    wrapper_->SetArbitrationCallback([this](int64_t, bool f) { arbitrations_.push_back(f); });
  }
  // The outlet pointer is global. This body runs before the members are destroyed, so the pointer
  // is cleared while outlet_ still exists.
  ~WrapperFixture() override { vek::stats::SetAtomOutlet(nullptr); }

  void Feed(const std::vector<AccelSample>& trace) {
    for (const AccelSample& s : trace) wrapper_->ProcessAccelSample(s.t_ns, s.x, s.y, s.z);
  }
  // A motionless sample with gravity on z. It moves the wrapper's present time forward without
  // adding a step.
  void Sample(int64_t t_ns) { wrapper_->ProcessAccelSample(t_ns, 0.0f, 0.0f, 9.81f); }
  // Enters where the time-domain counter would report, so a test can pick a step's timestamp
  // freely, even one far behind the latest sample.
  void TimeDomainStep(int64_t t_ns) {
    StepWrapper::StepCounterListener(wrapper_.get(), StepCounterStepInfo{t_ns, 0.55f, 0});
  }

  // Decodes the recorded step atoms. A record holds a 4-byte id, one byte with the signature's
  // length, the signature, and then the values. With six signature characters the values start at
  // byte 11, which is not aligned for int32_t, hence the memcpy.
  std::vector<StepAtom> Atoms() const {
    std::vector<StepAtom> atoms;
    for (const auto& record : outlet_.records) {
      uint32_t id = 0;
      std::memcpy(&id, record.data(), 4);
      if (id != kStepWrapperAtomId) continue;
      // Six int32 values are the precondition for the copy below. EXPECT is used because ASSERT
      // cannot return from a function that has a result.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[5]), record[4]), "IIIIII");
      StepAtom atom;
      std::memcpy(&atom, &record[5 + 6], sizeof(atom));
      atoms.push_back(atom);
    }
    return atoms;
  }

  vek::stats::testing::RecordingAtomSink outlet_;
  ScriptedInference inference_;
  std::unique_ptr<StepWrapper> wrapper_;
  std::vector<StepCounterStepInfo> steps_;
  std::vector<int64_t> detector_;
  std::vector<StepCadencepInfo> cadences_;
  std::vector<bool> batching_;
  std::vector<bool> arbitrations_;
};

TEST_F(WrapperFixture, CountsAGeneratedWalkWithArbitrationInTheTimeDomain) {
  TraceGenerator gen;
  std::vector<AccelSample> trace;
  gen.Append({Motion::kStill, 2.0}, &trace);
  const int64_t start = gen.TimeNs();
  // 120 s at 1.8 Hz gives about 216 steps, so the 3% tolerance below allows an error of about 6
  // steps.
  const int truth = gen.Append({Motion::kWalk, 120.0, 1.8, 1.8}, &trace);
  const int64_t end = gen.TimeNs();
  gen.Append({Motion::kStill, 10.0}, &trace);
  Feed(trace);

  EXPECT_NEAR(static_cast<double>(steps_.size()), truth, 0.03 * truth);
  EXPECT_NEAR(static_cast<double>(detector_.size()), steps_.size(), 3.0);
  double sum = 0.0;
  int n = 0;
  for (const StepCadencepInfo& c : cadences_) {
    // Leaves out the -1 end marker, the first 10 s of the walk while the cadence settles, and
    // whatever comes after the walk.
    if (c.cadence_spm > 0 && c.timestamp_ns > start + 10 * kS && c.timestamp_ns < end) {
      sum += c.cadence_spm;
      ++n;
    }
  }
  // Must stay an ASSERT: it also keeps the division below from running with n at zero.
  ASSERT_GT(n, 50);
  // 1.8 steps per second times 60 is 108 steps per minute.
  EXPECT_NEAR(sum / n, 108.0, 2.0);
  EXPECT_EQ(cadences_.back().cadence_spm, -1.0f);
  EXPECT_TRUE(arbitrations_.empty());
  // Shows that the model was really consulted, so the empty arbitration list above reflects its
  // answers and not a lack of questions.
  EXPECT_GT(inference_.calls(), 50);
}

// The spacing is measured from the last accepted step. The step at 10.2 s is only 0.1 s after the
// rejected one at 10.1 s, so it would be lost too if rejected steps moved the reference.
TEST_F(WrapperFixture, DropsDuplicateAndTooCloseSteps) {
  Sample(10 * kS);
  TimeDomainStep(10 * kS);
  TimeDomainStep(10 * kS);                // duplicate
  TimeDomainStep(10 * kS + kS / 10);      // 0.1 s: too close
  TimeDomainStep(10 * kS + 2 * kS / 10);  // 0.2 s: a step
  TimeDomainStep(9 * kS);                 // out of order
  ASSERT_EQ(steps_.size(), 2u);
  EXPECT_EQ(steps_[1].timestamp_ns, 10 * kS + 2 * kS / 10);
}

// Lateness is the latest sample's time minus the step's time. The step that is 3 s late keeps
// batching on without a second callback, which is why exactly one true and one false are recorded.
TEST_F(WrapperFixture, LateStepsSwitchBatchingOnUntilOneArrivesWithinTwoSeconds) {
  Sample(17 * kS);
  TimeDomainStep(10 * kS);  // 7 s late
  EXPECT_TRUE(wrapper_->batching());
  Sample(18 * kS);
  TimeDomainStep(15 * kS);  // 3 s late: still batching
  EXPECT_TRUE(wrapper_->batching());
  Sample(19 * kS);
  TimeDomainStep(17500 * kS / 1000);  // 1.5 s late
  EXPECT_FALSE(wrapper_->batching());
  EXPECT_EQ(batching_, (std::vector<bool>{true, false}));
}

// The silence is counted from when the cadence arrived, at sample time 17 s, not from its own
// timestamp of 10 s. The sample at 20 s is therefore still too early and the one at 21 s ends the
// activity.
TEST_F(WrapperFixture, EndOfStepActivitySendsTheCadenceEndOnceAndEndsBatching) {
  Sample(17 * kS);
  TimeDomainStep(10 * kS);
  StepWrapper::StepCadenceListener(wrapper_.get(), StepCadencepInfo{10 * kS, 110.0f, 0});
  ASSERT_TRUE(wrapper_->batching());
  Sample(20 * kS);
  EXPECT_EQ(cadences_.size(), 1u);
  Sample(21 * kS);  // 4 s after the last report
  ASSERT_EQ(cadences_.size(), 2u);
  EXPECT_EQ(cadences_.back().cadence_spm, -1.0f);
  EXPECT_FALSE(wrapper_->batching());
  Sample(30 * kS);
  EXPECT_EQ(cadences_.size(), 2u);
}

TEST_F(WrapperFixture, FrequencyDomainReportingTakesAllThreeOutputsFromTheSpectralCounter) {
  Sample(10 * kS);
  // From here the spectral counter is the reported source, so the three time-domain reports that
  // follow must leave no trace.
  wrapper_->ArbitrationListener(10 * kS, true);
  EXPECT_EQ(arbitrations_, (std::vector<bool>{true}));
  TimeDomainStep(11 * kS);
  StepWrapper::StepDetectorListener(wrapper_.get(), StepDetectorStepInfo{11 * kS});
  StepWrapper::StepCadenceListener(wrapper_.get(), StepCadencepInfo{11 * kS, 100.0f, 0});
  EXPECT_TRUE(steps_.empty());
  EXPECT_TRUE(detector_.empty());
  EXPECT_TRUE(cadences_.empty());
  wrapper_->HandleSpectralStepCounter(SpectralStepInfo{12 * kS, 0.5f, 0});
  ASSERT_EQ(steps_.size(), 1u);
  EXPECT_EQ(detector_, (std::vector<int64_t>{12 * kS}));
  ASSERT_EQ(cadences_.size(), 1u);
  // The cadence follows from the step's 0.5 s period: 60 / 0.5 = 120.
  EXPECT_FLOAT_EQ(cadences_[0].cadence_spm, 120.0f);

  // Telemetry-only mode: the time domain is reported, spectral steps only
  // count towards telemetry.
  wrapper_->SetStepReportingMode(StepReportingMode::kTimeDomainSpectralTelemetry);
  wrapper_->HandleSpectralStepCounter(SpectralStepInfo{13 * kS, 0.5f, 0});
  EXPECT_EQ(steps_.size(), 1u);
  TimeDomainStep(14 * kS);
  EXPECT_EQ(steps_.size(), 2u);
}

TEST_F(WrapperFixture, ChargerGatesStepsUntilItIsOff) {
  Sample(1 * kS);
  wrapper_->SetOnChargerState(true);
  Sample(2 * kS);
  EXPECT_TRUE(wrapper_->gating().IsGated());
  EXPECT_EQ(wrapper_->gating().GetActiveGatingState(), 2);
  TimeDomainStep(2 * kS);
  EXPECT_TRUE(steps_.empty());
  // A gated step is withheld from the callback but still counted.
  EXPECT_EQ(wrapper_->gating().gated_events(), 1);
  wrapper_->SetOnChargerState(false);
  Sample(3 * kS);
  EXPECT_FALSE(wrapper_->gating().IsGated());
  TimeDomainStep(3 * kS);
  EXPECT_EQ(steps_.size(), 1u);
}

TEST_F(WrapperFixture, TelemetryAtomCarriesItsFieldsInOrder) {
  Sample(1 * kS);
  wrapper_->SetWorkoutActiveState(true, false, "HIKING", 47);
  // Steps run from 2 s to 11.5 s, half a second apart, so none is dropped as too close.
  for (int i = 0; i < 20; ++i) {
    Sample(2 * kS + i * kS / 2);
    TimeDomainStep(2 * kS + i * kS / 2);
  }
  const std::vector<StepAtom> atoms = Atoms();
  // The first atom closes a stretch without steps. The second contains the twentieth step, so it
  // cannot have been sent before the loop's last pass.
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_EQ(atoms[0].version, 11);
  EXPECT_EQ(atoms[0].steps, 0);
  EXPECT_EQ(atoms[1].version, 11);
  EXPECT_EQ(atoms[1].steps, 20);
  EXPECT_EQ(atoms[1].duration_ms, 10500);  // from 1 s to 11.5 s
  EXPECT_EQ(atoms[1].gating_state, 1);
  EXPECT_EQ(atoms[1].workout_type, 47);
  EXPECT_EQ(atoms[1].domain, 1);
}

TEST(StepGatingTest, VehicleGatingAndItsThreeWaysOut) {
  struct Case {
    const char* name;
    int64_t timeout_ns;
    GatingActivity after;
    int64_t ungated_after_s;  // since the last vehicle event
  };
  // Each row lets one way out act first. The stillness row sets the timeout to 0, because a 120 s
  // timeout would end the gating before 170 s, as the third row shows.
  const Case cases[] = {
      {"walking", 120 * kS, GatingActivity::kWalking, 17},
      {"stillness", 0, GatingActivity::kStill, 170},
      {"no vehicle event", 120 * kS, GatingActivity::kStill, 121},
  };
  for (const Case& c : cases) {
    StepGating gating;
    StepGatingParameters params;
    params.gating_timeout_ns = c.timeout_ns;
    gating.Initialize(params);
    int64_t t = 1 * kS;
    gating.HandleActivityRecognitionEvent(t, GatingActivity::kVehicle);
    // Probes both sides of the threshold: 16 s in a vehicle is not enough, 17 s is. Update returns
    // true when the gating changes.
    gating.Update(t + 16 * kS);
    EXPECT_FALSE(gating.IsGated()) << c.name;
    EXPECT_TRUE(gating.Update(t + 17 * kS)) << c.name;
    EXPECT_TRUE(gating.IsGated()) << c.name;
    EXPECT_EQ(gating.GetActiveGatingState(), 3) << c.name;
    t += 17 * kS;
    // A fresh vehicle event at the new t makes it the start of the row's count, and the activity
    // that follows has the same time.
    gating.HandleActivityRecognitionEvent(t, GatingActivity::kVehicle);
    gating.HandleActivityRecognitionEvent(t, c.after);
    gating.Update(t + (c.ungated_after_s - 1) * kS);
    EXPECT_TRUE(gating.IsGated()) << c.name;
    EXPECT_TRUE(gating.Update(t + c.ungated_after_s * kS)) << c.name;
    EXPECT_FALSE(gating.IsGated()) << c.name;
    EXPECT_EQ(gating.GetActiveGatingState(), 1) << c.name;
  }
}

TEST(StepGatingTest, WorkoutTypesGateStepsByTheirTable) {
  struct Case {
    int32_t type;
    const char* name;
    bool gate;
  };
  const Case cases[] = {{0, "NONE", false},    {1, "WALKING", false},   {4, "BIKING", true},
                        {47, "HIKING", false}, {95, "PREPARING", true}, {96, "UNKNOWN", false},
                        {-1, "UNKNOWN", false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a lookup that leaves its output untouched
    // fails.
    bool gate = !c.gate;
    EXPECT_STREQ(ExerciseTypeToWorkoutGateState(c.type, gate), c.name) << c.type;
    EXPECT_EQ(gate, c.gate) << c.type;
  }
  StepGating gating;
  gating.Initialize({});
  bool gate = false;
  // The parenthesised comma expression is one argument: the lookup runs first and writes gate, and
  // then gate is passed.
  gating.SetWorkoutActiveState(true, (ExerciseTypeToWorkoutGateState(4, gate), gate), "BIKING", 4);
  EXPECT_TRUE(gating.Update(1 * kS));
  EXPECT_EQ(gating.GetActiveGatingState(), 5);
  // Ending the workout lifts the gate although the type passed is still the gating one.
  gating.SetWorkoutActiveState(false, false, "BIKING", 4);
  EXPECT_TRUE(gating.Update(2 * kS));
  EXPECT_FALSE(gating.IsGated());
}

}  // namespace
}  // namespace morvel::sensors
