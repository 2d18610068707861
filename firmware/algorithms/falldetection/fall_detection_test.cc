// The fall detectors against generated wrist traces with known truth: falls
// (an impact of several g, a pressure rise of 0.3 hPa or more, then
// stillness) and look-alikes (sitting down hard, jumping, a dropped watch).
// The model is scripted; atoms are read from what the statistics service
// sends. Sample time is the only clock.

#include "morvel/sensors/falldetection/fall_detection.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/falldetection/fall_traces.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "vek/ml/blocking_inference_interface.h"
#include "vek/stats/recording_atom_sink.h"

namespace morvel::sensors {
namespace {

using State = FallDetectionWrapper::State;
using testing::Fall;
using testing::Feed;
using testing::kMs;
using testing::kS;
using testing::Sample;
using testing::Trace;

// --- Doubles -----------------------------------------------------------------

// Model 2's blocking inference answering (1 − p, p) with a scripted p, or
// failing as an unanswered call does after its time-out.
class ScriptedFallModel : public vek::ml::BlockingInferenceInterface {
 public:
  // Resets succeed even when fail is set, so a scripted failure shows up only at the invocation.
  bool DoTryResetFor(uint32_t) override { return true; }
  // The call is counted and its time-out kept before fail is looked at, so calls includes failed
  // invocations; the failure test compares it with the detector's own count.
  bool DoTryInvokeFor(pw::span<const uint8_t>, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    ++calls;
    last_timeout_ms = timeout_ms;
    if (fail) return false;
    // The fall probability sits at index 1: the default of 0.9 gives the pair (0.1, 0.9).
    const float answer[2] = {1.0f - probability, probability};
    // The output is a byte span, so the two floats are copied as raw bytes. It must have room for
    // 8 bytes, the size that DoGetOutputSizeBytes reports.
    std::memcpy(output.data(), answer, sizeof(answer));
    return true;
  }
  size_t DoGetOutputSizeBytes() override { return 2 * sizeof(float); }

  float probability = 0.9f;
  bool fail = false;
  int calls = 0;
  uint32_t last_timeout_ms = 0;
};

// Records what a detector reports, in order of arrival. Bind and BindRequests hand out this
// object's address, so it has to stay in place and outlive the last sample fed to the detector.
struct Events {
  struct Event {
    int64_t t_ns;
    float score;
  };
  std::vector<Event> falls, early, movement;
  std::vector<State> states;
  std::vector<int64_t> requests;  // asynchronous requests, by number
  // The answer OnRequest gives the detector. A request is recorded whether or not it is accepted.
  bool accept_requests = true;

  void OnFall(int64_t t, float s) { falls.push_back({t, s}); }
  void OnEarly(int64_t t, float s) { early.push_back({t, s}); }
  void OnMovement(int64_t t, float s) { movement.push_back({t, s}); }
  void OnState(int64_t, State s) { states.push_back(s); }
  bool OnRequest(int64_t, int64_t number, float*) {
    requests.push_back(number);
    return accept_requests;
  }

  void Bind(FallDetectionWrapper& d) {
    using W = FallDetectionWrapper;
    d.RegisterFallDetectedCallback(W::ScoreCallback::MemberFunction<Events, &Events::OnFall>(this));
    d.RegisterEarlyFallCallback(W::ScoreCallback::MemberFunction<Events, &Events::OnEarly>(this));
    d.RegisterSignificantMovementCallback(
        W::ScoreCallback::MemberFunction<Events, &Events::OnMovement>(this));
    d.RegisterStateChangedCallback(
        W::StateCallback::MemberFunction<Events, &Events::OnState>(this));
  }
  // Separate from Bind because only MLFallDetection has this callback. Tests with a blocking model
  // leave it unbound, so inference then runs through that model.
  void BindRequests(MLFallDetection& d) {
    d.RegisterInferenceRequestCallback(
        MLFallDetection::InferenceRequestCallback::MemberFunction<Events, &Events::OnRequest>(
            this));
  }
};

class FallDetectionTest : public ::testing::Test {
 protected:
  // The outlet is global to the process. The destructor clears it again so that atoms sent after a
  // test cannot reach a sink that is already destroyed.
  FallDetectionTest() { vek::stats::SetAtomOutlet(&outlet_); }
  ~FallDetectionTest() override { vek::stats::SetAtomOutlet(nullptr); }

  // The event field of every fall atom (100054) sent so far.
  std::vector<int32_t> FallAtomEvents() const {
    std::vector<int32_t> events;
    for (const auto& record : outlet_.records) {
      uint32_t id = 0;
      std::memcpy(&id, record.data(), 4);
      // The event ends at byte 55 + 4 = 59, so a shorter record cannot hold it.
      if (id != 100054 || record.size() < 59) continue;
      int32_t event = 0;
      // Offset 55 is 4 + 1 + 10 + 3·8 + 4·4. It is not a multiple of 4, hence the memcpy in place
      // of a cast pointer.
      std::memcpy(&event, &record[55], 4);  // id, count, 10 letters, 3 L, 4 I
      events.push_back(event);
    }
    return events;
  }
  size_t AtomsWithId(uint32_t wanted) const {
    size_t n = 0;
    for (const auto& record : outlet_.records) {
      uint32_t id = 0;
      std::memcpy(&id, record.data(), 4);
      n += id == wanted;
    }
    return n;
  }
  static bool Contains(const std::vector<int32_t>& v, int32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }

  vek::stats::testing::RecordingAtomSink outlet_;
};

// --- Against truth -------------------------------------------------------------

TEST_F(FallDetectionTest, EveryFallIsConfirmedAndNoLookAlikeIs) {
  // Each case gets a new model, detector and recorder. The score is scripted per case, so the test
  // covers the way heuristic and model work together, not the quality of a model.
  struct Case {
    const char* name;
    Trace trace;
    float model_score;  // what the scripted model says of the event
    bool fall;
  };
  Trace sit;
  // The heuristic's pressure factor is 2.5 times the rise, so 0.06 hPa yields only 0.15 where the
  // 0.3 hPa of a fall yields 0.75.
  sit.Walk(6).Impact(0.2, 12.0f).Pressure(0.06f).Still(45, 0, 6.9f, 6.9f);
  Trace jump;
  jump.Walk(4);
  // Each jump takes back its own pressure change, so hard impacts come without a lasting rise.
  for (int i = 0; i < 6; ++i) jump.Pressure(-0.05f).Still(0.3).Pressure(0.05f).Impact(0.2, 45.0f);
  jump.Walk(40);
  Trace dropped;
  // The watch lies as still after the impact as a fallen wearer would. What sets it apart is the
  // loss of body contact one second later, which makes the state machine drop a candidate.
  dropped.Still(6).Impact(0.2, 60.0f).Pressure(0.1f).Still(1).OnBody(false).Still(45);
  Case cases[] = {
      {"forward fall", Fall(40.0f, 0.3f), 0.9f, true},
      {"hard fall", Fall(70.0f, 0.4f), 0.8f, true},
      {"fall from a chair", Fall(50.0f, 0.3f), 0.7f, true},
      {"sitting down hard", sit, 0.1f, false},
      {"jumping", jump, 0.2f, false},
      {"dropped watch", dropped, 0.05f, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sink belongs to the fixture, not to the case; without this, atoms of an earlier fall
    // would be found in the look-alike cases.
    outlet_.records.clear();
    ScriptedFallModel model;
    model.probability = c.model_score;
    MLFallDetection detector;
    detector.SetBlockingInference(&model);
    Events events;
    events.Bind(detector);
    Feed(detector, c.trace.samples());
    const auto atoms = FallAtomEvents();
    if (c.fall) {
      ASSERT_EQ(events.falls.size(), 1u);
      EXPECT_TRUE(Contains(atoms, 5));  // confirmed by the model
      EXPECT_TRUE(Contains(atoms, 2));  // declared after the stillness
      // One candidate takes five inferences up to confirmation, the same number that the
      // asynchronous tests expect as requests.
      EXPECT_EQ(model.calls, 5);
      EXPECT_EQ(model.last_timeout_ms, 10'000u);
    } else {
      EXPECT_TRUE(events.falls.empty());
      EXPECT_TRUE(events.early.empty());
      // Only events 2 and 5 are ruled out. A look-alike may still open a candidate (event 1), as
      // long as nothing confirms it.
      EXPECT_FALSE(Contains(atoms, 2));
      EXPECT_FALSE(Contains(atoms, 5));
    }
  }
}

// --- Heuristic cases -------------------------------------------------------------

TEST_F(FallDetectionTest, NoScoreBeforeSeventyFiveImpactValuesAndTwentyPressures) {
  HeuristicFallDetection d;
  // Body contact is set first; otherwise the monitoring state would hold back a candidate for that
  // reason and the state check would prove nothing.
  d.AddLLOBSample(1, true);
  // A violent, rising trace from the very first sample.
  int64_t t = 1 * kS;
  float pressure = 1000.0f;
  // One impact value short of the 75. Every fifth step adds a pressure, 15 in all, so that history
  // is short as well.
  for (int i = 0; i < 74; ++i) {
    t += 20 * kMs;
    // Swinging between −60 and 60 gives a peak-to-peak distance of 120 from the second sample on,
    // so a zero score cannot come from a weak impact.
    d.AddAccelerometerSample(t, i % 2 ? 60.0f : -60.0f, 0, 9.8f);
    if (i % 5 == 0) d.AddBarometerSample(t + kMs, pressure += 0.1f, 0);
  }
  EXPECT_EQ(d.GetFallDetectionScore(), 0.0f);
  HeuristicFallDetection few_pressures;
  few_pressures.AddLLOBSample(1, true);
  t = 1 * kS;
  // Now the impact history is long enough and the pressures, at i = 0, 5, …, 90, are one short of
  // twenty. ScorePair needs both histories and leaves the score untouched when one lookup fails.
  for (int i = 0; i < 95; ++i) {  // 95 impact values, 19 pressures
    t += 20 * kMs;
    few_pressures.AddAccelerometerSample(t, i % 2 ? 60.0f : -60.0f, 0, 9.8f);
    if (i % 5 == 0) few_pressures.AddBarometerSample(t + kMs, 1000.0f + 0.1f * i, 0);
  }
  EXPECT_EQ(few_pressures.GetFallDetectionScore(), 0.0f);
  EXPECT_EQ(few_pressures.state(), FallDetectionWrapper::kMonitoring);
}

// The score is the product of an impact and a pressure factor, so a flat pressure has to hold it
// at zero however hard the impact is.
TEST_F(FallDetectionTest, AnImpactWithoutPressureRiseScoresZero) {
  HeuristicFallDetection d;
  Trace trace;
  trace.Still(5).Impact(0.5, 80.0f).Still(5);
  float max_score = 0;
  for (size_t i = 0; i < trace.samples().size(); ++i) {
    // Fed one sample at a time because the score is a short moving average: a peak in the middle
    // of the trace could be gone by the end.
    Feed(d, trace.samples(), i, i + 1);
    max_score = std::max(max_score, d.GetFallDetectionScore());
  }
  EXPECT_EQ(max_score, 0.0f);
  EXPECT_EQ(d.state(), FallDetectionWrapper::kMonitoring);
}

// With the early-motion check the fall is declared just over 15 s after the
// candidate (5 s impact phase and 10 s strict stillness) with the early-fall
// callback only; without it the early-fall callback comes then and the fall
// just over 15 s later.
TEST_F(FallDetectionTest, EarlyMotionCheckDecidesWhenTheFallIsDeclared) {
  for (bool early_check : {true, false}) {
    SCOPED_TRACE(early_check ? "early motion check" : "no early motion check");
    HeuristicFallDetection d;
    d.EnableEarlyMotionCheck(early_check);
    Events events;
    events.Bind(d);
    int64_t candidate_ns = 0;
    int64_t fall_ns = 0;
    struct Watch {
      int64_t* candidate;
      int64_t* fall;
      Events* events;
      void OnState(int64_t t, State s) {
        events->OnState(t, s);
        // A later candidate would overwrite the time of an earlier one; the check for exactly one
        // early callback below guards the pairing of the two times.
        if (s == FallDetectionWrapper::kImpact) *candidate = t;
        if (s == FallDetectionWrapper::kFallDetected) *fall = t;
      }
    } watch{&candidate_ns, &fall_ns, &events};
    // The detector keeps a single state callback, so this takes the place of the one set by Bind.
    // Watch therefore passes each state on to Events before noting the time.
    d.RegisterStateChangedCallback(
        FallDetectionWrapper::StateCallback::MemberFunction<Watch, &Watch::OnState>(&watch));
    Feed(d, Fall(40.0f, 0.3f).samples());
    ASSERT_GT(candidate_ns, 0);
    ASSERT_EQ(events.early.size(), 1u);
    // Both waits end at the first sample strictly past their limit, so the total is always more
    // than 15 s. The 100 ms of slack covers the sample spacing at the two transitions.
    EXPECT_GT(events.early[0].t_ns - candidate_ns, 15 * kS);
    EXPECT_LT(events.early[0].t_ns - candidate_ns, 15 * kS + 100 * kMs);
    if (early_check) {
      // On this path the state machine enters kFallDetected directly after the early callback and
      // does not call the fall callback at all.
      EXPECT_TRUE(events.falls.empty());
      EXPECT_EQ(fall_ns, events.early[0].t_ns);
    } else {
      ASSERT_EQ(events.falls.size(), 1u);
      EXPECT_EQ(fall_ns, events.falls[0].t_ns);
      // The second wait is the full stillness time less the strict part, which has already passed
      // when the early callback fires.
      EXPECT_GT(fall_ns - events.early[0].t_ns, 15 * kS);
      EXPECT_LT(fall_ns - events.early[0].t_ns, 15 * kS + 100 * kMs);
    }
  }
}

// The walk begins while the detector is still in kFallDetected, where movement is reported once
// and then clears the state. The reported score is the motion score, not the fall score.
TEST_F(FallDetectionTest, MovementAfterTheFallEndsItWithSignificantMovement) {
  HeuristicFallDetection d;
  Events events;
  events.Bind(d);
  Trace trace = Fall(40.0f, 0.3f);
  trace.Walk(2);
  Feed(d, trace.samples());
  ASSERT_EQ(events.falls.size(), 1u);
  ASSERT_EQ(events.movement.size(), 1u);
  EXPECT_GE(events.movement[0].score, 2.0f);
  EXPECT_EQ(d.state(), FallDetectionWrapper::kMonitoring);
}

// --- ML stage ------------------------------------------------------------------

TEST_F(FallDetectionTest, DecisionThresholdMapping) {
  struct Case {
    float in, out, tolerance;
  };
  // Up to 0.995 the mapping is a straight line through zero: 0.5 · 0.56 / 0.995 ≈ 0.2814. Above
  // that it climbs from 0.56 to 1.
  const Case cases[] = {
      {0.995f, 0.56f, 1e-6f}, {1.0f, 1.0f, 1e-5f}, {0.5f, 0.2814f, 1e-4f}, {0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    MLFallDetection d;
    d.SetDecisionThreshold(c.in);
    EXPECT_NEAR(d.decision_threshold(), c.out, c.tolerance) << c.in;
  }
  EXPECT_EQ(MLFallDetection().GetVersion(), 3848);
}

// A still window must be answered without an inference, so the call count matters here as much as
// the probability.
TEST_F(FallDetectionTest, AQuietWindowHasProbabilityZeroWithoutTheModel) {
  ScriptedFallModel model;
  MLFallDetection d;
  d.SetBlockingInference(&model);
  EXPECT_EQ(d.GetProbability(), 0.0f);  // fewer than 150 samples
  Trace quiet;
  quiet.Still(4);
  Feed(d, quiet.samples());
  EXPECT_EQ(d.GetProbability(), 0.0f);
  EXPECT_EQ(model.calls, 0);
  const size_t fed = quiet.samples().size();
  quiet.Impact(4, 40.0f);
  // Starts at the first sample not yet fed; repeating the old ones would make the timestamps run
  // backwards.
  Feed(d, quiet.samples(), fed);
  EXPECT_NEAR(d.GetProbability(), 0.9f, 1e-6f);
  // The single call comes from GetProbability itself. The impact has no pressure rise, so feeding
  // it opens no candidate that would ask the model.
  EXPECT_EQ(model.calls, 1);
}

// All five inferences run before the candidate is given up. Event 1 marks its start and event 6
// its end without confirmation, and a low score must not be counted as a failed inference.
TEST_F(FallDetectionTest, ALowModelScoreRejectsTheCandidate) {
  ScriptedFallModel model;
  model.probability = 0.3f;
  MLFallDetection d;
  d.SetBlockingInference(&model);
  Events events;
  events.Bind(d);
  Feed(d, Fall(40.0f, 0.3f).samples());
  EXPECT_TRUE(events.falls.empty());
  EXPECT_TRUE(events.early.empty());
  EXPECT_EQ(model.calls, 5);
  const auto atoms = FallAtomEvents();
  EXPECT_TRUE(Contains(atoms, 1));
  EXPECT_TRUE(Contains(atoms, 6));
  EXPECT_EQ(d.heuristic().state(), FallDetectionWrapper::kMonitoring);
  EXPECT_EQ(d.failed_inferences(), 0u);
}

TEST_F(FallDetectionTest, AsynchronousAnswersConfirmTheFall) {
  MLFallDetection d;
  Events events;
  events.Bind(d);
  events.BindRequests(d);
  const Trace trace = Fall(40.0f, 0.3f);
  size_t answered = 0;
  for (size_t i = 0; i < trace.samples().size(); ++i) {
    Feed(d, trace.samples(), i, i + 1);
    // The size is read anew on each pass, so a request raised while an answer is being handled is
    // answered in the same round.
    while (answered < events.requests.size()) {  // answered before the next sample
      const float out[2] = {0.1f, 0.9f};
      int64_t t = 0;
      // An answer has to carry the time of its request, which the detector gives out only while
      // that request is pending.
      ASSERT_TRUE(d.PendingRequestTime(events.requests[answered], &t));
      d.OnAsyncInference(0, out, t, events.requests[answered++]);
    }
  }
  EXPECT_EQ(events.requests.size(), 5u);
  EXPECT_EQ(events.falls.size(), 1u);
  EXPECT_EQ(events.states.front(), FallDetectionWrapper::kImpact);
}

// An inference that fails or is never answered ends the candidate
// unconfirmed: it is logged, counted, and the firmware goes on.
TEST_F(FallDetectionTest, AFailedOrUnansweredInferenceLeavesTheCandidateUnconfirmed) {
  {
    SCOPED_TRACE("blocking inference fails or times out");
    ScriptedFallModel model;
    model.fail = true;
    MLFallDetection d;
    d.SetBlockingInference(&model);
    Events events;
    events.Bind(d);
    Feed(d, Fall(40.0f, 0.3f).samples());
    // Each candidate (the score stays high for a while after the first)
    // ends at its first inference.
    EXPECT_GE(d.failed_inferences(), 1u);
    // With every call failing, the two counts agree only if each failure is counted exactly once.
    EXPECT_EQ(model.calls, static_cast<int>(d.failed_inferences()));
    EXPECT_TRUE(events.falls.empty());
    EXPECT_TRUE(events.early.empty());
    EXPECT_TRUE(Contains(FallAtomEvents(), 6));
  }
  {
    SCOPED_TRACE("asynchronous request never answered");
    MLFallDetection d;
    Events events;
    events.Bind(d);
    events.BindRequests(d);
    const Trace trace = Fall(40.0f, 0.3f);
    size_t i = 0;
    // Stops right after the first sample that raises a request, so the three requests expected
    // next all come from that one sample.
    for (; i < trace.samples().size() && events.requests.empty(); ++i) {
      Feed(d, trace.samples(), i, i + 1);
    }
    ASSERT_EQ(events.requests.size(), 3u);
    int64_t asked_ns = 0;
    ASSERT_TRUE(d.PendingRequestTime(events.requests[0], &asked_ns));
    // Up to 10 s of sample time later the candidate is still open.
    for (; i < trace.samples().size() && trace.samples()[i].t_ns <= asked_ns + 10 * kS; ++i) {
      Feed(d, trace.samples(), i, i + 1);
    }
    // A sample exactly 10 s after the request was still fed above, so the limit itself does not
    // yet end the candidate.
    EXPECT_EQ(d.failed_inferences(), 0u);
    EXPECT_NE(d.heuristic().state(), FallDetectionWrapper::kMonitoring);
    Feed(d, trace.samples(), i);
    // Several requests were left open, yet they count as one failure, because the first to run out
    // ends the candidate.
    EXPECT_EQ(d.failed_inferences(), 1u);
    EXPECT_TRUE(events.falls.empty());
    EXPECT_TRUE(events.early.empty());
    EXPECT_FALSE(d.PendingRequestTime(events.requests[0], &asked_ns));
    // A late answer is stale and ignored.
    const float out[2] = {0.0f, 1.0f};
    // The late answer carries a fall probability of 1, the one most likely to change the state if
    // it were taken up.
    d.OnAsyncInference(0, out, asked_ns, events.requests[0]);
    EXPECT_EQ(d.state(), FallDetectionWrapper::kMonitoring);
  }
  {
    SCOPED_TRACE("asynchronous inference reports failure");
    MLFallDetection d;
    Events events;
    events.Bind(d);
    events.BindRequests(d);
    const Trace trace = Fall(40.0f, 0.3f);
    bool failed = false;
    for (size_t i = 0; i < trace.samples().size(); ++i) {
      Feed(d, trace.samples(), i, i + 1);
      if (!failed && !events.requests.empty()) {
        int64_t t = 0;
        ASSERT_TRUE(d.PendingRequestTime(events.requests[0], &t));
        // A failure comes with a nonzero status and no output, so the detector must look at the
        // status before it touches the pointer.
        d.OnAsyncInference(3, nullptr, t, events.requests[0]);
        failed = true;
      }
    }
    EXPECT_GE(d.failed_inferences(), 1u);
    EXPECT_TRUE(events.falls.empty());
    EXPECT_TRUE(events.early.empty());
  }
}

// Starting, logging on request and stopping send one configuration atom each, which makes three.
TEST_F(FallDetectionTest, ConfigurationAtomCarriesTheDecisionThreshold) {
  MLFallDetection d;
  d.Start();
  d.LogThresholdsViaTelemetry();
  d.Stop();
  EXPECT_EQ(AtomsWithId(100103), 3u);
}

// The nanoapp's view: listener events and inference requests with tags,
// results by tag.
struct Listener : FallDetectorListener {
  void OnFallDetectedEvent(int64_t, float) override { ++falls; }
  void OnEarlyFallDetectedEvent(int64_t, float) override {}
  void OnSignificantMovementEvent(int64_t, float) override {}
  void OnOffWristEvent(int64_t) override {}
  // The tag is all the listener needs to keep: the result is later handed back under it, without a
  // time.
  bool OnSubmitInferenceRequest(int64_t, int64_t tag, const float* input) override {
    tags.push_back(tag);
    EXPECT_NE(input, nullptr);
    return true;
  }
  int falls = 0;
  std::vector<int64_t> tags;
};

// The same fall as in the asynchronous test, but through the outer interface. Results are returned
// before the next sample, as raw bytes with their length, and the tag alone leads each to its
// request.
TEST_F(FallDetectionTest, TheNanoappViewRoutesRequestsAndResultsByTag) {
  MLFallDetector detector;
  Listener listener;
  detector.RegisterListener(&listener);
  const Trace trace = Fall(40.0f, 0.3f);
  size_t answered = 0;
  for (const Sample& s : trace.samples()) {
    Feed(detector.detection(), {s});
    while (answered < listener.tags.size()) {
      const float out[2] = {0.2f, 0.8f};
      detector.OnInferenceResult(listener.tags[answered++], reinterpret_cast<const uint8_t*>(out),
                                 sizeof(out));
    }
  }
  EXPECT_EQ(listener.tags.size(), 5u);
  EXPECT_EQ(listener.falls, 1);
  EXPECT_EQ(detector.GetVersion(), 3848);
}

}  // namespace
}  // namespace morvel::sensors
