// The step sensors on the framework, over an accelerometer that replays a
// generated walk on the virtual clock: the charger gating from "/settings",
// the cadence sensor's first sample for a new client, the count across stop
// and start, and the accelerometer shared by the three sensors.

#include "vek/sensors/stepcounter/step_sensors.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/stepdetection/scripted_inference.h"
#include "morvel/sensors/stepdetection/step_traces.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_registry.h"
#include "vud/vud_req.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_server.h"
#include "vud/vud_transport.h"

namespace vek::sensors::stepcounter {
namespace {

using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::TraceGenerator;

// Nanoseconds in a millisecond; periods, latencies and timestamps here are in nanoseconds, so 20 *
// kMs is 20,000,000.
constexpr int64_t kMs = 1'000'000;

// "Accelerometer": sample n (every period from its start) is the walk's
// sample n at 50 Hz, gravity alone once the walk is over.
class WalkAccel : public vud::VudSensor {
 public:
  WalkAccel() : vud::VudSensor(uint32_t{0}) {
    type = 1;
    max_range = 78.4f;
    resolution = 0.0024f;
    // Shorter than the 20 ms that the step algorithm asks for, so this limit does not stand in the
    // way of its rate.
    min_delay_ns = 5 * kMs;
    set_name(imu::kAccelSensorName);
    TraceGenerator gen(50.0);
    // 1.8 steps a second for 60 s come to about 108 steps, or 108 steps a minute; the tests take
    // their bounds from these figures. Append returns the exact number of steps it put into the
    // trace.
    true_steps = gen.Append({Motion::kWalk, kWalkSeconds, 1.8, 1.8}, &trace_);
  }
  static constexpr double kWalkSeconds = 60.0;
  uint32_t GetDataVectorSize() override { return 3; }
  // Keeps the period and latency the framework settled on, for the tests to check. The first
  // sample falls due one period after the start. next_ is left alone, so after a stop the walk
  // goes on where it broke off.
  vud::VudErr StartSampling() override {
    ++starts;
    period = period_ns();
    latency = latency_ns();
    next_ts_ = vud::VudGetCurrentTimeNs() + static_cast<uint64_t>(period_ns());
    return StartSampleTimer(static_cast<uint64_t>(period_ns()));
  }
  vud::VudErr StopSampling() override {
    ++stops;
    period = 0;
    StopSampleTimer();
    return vud::kErrNone;
  }
  void ProcessSamples(uint64_t t) override {
    // Delivers all samples due by t, with their nominal times and not the time of the call. With
    // next_ts_ at 20 ms and t at 60 ms it sends the samples for 20, 40 and 60 ms and leaves
    // next_ts_ at 80 ms.
    while (next_ts_ <= t) {
      // Stands for a watch at rest: standard gravity on the z axis, used once next_ has passed the
      // end of the trace.
      float v[3] = {0.0f, 0.0f, 9.80665f};
      if (next_ < trace_.size()) {
        v[0] = trace_[next_].x;
        v[1] = trace_[next_].y;
        v[2] = trace_[next_].z;
      }
      ++next_;
      (void)ProcessSampleEvent(v, 3, next_ts_, vud::kVudSampleAccuracyHigh);
      next_ts_ += static_cast<uint64_t>(period_ns());
    }
  }
  // From now on, gravity alone.
  void EndWalk() { next_ = trace_.size(); }

  int true_steps = 0;
  int starts = 0;
  int stops = 0;
  int64_t period = 0;  // what the sensor runs at (0 = off)
  int64_t latency = 0;

 private:
  std::vector<AccelSample> trace_;
  size_t next_ = 0;
  uint64_t next_ts_ = 0;
};

// Laid out like StepCounterSample, the timestamp and then the data, here the single float of a
// sensor whose data vector has size 1.
struct CadenceSample {
  uint64_t timestamp;
  float cadence;
};
using CadenceClient = ClientBase<DefaultClientTraits<CadenceSample>>;
struct DetectorSample {
  uint64_t timestamp;
  float one;
};
using DetectorClient = ClientBase<DefaultClientTraits<DetectorSample>>;

class StepSensorsTest : public vud::testing::VudTestEnv {
 protected:
  // The order matters: the framework's managers come first, then the "/settings" node, which the
  // step counter reads in its Init, then the accelerometer, and the step sensors last.
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(vud::VudReqMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudServerMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudTransportMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudSensorMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudSampleEventChannelMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudSharedLoopbackTransportClient::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(kSettingsPath, &settings_), vud::kErrNone);
    ASSERT_EQ(settings_->SetProp(kChargerOnlineKey, "0", false), vud::kErrNone);

    accel_worker_ = NewWorker("accel");
    accel_ = refcount::AdoptRef(new WalkAccel());
    accel_->set_worker(accel_worker_);
    ASSERT_EQ(accel_->Init(nullptr), vud::kErrNone);
    ASSERT_EQ(vud::VudSensorMgr::AddSensor(accel_.get()), vud::kErrNone);

    inference_.Script({morvel::sensors::testing::kTimeDomain});
    // Both setters have to come before the sensors' Init, which reads these pointers once. With an
    // inference already given, the algorithm does not build its own.
    algorithm_.SetInference(&inference_);
    algorithm_.SetEventPublisher(&publisher_);
    algo_worker_ = NewWorker("algo");
    client_worker_ = NewWorker("client");
    for (StepSensorBase* s : Sensors()) {
      // One worker for the three sensors, because the algorithm they share takes no lock.
      s->set_worker(algo_worker_);
      ASSERT_EQ(s->Init(nullptr), vud::kErrNone) << s->name();
    }
    ASSERT_EQ(counter_client_.Init(client_worker_.get()), vud::kErrNone);
    ASSERT_EQ(detector_client_.Init(client_worker_.get()), vud::kErrNone);
    ASSERT_EQ(cadence_a_.Init(client_worker_.get()), vud::kErrNone);
    ASSERT_EQ(cadence_b_.Init(client_worker_.get()), vud::kErrNone);
  }

  // Stops the clients first, then takes down clients, sensors and managers, the managers in the
  // reverse of their order in SetUp. Each Settle lets queued work finish while the objects it uses
  // still exist.
  void TearDown() override {
    for (ClientBase<DefaultClientTraits<CadenceSample>>* c : {&cadence_a_, &cadence_b_}) {
      if (c->started()) (void)c->Stop();
    }
    if (counter_client_.started()) (void)counter_client_.Stop();
    if (detector_client_.started()) (void)detector_client_.Stop();
    Settle();
    cadence_a_.Deinit();
    cadence_b_.Deinit();
    counter_client_.Deinit();
    detector_client_.Deinit();
    Settle();
    for (StepSensorBase* s : Sensors()) s->Deinit();
    Settle();
    vud::VudSensorMgr::RemoveSensor(accel_.get());
    accel_->SampleFifoDeinit();
    // The references to the sensor and the settings node go before the managers are shut down.
    accel_ = nullptr;
    settings_ = nullptr;
    Settle();
    vud::VudRegistryMgr::Deinit();
    vud::VudSharedLoopbackTransportClient::Deinit();
    vud::VudSampleEventChannelMgr::Deinit();
    vud::VudSensorMgr::Deinit();
    vud::VudTransportMgr::Deinit();
    vud::VudServerMgr::Deinit();
    vud::VudReqMgr::Deinit();
    accel_worker_ = algo_worker_ = client_worker_ = nullptr;
    VudTestEnv::TearDown();
  }

  // The counter comes first, so its Init is the one that sets up the shared algorithm in SetUp.
  std::vector<StepSensorBase*> Sensors() { return {&counter_, &detector_, &cadence_}; }

  static ClientDefaultConfig OnChange() {
    ClientDefaultConfig config;
    config.reporting_mode = vud::kVudReportingModeOnChange;
    return config;
  }

  template <typename Client>
  void Start(Client& client) {
    ASSERT_EQ(client.Start(OnChange()), vud::kErrNone);
    Settle();
  }

  // Runs `fn` as one work item of the step sensors' worker.
  void RunOnAlgoWorker(std::function<void()> fn) {
    // The work item holds a pointer to fn, a local of this function, so Settle has to run the item
    // before fn goes out of scope.
    ASSERT_EQ(algo_worker_->Enqueue(
                  [](void* arg) { (*static_cast<std::function<void()>*>(arg))(); }, &fn),
              vud::kErrNone);
    Settle();
  }

  // Takes the real path: the registry change reaches OnSettingsChange and from there the
  // algorithm. Settle makes sure it has arrived before the test goes on.
  void SetChargerOnline(const char* value) {
    ASSERT_EQ(settings_->SetProp(kChargerOnlineKey, value, true), vud::kErrNone);
    Settle();
  }

  // Gives 0 both before the first sample and for a delivered count of 0. Takes mutex_, so the
  // caller must not hold it.
  uint64_t LastCount() {
    std::lock_guard lock(mutex_);
    return counts_.empty() ? 0 : counts_.back();
  }
  size_t Counted() {
    std::lock_guard lock(mutex_);
    return counts_.size();
  }

  refcount::reffed_ptr<vud::VudRegistryNode> settings_;
  refcount::reffed_ptr<vud::VudThreadWorker> accel_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> algo_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  refcount::reffed_ptr<WalkAccel> accel_;
  // Members are destroyed in reverse order, so the sensors below go before the algorithm they
  // refer to, and the algorithm before its inference and publisher.
  morvel::sensors::testing::ScriptedInference inference_;
  mf_services::event_publisher::Publisher publisher_;
  StepAlgorithmMorvel algorithm_;
  StepCounter counter_{vek::ml::kSpectralStepsModelConfig, algorithm_};
  StepDetector detector_{vek::ml::kSpectralStepsModelConfig, algorithm_};
  StepCadence cadence_{vek::ml::kSpectralStepsModelConfig, algorithm_};

  // Guards the vectors and detections_, which the clients' callbacks fill and the tests read.
  // These are declared ahead of the clients, so they outlive the callbacks that use them.
  std::mutex mutex_;
  std::vector<uint64_t> counts_;
  std::vector<float> cadences_a_, cadences_b_;
  int detections_ = 0;
  StepCounterClient counter_client_{[this](StepCounterClient::Iterator* it) {
    std::lock_guard lock(mutex_);
    while (const StepCounterSample* s = it->GetNext()) counts_.push_back(s->step_count);
  }};
  DetectorClient detector_client_{kStepDetectorName,
                                  [this](DetectorClient::Iterator* it) {
                                    std::lock_guard lock(mutex_);
                                    while (it->GetNext() != nullptr) ++detections_;
                                  },
                                  0};
  CadenceClient cadence_a_{kStepCadenceName,
                           [this](CadenceClient::Iterator* it) {
                             std::lock_guard lock(mutex_);
                             while (const CadenceSample* s = it->GetNext()) {
                               cadences_a_.push_back(s->cadence);
                             }
                           },
                           0};
  CadenceClient cadence_b_{kStepCadenceName,
                           [this](CadenceClient::Iterator* it) {
                             std::lock_guard lock(mutex_);
                             while (const CadenceSample* s = it->GetNext()) {
                               cadences_b_.push_back(s->cadence);
                             }
                           },
                           0};
};

TEST_F(StepSensorsTest, TheAccelerometerRunsAt20MsWhileAnySensorSamples) {
  Start(counter_client_);
  EXPECT_EQ(accel_->starts, 1);
  // The algorithm asks for 50 Hz, and 1,000,000,000 / 50 is 20 ms in nanoseconds.
  EXPECT_EQ(accel_->period, 20 * kMs);
  EXPECT_EQ(accel_->latency, StepAlgorithm::kAccelMaxLatencyNs);
  // The detector joins without restarting the accelerometer.
  Start(detector_client_);
  EXPECT_EQ(accel_->starts, 1);
  EXPECT_TRUE(algorithm_.active(StepAlgorithm::kStepCounter));
  EXPECT_TRUE(algorithm_.active(StepAlgorithm::kStepDetector));

  // Stopping one of the two keeps it running and its steps coming.
  ASSERT_EQ(detector_client_.Stop(), vud::kErrNone);
  Settle();
  EXPECT_FALSE(algorithm_.active(StepAlgorithm::kStepDetector));
  EXPECT_EQ(accel_->starts, 1);
  EXPECT_EQ(accel_->period, 20 * kMs);
  AdvanceMs(15000);
  // 15 s at 1.8 Hz hold about 27 steps; the bound of 15 leaves room for steps missed while the
  // detection settles and for samples not yet delivered.
  EXPECT_GT(Counted(), 15u);

  // The last one stops it.
  ASSERT_EQ(counter_client_.Stop(), vud::kErrNone);
  Settle();
  EXPECT_EQ(accel_->period, 0);
  // Checks the client's side as well as the sensor's: the algorithm has closed its own request,
  // and the sensor has not merely been slowed down.
  EXPECT_FALSE(algorithm_.accel_client().started());
}

TEST_F(StepSensorsTest, CountIsSixtyFourBitsAndGrowsAcrossStopAndStart) {
  Start(counter_client_);
  Start(detector_client_);
  AdvanceMs(20000);
  // 20 s of the walk hold about 36 steps, well above the 20 asked for below.
  const uint64_t first = LastCount();
  ASSERT_GT(first, 20u);
  // Every counted step is one detector event and the count rises by one.
  {
    // The lock ends with this block, because the clients' callbacks need the same mutex when
    // Settle runs them below.
    std::lock_guard lock(mutex_);
    for (size_t i = 1; i < counts_.size(); ++i) ASSERT_EQ(counts_[i], counts_[i - 1] + 1) << i;
    // The two need not match exactly: counts_ also holds the counter's all-zero first sample,
    // which is no detection, and the clients start one after the other.
    EXPECT_NEAR(detections_, static_cast<int>(counts_.size()), 3);
  }
  ASSERT_EQ(counter_client_.Stop(), vud::kErrNone);
  ASSERT_EQ(detector_client_.Stop(), vud::kErrNone);
  Settle();
  EXPECT_EQ(accel_->period, 0);

  Start(counter_client_);
  AdvanceMs(20000);
  // The walk resumes at its 20th second and the count goes on from first, since stopping resets
  // the step wrapper but not the algorithm's results.
  EXPECT_GT(LastCount(), first + 20);
  EXPECT_EQ(algorithm_.result(StepAlgorithm::kStepCounter).count,
            static_cast<int64_t>(LastCount()));

  // A count past 32 bits arrives whole: low word first.
  const int64_t big = (int64_t{1} << 32) + 5;
  // Calls the sensor directly, as walking past 2^32 steps is out of reach, and on its worker,
  // where the algorithm's own results arrive. 4,294,967,301 is split into the words 5 and 1.
  RunOnAlgoWorker([&] {
    counter_.OnStepSample(StepAlgorithm::kStepCounter, {big, 100 * 1000 * kMs, -1.0f});
  });
  EXPECT_EQ(LastCount(), static_cast<uint64_t>(big));
}

TEST_F(StepSensorsTest, ChargerOnlineGatesStepsUntilItReturnsToZero) {
  // Set before the client starts, so the flag already holds for the first accelerometer sample.
  SetChargerOnline("1");
  EXPECT_TRUE(algorithm_.charger_online());
  Start(counter_client_);
  AdvanceMs(15000);
  // Type 30 starts with its all-zero sample; no step is counted.
  EXPECT_EQ(LastCount(), 0u);
  SetChargerOnline("0");
  EXPECT_FALSE(algorithm_.charger_online());
  AdvanceMs(15000);
  // The walk has 45 s left when the gate opens; the next 15 s hold about 27 steps, of which more
  // than 10 have to be counted.
  EXPECT_GT(LastCount(), 10u);
}

TEST_F(StepSensorsTest, ANewCadenceClientFirstGetsMinusOneThenTheCurrentCadence) {
  Start(cadence_a_);
  {
    std::lock_guard lock(mutex_);
    // No cadence exists yet, so this sample is the -1 that StepCadenceOnChangeReporter queued in
    // its Init.
    ASSERT_EQ(cadences_a_.size(), 1u);
    EXPECT_EQ(cadences_a_[0], -1.0f);
  }
  AdvanceMs(20000);
  float current = 0.0f;
  {
    std::lock_guard lock(mutex_);
    ASSERT_GT(cadences_a_.size(), 1u);
    current = cadences_a_.back();
  }
  // 1.8 steps a second times 60 is 108 steps a minute.
  EXPECT_NEAR(current, 108.0f, 4.0f);
  // A second client joins mid-walk: its first sample is the sensor's last.
  accel_->EndWalk();
  // Start settles the workers but does not advance the clock, so no new cadence can come between
  // the two clients' last samples.
  Start(cadence_b_);
  std::lock_guard lock(mutex_);
  ASSERT_FALSE(cadences_b_.empty());
  // Exactly one sample: the framework's reporter sends the last cadence, and the cadence
  // reporter's Init returns without queuing a second.
  EXPECT_EQ(cadences_b_.size(), 1u);
  EXPECT_EQ(cadences_b_[0], cadences_a_.back());
  // Rules out the -1 that stands for no cadence.
  EXPECT_GT(cadences_b_[0], 0.0f);
}

// The whole walk through the framework: 1.8 Hz for 60 s.
TEST_F(StepSensorsTest, AWalkReadFromTheSensorsHasItsStepsAndCadence) {
  Start(counter_client_);
  Start(detector_client_);
  Start(cadence_a_);
  // 70 s in all. The 10 s after the walk carry gravity alone, which gives the last batches time to
  // arrive and the cadence time to fall back to -1.
  AdvanceMs(static_cast<uint32_t>(WalkAccel::kWalkSeconds * 1000) + 10000);
  std::lock_guard lock(mutex_);
  const double truth = accel_->true_steps;
  ASSERT_FALSE(counts_.empty());
  // 3% of about 108 steps allows an error of roughly three steps.
  EXPECT_NEAR(static_cast<double>(counts_.back()), truth, 0.03 * truth);
  EXPECT_NEAR(detections_, static_cast<double>(counts_.back()), 3.0);
  // The walk's steady part (past its first 10 s), then -1 once it ends.
  double sum = 0.0;
  int n = 0;
  // Leaves out the first quarter of the samples, where the cadence is still settling, and the very
  // last one, which has to be -1. With 40 samples, i runs from 10 to 38.
  for (size_t i = cadences_a_.size() / 4; i + 1 < cadences_a_.size(); ++i) {
    if (cadences_a_[i] > 0) {
      sum += cadences_a_[i];
      ++n;
    }
  }
  // Also keeps the division below from running with n at 0.
  ASSERT_GT(n, 10);
  EXPECT_NEAR(sum / n, 108.0, 2.0);
  EXPECT_EQ(cadences_a_.back(), -1.0f);
}

// A biking workout, told through the event publisher, gates steps until
// it stops.
TEST_F(StepSensorsTest, ABikingWorkoutGatesStepsUntilItStops) {
  constexpr uint8_t kBiking = 4;
  // Sent before a client starts: the algorithm listens from its Init on, so the gate is in place
  // for the first sample.
  publisher_.NotifyExerciseType({0, kBiking, /*start=*/0});
  // The listener only queues the event, so the worker has to run before the gate is set.
  Settle();
  Start(counter_client_);
  AdvanceMs(15000);
  EXPECT_EQ(LastCount(), 0u);
  publisher_.NotifyExerciseType({0, kBiking, /*stop=*/1});
  Settle();
  AdvanceMs(15000);
  // Steps count again after the stop, since HandleExerciseType then passes false for both the
  // active flag and the gate.
  EXPECT_GT(LastCount(), 10u);
}

TEST_F(StepSensorsTest, InitNeedsAWorkerAndRunsOnce) {
  pw::log_host::ScopedCapture log;
  // A fresh instance, because SetUp has already initialised the fixture's own.
  StepAlgorithmMorvel algorithm;
  EXPECT_EQ(algorithm.Init(vek::ml::kSpectralStepsModelConfig, nullptr), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("null worker"));
  EXPECT_FALSE(algorithm.initialized());
  EXPECT_TRUE(algorithm_.initialized());
  EXPECT_EQ(algorithm_.result(StepAlgorithm::kStepCadence).value, -1.0f);
  // SetUp has already called Init once for each sensor; this further call returns early with
  // success.
  EXPECT_EQ(algorithm_.Init(vek::ml::kSpectralStepsModelConfig, algo_worker_.get()), vud::kErrNone);
  // The metric starts at 0, so 11 shows that Init has set it.
  EXPECT_EQ(algorithm_.telemetry_version_metric(), 11u);
  EXPECT_EQ(algorithm_.reporting_mode_metric(), 0u);
}

}  // namespace
}  // namespace vek::sensors::stepcounter
