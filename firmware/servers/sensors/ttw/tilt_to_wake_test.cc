// "TiltToWake" and "GazeSensor" on the framework, over stand-in
// accelerometer, gyroscope and off-body sensors and an application-processor
// transport: the IMU subscriptions across bedtime, standby and the display,
// the display status request, the forced gaze event and the gating of tilt
// events to the application processor.

#include "vek/sensors/ttw/tilt_to_wake.h"

#include <atomic>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/ttw/scripted_score.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"

namespace vek::sensors::ttw {
namespace {

using sensors::testing::AddRegistryNode;
using sensors::testing::RunOnWorker;
using sensors::testing::SourceSensor;
using vud::testing::DecodeCompactBatch;
using vud::testing::DecodedBatch;
using vud::testing::StartParams;
using vud::testing::StartPayload;

// Nanoseconds per millisecond, as the sample times are in nanoseconds: 40 * kMs is 40,000,000.
constexpr uint64_t kMs = 1'000'000;

// The source sensors run on one worker, and the tilt and gaze sensors with their shared algorithm
// on another. A request, setting or stop therefore crosses threads, and the request and setting
// helpers settle before they return so that a test can check the outcome at once.
class TiltToWakeTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    settings_ = AddRegistryNode(kSettingsPath, {{"wrist_orientation", "0"},
                                                {"bedtime_mode", "0"},
                                                {"theater_mode", "0"},
                                                {"ttw_sensitivity_mode", "0"}});
    source_worker_ = NewWorker("sources");
    for (SourceSensor* s : {&accel_, &gyro_, &llob_}) {
      s->set_worker(source_worker_);
      ASSERT_EQ(s->Init(nullptr), vud::kErrNone);
    }
    // The scripted score is installed before the sensors are initialised, so no sample can reach
    // the detector ahead of it.
    algorithm_.detector().SetBlockingInference(&ml_);
    ml_.Script({0.1f});
    ttw_worker_ = NewWorker("ttw");
    for (TiltSensorBase* s :
         {static_cast<TiltSensorBase*>(&ttw_), static_cast<TiltSensorBase*>(&gaze_)}) {
      s->set_worker(ttw_worker_);
      ASSERT_EQ(s->Init(settings_.get()), vud::kErrNone);
    }
    Settle();
  }

  // Takes things down in reverse of their dependence. The algorithm's clients stop first, and the
  // Settle after that lets their stop requests reach source sensors that still exist. The tilt
  // side is then shut down on its own worker, and only afterwards the sources.
  void TearDown() override {
    Settle();
    RunOnWorker(ttw_worker_.get(), [this] { algorithm_.StopClients(); });
    Settle();
    RunOnWorker(ttw_worker_.get(), [this] {
      ttw_.Deinit();
      gaze_.Deinit();
      algorithm_.Deinit();
      ttw_.SampleFifoDeinit();
      gaze_.SampleFifoDeinit();
    });
    for (SourceSensor* s : {&accel_, &gyro_, &llob_}) {
      s->Deinit();
      s->SampleFifoDeinit();
    }
    Settle();
    // The node is released before the registry that it was added to is shut down.
    settings_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    ttw_worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  // Delivers one request under a fresh id (the first is 101) and returns its response. Exactly one
  // response must be waiting, so a leftover from an earlier request would fail the check. With
  // none, a default response is returned, because EXPECT_EQ does not stop the function and
  // responses[0] would read past the end.
  vud::testing::ApTransport::Resp RequestTo(vud::VudSensor& s, int32_t type,
                                            const flatbuffers::FlatBufferBuilder& payload) {
    const int32_t id = ++req_id_;
    ap_->Deliver(type, s.handle(), id, payload);
    Settle();
    auto responses = ap_->TakeResponses();
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? vud::testing::ApTransport::Resp{} : responses[0];
  }
  void StartFromAp(vud::VudSensor& s) {
    StartParams p;
    p.mode = vud::kVudReportingModeOnChange;
    p.period_ns = 0;
    EXPECT_EQ(RequestTo(s, vud::kVudReqStartSampling, StartPayload(p)).err, vud::kErrNone);
  }
  // The status goes to the tilt sensor's handle, and the result is the error code in its response,
  // so kErrNone means the request was answered, not that the status had an effect.
  vud::VudErr Display(uint8_t status) {
    flatbuffers::FlatBufferBuilder fbb(64);
    vud::VudMsgDisplayInfoEventBuilder b(fbb);
    b.add_status(status);
    fbb.Finish(b.Finish());
    return RequestTo(ttw_, vud::kVudReqDisplayInfo, fbb).err;
  }
  // A failed ASSERT_EQ leaves only this helper, before the Settle; the calling test carries on,
  // marked as failed.
  void Set(const char* key, const char* value) {
    ASSERT_EQ(settings_->SetProp(key, value, true), vud::kErrNone);
    Settle();
  }
  // Both sensors get the same timestamp. The acceleration describes a still pose: sqrt(6.86² +
  // 7.0²) is about 9.80, the size of gravity in m/s², and the rotation is zero.
  void AccelSample(uint64_t t) {
    accel_.Publish({0.0f, 6.86f, 7.0f}, t);
    gyro_.Publish({0.0f, 0.0f, 0.0f}, t);
  }
  // Takes the waiting batches and returns the first component of each sample of the given type.
  // Batches of other types are taken too and dropped, so asking for tilt values loses gaze values
  // that were waiting. Tests also call it just to discard what a start has sent.
  std::vector<float> ValuesOnAp(uint32_t type) {
    std::vector<float> out;
    for (const auto& bytes : ap_->TakeBatches()) {
      DecodedBatch b;
      if (!DecodeCompactBatch(bytes, &b) || b.sensor_type != type) continue;
      for (const auto& v : b.values) out.push_back(v[0]);
    }
    return out;
  }
  std::vector<float> TiltValuesOnAp() { return ValuesOnAp(TiltToWake::kType); }

  refcount::reffed_ptr<vud::VudRegistryNode> settings_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> ttw_worker_;
  SourceSensor accel_{imu::kAccelSensorName, 1, 3};
  SourceSensor gyro_{imu::kGyroSensorName, 4, 3};
  SourceSensor llob_{obd::kLowLatencyObdSensorName, 83, 1};
  morvel::sensors::testing::ScriptedScore ml_{vek::ml::kTtwModelConfig};
  // Declared before the two sensors, which are constructed on a reference to it, and so destroyed
  // after them.
  TiltToWakeAlgorithm algorithm_{TiltToWakeAlgorithm::Config{}};
  GazeSensor gaze_{algorithm_};
  TiltToWake ttw_{algorithm_};
  int32_t req_id_ = 100;
};

// No client is started here: the subscriptions are already up once the sensors are initialised.
TEST_F(TiltToWakeTest, BedtimeWithTheDisplayOffStopsBothImuSubscriptions) {
  EXPECT_TRUE(algorithm_.accel_subscribed());
  EXPECT_TRUE(algorithm_.gyro_subscribed());
  EXPECT_EQ(Display(0), vud::kErrNone);
  Set("bedtime_mode", "1");
  EXPECT_TRUE(algorithm_.paused());
  EXPECT_FALSE(algorithm_.accel_subscribed());
  EXPECT_FALSE(algorithm_.gyro_subscribed());
  Settle();
  // The checks above read the algorithm's own state; these counters show that the stops arrived at
  // the source sensors.
  EXPECT_GE(accel_.stops.load(), 1);
  EXPECT_GE(gyro_.stops.load(), 1);

  // bedtime_mode is still "1" here, so turning the display on is enough by itself to resume.
  EXPECT_EQ(Display(1), vud::kErrNone);
  EXPECT_FALSE(algorithm_.paused());
  EXPECT_TRUE(algorithm_.accel_subscribed());
  EXPECT_TRUE(algorithm_.gyro_subscribed());
}

// paused() is true here as it is in bedtime, but the accelerometer subscription survives. A pause
// alone therefore does not tell which subscriptions are left.
TEST_F(TiltToWakeTest, StandbyWithTheDisplayOffKeepsOnlyTheAccelerometer) {
  StartFromAp(ttw_);
  EXPECT_TRUE(algorithm_.started(kTiltToWake));
  EXPECT_EQ(Display(0), vud::kErrNone);
  Set("ttw_power_testing_config", "3");  // the detector's forced standby
  AccelSample(40 * kMs);
  AccelSample(80 * kMs);
  EXPECT_TRUE(algorithm_.detector().in_standby());
  EXPECT_TRUE(algorithm_.paused());
  EXPECT_TRUE(algorithm_.accel_subscribed());
  EXPECT_FALSE(algorithm_.gyro_subscribed());
}

TEST_F(TiltToWakeTest, ForcedGazeEventGivesOneGazeOnAtTheNextSample) {
  StartFromAp(ttw_);
  (void)TiltValuesOnAp();
  Set("ttw_force_gaze_event", "1");
  // Writing the setting sends nothing by itself; the event waits for a sample.
  EXPECT_TRUE(TiltValuesOnAp().empty());
  AccelSample(40 * kMs);
  AccelSample(80 * kMs);
  // Two samples were published but one value is expected, so the forced event does not repeat with
  // the second sample.
  EXPECT_EQ(TiltValuesOnAp(), (std::vector<float>{1.0f}));
}

TEST_F(TiltToWakeTest, GatedTiltEventsToTheApAreDroppedUnlessTheGazeSensorRuns) {
  StartFromAp(ttw_);
  (void)TiltValuesOnAp();
  algorithm_.set_gate_events_to_ap(true);
  EXPECT_TRUE(algorithm_.IsGatingTtwEventsToAp());
  Set("ttw_force_gaze_event", "1");
  AccelSample(40 * kMs);
  EXPECT_TRUE(TiltValuesOnAp().empty());

  // The gate flag set above stays true; running the gaze sensor is what lifts the gating.
  StartFromAp(gaze_);
  EXPECT_FALSE(algorithm_.IsGatingTtwEventsToAp());
  // Writing "0" forces an event as well, with the value 0. The single 0 expected below also shows
  // that the 1 dropped while gated is not delivered late.
  Set("ttw_force_gaze_event", "0");
  AccelSample(80 * kMs);
  EXPECT_EQ(TiltValuesOnAp(), (std::vector<float>{0.0f}));
}

TEST_F(TiltToWakeTest, DisplayStatusOutsideTheKnownOnesIsAnsweredAndChangesNothing) {
  EXPECT_EQ(Display(1), vud::kErrNone);
  // Bedtime mode serves as the probe: had status 4 replaced the "on" status with "off", the
  // setting below would pause the algorithm.
  EXPECT_EQ(Display(4), vud::kErrNone);
  Set("bedtime_mode", "1");
  EXPECT_FALSE(algorithm_.paused()) << "the display is still on";
}

TEST_F(TiltToWakeTest, DrivingFromActivityRecognitionSwitchesTheOrientationThresholds) {
  constexpr uint32_t kVehicle = 6, kWalking = 7;
  RunOnWorker(ttw_worker_.get(), [this] {
    // Timestamps are in ticks of 1/32768 s, so the reports are one second apart: s = 20 gives
    // 655,360 ticks. The walking reports below continue the same time line, with 40 reports from
    // second 21 to second 60.
    for (uint64_t s = 0; s <= 20; ++s) algorithm_.HandleActivityRecognition(kVehicle, s * 32768);
  });
  EXPECT_TRUE(algorithm_.driving());
  RunOnWorker(ttw_worker_.get(), [this] {
    for (uint64_t s = 21; s <= 60; ++s) algorithm_.HandleActivityRecognition(kWalking, s * 32768);
  });
  EXPECT_FALSE(algorithm_.driving());
}

TEST_F(TiltToWakeTest, SimulatedEventsReachTheTiltSensorAndGazeOnAlsoTheGazeSensor) {
  StartFromAp(ttw_);
  StartFromAp(gaze_);
  (void)ap_->TakeBatches();
  // The brightness service's side: gaze notifications while the display is off.
  std::atomic<int> notifications{0};
  algorithm_.SetNotificationGazeCallback([n = &notifications](const Result&) { ++*n; });
  // The explicit flushes push out what the sensors' FIFOs hold, so that the samples are among the
  // batches taken after Settle.
  RunOnWorker(ttw_worker_.get(), [this] {
    algorithm_.SimulateTtwEvent(TiltToWakeResult::kNoGesture, 10 * kMs);
    algorithm_.SimulateTtwEvent(TiltToWakeResult::kOnGaze, 20 * kMs);
    (void)ttw_.FlushSampleEventFifo();
    (void)gaze_.FlushSampleEventFifo();
  });
  Settle();
  int tilt = 0, gaze = 0;
  for (const auto& bytes : ap_->TakeBatches()) {
    DecodedBatch b;
    if (!DecodeCompactBatch(bytes, &b)) continue;
    // A batch can hold several samples, so the counts are added up rather than the batches. The
    // two simulated results are expected to give one tilt sample, not two.
    if (b.sensor_type == TiltToWake::kType) tilt += static_cast<int>(b.count);
    if (b.sensor_type == GazeSensor::kType) gaze += static_cast<int>(b.count);
  }
  EXPECT_EQ(tilt, 1);
  EXPECT_EQ(gaze, 1);
  EXPECT_EQ(notifications.load(), 1);
}

TEST_F(TiltToWakeTest, TheTypedClientSendsTheDisplayStatusToTheTiltSensor) {
  TtwClient client([](TtwClient::Iterator*) {});
  // The client is initialised, used and shut down on the same worker, and its requests cross from
  // there to the tilt sensor's worker.
  RunOnWorker(source_worker_.get(),
              [&] { ASSERT_EQ(client.Init(source_worker_.get()), vud::kErrNone); });
  RunOnWorker(source_worker_.get(), [&] {
    // The return value covers the sending only; the effect is checked through paused() once
    // bedtime mode is on.
    EXPECT_EQ(client.SendDisplayStatus(vud::kVudMsgDisplayStatusOff), vud::kErrNone);
  });
  Settle();
  Set("bedtime_mode", "1");
  EXPECT_TRUE(algorithm_.paused()) << "the display went off";
  RunOnWorker(source_worker_.get(), [&] {
    // The Hbm status counts as display on: bedtime mode is still set, yet the pause ends.
    EXPECT_EQ(client.SendDisplayStatus(vud::kVudMsgDisplayStatusHbm), vud::kErrNone);
  });
  Settle();
  EXPECT_FALSE(algorithm_.paused());
  EXPECT_TRUE(algorithm_.accel_subscribed());
  RunOnWorker(source_worker_.get(), [&] { client.Deinit(); });
}

TEST_F(TiltToWakeTest, GazeSensorStartedWhileGatingResendsTheLastTiltWhenTheUiDataFlagIsSet) {
  StartFromAp(ttw_);
  (void)ap_->TakeBatches();
  algorithm_.set_gate_events_to_ap(true);
  Set("ttw_force_gaze_event", "1");
  AccelSample(40 * kMs);
  AccelSample(80 * kMs);
  EXPECT_TRUE(TiltValuesOnAp().empty()) << "gated";

  // Without the flag nothing is resent.
  StartFromAp(gaze_);
  EXPECT_TRUE(ValuesOnAp(GazeSensor::kType).empty());
  // Stops and later restarts sampling directly on the worker instead of through a request. The
  // application processor stays a client of the gaze sensor, so a resent event has somewhere to
  // go.
  RunOnWorker(ttw_worker_.get(), [this] { (void)gaze_.StopSampling(); });

  algorithm_.set_ui_data_tilt_flag(true);
  RunOnWorker(ttw_worker_.get(), [this] { EXPECT_EQ(gaze_.StartSampling(), vud::kErrNone); });
  Settle();
  // The 1 is the forced gaze that was withheld from the tilt stream: the last tilt is remembered
  // even when gated, and it arrives under the gaze sensor's type.
  EXPECT_EQ(ValuesOnAp(GazeSensor::kType), (std::vector<float>{1.0f}));
  EXPECT_FALSE(algorithm_.IsGatingTtwEventsToAp()) << "the gaze sensor runs";
}

TEST_F(TiltToWakeTest, ResendingTheLastTiltNeedsATiltAndAnApplicationProcessorClient) {
  vud::VudErr err = vud::kErrNone;
  // Neither condition holds yet, as there is no tilt and no gaze client. Getting kErrUnknown shows
  // that the missing tilt is reported first.
  RunOnWorker(ttw_worker_.get(), [&] { err = gaze_.SendLastTiltSampleEvent(); });
  EXPECT_EQ(err, vud::kErrUnknown) << "no tilt reported yet";

  StartFromAp(ttw_);
  Set("ttw_force_gaze_event", "1");
  AccelSample(40 * kMs);
  AccelSample(80 * kMs);
  // The tilt sensor's client does not count here; the gaze sensor needs one of its own.
  RunOnWorker(ttw_worker_.get(), [&] { err = gaze_.SendLastTiltSampleEvent(); });
  EXPECT_EQ(err, vud::kErrNotFound) << "the gaze sensor has no client";
}

}  // namespace
}  // namespace vek::sensors::ttw
