// The smart wake nanoapp on the nanoapp harness: alarm requests as the host
// encodes them, the wellness library as a recording nanoapp that sends the
// sleep data, heart rate and wrist batches in their CHRE layout, the
// trigger as protoc reads it.

#include <cstring>
#include <string>

#include "chre.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "smart_wake.pb.h"
#include "smart_wake/smart_wake_app.h"

namespace {

using chre::SmartWakeApp;
using chre::smart_wake::AppManager;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;
using tarvix::algorithms::smart_wake::SmartWakeAlgorithm;

constexpr uint16_t kEndpoint = 0x0051;
constexpr uint16_t kHeartRate = 0x01C1;
constexpr uint16_t kLlob = 0x01C4;
constexpr auto kJustAfter = std::chrono::milliseconds(1);
const char kAlarmId[] = "alarm-0123456789";  // 16 bytes

std::vector<uint8_t> Request(size_t id_size, std::optional<int64_t> offset, bool config = true) {
  smart_wake_SmartWakeRequest request = smart_wake_SmartWakeRequest_init_default;
  // Encoded by hand for ids other than 16 bytes (the struct holds exactly 16).
  std::vector<uint8_t> bytes;
  bytes.push_back(0x0A);
  bytes.push_back(static_cast<uint8_t>(id_size));
  for (size_t i = 0; i < id_size; ++i) bytes.push_back(static_cast<uint8_t>(kAlarmId[i % 16]));
  if (offset.has_value()) request.has_start_offset = true, request.start_offset = *offset;
  if (config) {
    request.has_algorithm_config = true;
    request.algorithm_config.which_config = smart_wake_AlgorithmConfig_deep_sleep_tag;
    request.algorithm_config.config.deep_sleep = smart_wake_DeepSleepConfig_init_default;
  }
  std::vector<uint8_t> rest(128);
  pb_ostream_t stream = pb_ostream_from_buffer(rest.data(), rest.size());
  EXPECT_TRUE(pb_encode(&stream, smart_wake_SmartWakeRequest_fields, &request));
  bytes.insert(bytes.end(), rest.begin(), rest.begin() + static_cast<long>(stream.bytes_written));
  return bytes;
}

class SmartWakeNanoappTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wellness_id_ = harness_.Start(wellness_);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    // A start timestamp of 0 means "no window": the watch has been up a while.
    harness_.AdvanceBy(std::chrono::hours(1));
  }
  AppManager& manager() { return *SmartWakeApp::manager(); }
  void Send(const std::vector<uint8_t>& bytes, uint16_t endpoint = kEndpoint) {
    harness_.SendFromHost(chre::smart_wake::kSmartWakeAppId, 0, endpoint, bytes);
  }
  void Wellness(uint16_t type, uint8_t value, uint16_t from = 0) {
    harness_.RunIn(from == 0 ? wellness_id_ : from, [&] {
      auto* copy = static_cast<uint8_t*>(chreHeapAlloc(1));
      *copy = value;
      chreSendEvent(
          type, copy, [](uint16_t, void* data) { chreHeapFree(data); }, instance_);
    });
  }
  uint32_t HeartRateHandle() {
    uint32_t handle = 0;
    harness_.RunIn(instance_, [&] { chreSensorFindDefault(193, &handle); });
    return handle;
  }
  size_t SubscriptionsSent() const {
    size_t n = 0;
    for (const auto& e : wellness_.events) n += e.event_type == 0x8100;
    return n;
  }

  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  fitness::testing::Testable<SmartWakeApp> app_;
  RecordingNanoapp wellness_{"wellness", chre::smart_wake::kWellnessAppId};
  uint16_t instance_ = 0;
  uint16_t wellness_id_ = 0;
};

TEST_F(SmartWakeNanoappTest, ARequestStartsTheAlarmAndItsTriggerCarriesTheAlarmId) {
  Send(Request(16, std::nullopt));
  ASSERT_TRUE(manager().processing());
  EXPECT_TRUE(manager().alarm_id_registered());
  EXPECT_EQ(SubscriptionsSent(), 1u);
  EXPECT_EQ(sensors_.Configures(193).size(), 1u);
  // A second start is refused and leaves the alarm running.
  Send(Request(16, std::nullopt));
  EXPECT_EQ(manager().last_status().code(), 13);
  EXPECT_TRUE(manager().processing());

  // Heart rate each second from the latest valid reading; the library's data.
  Wellness(0x8501, 60);
  harness_.PostEvent(instance_, kHeartRate,
                     nanoapp_test::FloatBatch(harness_.NowNs(), HeartRateHandle(), 3, {{0, 55}}));
  // An invalid reading changes nothing.
  harness_.PostEvent(instance_, kHeartRate,
                     nanoapp_test::FloatBatch(harness_.NowNs(), HeartRateHandle(), 3, {{0, 0}}));
  for (int epoch = 1; epoch <= 20 && manager().processing(); ++epoch) {
    harness_.AdvanceBy(std::chrono::seconds(30) + kJustAfter);
    Wellness(0x8500, 0);
  }
  EXPECT_TRUE(manager().processing());
  SmartWakeApp::algorithm().OverrideDeepSleepProbability(-10);
  harness_.AdvanceBy(std::chrono::seconds(30));
  Wellness(0x8500, 0);
  EXPECT_FALSE(manager().processing());

  ASSERT_EQ(harness_.host_messages().size(), 1u);
  const auto& message = harness_.host_messages()[0];
  EXPECT_EQ(message.host_endpoint, kEndpoint);
  EXPECT_EQ(message.message_type, 0u);
  const std::string text = fitness::testing::ProtocDecode(
      message.bytes, PROTO_DIR, "smart_wake.proto", "smart_wake.SmartWakeResponse");
  EXPECT_NE(text.find("alarm_id: \"alarm-0123456789\""), std::string::npos) << text;
  EXPECT_FALSE(fitness::testing::ProtocDecodeRaw(message.bytes).empty());
  EXPECT_EQ(sensors_.Configures(193).back().mode, 0u);  // done
  EXPECT_EQ(manager().telemetry().last_flushed().errors[2], 0);
}

TEST_F(SmartWakeNanoappTest, AFifteenByteAlarmIdMakesTheRequestUndecodable) {
  Send(Request(15, std::nullopt));
  EXPECT_EQ(manager().last_status().code(), 13);
  EXPECT_EQ(manager().telemetry().data().errors[2], 1);
  EXPECT_FALSE(manager().processing());
}

TEST_F(SmartWakeNanoappTest, AnOffsetUpToHalfAnHourOpensTheWindowAlready) {
  struct Case {
    int64_t offset_s;
    uint64_t expected_back_ns;  // how far before now the window starts
  } cases[] = {{1800, (1800 + 600) * 1'000'000'000ull}, {1801, 0}};
  for (const Case& c : cases) {
    harness_.AdvanceBy(std::chrono::hours(1));
    Send(Request(16, c.offset_s));
    ASSERT_TRUE(manager().processing());
    EXPECT_EQ(SmartWakeApp::algorithm().start_timestamp(), harness_.NowNs() - c.expected_back_ns)
        << c.offset_s;
    harness_.RunIn(instance_, [&] { manager().StopAlarmProcessing(); });
  }
}

TEST_F(SmartWakeNanoappTest, AnAlarmScheduledUnderFortyMinutesAwayStartsAtOnce) {
  harness_.RunIn(instance_, [&] { manager().ScheduleAlarm(2399'000'000'000); });
  EXPECT_TRUE(manager().processing());
  harness_.RunIn(instance_, [&] { manager().StopAlarmProcessing(); });
  harness_.RunIn(instance_, [&] { manager().ScheduleAlarm(2460'000'000'000); });
  EXPECT_FALSE(manager().processing());
  harness_.AdvanceBy(std::chrono::seconds(60) + kJustAfter);
  EXPECT_TRUE(manager().processing());
}

TEST_F(SmartWakeNanoappTest, ARestartedAlarmGetsOneHeartRatePerSecond) {
  Send(Request(16, std::nullopt));
  harness_.RunIn(instance_, [&] { manager().StopAlarmProcessing(); });
  Send(Request(16, std::nullopt));
  ASSERT_TRUE(manager().processing());
  Wellness(0x8501, 60);
  harness_.PostEvent(instance_, kHeartRate,
                     nanoapp_test::FloatBatch(harness_.NowNs(), HeartRateHandle(), 3, {{0, 55}}));
  harness_.AdvanceBy(std::chrono::seconds(10) + kJustAfter);
  EXPECT_EQ(SmartWakeApp::preprocessor().heart_rate_count(), 10u);
}

TEST_F(SmartWakeNanoappTest, LibraryDataFromAnotherNanoappIsIgnored) {
  RecordingNanoapp other("other", 0x4E6F72766C009999);
  const uint16_t other_id = harness_.Start(other);
  Send(Request(16, std::nullopt));
  pw::log_host::ScopedCapture logs;
  Wellness(0x8500, 3, other_id);
  EXPECT_TRUE(logs.Contains("Received AlgolibNewSleepCoefficientEvent from unexpected sender"));
}

TEST_F(SmartWakeNanoappTest, ATriggerWithoutAnEndpointStillStopsAndFlushes) {
  harness_.RunIn(instance_, [&] { manager().StartAlarmProcessing(harness_.NowNs(), false); });
  ASSERT_TRUE(manager().processing());
  pw::log_host::ScopedCapture logs;
  harness_.RunIn(instance_, [&] { SmartWakeApp::algorithm().TriggerNow(); });
  EXPECT_FALSE(manager().processing());
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_TRUE(logs.Contains("No host endpoint registered! Dropping alarm trigger."));
  EXPECT_TRUE(logs.Contains("LogSmartWakeErrorEvents("));
}

TEST_F(SmartWakeNanoappTest, AwakeWhileProcessingIsDisabledOnWakeStopsWithoutAMessage) {
  Send(Request(16, std::nullopt));
  ASSERT_TRUE(manager().processing());
  harness_.PostEvent(instance_, kLlob, nanoapp_test::FloatBatch(harness_.NowNs(), 2, 3, {{0, 0}}));
  EXPECT_FALSE(manager().processing());
  EXPECT_TRUE(harness_.host_messages().empty());
}

// Utility requests, encoded by hand: field 25 wraps the commands.
std::vector<uint8_t> Utility(std::vector<uint8_t> commands) {
  std::vector<uint8_t> bytes = {0xCA, 0x01, static_cast<uint8_t>(commands.size())};
  bytes.insert(bytes.end(), commands.begin(), commands.end());
  return bytes;
}

TEST_F(SmartWakeNanoappTest, UtilityCommandsStartScheduleAndTriggerAlarms) {
  Send(Request(16, std::nullopt));
  ASSERT_TRUE(manager().processing());
  // Trigger now (field 8, empty): the alarm id goes to the requesting endpoint.
  Send(Utility({0x42, 0x00}), chre::smart_wake::kUtilityEndpoint);
  EXPECT_FALSE(manager().processing());
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  EXPECT_EQ(harness_.host_messages()[0].host_endpoint, kEndpoint);

  // Start alarm with a 5-minute offset (field 1 { 1: 5 }), then stop (field 2).
  Send(Utility({0x0A, 0x02, 0x08, 0x05}), chre::smart_wake::kUtilityEndpoint);
  ASSERT_TRUE(manager().processing());
  EXPECT_EQ(SmartWakeApp::algorithm().start_timestamp(),
            harness_.NowNs() - (5 * 60 + 600) * 1'000'000'000ull);
  Send(Utility({0x12, 0x00}), chre::smart_wake::kUtilityEndpoint);
  EXPECT_FALSE(manager().processing());
  // Steps off (field 4 { 1: 4, 2: false }); on-wake-up "trigger at once" (field 5 { 1: 2 }).
  Send(Utility({0x22, 0x04, 0x08, 0x04, 0x10, 0x00, 0x2A, 0x02, 0x08, 0x02}),
       chre::smart_wake::kUtilityEndpoint);
  EXPECT_FALSE(SmartWakeApp::algorithm().trigger_config().steps_taken);
  EXPECT_EQ(SmartWakeApp::algorithm().on_early_wake_up(),
            tarvix::algorithms::smart_wake::OnEarlyWakeUpConfig::kTriggerImmediately);
  // A signal update lacking its enable value does not run.
  Send(Utility({0x22, 0x02, 0x08, 0x02}), chre::smart_wake::kUtilityEndpoint);
  EXPECT_TRUE(SmartWakeApp::algorithm().trigger_config().device_off_wrist);
  // A start whose sub-message lacks its offset does not run.
  Send(Utility({0x0A, 0x00}), chre::smart_wake::kUtilityEndpoint);
  EXPECT_FALSE(manager().processing());
  // Schedule (field 3 { 1: 1000 s }): under 2400 s away, the window opens at once.
  Send(Utility({0x1A, 0x07, 0x08, 0x80, 0xA0, 0x94, 0xA5, 0x8D, 0x1D}),
       chre::smart_wake::kUtilityEndpoint);
  EXPECT_TRUE(manager().processing());
}

TEST(SmartWakeWithoutOffBodySensorTest, AnAlarmIsRefusedNotFatal) {
  Harness harness;
  fitness::testing::SensorPlatform sensors(harness, {1, 24, 193});
  RecordingNanoapp wellness("wellness", chre::smart_wake::kWellnessAppId);
  harness.Start(wellness);
  fitness::testing::Testable<SmartWakeApp> app;
  ASSERT_NE(harness.Start(app), 0);
  harness.AdvanceBy(std::chrono::hours(1));
  harness.SendFromHost(chre::smart_wake::kSmartWakeAppId, 0, kEndpoint, Request(16, std::nullopt));
  EXPECT_EQ(SmartWakeApp::manager()->last_status().code(), 13);
  EXPECT_EQ(SmartWakeApp::manager()->telemetry().data().errors[0], 1);
  EXPECT_FALSE(SmartWakeApp::manager()->processing());
}

}  // namespace
