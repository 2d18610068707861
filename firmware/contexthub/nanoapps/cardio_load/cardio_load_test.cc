// The cardio-load nanoapp on the nanoapp harness: its sensors, the minute
// update on host time, the profile and resting heart rate into the user
// configuration, the utility's input overrides, and the sample's arithmetic.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "cardio_load/cardio_load_app.h"
#include "chre_test/firmware_doubles.h"
#include "fitness_common/chre_services.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hsvq_hal_oem_resting_heart_rate.pb.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace chre::cardio_load {
namespace {

using std::chrono::milliseconds;
using tarvix::algorithms::cardio_load::CardioLoadData;

// CHRE numbers a sensor's data event as 0x0100 plus the sensor type, so type 193 (0xC1) gives
// 0x01C1 and type 196 (0xC4) gives 0x01C4 below.
constexpr uint16_t kHeartRateEvent = 0x01C1;
constexpr uint16_t kOnBodyEvent = 0x01C4;
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint8_t kContinuous = 1;  // chre::SensorMode

// The real algorithm, with every input recorded and the load scriptable.
class RecordingAlgorithm : public CardioLoadAppManager::Algorithm {
 public:
  using Algorithm = CardioLoadAppManager::Algorithm;
  RecordingAlgorithm() : Algorithm(kCardioLoadAlgorithmConfig) {}
  // Each override records its argument and then calls the base class, so the real algorithm's
  // state still advances. What is recorded is the value after the manager has applied any input
  // override, not the raw sensor reading.
  void HandleHeartRateData(float bpm, uint64_t ts) override {
    heart_rates.push_back(bpm);
    Algorithm::HandleHeartRateData(bpm, ts);
  }
  void HandleSprennSampleData(const tarvix::extensions::SprennSample& s) override {
    activity_levels.push_back(s.activity_level());
    Algorithm::HandleSprennSampleData(s);
  }
  void SetOverrideActivityFiltering(bool on) override {
    overrides.push_back(on);
    Algorithm::SetOverrideActivityFiltering(on);
  }
  CardioLoadData GenerateCardioLoadData(uint64_t now_ns) override {
    generated_at_ns.push_back(now_ns);
    // The base call comes before the load is recorded because the load is its result;
    // generated_at_ns and loads therefore grow together, one entry per update.
    const CardioLoadData data = Algorithm::GenerateCardioLoadData(now_ns);
    loads.push_back(data.cardio_load);
    return data;
  }
  std::vector<float> loads;
  std::vector<float> heart_rates;
  std::vector<uint8_t> activity_levels;
  std::vector<bool> overrides;
  std::vector<uint64_t> generated_at_ns;
};

// Builds the encoded request a utility would send. A nullopt argument leaves its field out of the
// message, which the nanoapp takes as clearing that override.
std::vector<uint8_t> UtilityRequest(std::optional<float> heart_rate,
                                    std::optional<uint32_t> activity) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  // The which_ members select the active oneof branch at each of the two levels; nanopb encodes
  // only the branch they name.
  request.which_request = nanoapp_cli_util_Request_cardio_load_nanoapp_request_tag;
  auto& command = request.request.cardio_load_nanoapp_request;
  command.which_command = nanoapp_cli_util_CardioLoadNanoappRequest_input_override_tag;
  auto& values = command.command.input_override;
  values.has_heart_rate = heart_rate.has_value();
  // With has_heart_rate false the fallback 0 is never encoded, so it cannot be mistaken for an
  // override of 0 bpm.
  values.heart_rate = heart_rate.value_or(0.0f);
  values.has_activity = activity.has_value();
  values.activity = activity.value_or(0);
  std::vector<uint8_t> bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, nanoapp_cli_util_Request_fields, &request));
  // The 64 bytes are only capacity. Trimming to bytes_written keeps trailing zeros from being
  // parsed as further fields.
  bytes.resize(stream.bytes_written);
  return bytes;
}

// The flag is a template parameter so that both aliases below share one fixture while app_ is
// constructed with debug commands on or off.
template <bool kDebugCommands>
class CardioLoadFixture : public ::testing::Test {
 protected:
  // The offset is set through a free function and is not held by the fixture, so it is put back to
  // 0 to keep one test's host time out of the next.
  void TearDown() override { chre_test::SetTimeSyncOffsetNs(0); }
  void Start() {
    instance_ = harness_.Start(app_);
    // Instance 0 means the start failed. ASSERT_NE returns from Start only, so the calling test
    // body would still go on.
    ASSERT_NE(instance_, 0);
  }
  CardioLoadAppManager& manager() { return *CardioLoadApp::manager(); }
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }
  // Host time = CHRE time + offset.
  void SetHostTimeNs(uint64_t host_ns) {
    chre_test::SetTimeSyncOffsetNs(static_cast<int64_t>(harness_.NowNs() - host_ns));
  }
  void HeartRate(float bpm) {
    uint32_t handle = 0;
    // The lookup runs as the nanoapp, through Run, and the handle it finds goes into the batch so
    // that the event names the same sensor the manager configured.
    Run([&] { chreSensorFindDefault(fitness::kSensorHeartRate, &handle); });
    harness_.PostEvent(instance_, kHeartRateEvent,
                       nanoapp_test::FloatBatch(harness_.NowNs(), handle, 3, {{0, bpm}}));
  }
  void OnBody(float value) {
    uint32_t handle = 0;
    Run([&] { chreSensorFindDefault(fitness::kSensorOnBody, &handle); });
    harness_.PostEvent(instance_, kOnBodyEvent,
                       nanoapp_test::FloatBatch(harness_.NowNs(), handle, 3, {{0, value}}));
  }
  void Activity(uint8_t level) {
    tarvix::extensions::SprennSample sample;
    sample.set_activity_level(level);
    std::vector<uint8_t> bytes(sizeof(sample));
    // The event carries the sample object's raw bytes, not a serialized message, so the vector is
    // exactly sizeof(sample) long.
    std::memcpy(bytes.data(), &sample, sizeof(sample));
    harness_.PostEvent(instance_, kEventSprennSample, bytes);
  }
  void FromUtility(const std::vector<uint8_t>& bytes) {
    harness_.SendFromHost(kCardioLoadAppId, 1, kUtilityEndpoint, bytes);
  }

  // Members are constructed in this order and destroyed in reverse: the log capture spans the life
  // of all the others, harness_ exists before sensors_ binds to it, and algorithm_ outlives app_,
  // which keeps a reference to it.
  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  RecordingAlgorithm algorithm_;
  fitness::testing::Testable<CardioLoadApp> app_{algorithm_, kDebugCommands};
  uint16_t instance_ = 0;
};
using CardioLoadAppTest = CardioLoadFixture<true>;
using CardioLoadReleaseBuildTest = CardioLoadFixture<false>;

TEST_F(CardioLoadAppTest, StartRunsBothSensorsForGood) {
  Start();
  const auto heart_rate = sensors_.Configures(fitness::kSensorHeartRate);
  ASSERT_EQ(heart_rate.size(), 1u);
  EXPECT_EQ(heart_rate[0].mode, kContinuous);
  EXPECT_EQ(heart_rate[0].interval, 1'000'000'000u);
  EXPECT_EQ(heart_rate[0].latency, 1'000'000'000u);
  const auto on_body = sensors_.Configures(fitness::kSensorOnBody);
  ASSERT_EQ(on_body.size(), 1u);
  EXPECT_EQ(on_body[0].mode, kContinuous);
  // Zero latency asks for on-body changes without batching, whereas heart rate may be held back
  // for up to one second.
  EXPECT_EQ(on_body[0].latency, 0u);

  Run([&] { manager().Stop(); });
  // The second configure call on the heart rate sensor is the one made by Stop; the first came
  // from Start.
  EXPECT_EQ(sensors_.Configures(fitness::kSensorHeartRate).size(), 2u);
  EXPECT_EQ(manager().timer_id(), CHRE_TIMER_INVALID);
  EXPECT_TRUE(logs_.Contains("Stopping Cardio Load nanoapp"));
}

TEST(CardioLoadStartTest, AMissingOffBodySensorFailsTheStart) {
  pw::log_host::ScopedCapture logs;
  nanoapp_test::Harness harness;
  // This platform offers only the heart rate sensor, so the manager's search for the on-body
  // sensor finds nothing and Start returns instance 0.
  fitness::testing::SensorPlatform sensors(harness, {fitness::kSensorHeartRate});
  RecordingAlgorithm algorithm;
  CardioLoadApp app(algorithm, true);
  EXPECT_EQ(harness.Start(app), 0);
  EXPECT_TRUE(logs.Contains("LLOB sensor could not be found"));
}

// The update fires one second after each full minute of host time.
TEST(CardioLoadTimingTest, TheNextUpdateIsOneSecondAfterTheNextFullMinute) {
  // Noon is a whole number of minutes, so only the part added to it decides the delay.
  constexpr uint64_t kNoon = 12ull * 3600 * 1'000'000'000;
  struct Case {
    uint64_t host_ns;
    uint64_t delay_ns;
  };
  for (const Case& c :
       {Case{kNoon + 30'500 * kNsPerMs, 30'500 * kNsPerMs},
        Case{kNoon + 200 * kNsPerMs, 60'800 * kNsPerMs}, Case{kNoon, 61'000 * kNsPerMs},
        Case{kNoon + 59'999 * kNsPerMs, 1'001 * kNsPerMs}}) {
    // At 200 ms past the minute the mark one second into that same minute is skipped: 61 s less
    // 0.2 s gives 60.8 s. At 59.999 s the result is 1.001 s, close to the shortest possible delay.
    EXPECT_EQ(NextUpdateDelayNs(c.host_ns), c.delay_ns) << c.host_ns;
  }
}

TEST_F(CardioLoadAppTest, TheMinuteTimerFollowsHostTimeAndRearms) {
  constexpr uint64_t kHostNoon = 12ull * 3600 * 1'000'000'000;
  // Moves CHRE time away from zero first, so that host time and CHRE time are both non-zero and
  // differ.
  harness_.AdvanceBy(milliseconds(5'000));
  SetHostTimeNs(kHostNoon + 30'500 * kNsPerMs);  // 12:00:30.5
  Start();
  // The update is due 30.5 s after the start, at host time 12:01:01. This stops 1 ms before it,
  // and the next advance ends 1 ms after it.
  harness_.AdvanceBy(milliseconds(30'499));
  EXPECT_TRUE(algorithm_.generated_at_ns.empty());
  harness_.AdvanceBy(milliseconds(2));
  ASSERT_EQ(algorithm_.generated_at_ns.size(), 1u);
  // Then every minute.
  harness_.AdvanceBy(milliseconds(59'998));
  // 30.501 s plus 59.998 s is 90.499 s after the start, again 1 ms before the second update at
  // 90.5 s.
  EXPECT_EQ(algorithm_.generated_at_ns.size(), 1u);
  harness_.AdvanceBy(milliseconds(2));
  ASSERT_EQ(algorithm_.generated_at_ns.size(), 2u);
  // The virtual clock ticks at 32768 Hz.
  EXPECT_NEAR(static_cast<double>(algorithm_.generated_at_ns[1] - algorithm_.generated_at_ns[0]),
              60'000.0 * kNsPerMs, 1.0 * kNsPerMs);
}

// On the wrist and moving, a minute of heart rate at 150 (reserve 0.73 of
// the defaults 183.6 and 60) gives its load at the next update; off the wrist
// nothing accrues.
TEST_F(CardioLoadAppTest, AWornActiveMinuteOfHeartRateGivesItsLoad) {
  // Starting on a full minute puts the first update 61 s away, so all 60 heart rate samples, sent
  // at 0 to 59 s, arrive before it.
  SetHostTimeNs(0);
  Start();
  OnBody(1.0f);
  // 40 is above the configured min_activity_level of 20, so the wearer counts as moving.
  Activity(40);
  for (int s = 0; s < 60; ++s) {
    HeartRate(150.0f);
    harness_.AdvanceBy(milliseconds(1'000));
  }
  // The loop ends at 60 s; 1.5 s more passes the 61 s mark and triggers exactly one update.
  harness_.AdvanceBy(milliseconds(1'500));
  ASSERT_EQ(algorithm_.loads.size(), 1u);
  EXPECT_EQ(algorithm_.state(), tarvix::algorithms::cardio_load::CardioLoadState::kActive);
  // 0.7282 · e^(1.92 · 0.7282), rounded.
  EXPECT_FLOAT_EQ(algorithm_.loads[0], 2.95f);

  // Off-body is posted before the heart rate, so the sample that follows arrives while the watch
  // is not worn.
  OnBody(0.0f);
  HeartRate(150.0f);
  // This reaches 121.5 s, just past the second update at 121 s.
  harness_.AdvanceBy(milliseconds(60'000));
  ASSERT_EQ(algorithm_.loads.size(), 2u);
  EXPECT_EQ(algorithm_.loads[1], 0.0f);
}

TEST_F(CardioLoadAppTest, ProfileAndRestingHeartRateShapeTheUserConfiguration) {
  Start();
  struct Case {
    uint32_t age;
    int32_t sex;
    float max;
    uint32_t code;
  };
  // The maxima follow 206 - 0.64 · age: age 30 gives 206 - 19.2 = 186.8, and age 50 gives 206 - 32
  // = 174. The three sexes cover both swapped codes and the 0 that stays 0.
  for (const Case& c : {Case{30, 1, 186.8f, 2}, Case{0, 2, 206.0f, 1}, Case{50, 0, 174.0f, 0}}) {
    Run([&] { manager().OnProfile({170.0f, 70.0f, c.age, c.sex}); });
    EXPECT_FLOAT_EQ(manager().user_configuration().max_heart_rate, c.max) << c.age;
    // Checked on the algorithm too, since the manager's own copy changing would not show that the
    // new configuration was passed on.
    EXPECT_FLOAT_EQ(algorithm_.max_heart_rate(), c.max) << c.age;
    EXPECT_EQ(manager().user_configuration().sex, c.code) << c.sex;
  }

  // The leading true is the presence flag of the optional field; without it nanopb would leave the
  // 55 out.
  hsvq_hal_oem_resting_heart_rate_RestingHeartRate resting = {true, 55};
  std::vector<uint8_t> bytes(16);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(
      pb_encode(&stream, hsvq_hal_oem_resting_heart_rate_RestingHeartRate_fields, &resting));
  bytes.resize(stream.bytes_written);
  Run([&] { manager().OnOemCustomConfiguration(3, pw::as_bytes(pw::span(bytes))); });
  EXPECT_EQ(algorithm_.resting_heart_rate(), 55.0f);
  // Another id, or bytes that do not decode, change nothing.
  Run([&] { manager().OnOemCustomConfiguration(4, {}); });
  // A lone field tag with no value after it, so the decoder runs out of input. The id is the right
  // one here, which leaves the bytes as the only reason for the rejection.
  const uint8_t garbage[] = {0x08};
  Run([&] { manager().OnOemCustomConfiguration(3, pw::as_bytes(pw::span(garbage))); });
  EXPECT_EQ(algorithm_.resting_heart_rate(), 55.0f);
  EXPECT_TRUE(logs_.Contains("Failed to decode resting heart rate message"));
}

TEST_F(CardioLoadAppTest, AWorkoutSwitchesActivityFilteringOff) {
  Start();
  Run([&] {
    manager().StartTracking(hmo::CanonicalType::CANONICAL_TYPE_CARDIO_LOAD,
                            hmo::ExerciseType::EXERCISE_TYPE_RUNNING);
    // Cardio load tracking with EXERCISE_TYPE_NONE is not a workout and turns the filtering back
    // on.
    manager().StartTracking(hmo::CanonicalType::CANONICAL_TYPE_CARDIO_LOAD,
                            hmo::ExerciseType::EXERCISE_TYPE_NONE);
    // Tracking of another metric is ignored even with an exercise type. This call adds no entry,
    // so five calls give four recorded values.
    manager().StartTracking(hmo::CanonicalType::CANONICAL_TYPE_STEPS,
                            hmo::ExerciseType::EXERCISE_TYPE_RUNNING);
    manager().StartTracking(hmo::CanonicalType::CANONICAL_TYPE_CARDIO_LOAD,
                            hmo::ExerciseType::EXERCISE_TYPE_RUNNING);
    manager().StopTracking(hmo::CanonicalType::CANONICAL_TYPE_CARDIO_LOAD);
  });
  EXPECT_EQ(algorithm_.overrides, (std::vector<bool>{true, false, true, false}));
}

TEST_F(CardioLoadAppTest, AHeartRateOverrideFeedsItsWholeBeatsUntilCleared) {
  Start();
  HeartRate(72.4f);
  // The fraction is cut off, not rounded: 151.7 is fed as 151.
  FromUtility(UtilityRequest(151.7f, std::nullopt));
  HeartRate(72.4f);
  HeartRate(73.0f);
  // A request with neither field clears both overrides, so 74.0 below reaches the algorithm
  // unchanged.
  FromUtility(UtilityRequest(std::nullopt, std::nullopt));
  HeartRate(74.0f);
  EXPECT_EQ(algorithm_.heart_rates, (std::vector<float>{72.4f, 151.0f, 151.0f, 74.0f}));
}

TEST_F(CardioLoadReleaseBuildTest, WithoutDebugCommandsOverridesAreRefused) {
  Start();
  FromUtility(UtilityRequest(151.7f, 30));
  HeartRate(72.0f);
  EXPECT_EQ(algorithm_.heart_rates, (std::vector<float>{72.0f}));
  // The request carries two values but counts as one refusal, because it is refused as a whole.
  EXPECT_EQ(manager().utility().refused_overrides, 1u);
  EXPECT_TRUE(logs_.Contains("Input override refused"));
}

TEST(CardioLoadUtilityTest, AnOverrideEndsByItselfAfterItsBound) {
  UtilityState state;
  // 300 is above the 255 limit for heart rate, which shows that the limit does not apply to
  // activity.
  const std::vector<uint8_t> bytes = UtilityRequest(151.7f, 300);
  ApplyUtilityRequest(pw::as_bytes(pw::span(bytes)), true, state);
  ASSERT_EQ(state.heart_rate.value, 151u);
  EXPECT_EQ(state.activity.value, 300u);
  // ASSERT stops at the first mismatch instead of reporting up to 3600 failures. The last of these
  // calls still returns 151 while also ending the override, so the next one gets nullopt.
  for (uint32_t i = 0; i < kMaxOverrideSamples; ++i) ASSERT_EQ(state.heart_rate.Take(), 151u) << i;
  EXPECT_EQ(state.heart_rate.Take(), std::nullopt);
  EXPECT_FALSE(state.heart_rate.value.has_value());

  // Not a heart rate: no override; another member or garbage: nothing changes.
  UtilityState other;
  // A negative rate is dropped during decoding, so the request acts like one that clears the
  // override.
  const std::vector<uint8_t> negative = UtilityRequest(-5.0f, std::nullopt);
  ApplyUtilityRequest(pw::as_bytes(pw::span(negative)), true, other);
  EXPECT_FALSE(other.heart_rate.value.has_value());
  pw::log_host::ScopedCapture logs;
  const uint8_t not_ours[] = {0x7A, 0x00};  // field 15, empty
  ApplyUtilityRequest(pw::as_bytes(pw::span(not_ours)), true, other);
  EXPECT_TRUE(logs.Contains("Unknown request type"));
  // The outer field announces 5 bytes but only one follows, so decoding fails before any override
  // field is read.
  const uint8_t truncated[] = {0x52, 0x05, 0x12};
  ApplyUtilityRequest(pw::as_bytes(pw::span(truncated)), true, other);
  EXPECT_TRUE(logs.Contains("Failed to decode request"));
  EXPECT_FALSE(other.heart_rate.value || other.activity.value);
}

TEST(CardioLoadSampleTest, SamplesAccumulateToTwoDecimalsAndRoundTrip) {
  const CardioLoadSample a{0, 0, 1.234f, 1.234f};
  const CardioLoadSample b{0, 0, 2.345f, 2.345f};
  const CardioLoadSample sum = a + b;
  // 123.4 + 234.5 = 357.9 hundredths, rounded to 358. The current load is not summed; it stays
  // that of the left operand.
  EXPECT_FLOAT_EQ(sum.accumulated_load, 3.58f);
  EXPECT_FLOAT_EQ(sum.current_load, 1.234f);

  const pw::ConstByteSpan bytes = EncodeCardioLoadSample({0, 0, 0.5f, 3.58f});
  // Each field takes one tag byte and four value bytes, so two fields fill the 10-byte buffer
  // exactly.
  EXPECT_EQ(bytes.size(), 10u);
  const CardioLoadSample back = DecodeCardioLoadSample(bytes);
  // Exact comparison works because the four bytes of the float travel unchanged.
  EXPECT_EQ(back.current_load, 0.5f);
  EXPECT_EQ(back.accumulated_load, 3.58f);
  const uint8_t garbage[] = {0x0D, 0x01};
  // The input has a tag and only one of the four value bytes, so decoding fails and the all-zero
  // sample comes back.
  EXPECT_EQ(DecodeCardioLoadSample(pw::as_bytes(pw::span(garbage))).accumulated_load, 0.0f);
}

}  // namespace
}  // namespace chre::cardio_load
