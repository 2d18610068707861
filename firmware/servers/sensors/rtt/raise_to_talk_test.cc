// "RaiseToTalk" and "RttStateSensor" on the framework, over stand-in IMU
// sensors: the tuning keys of "/settings", the motion mode that keeps the
// model off, the IMU clients across stop and start, and the state sensor
// fed by a stand-in for the audio gesture handler.

#include "vek/sensors/rtt/raise_to_talk.h"

#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/ttw/scripted_score.h"
#include "morvel/sensors/ttw/wrist_traces.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"

namespace vek::sensors::rtt {
namespace {

using sensors::testing::AddRegistryNode;
using sensors::testing::RunOnWorker;
using sensors::testing::SourceSensor;

class RaiseToTalkTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    settings_ = AddRegistryNode(kSettingsPath, {{"wrist_orientation", "0"}});
    source_worker_ = NewWorker("sources");
    for (SourceSensor* s : {&accel_, &gyro_}) {
      s->set_worker(source_worker_);
      ASSERT_EQ(s->Init(nullptr), vud::kErrNone);
    }
    algorithm_.SetBlockingInference(&ml_);
    worker_ = NewWorker("rtt");
    rtt_.set_worker(worker_);
    ASSERT_EQ(rtt_.Init(settings_.get()), vud::kErrNone);
    state_.set_worker(worker_);
    ASSERT_EQ(state_.Init(nullptr), vud::kErrNone);
    Settle();
  }

  void TearDown() override {
    Settle();
    RunOnWorker(worker_.get(), [this] { algorithm_.StopClients(); });
    Settle();
    RunOnWorker(worker_.get(), [this] {
      rtt_.Deinit();
      state_.Deinit();
      algorithm_.Deinit();
      rtt_.SampleFifoDeinit();
      state_.SampleFifoDeinit();
    });
    for (SourceSensor* s : {&accel_, &gyro_}) {
      s->Deinit();
      s->SampleFifoDeinit();
    }
    Settle();
    settings_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  vud::VudErr Apply(const char* key, const char* value) {
    EXPECT_EQ(settings_->SetProp(key, value, false), vud::kErrNone);
    vud::VudErr err = vud::kErrNone;
    RunOnWorker(worker_.get(), [&] { err = rtt_.ApplySetting(settings_.get(), key); });
    return err;
  }

  refcount::reffed_ptr<vud::VudRegistryNode> settings_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  SourceSensor accel_{imu::kAccelSensorName, 1, 3};
  SourceSensor gyro_{imu::kGyroSensorName, 4, 3};
  morvel::sensors::testing::ScriptedScore ml_{vek::ml::kRttModelConfig};
  RaiseToTalkAlgorithm algorithm_;
  RaiseToTalk rtt_{algorithm_};
  RttStateSensor state_;
};

TEST_F(RaiseToTalkTest, DebugThresholdOverridesTheSensitivityTableUntilRemoved) {
  EXPECT_FLOAT_EQ(algorithm_.model().GetConfidenceThreshold(), 0.86f);
  EXPECT_EQ(Apply("rtt_motion_debug_threshold", "0.5"), vud::kErrNone);
  EXPECT_FLOAT_EQ(algorithm_.model().GetConfidenceThreshold(), 0.5f);
  EXPECT_EQ(Apply("rtt_motion_sensitivity", "3"), kErrDebugThresholdInForce);
  EXPECT_FLOAT_EQ(algorithm_.model().GetConfidenceThreshold(), 0.5f);
  EXPECT_EQ(Apply("rtt_motion_debug_threshold", "-1"), vud::kErrNone);
  EXPECT_FLOAT_EQ(algorithm_.model().GetConfidenceThreshold(), 0.82f);
  for (const char* bad : {"0", "4"}) {
    EXPECT_EQ(Apply("rtt_motion_sensitivity", bad), kErrInvalidSensitivity) << bad;
    EXPECT_FLOAT_EQ(algorithm_.model().GetConfidenceThreshold(), 0.82f);
  }
}

TEST_F(RaiseToTalkTest, MotionModeOffKeepsTheGateButReportsNothing) {
  std::vector<float> events;
  ASSERT_EQ(Apply("rtt_motion_mode", "1"), vud::kErrNone);
  ml_.Script({0.99f});
  RunOnWorker(worker_.get(), [&] {
    ASSERT_EQ(rtt_.StartSampling(), vud::kErrNone);
    morvel::sensors::testing::WristTrace trace(50.0f);
    trace.Hold(morvel::sensors::testing::kMouth, 2.0, 0.0f)
        .Hold(morvel::sensors::testing::kMouth, 2.0);
    for (const auto& s : trace.samples()) {
      algorithm_.SetAccelInput({static_cast<uint64_t>(s.t_ns), s.accel[0], s.accel[1], s.accel[2]});
      algorithm_.SetGyroInput({static_cast<uint64_t>(s.t_ns), s.gyro[0], s.gyro[1], s.gyro[2]});
    }
  });
  EXPECT_GE(algorithm_.early_motion_count(), 1u);
  EXPECT_EQ(ml_.calls(), 0);
  EXPECT_EQ(algorithm_.model().processed_pairs(), 0u);
}

TEST_F(RaiseToTalkTest, StoppingStopsBothImuClientsAndStartingAgainRestartsThem) {
  RunOnWorker(worker_.get(), [&] { ASSERT_EQ(rtt_.StartSampling(), vud::kErrNone); });
  Settle();
  EXPECT_TRUE(algorithm_.running());
  const int accel_starts = accel_.starts.load(), gyro_starts = gyro_.starts.load();
  EXPECT_GE(accel_starts, 1);
  EXPECT_GE(gyro_starts, 1);
  RunOnWorker(worker_.get(), [&] { ASSERT_EQ(rtt_.StopSampling(), vud::kErrNone); });
  Settle();
  EXPECT_FALSE(algorithm_.running());
  EXPECT_GE(accel_.stops.load(), 1);
  EXPECT_GE(gyro_.stops.load(), 1);
  RunOnWorker(worker_.get(), [&] { ASSERT_EQ(rtt_.StartSampling(), vud::kErrNone); });
  Settle();
  EXPECT_TRUE(algorithm_.running());
  EXPECT_GT(accel_.starts.load(), accel_starts);
}

struct StateRecord {
  uint64_t timestamp;
  float state;
};
using StateClient = ClientBase<DefaultClientTraits<StateRecord>>;

TEST_F(RaiseToTalkTest, StateSensorRepublishesTheGestureHandlersState) {
  struct Seen {
    std::mutex mutex;
    std::vector<float> states;
  } seen;
  StateClient client(
      kRttStateSensorName,
      [s = &seen](StateClient::Iterator* it) {
        std::lock_guard lock(s->mutex);
        while (const StateRecord* r = it->GetNext()) s->states.push_back(r->state);
      },
      0);
  auto client_worker = NewWorker("client");
  ASSERT_EQ(client.Init(client_worker.get()), vud::kErrNone);
  ClientDefaultConfig config;
  config.reporting_mode = vud::kVudReportingModeOnChange;
  ASSERT_EQ(client.Start(config), vud::kErrNone);
  Settle();
  RttStateListener& handler_side = state_;  // what the audio gesture handler holds
  handler_side.OnRttStateChanged(3);
  Settle();
  RunOnWorker(worker_.get(), [&] { (void)state_.FlushSampleEventFifo(); });
  Settle();
  {
    std::lock_guard lock(seen.mutex);
    ASSERT_FALSE(seen.states.empty());
    EXPECT_FLOAT_EQ(seen.states.back(), 3.0f);
  }
  (void)client.Stop();
  Settle();
  client.Deinit();
  Settle();
}

}  // namespace
}  // namespace vek::sensors::rtt
