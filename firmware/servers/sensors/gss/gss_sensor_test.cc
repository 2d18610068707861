// "Glanceable State Sensor" on the framework, over stand-in game-rotation
// and off-body sensors and an application-processor transport: the gating
// on the wrist and the charger, the rotation subscription's rate, the forced
// state, and glanceable states from scripted model scores.

#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/ttw/scripted_score.h"
#include "vek/ml/model_config.h"
#include "vek/sensors/gss/gss_sensor.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"

namespace vek::sensors::gss {
namespace {

using sensors::testing::AddRegistryNode;
using sensors::testing::RunOnWorker;
using sensors::testing::SourceSensor;
using vud::testing::DecodeCompactBatch;
using vud::testing::DecodedBatch;
using vud::testing::StartParams;
using vud::testing::StartPayload;

constexpr uint64_t kMs = 1'000'000;

// Drives the sensor from both ends: Wrist(), Rotation() and Set() feed its inputs, and
// ValuesOnAp() reads what reached the application processor. These helpers settle before they
// return, so a test can check the result on its next line.
class GssSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    // Both settings start at "0", so the watch is off the charger and only the off-body value
    // holds back the rotation subscription.
    settings_ = AddRegistryNode("/settings", {{"wrist_orientation", "0"}, {"charger_online", "0"}});
    node_ = AddRegistryNode(GssSensor::kRegistryPath, {{"debug_mode", "0"},
                                                       {"forced_state", "0"},
                                                       {"bypass_low_motion", "0"},
                                                       {"rotation_sample_frequency_hz", "10"},
                                                       {"run_gss_for_right_wrist", "0"}});
    // The sources get a worker apart from the sensor's, so an inference that blocks the sensor's
    // worker does not hold them up.
    source_worker_ = NewWorker("sources");
    for (SourceSensor* s : {&rotation_, &llob_}) {
      s->set_worker(source_worker_);
      ASSERT_EQ(s->Init(nullptr), vud::kErrNone);
    }
    gss_worker_ = NewWorker("gss");
    gss_.set_worker(gss_worker_);
    ASSERT_EQ(gss_.Init(node_.get()), vud::kErrNone);
    Settle();
  }

  void TearDown() override {
    Settle();
    // Stopped first: the clients' subscriptions end before the sensor goes.
    RunOnWorker(gss_worker_.get(), [this] { (void)gss_.StopSampling(); });
    Settle();
    // The sensor's state belongs to its worker, so it is torn down there too, and before the
    // sources it subscribes to.
    RunOnWorker(gss_worker_.get(), [this] {
      gss_.Deinit();
      gss_.SampleFifoDeinit();
    });
    for (SourceSensor* s : {&rotation_, &llob_}) {
      s->Deinit();
      s->SampleFifoDeinit();
    }
    Settle();
    // The node references are dropped before the registry shuts down, and the workers only after
    // the sensors that ran on them are deinitialised.
    node_ = nullptr;
    settings_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    gss_worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  // Sends a start request under a fresh id and expects exactly one response without an error.
  // Batches are left untaken, so values published during the start still show up in the next
  // ValuesOnAp(). A failed ASSERT here leaves only this helper; the test itself carries on.
  void StartFromAp() {
    StartParams p;
    p.mode = vud::kVudReportingModeOnChange;
    p.period_ns = 0;
    const int32_t id = ++req_id_;
    ap_->Deliver(vud::kVudReqStartSampling, gss_.handle(), id, StartPayload(p));
    Settle();
    auto responses = ap_->TakeResponses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].err, vud::kErrNone);
  }
  void Set(refcount::reffed_ptr<vud::VudRegistryNode>& node, const char* key, const char* value) {
    AdvanceMs(1);
    ASSERT_EQ(node->SetProp(key, value, true), vud::kErrNone);
    Settle();
  }
  // Publishes one off-body reading, stamped 1 ms after the previous time. In these tests 1.0 puts
  // the watch on the wrist and 0.5 takes it off.
  void Wrist(float value) {
    AdvanceMs(1);
    llob_.Publish({value}, vud::VudGetCurrentTimeNs());
    Settle();
  }
  // Moves the clock by 100 ms, one inference period at the default 10 Hz, so that the period alone
  // does not hold back the next inference. Callers vary x because inference gating skips samples
  // closer than 0.005 to the last processed one.
  void Rotation(float x) {
    AdvanceMs(100);
    rotation_.Publish({x, 0.0f, 0.0f, 1.0f}, vud::VudGetCurrentTimeNs());
    Settle();
  }
  // Drains the batches received so far and keeps the first value of each sample of this sensor, in
  // order. Batches that fail to decode or belong to another sensor type are skipped. A call with
  // its result discarded clears earlier values before the step under test.
  std::vector<float> ValuesOnAp() {
    std::vector<float> out;
    for (const auto& bytes : ap_->TakeBatches()) {
      DecodedBatch b;
      if (!DecodeCompactBatch(bytes, &b) || b.sensor_type != GssSensor::kType) continue;
      for (const auto& v : b.values) out.push_back(v[0]);
    }
    return out;
  }

  refcount::reffed_ptr<vud::VudRegistryNode> settings_;
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> gss_worker_;
  SourceSensor rotation_{"Game Rotation Vector Sensor", 15, 4};
  SourceSensor llob_{obd::kLowLatencyObdSensorName, 83, 1};
  // The model and the atom list are declared ahead of gss_, which refers to both; members are
  // destroyed in reverse order, so the sensor goes first.
  morvel::sensors::testing::ScriptedScore ml_{vek::ml::kGssModelConfig};
  std::vector<telemetry::GssTelemetryHandler::Atom> atoms_;
  GssSensor gss_{GssSensor::Config{ml_}, nullptr,
                 [this](const telemetry::GssTelemetryHandler::Atom& a) { atoms_.push_back(a); }};
  int32_t req_id_ = 100;
};

TEST_F(GssSensorTest, OffTheWristOnlyTheOffBodyClientRunsUntilTheFirstOnWristSample) {
  StartFromAp();
  EXPECT_TRUE(gss_.sampling());
  EXPECT_TRUE(gss_.llob_client_started());
  EXPECT_FALSE(gss_.rotation_client_started());
  EXPECT_EQ(llob_.starts.load(), 1);
  EXPECT_EQ(rotation_.starts.load(), 0);

  // 0.5 is off the wrist.
  Wrist(0.5f);
  EXPECT_FALSE(gss_.rotation_client_started());
  Wrist(1.0f);
  EXPECT_TRUE(gss_.rotation_client_started());
  EXPECT_TRUE(gss_.wrapper().started());
  EXPECT_EQ(rotation_.starts.load(), 1);
  // The node's 10 Hz gives a period of 1 s / 10 = 100 ms.
  EXPECT_EQ(gss_.rotation_period_ns(), static_cast<int64_t>(100 * kMs));
  EXPECT_EQ(gss_.rotation_latency_ns(), static_cast<int64_t>(150 * kMs));

  // Off again: the rotation stops, the algorithm publishes none.
  (void)ValuesOnAp();
  Wrist(0.5f);
  EXPECT_FALSE(gss_.rotation_client_started());
  EXPECT_FALSE(gss_.wrapper().started());
  // 0.0 is the numeric value of kNone, sent when detection stops.
  EXPECT_EQ(ValuesOnAp(), (std::vector<float>{0.0f}));
}

TEST_F(GssSensorTest, ChargerOnlineStopsBothClientsAndOfflineStartsTheOffBodyClientAgain) {
  StartFromAp();
  Wrist(1.0f);
  ASSERT_TRUE(gss_.rotation_client_started());
  Set(settings_, "charger_online", "1");
  EXPECT_TRUE(gss_.charger_online());
  EXPECT_FALSE(gss_.llob_client_started());
  EXPECT_FALSE(gss_.rotation_client_started());
  Set(settings_, "charger_online", "0");
  EXPECT_TRUE(gss_.llob_client_started());
  // The watch is still known to be on the wrist.
  EXPECT_TRUE(gss_.rotation_client_started());
}

TEST_F(GssSensorTest, ForcedStateIsPublishedAtEveryConfigurationReadWhileSampling) {
  Set(node_, "forced_state", "3");
  EXPECT_TRUE(ValuesOnAp().empty());
  StartFromAp();
  EXPECT_EQ(ValuesOnAp(), (std::vector<float>{3.0f}));
  // This writes the value the node already holds. The write alone makes the sensor read its
  // configuration again, and that read publishes the forced 3 once more.
  Set(node_, "debug_mode", "0");
  EXPECT_EQ(ValuesOnAp(), (std::vector<float>{3.0f}));
}

TEST_F(GssSensorTest, ConfigurationWhileNotSamplingOnlyUpdatesDebugAndZeroFrequencyIsRefused) {
  Set(node_, "debug_mode", "1");
  EXPECT_TRUE(gss_.debug());
  Set(node_, "rotation_sample_frequency_hz", "25");
  // The node now says 25, but the sensor keeps 10 until the start below reads the configuration.
  EXPECT_EQ(gss_.rotation_sample_frequency_hz(), 10u);
  // "debug_mode" 2 while debug is on leaves it on.
  Set(node_, "debug_mode", "2");
  EXPECT_TRUE(gss_.debug());

  StartFromAp();
  EXPECT_EQ(gss_.rotation_sample_frequency_hz(), 25u);
  Set(node_, "rotation_sample_frequency_hz", "0");
  EXPECT_EQ(gss_.rotation_sample_frequency_hz(), 25u);
  EXPECT_EQ(gss_.wrapper().inference_frequency_hz(), 25u);
  // The refused 0 leaves 25 Hz in force down to the algorithm: 1 s / 25 = 40 ms between
  // inferences.
  EXPECT_EQ(gss_.wrapper().algo().min_inference_interval_ns(), 40 * kMs);
}

TEST_F(GssSensorTest, TurnedUpToLookThenAwayPublishesGlanceableTwiceThenNonGlanceable) {
  // The two scores above 0.5 give the two glanceable reports. The score below 0.3 must first count
  // up to the maximum, which is the inference frequency of 10, so far more than three inferences
  // are needed before the state turns.
  ml_.Script({0.9f, 0.9f, 0.1f});
  StartFromAp();
  Wrist(1.0f);
  (void)ValuesOnAp();
  // Samples delivered in one batch share one inference period: feed until
  // 13 inferences ran.
  for (int i = 0; i < 60 && ml_.calls() < 13; ++i) Rotation(0.1f * static_cast<float>(i));
  // The loop can also end at its cap of 60 samples; the exact count rules that out.
  ASSERT_EQ(ml_.calls(), 13);
  EXPECT_EQ(ValuesOnAp(), (std::vector<float>{2.0f, 2.0f, 3.0f}));
  // An inference that times out keeps the state.
  ml_.LoseCompletions(1);
  Rotation(2.0f);
  EXPECT_EQ(gss_.wrapper().algo().failed_inferences(), 1u);
  EXPECT_TRUE(ValuesOnAp().empty());
  EXPECT_EQ(gss_.wrapper().algo().state_machine().state(),
            GlanceabilityStatusDetectionEvent::kNonGlanceable);
}

TEST_F(GssSensorTest, TelemetryPeriodSurvivesConfigurationReadsAndIsPushedWhenTheAlgorithmStops) {
  ml_.Script({0.9f});
  StartFromAp();
  Wrist(0.5f);
  EXPECT_TRUE(atoms_.empty());  // evaluations off the wrist push nothing
  Wrist(1.0f);
  Rotation(0.1f);
  // Glanceable time starts counting from here, so the sums below depend on this state being
  // reached first.
  ASSERT_EQ(gss_.wrapper().algo().state_machine().state(),
            GlanceabilityStatusDetectionEvent::kGlanceable);
  AdvanceMs(5000);
  // A configuration read in the middle of the episode: if it restarted the telemetry period, only
  // the last 3 s would be reported.
  Set(node_, "debug_mode", "0");
  AdvanceMs(3000);
  Wrist(0.5f);
  ASSERT_EQ(atoms_.size(), 1u);
  // 5,000 ms, 1 ms in Set(), 3,000 ms and 1 ms in Wrist() make 8.002 s, reported as 8.
  EXPECT_EQ(atoms_[0].glanceable_s, 8);
  EXPECT_EQ(atoms_[0].non_glanceable_s, 0);
}

}  // namespace
}  // namespace vek::sensors::gss
