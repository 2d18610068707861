#include "workout_algos/running_dynamics.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace morvel::sensors::advanced_running_dynamics {
namespace {

constexpr uint64_t kS = 1'000'000'000;
constexpr uint64_t kTick = 20'000'000;  // 50 Hz

// One model behind the inference extension: keeps each request.
class ScriptedEngine : public InferenceInterface {
 public:
  explicit ScriptedEngine(uint8_t model) : InferenceInterface(model) {}
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    std::vector<float> floats(input.size() / sizeof(float));
    std::memcpy(floats.data(), input.data(), floats.size() * sizeof(float));
    requests.push_back({cookie, floats});
    return accept;
  }
  struct Request {
    const void* cookie;
    std::vector<float> input;
  };
  std::vector<Request> requests;
  bool accept = true;
};

class Outputs : public RunningDynamicsListener {
 public:
  void OnAdvancedRunningDynamicsDataEvent(const AdvancedRunningDynamicsData& data) override {
    log.push_back(data);
  }
  std::vector<AdvancedRunningDynamicsData> log;
};

TEST(RunningSynchronizerTest, EqualTimestampsPutTheGyroscopeFirst) {
  std::string order;
  AdvancedRunningDynamicsSynchronizer<100, 100> sync(
      Closure<void(const AccelData&)>(
          [](void* s, const AccelData& a) {
            *static_cast<std::string*>(s) += "a" + std::to_string(a.timestamp_ns) + " ";
          },
          &order),
      Closure<void(const GyroData&)>(
          [](void* s, const GyroData& g) {
            *static_cast<std::string*>(s) += "g" + std::to_string(g.timestamp_ns) + " ";
          },
          &order));
  sync.AddAccelerometerSample({10, 0, 0, 0});
  EXPECT_EQ(order, "");  // waits for the other stream
  sync.AddGyroSample({10, 0, 0, 0});
  sync.AddAccelerometerSample({20, 0, 0, 0});
  sync.AddGyroSample({15, 0, 0, 0});
  sync.AddGyroSample({30, 0, 0, 0});
  EXPECT_EQ(order, "g10 a10 g15 a20 ");
  pw::log_host::ScopedCapture logs;
  // g30 waits; 100 more fill the queue and drop one.
  for (uint64_t t = 100; t < 200; ++t) sync.AddGyroSample({t, 0, 0, 0});
  EXPECT_EQ(logs.Count("Synchronizer full, dropping gyro data"), 1u);
}

TEST(RunningAlignerTest, PairsOverlappingFrontsAndDropsAStreamThatLags) {
  std::vector<AccelGyroAligner::AlignedData> pairs;
  AccelGyroAligner aligner(AccelGyroAligner::OutputCallback(
      [](void* p, const AccelGyroAligner::AlignedData& d) {
        static_cast<std::vector<AccelGyroAligner::AlignedData>*>(p)->push_back(d);
      },
      &pairs));
  pw::log_host::ScopedCapture logs;
  // The accelerometer starts 100 ms (five periods) before the gyroscope.
  for (uint64_t i = 0; i < 5; ++i) aligner.AddAccelerometerSample({i * kTick, float(i), 0, 0});
  aligner.AddGyroSample({5 * kTick + 3, 0, 0, -5});
  EXPECT_TRUE(pairs.empty());  // one gyroscope sample: no pair
  aligner.AddGyroSample({6 * kTick + 3, 0, 0, -6});
  aligner.AddAccelerometerSample({5 * kTick, 5, 0, 0});
  aligner.AddAccelerometerSample({6 * kTick, 6, 0, 0});
  ASSERT_EQ(pairs.size(), 1u);
  // The old accelerometer samples went; the pair has the earlier front time.
  EXPECT_EQ(pairs[0].timestamp_ns, 5 * kTick);
  EXPECT_EQ(pairs[0].ax, 5.0f);
  EXPECT_EQ(pairs[0].gz, -5.0f);
  // A queue that fills up (the gyroscope stopped) loses its older half.
  for (uint64_t i = 7; i < 17; ++i) aligner.AddAccelerometerSample({i * kTick, float(i), 0, 0});
  EXPECT_TRUE(logs.Contains(
      "Dropping 5 accel samples - are we sure accel and gyro coming in at the same frequency?"));
}

TEST(VerticalRatioTest, StaleOrZeroInputsAreNotValid) {
  VerticalRatio ratio;
  ratio.OnVerticalOscillation(10 * kS, 0.09f);
  ratio.OnStepLength(2 * kS, 1.2f);
  EXPECT_TRUE(ratio.Compute(10 * kS).valid);  // exactly 8 s old
  EXPECT_FLOAT_EQ(ratio.Compute(10 * kS).ratio, 0.075f);
  EXPECT_FALSE(ratio.Compute(10 * kS + 1).valid);
  ratio.OnStepLength(10 * kS, 0.0f);
  EXPECT_FALSE(ratio.Compute(10 * kS).valid);
}

TEST(RunningDetectorTest, CadenceGateAndHysteresis) {
  ScriptedEngine model(12);
  InferenceHelper helper;
  RunningDetectorMl detector(model, helper);
  EXPECT_TRUE(detector.running());
  const std::vector<float> window(1500, 0.0f);
  // Cadence 59: not running, 161: running, neither asks the model.
  detector.OnCadenceSample(1 * kS, 59);
  EXPECT_FALSE(detector.running());
  EXPECT_FALSE(detector.AttemptInferenceInvocation(1 * kS, window));
  detector.OnCadenceSample(2 * kS, 161);
  EXPECT_TRUE(detector.running());
  EXPECT_FLOAT_EQ(detector.probability(), 1.0f);
  EXPECT_FALSE(detector.AttemptInferenceInvocation(2 * kS, window));
  EXPECT_TRUE(model.requests.empty());
  // 60 to 160 hands the decision back to the model.
  detector.OnCadenceSample(3 * kS, 60);
  EXPECT_TRUE(detector.AttemptInferenceInvocation(3 * kS, window));
  ASSERT_EQ(model.requests.size(), 1u);
  EXPECT_EQ(model.requests[0].input.size(), 1500u);

  struct Step {
    uint64_t t_s10;  // tenths of a second
    float p;
    bool running;
  };
  const auto run = [&](const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      detector.OnInferenceResult(s.t_s10 * kS / 10, s.p);
      EXPECT_EQ(detector.running(), s.running) << s.t_s10 << " " << s.p;
    }
  };
  // After a confident 0.1, in-band 0.5 disagrees: the switch waits 6 s
  // from the first disagreeing result. 0.6 is out of band: at once.
  run({{100, 0.1f, false},
       {110, 0.5f, false},
       {150, 0.5f, false},
       {169, 0.5f, false},
       {170, 0.5f, true}});
  run({{200, 0.1f, false}, {210, 0.6f, true}});
  // After a confident 0.9, 0.5 agrees (above 0.35); 0.2 disagrees and
  // switches after 6 s; an agreeing result in between restarts the wait.
  run({{300, 0.9f, true},
       {310, 0.5f, true},
       {320, 0.2f, true},
       {330, 0.5f, true},
       {340, 0.2f, true},
       {399, 0.2f, true},
       {400, 0.2f, false}});
  EXPECT_FLOAT_EQ(detector.probability(), 0.2f);
  // A refused request counts as running.
  model.accept = false;
  detector.OnInferenceResult(50 * kS, 0.0f);
  pw::log_host::ScopedCapture logs;
  EXPECT_FALSE(detector.AttemptInferenceInvocation(51 * kS, window));
  EXPECT_TRUE(detector.running());
  EXPECT_TRUE(logs.Contains("Failed to invoke RunningDetector ML inference. Default output to 1."));
  EXPECT_EQ(helper.in_flight(), 1u);  // only the first request's cookie
}

TEST(RunningDetectorTest, NewDetectorSwitchesOnceSixSecondsHavePassed) {
  ScriptedEngine model(12);
  InferenceHelper helper;
  RunningDetectorMl detector(model, helper);
  detector.OnInferenceResult(5 * kS, 0.2f);
  EXPECT_TRUE(detector.running());
  detector.OnInferenceResult(6 * kS, 0.2f);
  EXPECT_FALSE(detector.running());
}

class RunningDynamicsTest : public ::testing::Test {
 protected:
  RunningDynamicsTest() {
    stub_.RegisterOutputCallback(&outputs_);
    stub_.RegisterRunningProbabilityCallback(AdvancedRunningDynamicsStub::ProbabilityCallback(
        [](void* p, uint64_t, float probability) {
          static_cast<std::vector<float>*>(p)->push_back(probability);
        },
        &probabilities_));
    stub_.HandleStartWorkout(0);
  }
  // One tick: an accelerometer and a gyroscope sample at the same time.
  void Tick() {
    ++tick_;
    const float v = static_cast<float>(tick_);
    stub_.AddAccelerometerSample(tick_ * kTick, v, v + 0.1f, v + 0.2f);
    stub_.AddGyroscopeSample(tick_ * kTick, -v, -v - 0.1f, -v - 0.2f);
  }
  // Answers the newest request of `engine`.
  void Answer(ScriptedEngine& engine, std::vector<float> output, bool success = true) {
    ASSERT_FALSE(engine.requests.empty());
    chrexTflmInferenceResult result{};
    result.cookie = engine.requests.back().cookie;
    result.success = success;
    result.outputSize = success ? static_cast<uint32_t>(output.size() * sizeof(float)) : 0;
    result.output = success ? output.data() : nullptr;
    stub_.OnInferenceResult(&result);
  }
  // A running window (cadence decides) through encoder and both heads.
  void Window(float vo, float gct) {
    const size_t before = encoder_.requests.size();
    while (encoder_.requests.size() == before) Tick();
    Answer(encoder_, {0.5f, 0.25f, 0.125f});
    Answer(vo_, {vo});
    Answer(gct_, {gct});
  }
  ScriptedEngine encoder_{10}, vo_{5}, gct_{6}, detector_model_{12};
  InferenceHelper helper_;
  RunningDetectorMl detector_{detector_model_, helper_};
  AdvancedRunningDynamicsStub stub_{{encoder_, vo_, gct_}, detector_, helper_};
  Outputs outputs_;
  std::vector<float> probabilities_;
  uint64_t tick_ = 0;
};

TEST_F(RunningDynamicsTest, WindowOf250InterleavedPairsEveryFiveSeconds) {
  stub_.AddCadenceSample(0, 170);  // running by cadence
  while (encoder_.requests.empty()) Tick();
  const uint64_t first = tick_;
  ASSERT_EQ(encoder_.requests[0].input.size(), 1500u);
  const std::vector<float>& w = encoder_.requests[0].input;
  // ax, ay, az, gx, gy, gz of the same tick, pair after pair.
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_FLOAT_EQ(w[1], 1.1f);
  EXPECT_FLOAT_EQ(w[3], -1.0f);
  EXPECT_FLOAT_EQ(w[5], -1.2f);
  EXPECT_FLOAT_EQ(w[6], 2.0f);
  EXPECT_FLOAT_EQ(w[1494], 250.0f);
  EXPECT_FLOAT_EQ(w[1497], -250.0f);
  EXPECT_EQ(stub_.window_floats(), 0u);
  for (int i = 0; i < 249; ++i) Tick();
  EXPECT_EQ(encoder_.requests.size(), 1u);
  Tick();
  EXPECT_EQ(encoder_.requests.size(), 2u);
  EXPECT_EQ(tick_ - first, 250u);
  EXPECT_TRUE(detector_model_.requests.empty());
  EXPECT_EQ(probabilities_, (std::vector<float>{1.0f, 1.0f}));
  // Cadence 59: not running, the encoder is not asked.
  stub_.AddCadenceSample(0, 59);
  for (int i = 0; i < 250; ++i) Tick();
  EXPECT_EQ(encoder_.requests.size(), 2u);
  EXPECT_EQ(probabilities_.size(), 3u);
  // Paused: samples are ignored and the partial window dropped.
  for (int i = 0; i < 100; ++i) Tick();
  stub_.HandlePauseWorkout(0);
  EXPECT_EQ(stub_.window_floats(), 0u);
  Tick();
  EXPECT_EQ(stub_.window_floats(), 0u);
}

TEST_F(RunningDynamicsTest, DetectorThenEncoderThenHeadsMakeARecord) {
  stub_.AddStepLengthSample(0, 1.0f);
  while (detector_model_.requests.empty()) Tick();
  EXPECT_TRUE(encoder_.requests.empty());  // waits for the detector
  Answer(detector_model_, {0.9f});
  ASSERT_EQ(encoder_.requests.size(), 1u);
  EXPECT_EQ(encoder_.requests[0].input, detector_model_.requests[0].input);  // the saved window
  Answer(encoder_, {0.5f, 0.25f, 0.125f});
  ASSERT_EQ(vo_.requests.size(), 1u);
  ASSERT_EQ(gct_.requests.size(), 1u);
  EXPECT_EQ(vo_.requests[0].input, (std::vector<float>{0.5f, 0.25f, 0.125f}));
  Answer(vo_, {0.08f});
  EXPECT_TRUE(outputs_.log.empty());  // both heads are needed
  Answer(gct_, {0.25f});
  ASSERT_EQ(outputs_.log.size(), 1u);
  EXPECT_FLOAT_EQ(outputs_.log[0].ground_contact_time_ms, 250.0f);
  EXPECT_FLOAT_EQ(outputs_.log[0].vertical_oscillation_m, 0.08f);
  // The step length is 5 s old: still fresh.
  EXPECT_TRUE(outputs_.log[0].vertical_ratio_valid);
  EXPECT_FLOAT_EQ(outputs_.log[0].vertical_ratio, 0.08f);
  EXPECT_EQ(stub_.record().output_counter, 1.0f);
  // Stamped with the window's last pair (250 pairs, 5 s, after the lag
  // of the synchroniser and aligner).
  EXPECT_GE(stub_.record().timestamp_ns, 250 * kTick);
  EXPECT_LE(stub_.record().timestamp_ns, 252 * kTick);
  EXPECT_EQ(helper_.in_flight(), 0u);
}

TEST_F(RunningDynamicsTest, AveragesStaleStepLengthAndCounterWrap) {
  stub_.AddCadenceSample(0, 170);
  for (float gct : {0.2f, 0.3f, 0.4f, 0.5f}) Window(0.1f, gct);
  ASSERT_EQ(outputs_.log.size(), 4u);
  EXPECT_FLOAT_EQ(outputs_.log[0].ground_contact_time_ms, 200.0f);
  EXPECT_FLOAT_EQ(outputs_.log[1].ground_contact_time_ms, 250.0f);  // fewer than 3 so far
  EXPECT_FLOAT_EQ(outputs_.log[3].ground_contact_time_ms, 400.0f);  // the last 3
  // No step length at all (older than 8 s): ratio −1, not valid, yet sent.
  EXPECT_FALSE(outputs_.log[3].vertical_ratio_valid);
  EXPECT_FLOAT_EQ(outputs_.log[3].vertical_ratio, -1.0f);
  std::vector<float> counters;
  for (int i = 0; i < 98; ++i) {
    Window(0.1f, 0.3f);
    counters.push_back(stub_.record().output_counter);
  }
  EXPECT_EQ(counters[96], 101.0f);
  EXPECT_EQ(counters[97], 0.0f);
  // Stop resets the record: the next record's counter is 1.
  stub_.HandleStopWorkout(0);
  stub_.HandleStartWorkout(0);
  Window(0.1f, 0.3f);
  EXPECT_EQ(stub_.record().output_counter, 1.0f);
  EXPECT_FLOAT_EQ(stub_.record().ground_contact_time_ms, 300.0f);
}

TEST_F(RunningDynamicsTest, FailedInferencesAreLoggedAndOneHeadWaitsForTheNext) {
  pw::log_host::ScopedCapture logs;
  stub_.AddCadenceSample(0, 170);
  while (encoder_.requests.empty()) Tick();
  // A failed inference carries no output: it is discarded, not fatal.
  Answer(encoder_, {}, /*success=*/false);
  EXPECT_TRUE(logs.Contains("Encoder inference result status is false. Discarding."));
  EXPECT_TRUE(vo_.requests.empty());
  Window(0.1f, 0.2f);
  ASSERT_EQ(outputs_.log.size(), 1u);
  // The next window's ground contact time fails: no record; the vertical
  // oscillation stays ready, and the window after sends one record.
  const size_t before = encoder_.requests.size();
  while (encoder_.requests.size() == before) Tick();
  Answer(encoder_, {1.0f});
  Answer(vo_, {0.2f});
  Answer(gct_, {}, false);
  EXPECT_TRUE(logs.Contains("Ground contact time inference result status is false. Discarding."));
  EXPECT_EQ(outputs_.log.size(), 1u);
  const size_t again = encoder_.requests.size();
  while (encoder_.requests.size() == again) Tick();
  Answer(encoder_, {1.0f});
  Answer(gct_, {0.3f});
  EXPECT_EQ(outputs_.log.size(), 2u);
  Answer(vo_, {0.3f});
  EXPECT_EQ(outputs_.log.size(), 2u);  // now waits for a ground contact time
  // A refused encoder request frees its cookie.
  encoder_.accept = false;
  const size_t refused = encoder_.requests.size();
  while (encoder_.requests.size() == refused) Tick();
  EXPECT_TRUE(logs.Contains("Encoder inference request failed."));
  EXPECT_EQ(helper_.in_flight(), 0u);
  // A result whose cookie is not one of ours.
  int other = 0;
  chrexTflmInferenceResult foreign{&other, true, 4, &other, 0};
  stub_.OnInferenceResult(&foreign);
  EXPECT_TRUE(logs.Contains("Attempted to handle inference result from unknown engine."));
}

TEST_F(RunningDynamicsTest, MissingDataCallbackOnlyLogs) {
  pw::log_host::ScopedCapture logs;
  stub_.RegisterOutputCallback(nullptr);
  stub_.AddCadenceSample(0, 170);
  Window(0.1f, 0.2f);
  EXPECT_TRUE(logs.Contains("advanced_running_dynamics_data_callback is not set"));
}

TEST_F(RunningDynamicsTest, ResultWithoutCookieIsFatal) {
  chrexTflmInferenceResult result{};
  EXPECT_DEATH(stub_.OnInferenceResult(&result), "Check failed: result.cookie");
}

}  // namespace
}  // namespace morvel::sensors::advanced_running_dynamics
