// The bedtime-mode nanoapp on the nanoapp harness: a recording nanoapp plays
// the sleep nanoapp and sends classifications; the host enables the
// algorithm and reads the recommendations as protoc does.

#include <cstring>
#include <optional>

#include "auto_bedtime_mode.pb.h"
#include "auto_bedtime_mode/auto_bedtime_mode_app.h"
#include "chre.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "sleep/sleep_types.h"

namespace {

using chre::AutoBedtimeModeApp;
using chre::sleep_nanoapp::SemanticGroupData;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;
using namespace tarvix::research::sensing::sleep;

// Endpoint the toggle is sent from, and so the one the recommendations have to come back to.
constexpr uint16_t kEndpoint = 0x0061;
constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint16_t kLlob = 0x01C4;

// Builds one classification with the masks in the order BucketsFromSemanticGroups documents.
// Asleep gives the buckets 4, 2, 2, 2, 4, 2, 4 and awake gives 2, 4, 2, 2, 2, 4, 2. No bucket is
// 0, because a 0 counts as an unknown probability and the whole classification would be dropped.
SemanticGroupData Classification(uint64_t timestamp_ns, bool asleep) {
  SemanticGroupData data{};
  data.timestamp_ns = timestamp_ns;
  const uint8_t masks[] = {0x1, 0x2, 0x4, 0x8, 0x5, 0xA, 0x7};
  for (size_t i = 0; i < 7; ++i) {
    const bool high = asleep ? (masks[i] == 0x1 || masks[i] == 0x5 || masks[i] == 0x7)
                             : (masks[i] == 0x2 || masks[i] == 0xA);
    data.groups[i] = {masks[i], high ? 4 : 2};
  }
  return data;
}

class AutoBedtimeModeTest : public ::testing::Test {
 protected:
  // The sleep nanoapp starts first, so it is already running when a test makes the app subscribe
  // to it.
  void SetUp() override {
    sleep_id_ = harness_.Start(sleep_);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  // ASSERT_TRUE needs a void function and ends only this helper when it fails, not the test that
  // called it.
  void Toggle(bool enable) {
    auto_bedtime_mode_Request request = auto_bedtime_mode_Request_init_default;
    request.which_request = auto_bedtime_mode_Request_toggle_tag;
    // nanopb writes an optional field only when its has_ flag is set, so without this the value
    // would not reach the app at all.
    request.request.toggle.has_enable = true;
    request.request.toggle.enable = enable;
    std::vector<uint8_t> bytes(32);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    ASSERT_TRUE(pb_encode(&stream, auto_bedtime_mode_Request_fields, &request));
    // The 32 bytes are only an upper bound; the message must end where the encoder stopped.
    bytes.resize(stream.bytes_written);
    harness_.SendFromHost(chre::auto_bedtime_mode::kAutoBedtimeModeAppId, 0, kEndpoint, bytes);
  }
  // Sends from inside the sender's context, so the event carries that nanoapp's instance id. A
  // `from` of 0 means the sleep nanoapp; 0 is free for this because SetUp treats it as a failed
  // start.
  void Send(const SemanticGroupData& data, uint16_t from = 0) {
    harness_.RunIn(from == 0 ? sleep_id_ : from, [&] {
      // The event is delivered after `data`, often a temporary of the caller, may be gone. The
      // heap copy lives until the free callback releases it.
      void* copy = chreHeapAlloc(sizeof(data));
      std::memcpy(copy, &data, sizeof(data));
      chreSendEvent(
          chre::sleep_nanoapp::kEventSleepClassification, copy,
          [](uint16_t, void* p) { chreHeapFree(p); }, instance_);
    });
  }
  // `count` classifications 30 s apart from `start`; the next time.
  uint64_t Night(uint64_t start, size_t count, bool asleep) {
    // The times exist only in the data; the harness clock does not move. Night(1 s, 39) stamps 1
    // s, 31 s and so on up to 1141 s and returns 1171 s, so a following call continues without a
    // gap.
    for (size_t i = 0; i < count; ++i) Send(Classification(start + i * 30 * kSecond, asleep));
    return start + count * 30 * kSecond;
  }
  std::vector<std::string> Recommendations() {
    std::vector<std::string> out;
    for (const auto& m : harness_.host_messages()) {
      out.push_back(fitness::testing::ProtocDecode(m.bytes, PROTO_DIR, "auto_bedtime_mode.proto",
                                                   "auto_bedtime_mode.Response"));
      // Checks that the bytes also parse without the schema.
      EXPECT_FALSE(fitness::testing::ProtocDecodeRaw(m.bytes).empty());
    }
    return out;
  }
  // An absent optional clears the has_ flag, which leaves the field off the wire; the value_or
  // defaults are then never encoded. The message type is 0 as in Toggle, but the sending endpoint
  // is the utility's.
  void Utility(uint32_t command, std::optional<uint32_t> override = std::nullopt,
               std::optional<bool> enable = std::nullopt) {
    auto_bedtime_mode_UtilityRequest request = auto_bedtime_mode_UtilityRequest_init_default;
    request.has_abtm_request = true;
    request.abtm_request.has_command = true;
    request.abtm_request.command = command;
    request.abtm_request.has_override = override.has_value();
    request.abtm_request.override = override.value_or(0);
    request.abtm_request.has_enable_feature = enable.has_value();
    request.abtm_request.enable_feature = enable.value_or(false);
    std::vector<uint8_t> bytes(64);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    ASSERT_TRUE(pb_encode(&stream, auto_bedtime_mode_UtilityRequest_fields, &request));
    bytes.resize(stream.bytes_written);
    harness_.SendFromHost(chre::auto_bedtime_mode::kAutoBedtimeModeAppId, 0, 0x9027, bytes);
  }
  // The reading is stamped with the harness clock, so the time spent off the wrist is whatever
  // AdvanceBy adds between two calls.
  void Wrist(bool on) {
    harness_.PostEvent(instance_, kLlob,
                       nanoapp_test::FloatBatch(harness_.NowNs(), 2, 3, {{0, on ? 1.0f : 0.0f}}));
  }

  // Members are built in this order and destroyed in reverse: the log capture spans the life of
  // all the others, and the harness exists before the sensor platform that refers to it.
  pw::log_host::ScopedCapture logs_;
  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  fitness::testing::Testable<AutoBedtimeModeApp> app_;
  RecordingNanoapp sleep_{"sleep", chre::auto_bedtime_mode::kSleepAppId};
  uint16_t instance_ = 0;
  uint16_t sleep_id_ = 0;
};

TEST_F(AutoBedtimeModeTest, FortyAsleepClassificationsEnableTheMode) {
  Toggle(true);
  ASSERT_EQ(sleep_.events.size(), 1u);
  EXPECT_EQ(sleep_.events[0].event_type, 0x8100);
  // One short of the 40 entries that make up 20 minutes at 30 s each, so nothing may be sent yet.
  Night(kSecond, 39, true);
  EXPECT_TRUE(harness_.host_messages().empty());
  // 1171 s, exactly one period after the 39th.
  Send(Classification(kSecond + 39 * 30 * kSecond, true));
  const auto texts = Recommendations();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("recommendation: ENABLE_BEDTIME_MODE"), std::string::npos) << texts[0];
  // The wire numbers are the reverse of AutoBedtimeModePrediction: enable is 2 here but kEnable is
  // 1, and disable is 1 here but kDisable is 2.
  EXPECT_EQ(harness_.host_messages()[0].bytes.back(), 2);  // the wire value of "enable"
  EXPECT_EQ(harness_.host_messages()[0].host_endpoint, kEndpoint);
}

TEST_F(AutoBedtimeModeTest, AGapOutsideThePeriodsToleranceClearsTheHistory) {
  Toggle(true);
  uint64_t t = Night(kSecond, 20, true);
  t += 5'100'000'000;  // the next one comes 35.1 s after the last
  // 20 and 20 would make the 40 that enable the mode, so silence shows that the first half was
  // dropped.
  Night(t, 20, true);
  EXPECT_TRUE(harness_.host_messages().empty());
  // 35 s is still accepted: 40 in a row with one such gap enable.
  AutoBedtimeModeAlgorithm algorithm(AutoBedtimeModeStaticConfigurationEvaluator::Shipped());
  std::vector<AutoBedtimeModePrediction> states;
  algorithm.RegisterStateChangeCallback(
      [&](uint64_t, AutoBedtimeModePrediction p) { states.push_back(p); });
  // The same buckets that Classification builds for asleep, fed straight to the algorithm.
  Buckets asleep = {4, 2, 2, 2, 4, 2, 4};
  uint64_t now = kSecond;
  for (int i = 0; i < 40; ++i) {
    algorithm.AddSleepStatePrediction(now, asleep);
    // The gap after the 11th entry is the period plus the full 5 s tolerance, which shows that the
    // limit is inclusive.
    now += (i == 10 ? 35 : 30) * kSecond;
  }
  EXPECT_EQ(states, (std::vector<AutoBedtimeModePrediction>{kEnable}));
}

TEST_F(AutoBedtimeModeTest, BackOnTheWristAfterThirtySecondsDisables) {
  Toggle(true);
  Night(kSecond, 40, true);
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  Wrist(false);
  // One second less than kOffwristDebounceNs, so putting the watch back on changes nothing.
  harness_.AdvanceBy(std::chrono::seconds(29));
  Wrist(true);
  EXPECT_EQ(harness_.host_messages().size(), 1u);
  Wrist(false);
  // Exactly the debounce, which already counts as long enough.
  harness_.AdvanceBy(std::chrono::seconds(30));
  Wrist(true);
  const auto texts = Recommendations();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1].find("recommendation: DISABLE_BEDTIME_MODE"), std::string::npos) << texts[1];
  EXPECT_EQ(harness_.host_messages()[1].bytes.back(), 1);
}

TEST_F(AutoBedtimeModeTest, ClassificationsFromAnotherNanoappAreIgnored) {
  RecordingNanoapp other("other", 0x4E6F72766C009999);
  const uint16_t other_id = harness_.Start(other);
  Toggle(true);
  // The same 40 that enable the mode in the first test; only the sender differs. The toggle has
  // made the endpoint known, so a cached recommendation cannot explain the silence.
  for (int i = 0; i < 40; ++i) Send(Classification(kSecond + i * 30 * kSecond, true), other_id);
  EXPECT_TRUE(harness_.host_messages().empty());
}

TEST_F(AutoBedtimeModeTest, TheUtilityEnablesTheFeatureAndOverridesTheAlgorithm) {
  Toggle(false);  // the host's endpoint is known
  Utility(1, std::nullopt, true);
  ASSERT_EQ(sleep_.events.size(), 2u);
  EXPECT_EQ(sleep_.events[1].event_type, 0x8100);
  EXPECT_TRUE(logs_.Contains("Enabling ABTM due to Nanoapp CLI Utility"));
  // The telemetry counts requests from the host, not those from the utility.
  EXPECT_EQ(app_.manager()->telemetry().enable_requests, 0);

  // Forced off: a disable recommendation at once, the algorithm's ignored.
  Utility(2, 3);
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  EXPECT_EQ(harness_.host_messages()[0].bytes.back(), 1);
  // The algorithm still runs while overridden and reaches its enable decision; only the message to
  // the host is held back.
  Night(kSecond, 40, true);
  EXPECT_EQ(harness_.host_messages().size(), 1u);
  EXPECT_TRUE(logs_.Contains("Algorithm is overridden, ignoring recommendation 1 from algorithm!"));
  // Repeating the current state is only logged. The count of 2 further down includes no second
  // disable.
  Utility(2, 3);
  EXPECT_TRUE(logs_.Contains("Algorithm override state is already 3"));
  Utility(2, 2);
  ASSERT_EQ(harness_.host_messages().size(), 2u);
  EXPECT_EQ(harness_.host_messages()[1].bytes.back(), 2);
  Utility(2, 0);
  EXPECT_TRUE(logs_.Contains("Received unknown override command, discarding!"));
  Utility(2, 1);
  EXPECT_EQ(app_.manager()->override_state(), 1);
  // Starts at 1201 s, one period after the first night's last entry, so no gap clears the history.
  // The count of 3 also shows that commands with 0 and 1 sent nothing themselves.
  Night(kSecond + 40 * 30 * kSecond, 14, false);  // awake: the algorithm speaks again
  ASSERT_EQ(harness_.host_messages().size(), 3u);
  EXPECT_EQ(harness_.host_messages()[2].bytes.back(), 1);

  Utility(3);
  EXPECT_TRUE(logs_.Contains("Failed to set typical sleep window"));
  Utility(7);
  EXPECT_TRUE(logs_.Contains("Unrecognized command type: 7"));
  // A request for another nanoapp (the smart wake's field 25).
  const std::vector<uint8_t> other = {0xCA, 0x01, 0x02, 0x42, 0x00};
  // Sent by hand because Utility can only build an abtm_request.
  harness_.SendFromHost(chre::auto_bedtime_mode::kAutoBedtimeModeAppId, 0, 0x9027, other);
  EXPECT_TRUE(logs_.Contains("Unrecognized nanoapp cli request type: 25"));
}

// EXPECT_DEATH runs each statement in a child process, so a fatal check does not end the test run.
TEST(AutoBedtimeModeDeathTest, ConfigurationChecksAreFatal) {
  static constexpr DebounceParameter kZero[] = {{0, 0, false, 0.5f}};
  // 1.5 is not below 0, so the condition whose text begins this way must also hold an upper bound.
  // The period is valid, leaving the threshold as the only cause.
  static constexpr DebounceParameter kOver[] = {{0, 1000, false, 1.5f}};
  static constexpr std::span<const DebounceParameter> kZeroRule[] = {kZero};
  static constexpr std::span<const DebounceParameter> kOverRule[] = {kOver};
  EXPECT_DEATH(AutoBedtimeModeStaticConfigurationEvaluator(kZeroRule, kZeroRule),
               "debounce_param.debounce_period_ms > 0");
  EXPECT_DEATH(AutoBedtimeModeStaticConfigurationEvaluator(kOverRule, kOverRule),
               "debounce_param.debounce_threshold >= 0.0f");
  // The disable rule is bad too, so this message shows that the empty enable rule is caught first.
  EXPECT_DEATH(AutoBedtimeModeStaticConfigurationEvaluator({}, kOverRule),
               "!btm_enable_debounce_params_.empty\\(\\)");
  // 1'230'000 ms at 30'000 ms each needs 41 entries, one more than the buffer's 40.
  static constexpr DebounceParameter kLong[] = {{0, 1'230'000, false, 0.5f}};
  static constexpr std::span<const DebounceParameter> kLongRule[] = {kLong};
  // Built outside EXPECT_DEATH because the evaluator accepts this rule; only the algorithm, which
  // knows the buffer size, refuses it.
  static const AutoBedtimeModeStaticConfigurationEvaluator long_window(kLongRule, kLongRule);
  // The braces matter: with parentheses this statement would declare a new variable called
  // long_window.
  EXPECT_DEATH(AutoBedtimeModeAlgorithm{long_window},
               "sleep_state_prediction_buffer_size >= max_required_buffer_size");
}

}  // namespace
