// The heart-rate zones nanoapp on the nanoapp harness: zone bounds and
// counting, the predefined configuration, and time in zone from the
// heart-rate stream on the half-second timer (the harness's virtual clock).

#include <chrono>
#include <string>
#include <vector>

#include "fitness_common/chre_services.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "heartrate_zones/heartrate_zones_app.h"
#include "hsvq_hal_oem_heart_rate_zones.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace chre::heartrate_zones {
namespace {

using std::chrono::milliseconds;

constexpr uint16_t kHeartRateEvent = 0x01C1;
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint8_t kContinuous = 1;  // chre::SensorMode
constexpr uint64_t kSecondNs = 1'000'000'000;

// Builds the health service's configuration message. The has_ flags make nanopb write the bounds,
// and a buffer too small for them fails the test instead of passing unnoticed.
std::vector<uint8_t> PredefinedZones(int32_t fat_burn, int32_t cardio, int32_t peak) {
  hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig config =
      hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig_init_zero;
  config.has_fat_burn_bpm = config.has_cardio_bpm = config.has_peak_bpm = true;
  config.fat_burn_bpm = fat_burn;
  config.cardio_bpm = cardio;
  config.peak_bpm = peak;
  std::vector<uint8_t> bytes(32);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(
      &stream, hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig_fields, &config));
  bytes.resize(stream.bytes_written);
  return bytes;
}

class HeartrateZonesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    // A zero instance means the start failed, and the helpers below need a live instance to run in
    // or post to.
    ASSERT_NE(instance_, 0);
  }
  HeartrateZonesAppManager& manager() { return *HeartrateZonesApp::manager(); }
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }
  // Looks up the sensor's real handle, since HandleHeartRateInput drops samples that carry a
  // handle other than its own.
  uint32_t HeartRateHandle() {
    uint32_t handle = 0;
    Run([&] { chreSensorFindDefault(fitness::kSensorHeartRate, &handle); });
    return handle;
  }
  // The default accuracy of 3 lies in the accepted range of 2 to 4, so by default the bpm alone
  // decides whether the sample is valid.
  void HeartRate(float bpm, uint8_t accuracy = 3) {
    harness_.PostEvent(
        instance_, kHeartRateEvent,
        nanoapp_test::FloatBatch(harness_.NowNs(), HeartRateHandle(), accuracy, {{0, bpm}}));
  }
  // The utility's start (1) or stop (anything else).
  void Utility(uint8_t command, uint32_t type = 1) {
    const uint8_t bytes[] = {command};
    harness_.SendFromHost(kHeartrateZonesAppId, type, kUtilityEndpoint, bytes);
  }
  std::array<uint32_t, kNumZones> Published() {
    std::array<uint32_t, kNumZones> totals{};
    Run([&] { totals = manager().published_seconds(); });
    return totals;
  }
  bool TimerRunning() {
    bool running = false;
    Run([&] { running = manager().timer_running(); });
    return running;
  }

  // Order matters: members are built top down and destroyed bottom up, so the log capture spans
  // the whole life of the harness, and harness_ exists before sensors_ binds to it.
  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  fitness::testing::Testable<HeartrateZonesApp> app_;
  uint16_t instance_ = 0;
};

TEST_F(HeartrateZonesTest, ZoneBoundsAreValidatedAndOverlappingZonesAllCount) {
  struct Case {
    std::array<ZoneConfiguration, kNumZones> configs;
    bool valid;
  };
  // Each refused case breaks one rule in an otherwise default table, so a failure points to that
  // rule: id equal to index, upper bound at most 255, lower bound below upper.
  for (const Case& c : std::vector<Case>{
           {kDefaultZoneConfiguration, true},
           {{{{0, 0, 110}, {1, 110, 135}, {2, 135, 166}, {4, 166, 255}}}, false},  // id 4
           {{{{0, 0, 110}, {1, 110, 135}, {2, 135, 166}, {3, 166, 256}}}, false},  // above 255
           {{{{0, 0, 110}, {1, 135, 135}, {2, 135, 166}, {3, 166, 255}}}, false},  // empty
       }) {
    std::optional<ZoneCounter> counter;
    Run([&] { counter = ZoneCounter::ValidateAndConstruct(c.configs); });
    EXPECT_EQ(counter.has_value(), c.valid);
  }

  std::optional<ZoneCounter> counter;
  Run([&] { counter = ZoneCounter::ValidateAndConstruct(kDefaultZoneConfiguration); });
  ASSERT_TRUE(counter);
  // A new counter starts with counting off, so even 120, inside FatBurn, is refused.
  Run([&] { EXPECT_FALSE(counter->Increment(120, kSecondNs)); });
  EXPECT_TRUE(logs_.Contains("Counting is disabled!"));
  counter->EnableCounting(true);
  // {100, 90, 150}: FatBurn [100, 90) is refused and keeps [110, 135).
  const std::vector<uint8_t> config = PredefinedZones(100, 90, 150);
  Run([&] { EXPECT_TRUE(ConfigPredefinedZones(pw::as_bytes(pw::span(config)), *counter)); });
  // From 100, 90 and 150, Below ends at 100, Cardio becomes [90, 150) and Peak starts at 150. The
  // refused FatBurn does not hold back the other zones, nor does it make ConfigPredefinedZones
  // return false.
  const std::pair<uint32_t, uint32_t> expected[] = {{0, 100}, {110, 135}, {90, 150}, {150, 255}};
  for (uint8_t id = 0; id < kNumZones; ++id) {
    EXPECT_EQ(counter->configuration(id).lower_bpm, expected[id].first) << int{id};
    EXPECT_EQ(counter->configuration(id).upper_bpm, expected[id].second) << int{id};
  }
  // 95 lies in Below and Cardio, 120 in FatBurn and Cardio, 255 in none.
  Run([&] {
    EXPECT_TRUE(counter->Increment(95, kSecondNs));
    EXPECT_TRUE(counter->Increment(120, 2 * kSecondNs));
    EXPECT_FALSE(counter->Increment(255, 4 * kSecondNs));
  });
  // The durations of 1, 2 and 4 s differ so that a sum shows which calls reached a zone: Cardio
  // has 1 + 2 = 3 s, and the 4 s at 255 appear nowhere because Peak excludes its upper bound.
  EXPECT_EQ(counter->GetZoneCountValue(0), kSecondNs);
  EXPECT_EQ(counter->GetZoneCountValue(1), 2 * kSecondNs);
  EXPECT_EQ(counter->GetZoneCountValue(2), 3 * kSecondNs);
  EXPECT_EQ(counter->GetZoneCountValue(3), 0u);
  EXPECT_EQ(counter->GetZoneCountValue(4), std::nullopt);

  // Bytes that do not decode, and absent bounds, change nothing.
  const uint8_t garbage[] = {0x08};
  Run([&] { EXPECT_FALSE(ConfigPredefinedZones(pw::as_bytes(pw::span(garbage)), *counter)); });
  // An empty input is a valid message with no fields, so it succeeds where the garbage fails.
  Run([&] { EXPECT_TRUE(ConfigPredefinedZones({}, *counter)); });
  EXPECT_EQ(counter->configuration(0).upper_bpm, 100u);
  EXPECT_EQ(counter->configuration(2).lower_bpm, 90u);
}

TEST_F(HeartrateZonesTest, TheUtilityStartsTrackingAndTimeInZoneIsPublishedInWholeSeconds) {
  Utility(1);
  const auto configures = sensors_.Configures(fitness::kSensorHeartRate);
  ASSERT_EQ(configures.size(), 1u);
  EXPECT_EQ(configures[0].mode, kContinuous);
  EXPECT_EQ(configures[0].interval, kSecondNs);

  // Ticks every half second; the published totals are whole seconds (the
  // checks fall between ticks).
  HeartRate(120.0f);  // FatBurn
  EXPECT_TRUE(TimerRunning());
  // With ticks every 0.5 s after the sample, 0.6 s has counted 0.5 s and publishes 0, 1.6 s has
  // counted 1.5 s and publishes 1, and 3.6 s has counted 3.5 s and publishes 3.
  harness_.AdvanceBy(milliseconds(600));
  EXPECT_EQ(Published()[1], 0u);
  harness_.AdvanceBy(milliseconds(1'000));
  EXPECT_EQ(Published()[1], 1u);
  harness_.AdvanceBy(milliseconds(2'000));
  EXPECT_EQ(Published(), (std::array<uint32_t, kNumZones>{0, 3, 0, 0}));

  // 255 is a valid heart rate in no default zone: the time passes uncounted.
  HeartRate(255.0f);
  // The new sample does not restart the timer. The tick at 4.0 s charges the whole half second
  // since 3.5 s to 255, so FatBurn stays at 3.5 s and still publishes 3.
  harness_.AdvanceBy(milliseconds(2'000));
  EXPECT_EQ(Published(), (std::array<uint32_t, kNumZones>{0, 3, 0, 0}));
  EXPECT_TRUE(logs_.Contains(
      "Failed to increment any of the HR zones with the following HR values: bpm = 255"));

  // The utility's stop, then another type of command, leave nothing counting.
  Utility(0);
  EXPECT_FALSE(TimerRunning());
  EXPECT_EQ(sensors_.Configures(fitness::kSensorHeartRate).size(), 2u);
  // The type is checked before the body, so the byte 1 does not start tracking here.
  Utility(1, 7);
  EXPECT_TRUE(logs_.Contains("Unknown CLI utility command: 7"));
}

TEST_F(HeartrateZonesTest, AnInvalidSampleStopsCountingAndTheGapIsNeverCredited) {
  Utility(1);
  HeartRate(150.0f);  // Cardio
  harness_.AdvanceBy(milliseconds(2'600));
  EXPECT_EQ(Published()[2], 2u);  // 2.5 s

  // Accuracy 1, or no heart rate at all: the timer stops.
  for (const auto& [bpm, accuracy] :
       std::vector<std::pair<float, uint8_t>>{{150.0f, 1}, {-3.0f, 3}}) {
    // Restarts the timer after the previous round's refusal, so each bad sample meets a running
    // timer. The loop does not advance the clock, so these restarts add no time to Cardio.
    HeartRate(150.0f);
    EXPECT_TRUE(TimerRunning());
    HeartRate(bpm, accuracy);
    EXPECT_FALSE(TimerRunning()) << bpm;
  }
  EXPECT_TRUE(logs_.Contains("Heartrate data is invalid"));
  // The valid sample after this pause begins a new interval, and the ticks up to 1.0 s later bring
  // 2.5 s to 3.5 s. Crediting the pause would push the total past 12 s.
  harness_.AdvanceBy(milliseconds(10'000));
  HeartRate(150.0f);
  harness_.AdvanceBy(milliseconds(1'100));
  EXPECT_EQ(Published()[2], 3u);  // 2.5 s + 1 s
}

TEST_F(HeartrateZonesTest, ASecondStartResetsTheCountsToZero) {
  Utility(1);
  HeartRate(100.0f);
  harness_.AdvanceBy(milliseconds(3'600));
  EXPECT_EQ(Published()[0], 3u);
  // No stop comes between, so StartTracking itself has to clear the counter and the published
  // totals; the earlier 3 s must be gone before another sample arrives.
  Utility(1);
  EXPECT_EQ(Published(), (std::array<uint32_t, kNumZones>{}));
  HeartRate(100.0f);
  harness_.AdvanceBy(milliseconds(1'600));
  EXPECT_EQ(Published()[0], 1u);
}

TEST_F(HeartrateZonesTest, TheHealthServicesZonesApplyThroughTheOemConfiguration) {
  const std::vector<uint8_t> config = PredefinedZones(100, 120, 140);
  Run([&] {
    // Id 2 is not kPredefinedZonesConfigId, so the default bound of 110 must survive; the same
    // bytes under id 1 then move it to 100.
    manager().OnOemCustomConfiguration(2, pw::as_bytes(pw::span(config)));
    EXPECT_EQ(manager().zone_counter().configuration(1).lower_bpm, 110u);
    manager().OnOemCustomConfiguration(1, pw::as_bytes(pw::span(config)));
    EXPECT_EQ(manager().zone_counter().configuration(1).lower_bpm, 100u);
    EXPECT_EQ(manager().zone_counter().configuration(3).lower_bpm, 140u);
  });
  EXPECT_TRUE(logs_.Contains("Unexpected OEM custom configuration id: 2"));
}

TEST(HeartrateZonesSampleTest, ZoneSecondsSumFieldByFieldAndRoundTrip) {
  const ZoneSeconds sum = ZoneSeconds{{1, 2, 3, 4}} + ZoneSeconds{{10, 0, 0, 1}};
  EXPECT_EQ(sum.seconds, (std::array<int64_t, 4>{11, 2, 3, 5}));
  // Mixes a zero with a value that needs more than one varint byte. The span views the shared
  // buffer, so it is decoded before anything else is encoded.
  const pw::ConstByteSpan bytes = EncodeZoneSeconds({{0, 86'400, 3, 1}});
  EXPECT_EQ(DecodeZoneSeconds(bytes).seconds, (std::array<int64_t, 4>{0, 86'400, 3, 1}));
  const uint8_t garbage[] = {0x08};
  EXPECT_EQ(DecodeZoneSeconds(pw::as_bytes(pw::span(garbage))).seconds, (std::array<int64_t, 4>{}));
}

}  // namespace
}  // namespace chre::heartrate_zones
