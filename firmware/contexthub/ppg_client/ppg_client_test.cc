// The PPG client of nanoapps on a running event loop, over a recording
// sensor platform with the two PPG vendor sensors and the shared front-end
// client.

#include <cmath>
#include <mutex>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/extensions/chrex.h"
#include "chre/extensions/ppg_client.h"
#include "chre/platform/platform_sensor_manager.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vud/testing/vud_test_env.h"

namespace {

using chre::extensions::sensors::ppg::ChrePpgClient;
using chre::extensions::sensors::ppg::PpgClientHelper;
using chre_test::Runtime;
using chre_test::TestNanoapp;
using vek::sensors::afe::ti::ops::ChannelContext;

// CHRE gives sensor intervals and latencies in nanoseconds, so 40 * kMs is 40 ms.
constexpr uint64_t kMs = 1'000'000;

// --- Fixture: a runtime with the two PPG vendor sensors ----------------------

struct Configure {
  uint8_t type;
  chre::SensorMode mode;
  uint64_t interval;
};

// Stands in for the sensor hardware. Each request is accepted and appended to configures, so the
// tests can judge the order, mode and rate that the sensor request manager asked for.
class RecordingPlatform : public chre::PlatformSensorManager {
 public:
  void init() override {}
  chre::DynamicVector<chre::Sensor> getSensors() override {
    chre::DynamicVector<chre::Sensor> sensors;
    sensors.emplace_back();
    sensors.back().initWithoutFramework(CHREX_SENSOR_TYPE_PPG, 0, 0x13, 10 * kMs, "ppg");
    sensors.emplace_back();
    sensors.back().initWithoutFramework(CHREX_SENSOR_TYPE_PPG_CONTROLLER, 0, 0x13, 10 * kMs,
                                        "ppg controller");
    return sensors;
  }
  // Returning true tells the request manager that the setting took effect. The list is never
  // cleared, so a test that looks for new requests has to remember the size from before its step.
  bool configureSensor(chre::Sensor& sensor, const chre::SensorRequest& request) override {
    configures.push_back({sensor.getSensorType(), request.getMode(), request.getInterval()});
    return true;
  }
  bool flush(const chre::Sensor&, uint32_t* id) override {
    *id = 1;
    return true;
  }
  bool configureBiasEvents(const chre::Sensor&, bool, uint64_t) override { return true; }
  bool getThreeAxisBias(const chre::Sensor&, chreSensorThreeAxisData*) const override {
    return false;
  }

  std::vector<Configure> configures;
};

struct Received {
  uint16_t instance;
  uint16_t type;
  std::vector<uint8_t> data;
};

class ExtensionsTest : public ::testing::Test {
 protected:
  // The sensor request manager is created and initialised in the start callback, so it exists
  // before either nanoapp is loaded. An instance id of 0 means that the nanoapp did not start.
  void SetUp() override {
    runtime_.Start([this] {
      chre::SensorRequestManagerSingleton::init(platform_);
      chre::SensorRequestManagerSingleton::get()->init();
    });
    a_ = runtime_.StartNanoapp(app_a_);
    b_ = runtime_.StartNanoapp(app_b_);
    ASSERT_NE(a_, 0);
    ASSERT_NE(b_, 0);
  }
  void TearDown() override {
    // The singleton is torn down on the event loop, where its users run, and while platform_, to
    // which it was given a reference, still exists.
    runtime_.RunOnLoop([] { chre::SensorRequestManagerSingleton::deinit(); });
  }

  // The instance id is passed by pointer because the recorders are built with the fixture, when a_
  // and b_ are still 0; the value is read when an event arrives. The recorder copies size bytes
  // whatever the event type, so any non-null payload it sees must be at least that long.
  TestNanoapp::EventFunction Recorder(uint16_t* self, size_t size) {
    return [this, self, size](uint32_t, uint16_t type, const void* data) {
      std::lock_guard lock(mutex_);
      const auto* bytes = static_cast<const uint8_t*>(data);
      received_.push_back(
          {*self, type,
           bytes == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes, bytes + size)});
    };
  }
  // Returns copies taken under the lock, so a test can go on using the result while the event loop
  // appends to received_.
  std::vector<Received> Events(uint16_t type) {
    std::lock_guard lock(mutex_);
    std::vector<Received> out;
    for (const Received& r : received_) {
      if (r.type == type) out.push_back(r);
    }
    return out;
  }

  pw::log_host::ScopedCapture log_;
  RecordingPlatform platform_;
  Runtime runtime_;
  std::mutex mutex_;
  std::vector<Received> received_;
  uint16_t a_ = 0;
  uint16_t b_ = 0;
  TestNanoapp app_a_{"a", 0xA, {}, Recorder(&a_, sizeof(chrexTflmInferenceResult) + 4)};
  TestNanoapp app_b_{"b", 0xB, {}, Recorder(&b_, sizeof(chrexTflmInferenceResult) + 4)};
};

// --- PPG client ---------------------------------------------------------------

// Channel 0: LED phase 1, ambient phase 0 (its readings at steps 0 and 2).
constexpr ChannelContext kChannels[] = {
    {/*led_type=*/2, /*channel_bits=*/0x5, {0, -1}, /*phase_id=*/1, /*tia_id=*/0, 0b0101},
};

// Builds the same front-end setup for any operation id, so switching between ids changes the
// operation but not the channel or phase layout that the tests expect.
vek::sensors::afe::ti::PpgConfig FrontEndConfig(vek::sensors::afe::ti::ops::OperationId id) {
  vek::sensors::afe::ti::PpgConfig c;
  c.phase_count = 3;
  c.op.id = id;
  c.op.sensor_mask = 0x11;
  // The span does not own its elements. It points at the constexpr array, which has static
  // storage, so the config stays valid after this function returns.
  c.op.channel_contexts = pw::span<const ChannelContext>(kChannels, 1);
  // Differs on purpose from the led_type 2 in the channel context: the test expects 7, which shows
  // that the reported type comes from the LED that the phase uses, here led_id 1.
  c.leds[1].led_type = 7;
  // Indexed by step, with -1 for no sample. The ambient phase is read at steps 0 and 2 and lands
  // in FIFO slots 0 and 1, which become the channel's two ambient ids.
  c.phases[0].tia[0].fifo_sample_ids = {0, -1, 1, -1};
  c.phases[1].led_id = 1;
  c.phases[1].led_current_ma = 12.5f;
  c.phases[1].tia_count = 2;
  // This assigns the whole element and so resets the members it does not name. The sample ids and
  // pd_mask of tia[0] therefore have to be set after it.
  c.phases[1].tia[0] = {.rf_ohms = 100000, .offset = -3};
  c.phases[1].tia[1] = {.rf_ohms = 50000, .offset = 7};
  // The LED phase is read at step 1 into FIFO slot 2, the value later expected as ledFifoId.
  c.phases[1].tia[0].fifo_sample_ids = {-1, 2, -1, -1};
  c.phases[1].tia[0].pd_mask = 0x3;
  return c;
}

class ChrePpgClientTest : public ExtensionsTest {
 protected:
  void SetUp() override {
    ExtensionsTest::SetUp();
    // Lets Init() succeed without a sensor worker. The last test undoes this to reach the failure
    // path.
    PpgClientHelper::Get().MarkInitializedForTest();
    // Replaces the recorders from the base fixture, so from here on the tests see operation
    // switches alone and not the other events of the nanoapps.
    app_a_.handle_ = Handler(&client_a_, &a_);
    app_b_.handle_ = Handler(&client_b_, &b_);
  }
  void TearDown() override {
    // The helper is one object for the whole process, so state left in it would carry over into
    // the next test.
    PpgClientHelper::Get().ResetForTest();
    ExtensionsTest::TearDown();
  }
  // Passes the switch to the client before recording it. Once an entry shows up in received_, the
  // client has already processed that switch. The payload is not kept, so data stays empty.
  TestNanoapp::EventFunction Handler(ChrePpgClient* client, uint16_t* self) {
    return [this, client, self](uint32_t, uint16_t type, const void* data) {
      if (type != CHREX_EVENT_PPG_OPERATION_SWITCH) return;
      client->ProcessOpSwitchEvent(data);
      std::lock_guard lock(mutex_);
      received_.push_back({*self, type, {}});
    };
  }
  // Runs fn as the given nanoapp, because CHRE calls act for the nanoapp that is current. ok is
  // captured by reference, so the call has to finish before it is read.
  bool Run(uint16_t app, const std::function<bool()>& fn) {
    bool ok = false;
    runtime_.RunInNanoapp(app, [&] { ok = fn(); });
    return ok;
  }
  // Feeds a config straight to the shared front-end client, as if the front end had reported it,
  // then waits until the resulting events have been handled.
  static void SwitchTo(vek::sensors::afe::ti::ops::OperationId id) {
    PpgClientHelper::Get().client().OnPpgConfigEvent(FrontEndConfig(id));
    Runtime::Settle();
  }

  ChrePpgClient client_a_{1};
  ChrePpgClient client_b_{2};
};

TEST_F(ChrePpgClientTest, TwoNanoappsShareTheFrontEndClientAndBothFollowItsOperation) {
  // An operation must be running before the clients start, since the checks below read the context
  // that was fetched at start.
  SwitchTo(133);
  // The order matters: a starts first, so the first two configure requests and the one
  // announcement below belong to it.
  for (auto [app, client] : {std::pair{a_, &client_a_}, std::pair{b_, &client_b_}}) {
    client->interval_ns = 40 * kMs;
    client->latency_ns = 200 * kMs;
    ASSERT_TRUE(Run(app, [c = client] { return c->Init() && c->Start(); }));
  }
  // The controller first, then the PPG sensor, continuous at the rate asked.
  ASSERT_GE(platform_.configures.size(), 2u);
  EXPECT_EQ(platform_.configures[0].type, CHREX_SENSOR_TYPE_PPG_CONTROLLER);
  EXPECT_EQ(platform_.configures[1].type, CHREX_SENSOR_TYPE_PPG);
  EXPECT_EQ(platform_.configures[1].mode, chre::SensorMode::ActiveContinuous);
  EXPECT_EQ(platform_.configures[1].interval, 40 * kMs);

  // The context read at start: operation, channel and initial phases.
  uint16_t op = 0;
  uint32_t count = 0;
  ASSERT_TRUE(client_a_.GetCurrentOperationId(&op));
  EXPECT_EQ(op, 133);
  ASSERT_TRUE(client_a_.GetChannelCount(&count));
  EXPECT_EQ(count, 1u);
  chrexPpgChannelInfo info{};
  ASSERT_TRUE(client_a_.GetChannelInfo(0, &info));
  // Follows phase 1 to led_id 1 and then to leds[1].
  EXPECT_EQ(info.ledType, 7);
  EXPECT_EQ(info.ledPhase, 1);
  EXPECT_EQ(info.ledFifoId, 2);
  EXPECT_EQ(info.ambientFifoId[0], 0);
  EXPECT_EQ(info.ambientFifoId[1], 1);
  chrexPpgPhaseSample phase{};
  ASSERT_TRUE(client_a_.GetInitialPpgPhaseSample(1, &phase));
  EXPECT_FLOAT_EQ(phase.ledCurrent, 12.5f);
  ASSERT_EQ(phase.numTias, 2);
  EXPECT_FLOAT_EQ(phase.tia[0].feedbackResistance, 100000.0f);
  EXPECT_FLOAT_EQ(phase.tia[0].offsetCurrent, -3.0f);
  EXPECT_FLOAT_EQ(phase.tia[1].offsetCurrent, 7.0f);
  // The config has three phases, so ids 0 to 2 exist and 3 is the first one refused.
  EXPECT_FALSE(client_a_.GetInitialPpgPhaseSample(3, &phase));
  EXPECT_TRUE(log_.Contains("Op 133 has no phase 3"));

  // Registering the callback while an operation runs announced it once (to
  // the first nanoapp, the only one listening then).
  const size_t announced = Events(CHREX_EVENT_PPG_OPERATION_SWITCH).size();
  EXPECT_EQ(announced, 1u);

  // One callback for both: each nanoapp gets the switch once.
  SwitchTo(554);
  const auto switches = Events(CHREX_EVENT_PPG_OPERATION_SWITCH);
  ASSERT_EQ(switches.size(), announced + 2);
  // The delivery order between the two nanoapps is left open. Two entries with different instances
  // are enough to show that neither got the switch twice.
  EXPECT_NE(switches[announced].instance, switches[announced + 1].instance);
  for (ChrePpgClient* client : {&client_a_, &client_b_}) {
    ASSERT_TRUE(client->GetCurrentOperationId(&op));
    EXPECT_EQ(op, 554);
  }

  // A started client with new rates reconfigures without re-reading.
  const size_t before = platform_.configures.size();
  client_a_.interval_ns = 20 * kMs;
  // Tells Start() on a client that is already running to send its rates again; Start() clears the
  // flag once that is done.
  client_a_.reconfigure_pending = true;
  ASSERT_TRUE(Run(a_, [this] { return client_a_.Start(); }));
  EXPECT_FALSE(client_a_.reconfigure_pending);
  EXPECT_GT(platform_.configures.size(), before);
  // An unchanged count shows that the restart did not register the callback again, which would
  // have announced the operation once more.
  EXPECT_EQ(Events(CHREX_EVENT_PPG_OPERATION_SWITCH).size(), announced + 2);

  // Stopping runs every step; the LED release cannot reach the front end
  // here, so the client stays started, without a context.
  EXPECT_FALSE(Run(a_, [this] { return client_a_.Stop(); }));
  EXPECT_TRUE(log_.Contains("Failed to reset LED channels"));
  EXPECT_TRUE(client_a_.started());
  // The client still counts as started, yet its context is gone, so queries are refused until it
  // has one again.
  EXPECT_FALSE(client_a_.GetCurrentOperationId(&op));

  // Nanoapp a no longer hears switches; b does.
  SwitchTo(100);
  const auto later = Events(CHREX_EVENT_PPG_OPERATION_SWITCH);
  // One announcement at start, two entries for operation 554 and one for operation 100 make four.
  ASSERT_EQ(later.size(), announced + 3);
  EXPECT_EQ(later.back().instance, b_);

  // With the second client stopped too, both sensors are off.
  EXPECT_FALSE(Run(b_, [this] { return client_b_.Stop(); }));
  // Guards the loop below: size() is unsigned, so size() - 2 would wrap on a shorter list.
  ASSERT_GE(platform_.configures.size(), 2u);
  for (size_t i = platform_.configures.size() - 2; i < platform_.configures.size(); ++i) {
    EXPECT_EQ(platform_.configures[i].mode, chre::SensorMode::Off);
  }
}

// Drives a client by hand, with no nanoapp or sensor: the context goes in through
// ProcessOpSwitchEvent, the same entry point that the event handlers use.
TEST_F(ChrePpgClientTest, ChannelValuesPhasesAndControllerSamples) {
  chrexPpgOpContext context{};
  context.operationId = 301;
  context.channelCount = 3;
  // Channel 0: two ambient readings (type 1); 1: one; 2: no LED reading.
  context.channels[0] = {.channelType = 1, .ambientFifoId = {0, 1}, .ledFifoId = 2};
  context.channels[1] = {.channelType = 2, .ambientFifoId = {3, -1}, .ledFifoId = 2};
  context.channels[2] = {.channelType = 1, .ambientFifoId = {0, -1}, .ledFifoId = -1};
  context.phaseCount = 2;
  // Decides how many resistance and offset pairs are taken from a controller sample of phase 1.
  context.phases[1].numTias = 2;
  ChrePpgClient client(5);
  uint32_t count = 0;
  // Before the first context every query has to fail rather than answer from empty data.
  EXPECT_FALSE(client.GetChannelCount(&count));
  EXPECT_FALSE(client.IsValidChannelId(0));
  EXPECT_TRUE(log_.Contains("No op context"));
  client.ProcessOpSwitchEvent(&context);

  // Indexed by FIFO id: channel 0 takes its ambient light from entries 0 and 1, channel 1 from
  // entry 3, and both take their LED value from entry 2.
  const float values[] = {10.7f, 11.6f, 900.9f, -4.5f};
  int32_t out = 0;
  ASSERT_TRUE(client.GetAmbientDataByChannelId(0, values, &out));
  EXPECT_EQ(out, 10);  // (0 + 10.7 -> 10) + 11.6 -> 21; 21 / 2
  ASSERT_TRUE(client.GetAmbientDataByChannelId(1, values, &out));
  // -4.5 is cut towards zero, giving -4 and not -5. The second ambient id of this channel is -1,
  // which is fine because its type uses one reading.
  EXPECT_EQ(out, -4);
  ASSERT_TRUE(client.GetLedDataByChannelId(1, values, &out));
  EXPECT_EQ(out, 900);
  EXPECT_FALSE(client.GetLedDataByChannelId(2, values, &out));
  EXPECT_TRUE(log_.Contains("Op 301, channel 2 has no LED FIFO"));
  // Refused although the first ambient id is valid: type 1 needs two readings and the second is
  // -1. Averaging over what is there would give a wrong value.
  EXPECT_FALSE(client.GetAmbientDataByChannelId(2, values, &out));
  EXPECT_TRUE(log_.Contains("Op 301, channel 2 has no 1-th ambient FIFO"));
  EXPECT_FALSE(client.GetAmbientDataByChannelId(3, values, &out));
  EXPECT_TRUE(log_.Contains("Op 301 has no channel 3"));

  // The values are the phase id, the LED current and then a resistance and offset pair for each
  // TIA. Phase 1 has two TIAs, so the pairs are 100000 with -2 and 50000 with 3, and the trailing
  // ones are left over.
  chrexSensorPpgControllerSampleData reading{
      7, {1.0f, 25.0f, 100000.0f, -2.0f, 50000.0f, 3.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
  chrexPpgPhaseSample sample{};
  ASSERT_TRUE(client.PackControllerSampleIntoPhaseSample(reading, &sample));
  EXPECT_FLOAT_EQ(sample.ledCurrent, 25.0f);
  ASSERT_EQ(sample.numTias, 2);
  EXPECT_FLOAT_EQ(sample.tia[1].feedbackResistance, 50000.0f);
  EXPECT_FLOAT_EQ(sample.tia[1].offsetCurrent, 3.0f);
  // A phase id equal to the phase count, or no phase at all, is refused.
  for (float phase : {2.0f, -1.0f, NAN}) {
    // The id arrives as a float, so it must be checked before it is used as an index. NAN is the
    // awkward case: every ordered comparison with it is false, so a test for too small or too
    // large would let it through.
    reading.values[0] = phase;
    EXPECT_FALSE(client.PackControllerSampleIntoPhaseSample(reading, &sample)) << phase;
  }
}

TEST_F(ChrePpgClientTest, WithoutTheSensorWorkerTheFrontEndClientIsNotInitialised) {
  // Takes back the mark set in SetUp, so Init() has to ask for the worker, finds none and must
  // leave the client uninitialised.
  PpgClientHelper::Get().ResetForTest();
  EXPECT_FALSE(Run(a_, [this] { return client_a_.Init(); }));
  EXPECT_TRUE(log_.Contains("PpgClientHelper: got null worker"));
  EXPECT_TRUE(log_.Contains("Failed to init PPG client"));
  EXPECT_FALSE(client_a_.initialized());
}

}  // namespace
