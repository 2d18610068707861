// One tracking contract between the health service and the MCU's metrics
// library, each end with its own code: every request the service's
// health-metrics-offload client builds, as its nanoapp receives it through
// the context-hub daemon stand-in, is handed to the firmware's metrics
// provider in a nanoapp on the context-hub harness, and each field is checked
// for what the client meant by it as the provider and its consumer read it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "chre_test/test_nanoapp.h"
#include "hmo/data_updates_batch.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "hmo/host_messenger.h"
#include "hmo_fixture.h"
#include "nanoapp_test/harness.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {
namespace {

using T = SensorDataType;
using hmo_pb = ::hmo::msg::pwpb::SetTracking::Message;

// The MCU's heart-rate consumer as the provider drives it: a real batch
// controller, the library's own tracking state and duration handling, and a
// record of the goals and offsets it is given.
class ContractConsumer : public ::hmo::HealthMetricsConsumer {
 public:
  // Counts flushes in place of sending data. The period, streaming state and timer stay those of
  // the library's controller, which is what the tests read.
  struct Batch : ::hmo::DataUpdatesBatchController {
    void Flush() override { ++flushes; }
    int flushes = 0;
  };
  // The arguments of one call to either threshold hook, in order of arrival. segment_transition
  // tells which of the two hooks was called.
  struct Goal {
    ::hmo::DataTypeDerivation derivation;
    ::hmo::ThresholdType type;
    uint32_t goal_id;
    float value;
    uint32_t debounce_s;
    uint32_t initial_delay_s;
    bool segment_transition;
  };
  // The fields stay optional so that a value missing from the message can be told from a zero one.
  struct Durations {
    std::optional<int64_t> start_ms, workout_ms, segment_ms;
    std::optional<int32_t> segment_number;
  };

  // The callback accepts running alone, so the capabilities sent to the host must list exactly
  // that one exercise type.
  ContractConsumer() : HealthMetricsConsumer(::hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE) {
    SetCapabilityCallback(
        [](::hmo::ExerciseType t) { return t == ::hmo::ExerciseType::EXERCISE_TYPE_RUNNING; });
  }

  ::hmo::DataUpdatesBatchController* GetDataUpdatesBatchController() override { return &batch; }
  void UpdateDurationConfiguration(const hmo_pb& m) override {
    // Copied before the base class runs, so the tests see the message's own values. The base call
    // must stay: without it the library's duration handling would be skipped.
    durations = {m.start_timestamp_ms, m.workout_duration_ms, m.segment_duration_ms,
                 m.segment_number};
    HealthMetricsConsumer::UpdateDurationConfiguration(m);
  }
  ::hmo::ThresholdTracker* SetThreshold(::hmo::DataTypeDerivation d, ::hmo::ThresholdType type,
                                        uint32_t id, float value, uint32_t debounce_s,
                                        uint32_t delay_s) override {
    // The goal is recorded and no tracker is created, hence the null result.
    goals.push_back({d, type, id, value, debounce_s, delay_s, false});
    return nullptr;
  }
  ::hmo::ThresholdTracker* SetSegmentTransitionThreshold(::hmo::DataTypeDerivation d,
                                                         ::hmo::ThresholdType type, float value,
                                                         uint32_t debounce_s,
                                                         uint32_t delay_s) override {
    // This hook receives no goal id, so the record holds 0xFFFFFFFF, the unsigned form of -1.
    goals.push_back({d, type, 0xFFFFFFFFu, value, debounce_s, delay_s, true});
    return nullptr;
  }
  // Notes the id alone; the entry in goals is left in place, so a test can still look at it after
  // the removal.
  void RemoveThreshold(uint32_t id) override { removed.push_back(id); }

  Batch batch;
  Durations durations;
  std::vector<Goal> goals;
  std::vector<uint32_t> removed;
};

// Turns the provider's hooks into data a test can compare. Starts, stops and last calls share one
// log, so their relative order is checked too; profile, alert, pool length and geoid keep the
// latest value, and OEM values pile up.
class ContractProvider : public ::hmo::HealthMetricsProvider {
 public:
  ContractProvider() : HealthMetricsProvider(Name("Contract", 8)) {}
  void StartTracking(::hmo::CanonicalType, ::hmo::ExerciseType e, bool gps) override {
    // Exercise 2 with GPS gives "start 2 gps", and without GPS "start 2". The canonical type is
    // not logged.
    log.push_back("start " + std::to_string(static_cast<int>(e)) + (gps ? " gps" : ""));
  }
  void StopTracking(::hmo::CanonicalType) override { log.push_back("stop"); }
  void OnLastCall() override { log.push_back("last call"); }
  void OnProfile(::hmo::Profile p) override { profile = p; }
  void OnHeartRateAlert(::hmo::HeartRateAlertConfiguration c) override { alert = c; }
  void OnSwimmingPoolLength(float m) override { pool_m = m; }
  void OnOemCustomConfiguration(int id, pw::ConstByteSpan value) override {
    // Keeps the length of the value, not its bytes: id 3 with the bytes 1, 2, 3 becomes the pair
    // 3, 3.
    oem.emplace_back(id, value.size());
  }
  void OnSetGeoidHeight(float height, float distance, int lat, int lng) override {
    // The integer coordinates become floats, which have 24 significant bits: near 473769000
    // neighbouring floats lie 32 apart. Comparisons with these entries are exact to that step and
    // no finer.
    geoid = {height, distance, static_cast<float>(lat), static_cast<float>(lng)};
  }

  std::vector<std::string> log;
  std::optional<::hmo::Profile> profile;
  std::optional<::hmo::HeartRateAlertConfiguration> alert;
  std::optional<float> pool_m;
  std::vector<std::pair<int, size_t>> oem;
  std::vector<float> geoid;
};

class HmoContractTest : public HmoFixture {
 protected:
  static constexpr uint64_t kNanoappId = 0x4E6F72766C00C137;

  // The order matters. The messenger's endpoint is cleared first, so that the endpoint seen later
  // comes from the delivered host id. The nanoapp runs and the consumer is registered before that
  // delivery, because the provider answers it with the consumer's capabilities.
  void SetUp() override {
    HmoFixture::SetUp();
    ::hmo::GetHostMessenger().SetHostEndpoint(0);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    ASSERT_TRUE(provider_.RegisterConsumer(consumer_).ok());
    client_ = MakeClient(hmo::msg::CANONICAL_TYPE_HEART_RATE);
    ConnectClient(*client_);
    Deliver(1);  // the host id
  }
  // The batch goes back to streaming, which stops its timer, while the nanoapp still exists. The
  // endpoint is cleared because the messenger is not a member of the fixture and would carry it
  // into the next test.
  void TearDown() override {
    // The batch's timer is the nanoapp's: cancelled in its context.
    harness_.RunIn(instance_, [this] { consumer_.batch.SetStreamingMode(); });
    ::hmo::GetHostMessenger().SetHostEndpoint(0);
    HmoFixture::TearDown();
  }

  // The next `n` requests of the client, each handed to the provider.
  void Deliver(size_t n) {
    // The count has to match the requests sent. With too small a count, a later call would hand
    // over a leftover request and the checks after it would look at the wrong one.
    for (const Received& r : Next(n))
      harness_.SendFromHost(kNanoappId, r.type, r.endpoint, r.payload);
  }
  // The 2 is the exercise type, seen in the log as "start 2 gps"; gps decides whether that suffix
  // appears.
  static SensorTrackingConfig Running(int32_t latency_ms, bool gps = true) {
    return SensorTrackingConfig{1, gps, latency_ms, 2, 0, false};
  }

  ::nanoapp_test::Harness harness_;
  // Declared before app_, whose callback uses it, so it is destroyed after the nanoapp.
  ContractProvider provider_;
  ContractConsumer consumer_;
  ::chre_test::TestNanoapp app_{
      "contract", kNanoappId, {}, [this](uint32_t sender, uint16_t type, const void* data) {
        provider_.HandleChreEvent(sender, type, data);
      }};
  // Zero stands for a nanoapp that did not start, which SetUp refuses.
  uint16_t instance_ = 0;
  // Borrowed: the client belongs to HmoFixture, which unregisters and destroys it in its own
  // TearDown.
  HmoClient* client_ = nullptr;
};

TEST_F(HmoContractTest, TheHostIdTakesTheServicesEndpointAndBringsTheCapabilitiesBack) {
  // Nothing is sent in the test itself: the message was the answer to the host id delivered in
  // SetUp.
  const auto& sent = harness_.host_messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].host_endpoint, kHealthHostEndpoint);
  EXPECT_EQ(sent[0].message_type, CapabilityBuilder::kCapabilityMessageType);
  hmo::msg::CanonicalTypeCapabilities capabilities;
  ASSERT_TRUE(
      capabilities.ParseFromArray(sent[0].bytes.data(), static_cast<int>(sent[0].bytes.size())));
  EXPECT_EQ(capabilities.canonical_type(), hmo::msg::CANONICAL_TYPE_HEART_RATE);
  ASSERT_EQ(capabilities.exercise_types_size(), 1);
  EXPECT_EQ(capabilities.exercise_types(0), hmo::msg::EXERCISE_TYPE_RUNNING);
}

// The latency of a start or resume reaches the consumer's batch as whole
// seconds, never longer than asked; below a second it streams.
TEST_F(HmoContractTest, StartAndResumeLatenciesBatchInWholeSecondsNoLongerThanAsked) {
  struct Case {
    int32_t latency_ms;
    bool streaming;
    uint64_t period_s;
  };
  // Milliseconds are divided by 1000 and the rest is dropped: 1999 gives 1 and 65999 gives 65. 999
  // gives 0, which means streaming, as does a latency of 0.
  for (const Case& c : {Case{0, true, 0}, Case{999, true, 0}, Case{1000, false, 1},
                        Case{1999, false, 1}, Case{60000, false, 60}, Case{65999, false, 65}}) {
    SCOPED_TRACE(c.latency_ms);
    // Each case must begin with an empty log, since the comparison at the end expects exactly the
    // five entries of one round.
    provider_.log.clear();
    ASSERT_TRUE(
        client_->StartWorkoutTracking(Running(c.latency_ms), {T::kHeartRate}, 5000, 0, false));
    Deliver(1);
    EXPECT_EQ(consumer_.batch.streaming(), c.streaming);
    EXPECT_EQ(consumer_.batch.flush_period_ns(), c.period_s * 1000000000u);
    EXPECT_EQ(consumer_.batch.IsFlushTimerSet(), !c.streaming);
    EXPECT_EQ(consumer_.durations.start_ms, 5000);     // elapsed real time, ms
    EXPECT_EQ(consumer_.durations.segment_number, 0);  // no aggregation
    ASSERT_TRUE(client_->PauseWorkoutTracking(6000));
    Deliver(1);
    ASSERT_TRUE(client_->ResumeWorkoutTracking(7000));
    Deliver(1);
    // The resume call takes no latency, so the period expected here is the one given at the start.
    EXPECT_EQ(consumer_.batch.flush_period_ns(), c.period_s * 1000000000u);
    EXPECT_EQ(consumer_.durations.start_ms, 7000);
    EXPECT_EQ(consumer_.durations.workout_ms, 1000);  // active from 5 s to 6 s
    ASSERT_TRUE(client_->StopWorkoutTracking({T::kHeartRate}));
    Deliver(1);
    // A pause goes on without the exercise (exercise type 0), the resume
    // takes it up again.
    EXPECT_EQ(provider_.log, (std::vector<std::string>{"start 2 gps", "last call", "start 0 gps",
                                                       "start 2 gps", "stop"}));
  }
}

TEST_F(HmoContractTest, SubscriptionsSetTheBatchPeriodAloneAndAFlushFlushesIt) {
  ASSERT_TRUE(client_->SubscribeForBatchingData(SensorCounterType::kWorkout, 90));
  Deliver(1);
  // 90 s in nanoseconds.
  EXPECT_EQ(consumer_.batch.flush_period_ns(), 90000000000u);
  EXPECT_TRUE(provider_.log.empty());  // no exercise type: nothing starts
  ASSERT_TRUE(client_->SubscribeForStreamingData(SensorCounterType::kWorkout));
  Deliver(1);
  EXPECT_TRUE(consumer_.batch.streaming());

  // Drops the capabilities sent during set-up, which would otherwise count towards the single
  // message expected below.
  harness_.ClearHostMessages();
  // The count is taken here because the earlier changes of period may have flushed already; only
  // the difference matters.
  const int flushes = consumer_.batch.flushes;
  ASSERT_TRUE(client_->FlushBatchBuffer(SensorCounterType::kWorkout));
  Deliver(1);
  EXPECT_EQ(consumer_.batch.flushes, flushes + 1);
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  // A message tag t takes two types, 2t + 1 for a chunk and 2t + 2 for the final part. Tag 4 gives
  // 10 for this final part, the type under which the incoming tests deliver the same message.
  EXPECT_EQ(harness_.host_messages()[0].message_type, 2u * 4u + 2u);  // FlushCompleted
  hmo::msg::FlushCompleted completed;
  ASSERT_TRUE(completed.ParseFromArray(harness_.host_messages()[0].bytes.data(),
                                       static_cast<int>(harness_.host_messages()[0].bytes.size())));
  EXPECT_EQ(completed.canonical_type(), hmo::msg::CANONICAL_TYPE_HEART_RATE);
}

TEST_F(HmoContractTest, GoalsKeepTheirComparisonIdAndParametersInTheNanoappsUnits) {
  // Comparison type 0, the only one counted goals offer, is reached from
  // below; the period is debounced in whole seconds, no longer than asked.
  GoalConfig above{T::kHeartRate, 0, false, {GoalThreshold{{}, 7, 150.0f, 3, 4500}}};
  GoalConfig below = above;
  // This comparison is expected at the consumer as kAtOrBelow, so 50 is reached from above. Go by
  // the expectations below, not by the name.
  below.thresholds[0] =
      GoalThreshold{GoalThreshold::ComparisonType::kGreaterThanOrEqual, 8, 50.0f, 0, 999};
  ASSERT_TRUE(client_->AddGoal(above));
  ASSERT_TRUE(client_->AddGoal(below));
  Deliver(2);
  ASSERT_EQ(consumer_.goals.size(), 2u);
  const ContractConsumer::Goal& a = consumer_.goals[0];
  EXPECT_EQ(a.derivation, ::hmo::DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS);
  EXPECT_EQ(a.type, ::hmo::ThresholdType::kAtOrAbove);
  EXPECT_EQ(a.goal_id, 7u);
  EXPECT_FLOAT_EQ(a.value, 150.0f);
  // 4500 ms become 4 s; the 999 ms of the second goal become 0, so it has no debounce.
  EXPECT_EQ(a.debounce_s, 4u);
  EXPECT_EQ(a.initial_delay_s, 3u);  // the goal's first further parameter, unchanged
  EXPECT_EQ(consumer_.goals[1].type, ::hmo::ThresholdType::kAtOrBelow);
  EXPECT_EQ(consumer_.goals[1].debounce_s, 0u);

  ASSERT_TRUE(client_->RemoveGoal(7));
  Deliver(1);
  EXPECT_EQ(consumer_.removed, std::vector<uint32_t>{7});
}

TEST_F(HmoContractTest, ConfigurationsAndTheGeoidHeightReachTheNanoappsHooks) {
  // The subscriptions have to come first: an update the client has not subscribed to is accepted
  // but not sent, and Deliver would then wait for a request that does not come.
  client_->SubscribeToPlatformConfig(PlatformConfig::kProfile);
  client_->SubscribeToPlatformConfig(PlatformConfig::kHeartRateAlert);
  client_->SubscribeToPlatformConfig(PlatformConfig::kSwimmingPoolLength);
  client_->SubscribeToOemCustomConfig(3);
  hmo::msg::Profile profile;
  profile.set_height_cm(180.5f);
  profile.set_weight_kg(70.25f);
  profile.set_age(40);
  profile.set_sex(2);
  ASSERT_TRUE(client_->UpdateProfile(profile));
  Deliver(1);
  ASSERT_TRUE(provider_.profile.has_value());
  EXPECT_FLOAT_EQ(provider_.profile->height_cm, 180.5f);
  EXPECT_FLOAT_EQ(provider_.profile->weight_kg, 70.25f);
  EXPECT_EQ(provider_.profile->age, 40u);
  EXPECT_EQ(provider_.profile->sex, 2);

  hmo::msg::HeartRateAlertConfiguration alert;
  alert.set_alert_type(0);
  alert.set_alert_param_1(600);
  alert.set_alert_param_2(120);
  ASSERT_TRUE(client_->UpdateHeartRateAlert(alert));
  Deliver(1);
  ASSERT_TRUE(provider_.alert.has_value());
  EXPECT_EQ(provider_.alert->alert_param_1, 600u);
  EXPECT_EQ(provider_.alert->alert_param_2, 120u);

  ASSERT_TRUE(client_->UpdateSwimmingPoolLength(25.0f));
  Deliver(1);
  EXPECT_EQ(provider_.pool_m, 25.0f);
  ASSERT_TRUE(client_->UpdateOemCustomConfiguration(3, {1, 2, 3}));
  Deliver(1);
  ASSERT_FALSE(provider_.oem.empty());
  // The pair is the configuration id and the number of bytes, not their values.
  EXPECT_EQ(provider_.oem.back(), (std::pair<int, size_t>{3, 3}));

  // The callback takes height, latitude, longitude, then distance, whereas the provider's hook
  // gets the distance second. The indices below follow the hook: height, distance, latitude,
  // longitude.
  client_->OnGeoidHeightReceivedCallback(true, 47.5, 47.3769, 8.5417, 2000.0f);
  Deliver(1);
  ASSERT_EQ(provider_.geoid.size(), 4u);
  EXPECT_FLOAT_EQ(provider_.geoid[0], 47.5f);
  EXPECT_FLOAT_EQ(provider_.geoid[1], 2000.0f);
  EXPECT_FLOAT_EQ(provider_.geoid[2], 473769000.0f);  // degrees x 1e7
  EXPECT_FLOAT_EQ(provider_.geoid[3], 85417000.0f);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation::test
