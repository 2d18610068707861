// The wellness nanoapp on the nanoapp harness: start-up, the one-second
// tick and its clock checks, heart rate, wrist and steps into the library,
// host requests and where their answers go, the utility's requests (with
// and without debug commands), and the smart-wake subscription.

#include <cmath>
#include <optional>

#include "fitness_common/distance_record.h"

#include "tarvix_fixture.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::tarvix {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint16_t kClientEndpoint = 0x0042;

using TarvixAppTest = testing::TarvixFixture<true>;
using TarvixReleaseTest = testing::TarvixFixture<false>;

std::vector<uint8_t> RequestBytes(const hsvq_hal_tarvix_Request& r) {
  return testing::Encode(hsvq_hal_tarvix_Request_fields, r);
}

hsvq_hal_tarvix_Request FlushRequest(uint64_t token) {
  hsvq_hal_tarvix_Request r = hsvq_hal_tarvix_Request_init_zero;
  r.has_request_id = true;
  r.request_id = token;
  r.which_request = hsvq_hal_tarvix_Request_request_data_tag;
  r.request.request_data.has_data_delivery_type = true;
  r.request.request_data.data_delivery_type = hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH;
  return r;
}

TEST_F(TarvixAppTest, StartUpWiresTheLibraryAndTicksOnceASecond) {
  Start();
  EXPECT_EQ(library_.event_callbacks.size(), 21u);
  EXPECT_EQ(library_.enabled.size(), 16u);
  ASSERT_FALSE(library_.offwrist.empty());
  EXPECT_TRUE(library_.offwrist[0]);  // the library starts off the wrist
  EXPECT_EQ(sensors_.Configures(0xC1).size(), 1u);
  AdvanceSeconds(3);
  EXPECT_EQ(library_.ticks, (std::vector<uint32_t>{1000, 1000, 1000}));
}

TEST_F(TarvixAppTest, StartFailsWithoutAContext) {
  library_.allocate = false;
  EXPECT_EQ(harness_.Start(app_), 0);
  EXPECT_TRUE(logs_.Contains("Failed to alloc algo context"));
}

TEST_F(TarvixAppTest, ATimerWithAnotherCookieDoesNotTick) {
  Start();
  uint32_t other = 7;
  Run([&] { manager().HandleEvent(0, 0x0002, &other); });
  EXPECT_TRUE(library_.ticks.empty());
}

TEST_F(TarvixAppTest, HostClockRunningBackwardsSkipsThatTick) {
  Start();
  AdvanceSeconds(5);
  ASSERT_EQ(library_.ticks.size(), 5u);
  // Host time (CHRE time less this offset) jumps 3 s back before the next
  // tick.
  chre_test::SetTimeSyncOffsetNs(3'000'000'000);
  harness_.AdvanceBy(seconds(1));
  EXPECT_EQ(library_.ticks.size(), 5u);
  EXPECT_TRUE(logs_.Contains("Check failed: delta_hosttime_ns"));
  Run([&] { EXPECT_EQ(manager().counters().skipped_ticks, 1u); });
  harness_.AdvanceBy(seconds(1));
  EXPECT_EQ(library_.ticks.size(), 6u);
}

TEST_F(TarvixAppTest, TwoHeartRateReadingsInOneEventUseTheSecond) {
  Start();
  Post(0x01C1, nanoapp_test::FloatBatch(harness_.NowNs(), Handle(0xC1), CHRE_SENSOR_ACCURACY_HIGH,
                                        {{0, 61.0f}, {500'000'000, 72.6f}}));
  ASSERT_EQ(library_.heart_rates.size(), 1u);
  EXPECT_EQ(library_.heart_rates[0], (std::pair<uint8_t, uint8_t>{72, 2}));
  EXPECT_TRUE(logs_.Contains("Got too many heart rate samples, expected 1, got 2"));
  // Out of range and non-finite values are dropped silently.
  for (float bad : {-1.0f, 256.0f, NAN}) {
    Post(0x01C1, nanoapp_test::FloatBatch(harness_.NowNs(), Handle(0xC1), 1, {{0, bad}}));
  }
  EXPECT_EQ(library_.heart_rates.size(), 1u);
}

TEST_F(TarvixAppTest, OnBodyMovesTheWristStateAndStepsAreCounted) {
  Start();
  Post(0x01C4, nanoapp_test::FloatBatch(0, Handle(0xC4), 3, {{0, 1.0f}}));
  Run([&] { EXPECT_TRUE(manager().sensors_enabled()); });
  EXPECT_FALSE(library_.offwrist.back());
  Post(0x01C4, nanoapp_test::FloatBatch(0, Handle(0xC4), 3, {{0, 0.0f}}));
  Run([&] { EXPECT_FALSE(manager().sensors_enabled()); });
  Post(0x0118, nanoapp_test::Uint64Batch(1'000, Handle(CHRE_SENSOR_TYPE_STEP_COUNTER), 3,
                                         {{10, 5}, {20, 6}}));
  EXPECT_EQ(library_.steps, (std::vector<uint64_t>{1'010, 1'030}));
}

TEST_F(TarvixAppTest, FirstHostMessageSendsOneSleepStateToTheHealthService) {
  Start();
  library_.sleep_state = 1;  // asleep
  FromHost(kClientEndpoint, 1, RequestBytes(FlushRequest(5)));
  FromHost(kClientEndpoint, 1, RequestBytes(FlushRequest(6)));
  size_t sleep_messages = 0;
  std::vector<uint64_t> acks;
  for (const auto& [endpoint, response] : Responses()) {
    if (response.timestamped_data_count == 1 &&
        response.timestamped_data[0].which_data ==
            hsvq_hal_tarvix_Response_TimestampedData_sleep_classifier_data_tag) {
      ++sleep_messages;
      EXPECT_EQ(endpoint, kHealthServiceEndpoint);
      const auto& sleep = response.timestamped_data[0].data.sleep_classifier_data;
      EXPECT_EQ(sleep.previous_state, 1);  // awake
      EXPECT_EQ(sleep.new_state, 2);       // asleep
    } else {
      EXPECT_EQ(endpoint, kClientEndpoint);  // acknowledgements answer the asker
      acks.push_back(response.request_id);
    }
  }
  EXPECT_EQ(sleep_messages, 1u);
  EXPECT_EQ(acks, (std::vector<uint64_t>{5, 6}));
}

TEST_F(TarvixAppTest, UnspecifiedEndpointIsAnsweredOnBroadcast) {
  Start();
  FromHost(kUnspecifiedEndpoint, 1, RequestBytes(FlushRequest(9)));
  bool ack = false;
  for (const auto& [endpoint, response] : Responses()) {
    if (response.timestamped_data_count != 0) continue;
    EXPECT_EQ(endpoint, kBroadcastEndpoint);
    EXPECT_EQ(response.request_id, 9u);
    ack = true;
  }
  EXPECT_TRUE(ack);
  EXPECT_TRUE(logs_.Contains("Unspecified host endpoint. Responding on broadcast"));
  Run([&] { EXPECT_EQ(manager().host_endpoint(), kBroadcastEndpoint); });
}

TEST_F(TarvixAppTest, DeliveryRequestsAndUndecodableMessages) {
  Start();
  struct Case {
    hsvq_hal_DataDeliveryType request;
    uint8_t delivery;
  };
  for (const Case& c : {Case{hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STREAMING, 2},
                        Case{hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING, 1},
                        Case{hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP, 0}}) {
    hsvq_hal_tarvix_Request r = FlushRequest(1);
    r.request.request_data.data_delivery_type = c.request;
    FromHost(kHealthServiceEndpoint, 1, RequestBytes(r));
    Run([&] { EXPECT_EQ(manager().site_data().delivery_type(), c.delivery); });
  }
  harness_.ClearHostMessages();
  FromHost(kHealthServiceEndpoint, 1, {0x0A, 0xFF, 0x01});  // truncated field
  EXPECT_TRUE(harness_.host_messages().empty());
}

TEST_F(TarvixAppTest, WorkoutRequestsFollowTheTrackerStates) {
  Start();
  auto send = [&](pb_size_t tag, uint32_t type) {
    hsvq_hal_tarvix_Request r = hsvq_hal_tarvix_Request_init_zero;
    r.which_request = tag;
    r.has_provider_id = true;
    if (tag == hsvq_hal_tarvix_Request_start_workout_tag) {
      r.request.start_workout.has_tarvix_exercise_type = true;
      r.request.start_workout.tarvix_exercise_type =
          static_cast<hsvq_hal_tarvix_Request_TarvixExerciseType>(type);
    }
    FromHost(kHealthServiceEndpoint, 1, RequestBytes(r));
  };
  send(hsvq_hal_tarvix_Request_pause_workout_tag, 0);  // nothing running
  send(hsvq_hal_tarvix_Request_start_workout_tag, 3);  // run
  send(hsvq_hal_tarvix_Request_start_workout_tag, 4);  // refused: already started
  send(hsvq_hal_tarvix_Request_pause_workout_tag, 0);
  send(hsvq_hal_tarvix_Request_pause_workout_tag, 0);  // refused: paused
  send(hsvq_hal_tarvix_Request_resume_workout_tag, 0);
  send(hsvq_hal_tarvix_Request_stop_workout_tag, 0);
  EXPECT_EQ(library_.interactions, (std::vector<uint8_t>{19, 7, 4, 1}));
  EXPECT_TRUE(logs_.Contains("Pause workout message received while in Paused state"));
}

TEST_F(TarvixAppTest, WallClockOffsetFromThePushedConfiguration) {
  Start();
  hsvq_hal_tarvix_Request r = hsvq_hal_tarvix_Request_init_zero;
  r.which_request = hsvq_hal_tarvix_Request_push_configuration_tag;
  r.request.push_configuration.has_timestamp_configuration = true;
  r.request.push_configuration.timestamp_configuration.has_host_boot_timestamp_ns = true;
  r.request.push_configuration.timestamp_configuration.host_boot_timestamp_ns =
      1'700'000'000'000'000'000ull;
  FromHost(kHealthServiceEndpoint, 1, RequestBytes(r));
  Run([&] {
    EXPECT_EQ(manager().wall_clock_offset_ns(), 1'700'000'000'000'000'000ull);
    EXPECT_GE(manager().RealtimeMs(), 1'700'000'000'000ull);
  });
  EXPECT_TRUE(logs_.Contains("Wall clock offset update (ns): 1700000000000000000"));
}

nanoapp_cli_util_TarvixNanoappRequest SwimLap(uint32_t unit, uint32_t length) {
  nanoapp_cli_util_TarvixNanoappRequest c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_swim_lap_settings_tag;
  c.command.swim_lap_settings.has_unit = true;
  c.command.swim_lap_settings.unit =
      static_cast<nanoapp_cli_util_TarvixNanoappRequest_SwimLapSettings_Unit>(unit);
  c.command.swim_lap_settings.has_pool_length = true;
  c.command.swim_lap_settings.pool_length = length;
  return c;
}

TEST_F(TarvixAppTest, PoolLengthsFromTheUtilityAndTheHealthService) {
  Start();
  FromHost(kUtilityEndpoint, 1, Utility(SwimLap(1, 300)));
  FromHost(kUtilityEndpoint, 1, Utility(SwimLap(2, 25)));
  FromHost(kUtilityEndpoint, 1, Utility(SwimLap(3, 25)));  // refused
  ASSERT_EQ(library_.swim_settings.size(), 2u);
  EXPECT_EQ(library_.swim_settings[0], 0x101 | (127 << 9));
  EXPECT_EQ(library_.swim_settings[1], 0x001 | (25 << 9));
  struct Case {
    float metres;
    std::optional<uint16_t> word;
  };
  for (const Case& c :
       {Case{25.0f, 0x101 | (25 << 9)}, Case{22.86f, 0x001 | (25 << 9)},
        Case{30.48f, 0x101 | (30 << 9)}, Case{200.0f, 0x101 | (127 << 9)}, Case{NAN, std::nullopt},
        Case{-25.0f, std::nullopt}, Case{INFINITY, std::nullopt}}) {
    library_.swim_settings.clear();
    Run([&] { manager().OnSwimmingPoolLength(c.metres); });
    if (c.word) {
      ASSERT_EQ(library_.swim_settings.size(), 1u) << c.metres;
      EXPECT_EQ(library_.swim_settings[0], *c.word) << c.metres;
    } else {
      EXPECT_TRUE(library_.swim_settings.empty()) << c.metres;
    }
  }
}

TEST_F(TarvixAppTest, ProfileWithImpossibleValuesIsRefused) {
  Start();
  Run([&] { manager().OnProfile({175.0f, 70.5f, 40, 2}); });
  EXPECT_EQ(library_.body.height_mm, 1750);
  EXPECT_EQ(library_.body.weight_dg, 705);
  EXPECT_EQ(library_.body.is_female, 1);
  const int sets = library_.body_sets;
  for (const hmo::Profile& bad :
       {hmo::Profile{NAN, 70.0f, 40, 1}, hmo::Profile{175.0f, -3.0f, 40, 1},
        hmo::Profile{1e9f, 70.0f, 40, 1}, hmo::Profile{175.0f, INFINITY, 40, 1}}) {
    Run([&] { manager().OnProfile(bad); });
  }
  EXPECT_EQ(library_.body_sets, sets);
  EXPECT_TRUE(logs_.Contains("Refusing user profile"));
}

TEST_F(TarvixAppTest, UtilityAlgorithmEnableAndWristOverride) {
  Start();
  nanoapp_cli_util_TarvixNanoappRequest c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_algorithm_enable_tag;
  c.command.algorithm_enable = {true, 16, true, false};
  FromHost(kUtilityEndpoint, 1, Utility(c));
  EXPECT_FALSE(library_.enabled.at(31));
  c.command.algorithm_enable.algorithm = 18;
  FromHost(kUtilityEndpoint, 1, Utility(c));
  EXPECT_TRUE(logs_.Contains("Unknown algorithm type to enable/disable"));
  c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_offwrist_override_tag;
  c.command.offwrist_override = {true, true};
  FromHost(kUtilityEndpoint, 1, Utility(c));
  Run([&] { EXPECT_TRUE(manager().sensors_enabled()); });
  // The utility's endpoint is no host client.
  Run([&] { EXPECT_EQ(manager().host_endpoint(), kUnspecifiedEndpoint); });
}

TEST_F(TarvixReleaseTest, ReleaseBuildRefusesFakeSafetyEvents) {
  Start();
  nanoapp_cli_util_TarvixNanoappRequest c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_offwrist_override_tag;
  c.command.offwrist_override = {true, true};
  FromHost(kUtilityEndpoint, 1, Utility(c));
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_skellin_generate_event_tag;
  c.command.skellin_generate_event = {
      true, nanoapp_cli_util_TarvixNanoappRequest_SkellinGenerateEvent_Kind_KIND_HIGH};
  FromHost(kUtilityEndpoint, 1, Utility(c));
  Run([&] {
    EXPECT_FALSE(manager().sensors_enabled());
    EXPECT_EQ(manager().counters().refused_debug_commands, 2u);
  });
  EXPECT_TRUE(harness_.host_messages().empty());
}

TEST_F(TarvixAppTest, OnlyTheSmartWakeNanoappMaySubscribe) {
  nanoapp_test::RecordingNanoapp smart_wake("SmartWake", kSmartWakeAppId, 1);
  nanoapp_test::RecordingNanoapp other("Other", 0x4E6F72766C00FFFF, 1);
  Start();
  const uint16_t wake = harness_.Start(smart_wake);
  const uint16_t stranger = harness_.Start(other);
  library_.body.resting_hr = 58;
  library_.sleep_state = 1;
  harness_.RunIn(stranger, [&] { chreSendEvent(kEventRegister, nullptr, nullptr, instance_); });
  harness_.RunIn(wake, [&] { chreSendEvent(kEventRegister, nullptr, nullptr, instance_); });
  chre_test::Runtime::Settle();
  EXPECT_TRUE(logs_.Contains("is not an accepted Tarvix algolib subscriber."));
  EXPECT_TRUE(other.events.empty() || other.events.back().event_type < kEventSleepCoefficient);
  std::vector<std::pair<uint16_t, uint8_t>> got;
  for (const auto& e : smart_wake.events) {
    if (e.event_type >= kEventSleepCoefficient && e.has_data)
      got.push_back({e.event_type, e.data[0]});
  }
  // Resting heart rate at once, then the current sleep state (still the
  // start value: awake, 2 in the subscribers' form).
  EXPECT_EQ(got, (std::vector<std::pair<uint16_t, uint8_t>>{{kEventRestingHeartRate, 58},
                                                            {kEventSubscriberSleepState, 2}}));
}

TEST_F(TarvixAppTest, ZoneMinutesAndCaloriesReportTheIncrementSinceTheLastUpdate) {
  Start();
  library_.zone_totals[0] = 3;
  library_.zone_totals[1] = 2;
  library_.zone_totals[2] = 1;
  LibraryEvent(65);  // the first update reports everything so far
  EXPECT_TRUE(logs_.Contains("total=6 fatburn=3 cardio=2 peak=1"));
  library_.zone_totals[1] = 4;
  LibraryEvent(65);
  EXPECT_TRUE(logs_.Contains("total=2 fatburn=0 cardio=2 peak=0"));
  library_.body.bmr_times_10k = 10'000;
  library_.decimets = 500;
  LibraryEvent(33);
  EXPECT_TRUE(logs_.Contains("total=50.00"));
  LibraryEvent(33);  // unchanged distance: a 0 kcal sample
  EXPECT_TRUE(logs_.Contains("total=0.00"));
}

TEST_F(TarvixAppTest, UserConfigurationShapesTheBodyData) {
  Start();
  Run([&] { manager().OnProfile({160.0f, 55.0f, 30, 2}); });
  EXPECT_EQ(library_.body.height_mm, 1600);
  EXPECT_EQ(library_.body.weight_dg, 550);
  EXPECT_EQ(library_.body.age, 30);
  EXPECT_EQ(library_.body.is_female, 1);
  EXPECT_EQ(library_.body.resting_hr, 50);  // default
  // (-161 + 0.625 * 1600 + 0.999 * 550 - 4.92 * 30) * 10000 / 1440
  EXPECT_EQ(library_.body.bmr_times_10k, 8617);
  // Resting heart rate 61 from the health service's OEM configuration 3.
  const uint8_t rhr[] = {0x08, 61};
  Run([&] { manager().OnOemCustomConfiguration(3, pw::as_bytes(pw::span(rhr))); });
  EXPECT_EQ(library_.body.resting_hr, 61);
  EXPECT_EQ(library_.body.height_mm, 1600);
  // Zone thresholds (OEM configuration 1), the maximum from the age.
  const uint8_t zones[] = {0x08, 100, 0x10, 120, 0x18, 0x8C, 0x01};  // 100, 120, 140
  Run([&] { manager().OnOemCustomConfiguration(1, pw::as_bytes(pw::span(zones))); });
  ASSERT_EQ(library_.zone_settings.size(), 1u);
  EXPECT_EQ(library_.zone_settings[0].zone2, 120);
  EXPECT_EQ(library_.zone_settings[0].max_hr, 186);  // 206 - 0.64 * 30
  const uint8_t too_high[] = {0x08, 0xAC, 0x02};     // 300 bpm
  Run([&] { manager().OnOemCustomConfiguration(1, pw::as_bytes(pw::span(too_high))); });
  EXPECT_EQ(library_.zone_settings.size(), 1u);
}

TEST(SkinTemperatureFilterTest, ThreeWarmAwakeMinutesArmItForFifteenMinutes) {
  testing::FakeAlgolib library;
  SkinTemperatureFilter filter;
  filter.ProcessApAwakeFilterPerMinute(library, 60, 33.0f);
  filter.ProcessApAwakeFilterPerMinute(library, 60, 33.0f);  // reference 33.0
  EXPECT_TRUE(library.skin_filter.empty());
  filter.ProcessApAwakeFilterPerMinute(library, 60, 33.5f);  // 0.5 °C up
  EXPECT_EQ(library.skin_filter, std::vector<bool>{true});
  EXPECT_EQ(filter.required_seconds(), 10u);
  // The host sleeps: the streak ends, the hold-off runs out after 15 minutes.
  for (int minute = 1; minute <= 15; ++minute) {
    filter.ProcessApAwakeFilterPerMinute(library, 0, 33.5f);
    EXPECT_EQ(filter.active(), minute < 15) << minute;
  }
  EXPECT_EQ(library.skin_filter, (std::vector<bool>{true, false}));
  EXPECT_EQ(filter.required_seconds(), 40u);
}

TEST(SkinTemperatureFilterTest, NoRiseNoFilter) {
  testing::FakeAlgolib library;
  SkinTemperatureFilter filter;
  // A long awake streak less than 0.5 °C above its first reference.
  for (int i = 0; i < 20; ++i)
    filter.ProcessApAwakeFilterPerMinute(library, 60, i < 3 ? 33.0f : 33.4f);
  EXPECT_TRUE(library.skin_filter.empty());
  EXPECT_FALSE(filter.active());
}

TEST_F(TarvixAppTest, AlertsGoToTheHealthServiceOnly) {
  Start();
  FromHost(kClientEndpoint, 1, RequestBytes(FlushRequest(1)));
  library_.alert = {5'000, 151, 1, 6'000};
  LibraryEvent(73);
  size_t alerts = 0;
  for (const auto& [endpoint, response] : Responses()) {
    if (response.timestamped_data_count != 1 ||
        response.timestamped_data[0].which_data !=
            hsvq_hal_tarvix_Response_TimestampedData_heart_rate_notification_data_tag) {
      continue;
    }
    ++alerts;
    EXPECT_EQ(endpoint, kHealthServiceEndpoint);
    const auto& n = response.timestamped_data[0].data.heart_rate_notification_data;
    EXPECT_EQ(n.notification_type, 2);  // high
    EXPECT_EQ(n.data_points[0].heart_rate_data.bpm, 151.0f);
  }
  EXPECT_EQ(alerts, 1u);
}

TEST_F(TarvixAppTest, AlertThresholdsFromThePushedConfigurationAreChecked) {
  Start();
  const int sets = library_.threshold_sets;  // the defaults at start
  auto push = [&](uint32_t low, uint32_t high) {
    hsvq_hal_tarvix_Request r = hsvq_hal_tarvix_Request_init_zero;
    r.which_request = hsvq_hal_tarvix_Request_push_configuration_tag;
    auto& p = r.request.push_configuration;
    p.has_low_heart_rate_alert_parameters = p.has_elevated_heart_rate_alert_parameters = true;
    p.low_heart_rate_alert_parameters = {true, 600, true, low};
    p.elevated_heart_rate_alert_parameters = {true, 600, true, high};
    FromHost(kHealthServiceEndpoint, 1, RequestBytes(r));
  };
  push(45, 130);
  EXPECT_EQ(library_.threshold_sets, sets + 1);
  EXPECT_EQ(library_.thresholds.low_bpm, 45.0f);
  EXPECT_EQ(library_.thresholds.high_bpm, 130.0f);
  push(30, 130);  // below the alert module's range
  EXPECT_EQ(library_.threshold_sets, sets + 1);
  EXPECT_TRUE(logs_.Contains("Threshold values invalid for lower: 30"));
}

TEST_F(TarvixAppTest, SleepStateAndSwimDistanceReachTheNanoappsThatFollowThem) {
  nanoapp_test::RecordingNanoapp spo2("NighttimeSpO2", vek::nanoapp_ids::kSpO2, 24);
  nanoapp_test::RecordingNanoapp distance("Distance", kDistanceAppId,
                                          sizeof(fitness::DistanceNanoappData));
  Start();
  harness_.Start(spo2);
  harness_.Start(distance);
  library_.sleep_state = 1;
  LibraryEvent(40);  // no host endpoint known yet: the nanoapps still hear of it
  chre_test::Runtime::Settle();
  ASSERT_FALSE(spo2.events.empty());
  const auto& e = spo2.events.back();
  EXPECT_EQ(e.event_type, kEventSleepState);
  ASSERT_EQ(e.data.size(), 24u);
  EXPECT_EQ(e.data[12], 1);  // one reading
  EXPECT_EQ(e.data[20], 3);  // asleep, in the nanoapps' form
  // Two laps in a 25 m pool.
  library_.swim_settings.push_back(0x101 | (25 << 9));
  LibraryEvent(29);
  LibraryEvent(29);
  chre_test::Runtime::Settle();
  ASSERT_FALSE(distance.events.empty());
  fitness::DistanceNanoappData update;
  std::memcpy(&update, distance.events.back().data.data(), sizeof(update));
  EXPECT_TRUE(update.has_data);
  EXPECT_FLOAT_EQ(update.data.workout_distance_m.value, 50.0f);
}

TEST_F(TarvixAppTest, SprennFeaturesReachTheFirmwareWithTheRecordTime) {
  // Time 1000 s, then the ten feature bytes 1..10.
  const uint32_t time_s = 1000;
  std::memcpy(library_.sprenn.bytes, &time_s, sizeof(time_s));
  for (int i = 0; i < 10; ++i) library_.sprenn.bytes[4 + i] = static_cast<uint8_t>(i + 1);
  Start();
  LibraryEvent(76);  // no cardio-load nanoapp runs: the firmware still hears of it
  const auto events = events_.Of<vek::mf_services::event_publisher::SprennSampleEvent>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].timestamp, 1000u * 32768);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(events[0].features[i], i + 1) << i;
  EXPECT_EQ(events[0].value, 9 | (10 << 8));
}

TEST_F(TarvixAppTest, ANewStressWindowIsSentOnceToTheHealthService) {
  Start();
  const uint8_t window[11] = {0x10, 0, 0, 0, 0x40, 0, 0, 0, 70, 1, 9};
  for (int i = 0; i < 2; ++i) {
    Run([&] { library_.listener->OnSiteData(kSiteMsaWindow, window, sizeof(window)); });
  }
  size_t windows = 0;
  for (const auto& [endpoint, response] : Responses()) {
    if (response.timestamped_data_count != 1 ||
        response.timestamped_data[0].which_data !=
            hsvq_hal_tarvix_Response_TimestampedData_body_response_data_tag) {
      continue;
    }
    ++windows;
    EXPECT_EQ(endpoint, kHealthServiceEndpoint);
    EXPECT_EQ(response.provider_id, hsvq_hal_tarvix_ProviderId_PROVIDER_ID_BODY_RESPONSE);
    const auto& w = response.timestamped_data[0].data.body_response_data.msa_window_records[0];
    EXPECT_EQ(w.start_time, 0x10u);
    EXPECT_EQ(w.end_time, 0x40u);
    EXPECT_EQ(w.threshold, 70u);
    EXPECT_TRUE(w.window_ended);
  }
  EXPECT_EQ(windows, 1u);
}

TEST(TarvixSleepStates, Translations) {
  struct Case {
    uint8_t library, nanoapps;
    uint32_t host;
  };
  for (const Case& c :
       {Case{0, 2, 1}, Case{1, 3, 2}, Case{2, 1, 0}, Case{3, 0, 3}, Case{9, 1, 0}}) {
    EXPECT_EQ(SleepStateEnumTranslation(c.library), c.nanoapps);
    EXPECT_EQ(SleepStateToHost(c.library), c.host);
  }
}

}  // namespace
}  // namespace chre::tarvix
