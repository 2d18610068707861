// The sleep nanoapp on the nanoapp harness: a subscriber registered as the
// bedtime-mode nanoapp, the wrist accelerometer and the off-body sensor as
// CHRE batches, the sleep model's output scripted in the harness's ML service.

#include <cstring>
#include <string>
#include <vector>

#include "chre.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "sleep/sleep_app.h"
#include "sleep_nanoapp_request.pb.h"

namespace {

using chre::SleepApp;
using chre::sleep_nanoapp::SemanticGroupData;
using chre::sleep_nanoapp::SleepNanoappManager;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

// Runs the whole nanoapp in a simulated runtime: events go in through the harness, virtual time is
// advanced by hand, and results are read back from what the subscriber received. Registration and
// wrist state decide whether the manager processes; while it does, thirty seconds of acceleration
// become one model request, whose scripted answer becomes a published classification. Tests
// therefore register, put the watch on the wrist and script the model's output before they feed
// samples. The PPG tests at the end use a scripted client, first with the handler alone and then
// with the handler inside the nanoapp.
constexpr uint16_t kLlob = 0x01C4;
constexpr uint16_t kAccel = 0x0101;
constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint8_t kSleepModel = CHREX_TFLM_MODEL_SLEEP;
// Timers fire once virtual time has passed their expiry.
constexpr auto kJustAfter = std::chrono::milliseconds(1);

// The image's client of the inference extension, keeping each input.
class ExtensionInference : public chre::ExtensionInferenceClient {
 public:
  bool RequestInference(uint8_t model_id, std::span<const int8_t> input,
                        const void* cookie) override {
    // The span does not own its bytes, so they are copied before the request is forwarded to the
    // real client.
    inputs.emplace_back(input.begin(), input.end());
    return ExtensionInferenceClient::RequestInference(model_id, input, cookie);
  }
  std::vector<std::vector<int8_t>> inputs;
};

// Member order matters here: the sensor platform takes the harness and the app takes the inference
// client, so both must be constructed first and destroyed last. SetUp starts the sleep nanoapp
// before the subscriber, and every test begins off the wrist with no registration.
class SleepNanoappTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    // Start returns the instance id, and 0 means the nanoapp refused to start. The later helpers
    // address events by this id, so a failure ends the test here.
    ASSERT_NE(instance_, 0);
    subscriber_id_ = harness_.Start(subscriber_);
    ASSERT_NE(subscriber_id_, 0);
  }
  SleepNanoappManager& manager() { return *SleepApp::manager(); }

  void SendFrom(uint16_t from, uint16_t type) {
    // The event must be sent from inside the sender's context, because the manager judges a
    // registration by who sent it. The event type alone carries the meaning: 0x8100 registers,
    // 0x8101 unregisters, and there is no data to free.
    harness_.RunIn(from, [&] { chreSendEvent(type, nullptr, nullptr, instance_); });
  }
  void Wrist(bool on) {
    harness_.PostEvent(instance_, kLlob,
                       nanoapp_test::FloatBatch(harness_.NowNs(), 2, 3, {{0, on ? 1.0f : 0.0f}}));
  }
  // `seconds` of a still wrist at 1 g, 50 Hz, delivered each second.
  void StillWrist(int seconds) {
    // Fifty readings spaced 20 ms apart fill exactly one second. Their timestamps come from
    // next_accel_ns_, which starts at zero and is independent of the harness clock, so consecutive
    // calls continue one unbroken stream even after a test has advanced virtual time.
    for (int s = 0; s < seconds; ++s) {
      std::vector<nanoapp_test::ThreeAxisReading> readings;
      for (int i = 0; i < 50; ++i) readings.push_back({20'000'000, 0, 0, 9.80665f});
      harness_.PostEvent(instance_, kAccel,
                         nanoapp_test::ThreeAxisBatch(next_accel_ns_, 1, 3, readings));
      next_accel_ns_ += kSecond;
      harness_.AdvanceBy(std::chrono::seconds(1));
    }
  }
  std::vector<SemanticGroupData> Published() const {
    std::vector<SemanticGroupData> out;
    for (const auto& e : subscriber_.events) {
      // The subscriber records other events as well; 0x8400 is the classification. The bytes are
      // copied into a struct instead of being cast, since a byte vector promises no alignment for
      // it. The subscriber is constructed with sizeof(SemanticGroupData) to match this copy.
      if (e.event_type != 0x8400) continue;
      SemanticGroupData d;
      std::memcpy(&d, e.data.data(), sizeof(d));
      out.push_back(d);
    }
    return out;
  }
  void ScriptOutputs(size_t n, std::vector<uint8_t> output) {
    // Each scripted entry answers one request in order, so n must cover the windows the test is
    // going to fill. The flag true marks a successful result.
    for (size_t i = 0; i < n; ++i) {
      harness_.ml_service().Script(kSleepModel, {output, true});
    }
  }

  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  ExtensionInference inference_;
  fitness::testing::Testable<SleepApp> app_{inference_};
  RecordingNanoapp subscriber_{"bedtime", chre::sleep_nanoapp::kBedtimeModeAppId,
                               sizeof(SemanticGroupData)};
  uint16_t instance_ = 0;
  uint16_t subscriber_id_ = 0;
  uint64_t next_accel_ns_ = 0;
};

TEST_F(SleepNanoappTest, ProcessingNeedsASubscriberOnTheWrist) {
  EXPECT_FALSE(manager().ShouldProcess());
  // Registration alone is not enough, as the manager starts out assuming the watch is off the
  // wrist.
  SendFrom(subscriber_id_, 0x8100);
  EXPECT_TRUE(manager().has_subscribers());
  EXPECT_FALSE(manager().processing_sensors_on());  // still off wrist
  Wrist(true);
  EXPECT_TRUE(manager().processing_sensors_on());
  EXPECT_TRUE(manager().unreliable_timer_running());
  EXPECT_EQ(manager().restarts(), 1u);
  // A second registration restarts nothing.
  SendFrom(subscriber_id_, 0x8100);
  EXPECT_EQ(manager().restarts(), 1u);
  // Unregistering takes effect at once, with no grace period, and also cancels the timer of the
  // unreliable period.
  SendFrom(subscriber_id_, 0x8101);
  EXPECT_FALSE(manager().processing_sensors_on());
  EXPECT_FALSE(manager().unreliable_timer_running());
}

TEST_F(SleepNanoappTest, RegistrationsFromOtherNanoappsAreIgnored) {
  RecordingNanoapp other("other", 0x4E6F72766C009999);
  const uint16_t other_id = harness_.Start(other);
  // With the wrist condition already met, the sender's id is the only thing that stands between
  // this registration and processing.
  Wrist(true);
  SendFrom(other_id, 0x8100);
  EXPECT_FALSE(manager().has_subscribers());
}

TEST_F(SleepNanoappTest, ThirtySecondsOfAStillWristMakeOneRequestAndAClassification) {
  SendFrom(subscriber_id_, 0x8100);
  Wrist(true);
  // Past the unreliable period.
  harness_.AdvanceBy(std::chrono::minutes(20) + kJustAfter);
  EXPECT_FALSE(manager().unreliable_timer_running());
  // The model's first output is the last class: favour class 0 with byte 1.
  ScriptOutputs(1, {0, 100, 0, 0});
  // The baseline is read before the window is filled, so a block that the request allocates and
  // does not release shows up in the comparison at the end.
  const size_t heap_blocks = Harness::LiveHeapBlocks();
  StillWrist(30);
  ASSERT_EQ(inference_.inputs.size(), 1u);
  // A still wrist gives -34 in each of the thirty seconds, the same value the quantizer test
  // expects for 1 g.
  EXPECT_EQ(inference_.inputs[0], std::vector<int8_t>(30, -34));
  ASSERT_EQ(harness_.ml_service().requests.size(), 1u);
  EXPECT_EQ(harness_.ml_service().requests[0].model_id, kSleepModel);
  EXPECT_EQ(harness_.ml_service().requests[0].input.size(), 30u);
  const auto published = Published();
  ASSERT_EQ(published.size(), 1u);
  const int32_t expected[] = {4, 2, 2, 2, 4, 2, 4};  // 0x1, 0x5 and 0x7 High
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(published[0].groups[i].bucket, expected[i]) << i;
  // Samples are stamped from zero, so a window that closes with the thirtieth second must carry a
  // time beyond 29 s.
  EXPECT_GT(published[0].timestamp_ns, 29 * kSecond);
  EXPECT_EQ(manager().telemetry().record(1).high, 1);  // mask 0x1
  EXPECT_EQ(Harness::LiveHeapBlocks(), heap_blocks);   // the cookie went back
}

TEST_F(SleepNanoappTest, TheFirstTwentyMinutesAreUnreliable) {
  SendFrom(subscriber_id_, 0x8100);
  Wrist(true);
  // This is the same model output that gives High and Low after twenty minutes. Here the timer is
  // still running, so the classification is still published, but with bucket 1 in every group.
  ScriptOutputs(1, {0, 100, 0, 0});
  StillWrist(30);
  const auto published = Published();
  ASSERT_EQ(published.size(), 1u);
  for (const auto& g : published[0].groups) EXPECT_EQ(g.bucket, 1);
}

// Covers two ways a result can lack its four values: a successful answer with three bytes and a
// failed one with none. Sixty seconds fill two windows, one for each script entry. Both are logged
// and dropped even though the unreliable period is running, so the subscriber gets nothing at all,
// not an unreliable classification. The heap count shows that the cookie is released on these
// paths too.
TEST_F(SleepNanoappTest, AResultWithoutFourOutputsGivesNoClassification) {
  SendFrom(subscriber_id_, 0x8100);
  Wrist(true);
  pw::log_host::ScopedCapture logs;
  ScriptOutputs(1, {1, 2, 3});
  harness_.ml_service().Script(kSleepModel, {{}, false});
  const size_t heap_blocks = Harness::LiveHeapBlocks();
  StillWrist(60);
  EXPECT_TRUE(Published().empty());
  EXPECT_EQ(logs.Count("expected 4; no classification"), 2u);
  EXPECT_EQ(Harness::LiveHeapBlocks(), heap_blocks);
}

TEST_F(SleepNanoappTest, ABriefRemovalNeitherStopsNorRestarts) {
  SendFrom(subscriber_id_, 0x8100);
  Wrist(true);
  Wrist(false);
  // One second short of the 30 s that the manager waits before it treats a removal as real.
  harness_.AdvanceBy(std::chrono::seconds(29));
  Wrist(true);
  EXPECT_TRUE(manager().processing_sensors_on());
  EXPECT_EQ(manager().restarts(), 1u);
  // This brings the time since the removal to 34 s, past the point where the first off-wrist timer
  // would have fired, so it proves that putting the watch back on cancelled that timer.
  harness_.AdvanceBy(std::chrono::seconds(5));
  EXPECT_TRUE(manager().processing_sensors_on());
  // 30 s off the wrist stops; back on restarts with a new unreliable period.
  Wrist(false);
  harness_.AdvanceBy(std::chrono::seconds(30) + kJustAfter);
  EXPECT_FALSE(manager().processing_sensors_on());
  Wrist(true);
  EXPECT_TRUE(manager().processing_sensors_on());
  EXPECT_EQ(manager().restarts(), 2u);
}

TEST_F(SleepNanoappTest, AnLlobBatchCountsItsLastReading) {
  SendFrom(subscriber_id_, 0x8100);
  // Only the end state of a batch counts: 0 then 1 means on the wrist, and 1 then 0 means off. The
  // off-wrist flag follows the reading immediately; it is processing that lingers for 30 s.
  harness_.PostEvent(instance_, kLlob,
                     nanoapp_test::FloatBatch(0, 2, 3, {{0, 0.0f}, {1000, 1.0f}}));
  EXPECT_FALSE(manager().offwrist());
  harness_.PostEvent(instance_, kLlob,
                     nanoapp_test::FloatBatch(0, 2, 3, {{0, 1.0f}, {1000, 0.0f}}));
  EXPECT_TRUE(manager().offwrist());
}

// The watch is never put on the wrist here, so the simulation must publish without live
// processing. One minute holds two periods of 30 s, hence two classifications, and the last sixty
// seconds check that no further one follows. A subscriber is still registered to receive them.
TEST_F(SleepNanoappTest, AOneMinuteSimulationPublishesAtThirtyAndSixtySeconds) {
  SendFrom(subscriber_id_, 0x8100);
  pw::log_host::ScopedCapture logs;
  // The call has to run in the sleep nanoapp's own context, because the simulator's timer and
  // events belong to that nanoapp.
  harness_.RunIn(instance_, [&] { manager().simulator().StartSimulationWithDuration(1, 0x8); });
  harness_.AdvanceBy(std::chrono::seconds(29));
  EXPECT_TRUE(Published().empty());
  harness_.AdvanceBy(std::chrono::seconds(1) + kJustAfter);
  EXPECT_EQ(Published().size(), 1u);
  harness_.AdvanceBy(std::chrono::seconds(30));
  const auto published = Published();
  ASSERT_EQ(published.size(), 2u);
  // 0x8 shares a bit with 0x8 and 0xA only.
  const int32_t expected[] = {2, 2, 2, 4, 2, 4, 2};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(published[1].groups[i].bucket, expected[i]) << i;
  EXPECT_TRUE(logs.Contains("Completed simulation for state: 8"));
  EXPECT_FALSE(manager().simulator().IsActive());
  harness_.AdvanceBy(std::chrono::seconds(60));
  EXPECT_EQ(Published().size(), 2u);

  harness_.RunIn(instance_, [&] {
    // Neither call may start anything: the first has no duration, and 0x5 has two bits set, so it
    // names a group of states and not a single one.
    manager().simulator().StartSimulationWithDuration(0, 0x1);
    manager().simulator().StartSimulationWithDuration(1, 0x5);
  });
  EXPECT_FALSE(manager().simulator().IsActive());
  EXPECT_TRUE(logs.Contains("Rejecting request to start simulation with 0-minute duration."));
  EXPECT_TRUE(logs.Contains("Rejecting request to start simulation with non-base sleep state."));
}

TEST_F(SleepNanoappTest, OverridesForceProcessingAndTheirEndRestoresTheRule) {
  SendFrom(subscriber_id_, 0x8100);
  Wrist(true);
  // The override wins although a subscriber is registered and the watch is worn. Ending it
  // evaluates the normal rule again at once, without waiting for another wrist or registration
  // event.
  harness_.RunIn(instance_, [&] { manager().SetOverride(chre::sleep_nanoapp::kForceOff); });
  EXPECT_FALSE(manager().processing_sensors_on());
  harness_.RunIn(instance_, [&] { manager().EndOverride(); });
  EXPECT_TRUE(manager().processing_sensors_on());
}

TEST_F(SleepNanoappTest, TelemetryLogsEightAtomsEveryHour) {
  pw::log_host::ScopedCapture logs;
  // The hourly timer runs without a subscriber. Nothing was classified, so all eight records are
  // logged empty, not skipped.
  harness_.AdvanceBy(std::chrono::hours(1) + kJustAfter);
  EXPECT_EQ(logs.Count("LogAggregatedSleepInferenceResultsReported("), 8u);
  EXPECT_TRUE(logs.Contains("LogAggregatedSleepInferenceResultsReported(0, 0, 0, 0, 0)"));
  EXPECT_EQ(manager().telemetry().record(7).group_id, 0);
}

TEST_F(SleepNanoappTest, UtilityCommandsOverrideAndSimulate) {
  // Encodes a request as the host would and delivers it to the nanoapp. An ASSERT inside a lambda
  // leaves only the lambda, so the test body would continue after a failed encoding.
  const auto send = [&](const sleep_nanoapp_SleepNanoappRequest& sleep) {
    sleep_nanoapp_UtilityRequest request = sleep_nanoapp_UtilityRequest_init_default;
    // nanopb leaves out an optional field whose has_ flag is false, so a value set without its
    // flag never reaches the nanoapp.
    request.has_sleep_request = true;
    request.sleep_request = sleep;
    std::vector<uint8_t> bytes(32);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    ASSERT_TRUE(pb_encode(&stream, sleep_nanoapp_UtilityRequest_fields, &request));
    // Cuts the buffer to the encoded length, since the unused zero bytes are not part of the
    // message.
    bytes.resize(stream.bytes_written);
    EXPECT_FALSE(fitness::testing::ProtocDecodeRaw(bytes).empty());
    harness_.SendFromHost(chre::sleep_nanoapp::kSleepAppId, 0, 0x9027, bytes);
  };
  sleep_nanoapp_SleepNanoappRequest toggle = sleep_nanoapp_SleepNanoappRequest_init_default;
  toggle.has_command = true;
  toggle.command = sleep_nanoapp_SleepNanoappRequest_Command_PROCESSING_TOGGLE;
  toggle.has_processing_toggle = true;
  toggle.processing_toggle = sleep_nanoapp_SleepNanoappRequest_ProcessingToggle_FORCE_PROCESSING;
  // Forcing turns the sensors on with no subscriber and the watch off the wrist, two conditions
  // that would each keep them off.
  send(toggle);
  EXPECT_TRUE(manager().processing_sensors_on());

  // A start lacking its duration is refused; with both values it runs.
  sleep_nanoapp_SleepNanoappRequest simulate = sleep_nanoapp_SleepNanoappRequest_init_default;
  simulate.has_command = true;
  simulate.command = sleep_nanoapp_SleepNanoappRequest_Command_START_SIMULATION;
  simulate.has_simulation_mode = true;
  simulate.simulation_mode = sleep_nanoapp_SleepNanoappRequest_SimulationMode_AWAKE;
  send(simulate);
  EXPECT_FALSE(manager().simulator().IsActive());
  simulate.has_simulation_duration_minutes = true;
  simulate.simulation_duration_minutes = 2;
  send(simulate);
  EXPECT_TRUE(manager().simulator().IsActive());

  sleep_nanoapp_SleepNanoappRequest end = sleep_nanoapp_SleepNanoappRequest_init_default;
  end.has_command = true;
  end.command = sleep_nanoapp_SleepNanoappRequest_Command_END_OVERRIDE;
  // One command undoes both earlier ones: it ends the running simulation and lifts the forced
  // processing.
  send(end);
  EXPECT_FALSE(manager().simulator().IsActive());
  EXPECT_FALSE(manager().processing_sensors_on());  // no subscriber, off the wrist
}

// --- PPG input ---

// The parts of a channel description and a controller reading the handler
// reads, laid out as the runtime's.
struct ChannelInfo {
  // The tests fill this by position, so the order matters: {4, 0, 12, 0x3, 0, 2} is LED type 4,
  // LED id 0, channel type 12, categories 0x3, ambient phase 0 and LED phase 2.
  uint8_t ledType, ledId, channelType;
  uint32_t categories;
  uint8_t ambientPhase, ledPhase;
};
struct ControllerReading {
  uint32_t timestampDelta;
  // Slot 0 holds the phase number as a float and slot 1 that phase's value, so {2, 22.5} is 22.5
  // for phase 2.
  float values[10];
};

// A PPG client with a scripted operation: channels by index, the LED value
// of a reading taken from its FIFO slot 3.
struct FakePpgClient {
  bool Init() { return init_ok; }
  // Start and Stop record their names, so a test can check both how often and in which order the
  // handler called them.
  bool Start() {
    calls.push_back("Start");
    return true;
  }
  bool Stop() {
    calls.push_back("Stop");
    return true;
  }
  bool GetCurrentOperationId(uint16_t* id) const {
    *id = op;
    return true;
  }
  bool GetChannelCount(uint32_t* count) const {
    *count = static_cast<uint32_t>(channels.size());
    return true;
  }
  bool GetChannelInfo(uint32_t channel, ChannelInfo* info) const {
    // An index past the end fails and leaves the output untouched.
    if (channel >= channels.size()) return false;
    *info = channels[channel];
    return true;
  }
  // The conversion to an integer drops the fraction, which is why 1500.7 later arrives as 1500.
  bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const {
    if (channel >= channels.size()) return false;
    *out = static_cast<int32_t>(values[3]);
    return true;
  }
  void ProcessOpSwitchEvent(const void* data) { op = *static_cast<const uint16_t*>(data); }

  bool init_ok = true;
  uint16_t op = 133;
  std::vector<ChannelInfo> channels;
  std::vector<std::string> calls;
};

using Handler =
    chre::sleep_nanoapp::ppg_handler::PpgHandler<FakePpgClient, ChannelInfo, ControllerReading>;
using chre::sleep_nanoapp::ppg_handler::PpgReading;

// Lays out a batch as the runtime delivers it: one header, then the readings back to back. The
// readings are copied as raw bytes, so Reading must be trivially copyable, and the count must fit
// the header's 16 bits.
template <typename Reading>
std::vector<uint8_t> VendorBatch(uint64_t base_ns, const std::vector<Reading>& readings) {
  chreSensorDataHeader header{base_ns, 7, static_cast<uint16_t>(readings.size()), 3, {}};
  std::vector<uint8_t> bytes(sizeof(header) + readings.size() * sizeof(Reading));
  std::memcpy(bytes.data(), &header, sizeof(header));
  std::memcpy(bytes.data() + sizeof(header), readings.data(), readings.size() * sizeof(Reading));
  return bytes;
}

struct Sample {
  uint64_t t;
  float led, controller;
};

TEST(SleepPpgHandlerTest, FollowsTheGreenChannelOfEachOperation) {
  pw::log_host::ScopedCapture logs;
  FakePpgClient client;
  // Channel 0 is red; channel 1 green (LED 4, category bit 1, type 12) on phase 2.
  client.channels = {{4, 0, 11, 0x2, 0, 1}, {4, 0, 12, 0x3, 0, 2}};
  Handler handler(client);
  std::vector<Sample> samples;
  ASSERT_TRUE(handler.Init(
      [](void* out, uint64_t t, float led, float controller) {
        static_cast<std::vector<Sample>*>(out)->push_back({t, led, controller});
      },
      &samples));
  ASSERT_TRUE(handler.StartPpg());
  ASSERT_TRUE(handler.has_green_channel());
  EXPECT_EQ(handler.channel(), 1u);
  EXPECT_TRUE(logs.Contains("Identified compatible green channel: 1 (Phase index: 2)."));

  // The controller reading of the channel's phase is remembered.
  const std::vector<ControllerReading> controller = {
      {0, {1, 11.0f}}, {0, {2, 22.5f}}, {0, {3, 33.0f}}};
  const auto controller_batch = VendorBatch(1'000, controller);
  // Controller data must come before the PPG batch. Of the three phases the handler keeps only
  // 22.5, the value of phase 2, and attaches it to each sample that follows.
  handler.HandlePpgControllerData(controller_batch.data());
  PpgReading a{}, b{};
  a.timestampDelta = 0;
  a.values[3] = 1500.7f;
  b.timestampDelta = 40'000'000;
  b.values[3] = 1600.2f;
  const auto ppg_batch = VendorBatch(5'000'000'000, std::vector<PpgReading>{a, b});
  handler.HandlePpgData(ppg_batch.data());
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].t, 5'000'000'000u);
  EXPECT_EQ(samples[0].led, 1500.0f);
  EXPECT_EQ(samples[0].controller, 22.5f);
  // The delta counts from the previous reading: 5 s plus 40 ms.
  EXPECT_EQ(samples[1].t, 5'040'000'000u);
  EXPECT_EQ(samples[1].led, 1600.0f);

  // An operation without a green channel: no samples until one has it.
  client.channels = {{4, 0, 11, 0x2, 0, 1}};
  const uint16_t next = 554;
  handler.HandleOpSwitch(&next);
  EXPECT_TRUE(logs.Contains("[PPG Op Switch] 133 -> 554."));
  EXPECT_TRUE(logs.Contains(
      "No suitable green channel found in Op 554. Continuing without green channel."));
  handler.HandlePpgData(ppg_batch.data());
  EXPECT_EQ(samples.size(), 2u);
}

// The image's sleep nanoapp asks the runtime's inference extension: a
// refused request is logged, its cookie freed, and the window stays
// unclassified.
TEST(BuiltInSleepAppTest, AWindowIsRequestedThroughTheInferenceExtension) {
  Harness harness;
  // The service refuses the request it is handed.
  harness.ml_service().Script(kSleepModel, {{0, 100, 0, 0}, true});
  // The scripted output above is never delivered, as the refusal comes before a result.
  harness.ml_service().accept_requests = false;
  fitness::testing::SensorPlatform sensors{harness};
  const uint16_t instance = harness.Start(chre::BuiltInSleepApp());
  ASSERT_NE(instance, 0);
  RecordingNanoapp subscriber{"bedtime", chre::sleep_nanoapp::kBedtimeModeAppId,
                              sizeof(SemanticGroupData)};
  const uint16_t subscriber_id = harness.Start(subscriber);
  harness.RunIn(subscriber_id, [&] { chreSendEvent(0x8100, nullptr, nullptr, instance); });
  harness.PostEvent(instance, kLlob, nanoapp_test::FloatBatch(harness.NowNs(), 2, 3, {{0, 1.0f}}));
  harness.AdvanceBy(std::chrono::minutes(20) + kJustAfter);
  pw::log_host::ScopedCapture logs;
  const size_t heap_blocks = Harness::LiveHeapBlocks();
  for (int s = 0; s < 30; ++s) {
    std::vector<nanoapp_test::ThreeAxisReading> readings(50, {20'000'000, 0, 0, 9.80665f});
    harness.PostEvent(instance, kAccel,
                      nanoapp_test::ThreeAxisBatch(uint64_t(s) * kSecond, 1, 3, readings));
    harness.AdvanceBy(std::chrono::seconds(1));
  }
  // The service records the request even though it refuses it, which shows that the window got
  // this far.
  ASSERT_EQ(harness.ml_service().requests.size(), 1u);
  EXPECT_EQ(harness.ml_service().requests[0].model_id, kSleepModel);
  EXPECT_EQ(harness.ml_service().requests[0].input.size(), 30u);
  EXPECT_EQ(logs.Count("Failed to request inference via CHRE API."), 1u);
  EXPECT_EQ(Harness::LiveHeapBlocks(), heap_blocks);
  EXPECT_TRUE(subscriber.events.empty());
}

TEST(SleepPpgNanoappStartTest, AModelTakingPpgNeedsItsHandler) {
  pw::log_host::ScopedCapture logs;
  Harness harness;
  fitness::testing::SensorPlatform sensors{harness};
  ExtensionInference inference;
  FakePpgClient client;
  // With PPG among the model's inputs, a handler that cannot initialise makes the whole nanoapp
  // refuse to start.
  client.init_ok = false;
  Handler handler(client);
  fitness::testing::Testable<SleepApp> app{
      inference, chre::sleep_nanoapp::ModelInputConfig{true, true}, &handler};
  EXPECT_EQ(harness.Start(app), 0);
  EXPECT_TRUE(logs.Contains("Failed to init PPG handler"));
}

TEST(SleepPpgNanoappStartTest, PpgRunsWhileProcessing) {
  Harness harness;
  fitness::testing::SensorPlatform sensors{harness};
  ExtensionInference inference;
  FakePpgClient client;
  client.channels = {{4, 0, 12, 0x2, 0, 0}};
  Handler handler(client);
  fitness::testing::Testable<SleepApp> app{
      inference, chre::sleep_nanoapp::ModelInputConfig{true, true}, &handler};
  const uint16_t instance = harness.Start(app);
  ASSERT_NE(instance, 0);
  RecordingNanoapp subscriber{"bedtime", chre::sleep_nanoapp::kBedtimeModeAppId};
  const uint16_t subscriber_id = harness.Start(subscriber);
  harness.RunIn(subscriber_id, [&] { chreSendEvent(0x8100, nullptr, nullptr, instance); });
  harness.PostEvent(instance, kLlob, nanoapp_test::FloatBatch(harness.NowNs(), 2, 3, {{0, 1.0f}}));
  // Registration came first while off the wrist and did not start PPG; the single Start follows
  // the wrist event.
  EXPECT_EQ(client.calls, std::vector<std::string>{"Start"});
  EXPECT_TRUE(handler.has_green_channel());
  harness.RunIn(subscriber_id, [&] { chreSendEvent(0x8101, nullptr, nullptr, instance); });
  EXPECT_EQ(client.calls, (std::vector<std::string>{"Start", "Stop"}));
  // Stopping also forgets the channel, so the next start has to look for a green one again.
  EXPECT_FALSE(handler.has_green_channel());
}

}  // namespace
