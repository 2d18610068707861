// Every method of the interface packages, called through their proxies from
// this process on the echo services of round_trip_server in another: the
// answers come back as results and as calls on callback objects of this
// process, made from what the server received.

#include <aidl/android/hardware/bluetooth/BnBluetoothHciCallbacks.h>
#include <aidl/android/hardware/bluetooth/IBluetoothHci.h>
#include <aidl/com/norvale/android/wearable/zandrel/vek/aidl/IVekManagementService.h>
#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServicesCallback.h>
#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "health_values.h"
#include "round_trip_fixture.h"
#include "test_util.h"

namespace {

namespace mgmt = ::aidl::com::norvale::android::wearable::zandrel::vek::aidl;
namespace bt = ::aidl::android::hardware::bluetooth;
using vek::binder_ndk::testing::ChildProcess;
using Bytes = std::vector<uint8_t>;

class EventListener : public mgmt::BnVekSkorvelEventListener {
 public:
  ndk::ScopedAStatus onVekSkorvelEvent(const mgmt::VekSkorvelEventPii& event) override {
    std::lock_guard lock(mutex);
    events.push_back(event.payload);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<Bytes> Events() {
    std::lock_guard lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::vector<Bytes> events;
};

TEST_F(RoundTripTest, ManagementServiceEveryMethod) {
  ndk::SpAIBinder binder = Service(mgmt::IVekManagementService::descriptor);
  std::shared_ptr<mgmt::IVekManagementService> service =
      mgmt::IVekManagementService::fromBinder(binder);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(service->isRemote());

  int32_t version = 0;
  std::string hash;
  ASSERT_TRUE(service->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(service->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, "472e69801bc6185a7ef0e383237b2c1ddbfb0b3d");

  // No configuration yet: the nullable result comes back absent.
  std::optional<mgmt::VekFeatureGate> gate = mgmt::VekFeatureGate{.enabled = true};
  ASSERT_TRUE(service->isVekFeatureEnabled(3, &gate).isOk());
  EXPECT_FALSE(gate.has_value());

  mgmt::DynamicConfiguration config;
  config.packageName = "kolvar.display";
  config.flags.putBoolean("feature_3", true);
  config.flags.putBoolean("feature_-4", false);
  ASSERT_TRUE(service->updateDynamicConfiguration(config).isOk());
  for (auto [id, expected] : std::vector<std::pair<int32_t, std::optional<bool>>>{
           {3, true}, {-4, false}, {5, std::nullopt}}) {
    ASSERT_TRUE(service->isVekFeatureEnabled(id, &gate).isOk()) << id;
    ASSERT_EQ(gate.has_value(), expected.has_value()) << id;
    if (expected) {
      EXPECT_EQ(gate->enabled, *expected) << id;
    }
  }

  auto listener = ndk::SharedRefBase::make<EventListener>();
  ASSERT_TRUE(service->addSkorvelEventListener(listener).isOk());
  ASSERT_TRUE(service->requestReboot().isOk());
  ASSERT_TRUE(service->requestReboot().isOk());
  EXPECT_EQ(listener->Events(),
            (std::vector<Bytes>{
                Bytes{'k', 'o', 'l', 'v', 'a', 'r', '.', 'd', 'i', 's', 'p', 'l', 'a', 'y'},
                Bytes{'r', 'e', 'b', 'o', 'o', 't', 1}, Bytes{'r', 'e', 'b', 'o', 'o', 't', 2}}));

  // A null reference crosses as null; the service's refusal comes back.
  ndk::ScopedAStatus refused = service->addSkorvelEventListener(nullptr);
  EXPECT_EQ(refused.getExceptionCode(), EX_ILLEGAL_ARGUMENT);

  // One past the last method is no transaction of the interface.
  EXPECT_EQ(Transact(binder, FIRST_CALL_TRANSACTION + 4), STATUS_UNKNOWN_TRANSACTION);
}

class HciCallbacks : public bt::BnBluetoothHciCallbacks {
 public:
  ndk::ScopedAStatus aclDataReceived(const Bytes& data) override { return Add("acl", data); }
  ndk::ScopedAStatus hciEventReceived(const Bytes& event) override { return Add("event", event); }
  ndk::ScopedAStatus initializationComplete(bt::Status status) override {
    return Add("init", {static_cast<uint8_t>(status)});
  }
  ndk::ScopedAStatus isoDataReceived(const Bytes& data) override { return Add("iso", data); }
  ndk::ScopedAStatus scoDataReceived(const Bytes& data) override { return Add("sco", data); }

  std::vector<std::pair<std::string, Bytes>> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  ndk::ScopedAStatus Add(std::string which, Bytes bytes) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(std::move(which), std::move(bytes));
    return ndk::ScopedAStatus::ok();
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, Bytes>> calls_;
};

TEST_F(RoundTripTest, BluetoothHciEveryMethod) {
  ndk::SpAIBinder binder = Service(bt::IBluetoothHci::descriptor);
  std::shared_ptr<bt::IBluetoothHci> hci = bt::IBluetoothHci::fromBinder(binder);
  ASSERT_NE(hci, nullptr);
  int32_t version = 0;
  std::string hash;
  ASSERT_TRUE(hci->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(hci->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 1);
  EXPECT_EQ(hash, "3f8d2ea1c5b74e0a9d6c1b2f7e4a8c0d5b9e6f21");

  auto callbacks = ndk::SharedRefBase::make<HciCallbacks>();
  using Calls = std::vector<std::pair<std::string, Bytes>>;
  ASSERT_TRUE(hci->initialize(callbacks).isOk());
  ASSERT_TRUE(hci->initialize(callbacks).isOk());
  EXPECT_EQ(callbacks->Take(), (Calls{{"init", {0}}, {"init", {1}}}));

  const Bytes command = {0x03, 0x0c, 0x00};
  const Bytes acl = {0x01, 0x20, 0x02, 0x00, 0xaa, 0x55};
  const Bytes sco = {0x02, 0x01, 0x03, 0x10, 0x20, 0x30};
  const Bytes iso = {};
  ASSERT_TRUE(hci->sendHciCommand(command).isOk());
  ASSERT_TRUE(hci->sendAclData(acl).isOk());
  ASSERT_TRUE(hci->sendScoData(sco).isOk());
  ASSERT_TRUE(hci->sendIsoData(iso).isOk());
  EXPECT_EQ(callbacks->Take(),
            (Calls{{"event", command}, {"acl", acl}, {"sco", sco}, {"iso", iso}}));

  ASSERT_TRUE(hci->close().isOk());
  EXPECT_EQ(callbacks->Take(), (Calls{{"init", {4}}}));
  EXPECT_EQ(hci->sendAclData(acl).getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_TRUE(callbacks->Take().empty());

  EXPECT_EQ(Transact(binder, FIRST_CALL_TRANSACTION + 6), STATUS_UNKNOWN_TRANSACTION);
}

namespace hs = round_trip::hs;

// Records the six kinds of call in the order they arrive (one-way: on this
// process's binder threads, after the service's call has returned).
class HealthListener : public hs::BnHealthServicesCallback {
 public:
  ndk::ScopedAStatus onAvailabilityUpdates(const std::vector<hs::AvailabilityUpdate>& u) override {
    return Got([&](round_trip::ListenerCalls& c) { c.availability = u; });
  }
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& u) override {
    return Got([&](round_trip::ListenerCalls& c) { c.data = u; });
  }
  ndk::ScopedAStatus onFlushCompleted(int32_t id) override {
    return Got([&](round_trip::ListenerCalls& c) { c.flush_id = id; });
  }
  ndk::ScopedAStatus onGoalsAchieved(const std::vector<hs::AchievedGoal>& g) override {
    return Got([&](round_trip::ListenerCalls& c) { c.goals = g; });
  }
  ndk::ScopedAStatus onAggregationsStarted(
      const std::vector<hs::AggregationConfigWithStartInfo>& a) override {
    return Got([&](round_trip::ListenerCalls& c) { c.aggregations = a; });
  }
  ndk::ScopedAStatus onLargeDataUpdates(const std::vector<hs::LargeDataUpdate>& u) override {
    return Got([&](round_trip::ListenerCalls& c) { c.large = u; });
  }

  // Waits (bounded) for all six calls.
  bool WaitForAll() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_ == 6; });
  }
  round_trip::ListenerCalls received;

 private:
  ndk::ScopedAStatus Got(const std::function<void(round_trip::ListenerCalls&)>& keep) {
    std::lock_guard lock(mutex_);
    keep(received);
    ++calls_;
    cv_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  int calls_ = 0;
};

TEST_F(RoundTripTest, HealthServicesEveryMethod) {
  ndk::SpAIBinder binder = Service(hs::IHealthServices::descriptor);
  std::shared_ptr<hs::IHealthServices> health = hs::IHealthServices::fromBinder(binder);
  ASSERT_NE(health, nullptr);
  int32_t version = 0;
  std::string hash;
  ASSERT_TRUE(health->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(health->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 4);
  EXPECT_EQ(hash, "notfrozen");

  // Queries: the results the service answers arrive whole.
  const round_trip::Results want;
  round_trip::Results got;
  got = {{}, {}, {}, {}, {}, {}, {}, {}};
  ASSERT_TRUE(health->getSupportedGoals(&got.goals).isOk());
  ASSERT_TRUE(health->getSupportedMetrics(&got.metrics).isOk());
  ASSERT_TRUE(health->getAutoStartCapabilities(&got.auto_start).isOk());
  ASSERT_TRUE(health->getAutoPauseAndResumeEnabledExerciseTypes(&got.auto_pause).isOk());
  ASSERT_TRUE(health->getAutoStopEnabledExerciseTypes(&got.auto_stop).isOk());
  ASSERT_TRUE(health->getSupportedMetricsMapping(&got.mapping).isOk());
  ASSERT_TRUE(health->getConnectedDevicesCapabilities(&got.devices).isOk());
  ASSERT_TRUE(health->getAggregationCapabilities(&got.aggregations).isOk());
  EXPECT_EQ(got.goals, want.goals);
  EXPECT_EQ(got.metrics, want.metrics);
  EXPECT_EQ(got.auto_start, want.auto_start);
  EXPECT_EQ(got.auto_pause, want.auto_pause);
  EXPECT_EQ(got.auto_stop, want.auto_stop);
  EXPECT_EQ(got.mapping, want.mapping);
  EXPECT_EQ(got.devices, want.devices);
  EXPECT_EQ(got.aggregations, want.aggregations);

  // Commands: the service answers with the text of what it received.
  using D = hs::DataType;
  const hs::TrackingConfig tracking{hs::ExerciseType::BIKING, true, 250, false};
  const std::string tracking_text =
      "TrackingConfig{exerciseType: BIKING, useGps: true, maxReportLatencyMs: 250, "
      "offloadedWearCommunications: false}";
  const auto offset = hs::DataTypeOffset::make<hs::DataTypeOffset::Tag::metricOffset>(
      hs::MetricOffset{D::EXERCISE_STEP_COUNT,
                       hs::MetricValue::make<hs::MetricValue::Tag::byteValue>(Bytes{1, 200})});
  const std::string offset_text =
      "[DataTypeOffset{metricOffset: MetricOffset{dataType: EXERCISE_STEP_COUNT, offsetValue: "
      "MetricValue{byteValue: [1, 200]}}}]";
  const hs::AggregationConfigWithStartInfo aggregation = round_trip::RunningAggregation();
  const std::string aggregation_text =
      "AggregationConfig{dataTypes: [HEART_RATE_BPM, SPEED], offsets: [DataTypeOffset{"
      "statsOffset: StatsOffset{dataType: SPEED_STATS, numSampleDataPoints: 3, "
      "activeTrackingDurationMs: 60000, offsetValues: StatsValue{floatStatsValue: "
      "FloatStatsValue{minimumValue: 1.000000, maximumValue: 2.500000, averageValue: "
      "1.500000}}}}], aggregationType: SEGMENT, optionalSegmentExerciseType: RUNNING}";
  const std::string goal_text =
      "DataTypeGoal{dataType: EXERCISE_STEP_COUNT, thresholdValue: ThresholdValue{intValue: "
      "10000}, isGreaterThanOrEqual: true, id: 12, repeatCount: 3, periodMs: 86400000, "
      "optionalSegmentId: -1}";
  const std::vector<D> types = {D::HEART_RATE_BPM, static_cast<D>(131073)};
  const std::string types_text = "[HEART_RATE_BPM, 131073]";
  struct Command {
    std::function<ndk::ScopedAStatus()> call;
    std::string echoed;
  };
  const std::vector<Command> commands = {
      {[&] {
         return health->startAutomaticExerciseDetection(
             {{hs::ExerciseType::RUNNING, 30000}},
             hs::AutoStartEvent{hs::ExerciseType::WALKING, 99});
       },
       "startAutomaticExerciseDetection([AutoStartConfig{exerciseType: RUNNING, latencyMs: "
       "30000}], AutoStartEvent{exerciseType: WALKING, elapsedTimeSinceBootNanos: 99})"},
      {[&] { return health->startAutomaticExerciseDetection({}, std::nullopt); },
       "startAutomaticExerciseDetection([], null)"},
      {[&] { return health->stopAutomaticExerciseDetection({hs::ExerciseType::MULTI_SEGMENT}); },
       "stopAutomaticExerciseDetection([MULTI_SEGMENT])"},
      {[&] { return health->startTracking(tracking, types, {offset}, true); },
       "startTracking(" + tracking_text + ", " + types_text + ", " + offset_text + ", true)"},
      {[&] { return health->pauseTracking(types); }, "pauseTracking(" + types_text + ")"},
      {[&] { return health->resumeTracking({}); }, "resumeTracking([])"},
      {[&] { return health->stopTracking(types); }, "stopTracking(" + types_text + ")"},
      {[&] { return health->flush(-3, {D::SPEED}); }, "flush(-3, [SPEED])"},
      {[&] { return health->updateTrackingConfig(tracking, {D::PACE}); },
       "updateTrackingConfig(" + tracking_text + ", [PACE])"},
      {[&] { return health->resetDataTypeOffsets({offset}); },
       "resetDataTypeOffsets(" + offset_text + ")"},
      {[&] { return health->addGoal(round_trip::StepGoal()); }, "addGoal(" + goal_text + ")"},
      {[&] { return health->removeGoal(round_trip::StepGoal()); }, "removeGoal(" + goal_text + ")"},
      {[&] {
         return health->setHeartRateAlertParams({1, 600, 40});
       },
       "setHeartRateAlertParams(HrAlertParams{alertType: 1, durationSec: 600, thresholdBpm: "
       "40})"},
      {[&] { return health->setProfile(180.5f, 72.25f, 41, hs::Gender::OTHER); },
       "setProfile(180.500000, 72.250000, 41, OTHER)"},
      {[&] { return health->setSwimmingPoolLength(25); }, "setSwimmingPoolLength(25)"},
      {[&] { return health->setGolfShotDetectionParams({2}); },
       "setGolfShotDetectionParams(GolfShotDetectionParams{swingType: 2})"},
      {[&] {
         return health->setOemCustomConfiguration(7, {0, 255, 16});
       },
       "setOemCustomConfiguration(7, [0, 255, 16])"},
      {[&] { return health->setTestMode(true); }, "setTestMode(true)"},
      {[&] {
         return health->startTrackingWithAggregations(tracking, types, {}, false, {aggregation});
       },
       "startTrackingWithAggregations(" + tracking_text + ", " + types_text +
           ", [], false, [AggregationConfigWithStartInfo{id: 4, elapsedTimeSinceBootNanos: "
           "123456789, aggregationConfig: " +
           aggregation_text + "}])"},
      {[&] { return health->startNewAggregations({aggregation.aggregationConfig}); },
       "startNewAggregations([" + aggregation_text + "])"},
      {[&] { return health->setSwimmingPoolLengthMeters(33.3f); },
       "setSwimmingPoolLengthMeters(33.299999)"},
      {[&] { return health->removeGoalById(12); }, "removeGoalById(12)"},
      {[&] {
         return health->scheduleAggregationTransition(
             {round_trip::StepGoal(), aggregation.aggregationConfig});
       },
       "scheduleAggregationTransition(AggregationTransitionConfig{goal: " + goal_text +
           ", aggregationConfig: " + aggregation_text + "})"},
      {[&] { return health->cancelScheduledAggregationTransition(); },
       "cancelScheduledAggregationTransition()"},
  };
  for (const Command& command : commands) {
    ndk::ScopedAStatus status = command.call();
    EXPECT_EQ(status.getServiceSpecificError(), round_trip::kEchoed) << command.echoed;
    EXPECT_EQ(status.getMessage(), command.echoed);
  }

  // The listener: a null one is accepted; a real one receives all six calls.
  ASSERT_TRUE(health->setDataListener(nullptr).isOk());
  auto listener = ndk::SharedRefBase::make<HealthListener>();
  ASSERT_TRUE(health->setDataListener(listener).isOk());
  ASSERT_TRUE(listener->WaitForAll());
  const round_trip::ListenerCalls sent;
  EXPECT_EQ(listener->received.availability, sent.availability);
  EXPECT_EQ(listener->received.data, sent.data);
  EXPECT_EQ(listener->received.flush_id, sent.flush_id);
  EXPECT_EQ(listener->received.goals, sent.goals);
  EXPECT_EQ(listener->received.aggregations, sent.aggregations);
  EXPECT_EQ(listener->received.large, sent.large);

  EXPECT_EQ(Transact(binder, FIRST_CALL_TRANSACTION + 32), STATUS_UNKNOWN_TRANSACTION);
}

// The codes peers built from the same frozen definitions rely on.
TEST(TransactionCodesTest, MethodsKeepTheirFrozenCodes) {
  struct Case {
    transaction_code_t code;
    transaction_code_t expected;
  };
  const Case cases[] = {
      {mgmt::IVekManagementService::TRANSACTION_updateDynamicConfiguration, 1},
      {mgmt::IVekManagementService::TRANSACTION_requestReboot, 2},
      {mgmt::IVekManagementService::TRANSACTION_addSkorvelEventListener, 3},
      {mgmt::IVekManagementService::TRANSACTION_isVekFeatureEnabled, 4},
      {mgmt::IVekSkorvelEventListener::TRANSACTION_onVekSkorvelEvent, 1},
      {bt::IBluetoothHci::TRANSACTION_close, 1},
      {bt::IBluetoothHci::TRANSACTION_initialize, 2},
      {bt::IBluetoothHci::TRANSACTION_sendAclData, 3},
      {bt::IBluetoothHci::TRANSACTION_sendHciCommand, 4},
      {bt::IBluetoothHci::TRANSACTION_sendIsoData, 5},
      {bt::IBluetoothHci::TRANSACTION_sendScoData, 6},
      {bt::IBluetoothHciCallbacks::TRANSACTION_aclDataReceived, 1},
      {bt::IBluetoothHciCallbacks::TRANSACTION_hciEventReceived, 2},
      {bt::IBluetoothHciCallbacks::TRANSACTION_initializationComplete, 3},
      {bt::IBluetoothHciCallbacks::TRANSACTION_isoDataReceived, 4},
      {bt::IBluetoothHciCallbacks::TRANSACTION_scoDataReceived, 5},
      {hs::IHealthServices::TRANSACTION_getSupportedGoals, 1},
      {hs::IHealthServices::TRANSACTION_startTracking, 8},
      {hs::IHealthServices::TRANSACTION_setDataListener, 17},
      {hs::IHealthServices::TRANSACTION_setOemCustomConfiguration, 22},
      {hs::IHealthServices::TRANSACTION_startTrackingWithAggregations, 25},
      {hs::IHealthServices::TRANSACTION_getAggregationCapabilities, 32},
      {hs::IHealthServicesCallback::TRANSACTION_onAvailabilityUpdates, 1},
      {hs::IHealthServicesCallback::TRANSACTION_onLargeDataUpdates, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, c.expected);
  EXPECT_EQ(mgmt::IVekSkorvelEventListener::hash, "472e69801bc6185a7ef0e383237b2c1ddbfb0b3d");
  EXPECT_EQ(bt::IBluetoothHciCallbacks::hash, "b1a6b7f4de5e3b4d7c4ed4a1c2b2c0d8e5a9f317");
  EXPECT_EQ(std::string(bt::IBluetoothHciCallbacks::descriptor),
            "android.hardware.bluetooth.IBluetoothHciCallbacks");
  EXPECT_EQ(std::string(mgmt::IVekSkorvelEventListener::descriptor),
            "com.norvale.android.wearable.zandrel.vek.aidl.IVekSkorvelEventListener");
}

}  // namespace
