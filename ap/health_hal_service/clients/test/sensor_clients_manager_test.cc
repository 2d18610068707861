/*
 * Runs a whole SensorClientsManagerImpl against the fixture's daemon and checks which clients it
 * creates, which nanoapps its requests reach and what state it keeps. Nanoapps are added first;
 * then StartManager starts the daemon and the manager with the fixture's timers, lock and
 * callback. A test that looks at messages waits for the clients to connect before it starts
 * tracking, and then decodes what each nanoapp received.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "clients_fixture.h"
#include "health_service/sensor_clients_manager_impl.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {
namespace {

class SensorClientsManagerTest : public ClientsFixture {
 protected:
  void SetUp() override {
    ClientsFixture::SetUp();
    // Comes after the base SetUp, which provides root_, and before any test starts a manager.
    std::filesystem::create_directories(root_ + "/data/vendor/hsvqhal");
  }
  void TearDown() override {
    // The manager was given pointers to the fixture's timers and callback, and its lock, so it
    // must be gone before the base tears down.
    manager_.reset();
    ClientsFixture::TearDown();
  }
  void StartManager() {
    ASSERT_TRUE(daemon().Start());
    SensorClientsManagerImpl::Options options;
    options.timers = &timers_;
    // Device type 2 decides which features are on; the dump test expects to find the same number.
    options.flags = CapabilityFlagsForDeviceType(2);
    options.debug_log_parser = false;
    manager_ = SensorClientsManagerImpl::Start(
        &callback_, [this] { ++registrations_; }, lock_, options);
    ASSERT_NE(manager_, nullptr);
  }
  // Keeps the manager's own order, which the first test compares exactly.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (SensorClient* c : manager_->clients()) names.push_back(c->name());
    return names;
  }

  std::unique_ptr<SensorClientsManagerImpl> manager_;
  int registrations_ = 0;
};

TEST_F(SensorClientsManagerTest, ClientsAreCreatedInOrderAndHmoClientsOnAnnouncement) {
  StartManager();
  EXPECT_EQ(Names(),
            (std::vector<std::string>{
                "AutoPause", "NighttimeSpo2", "Sleep", "HeartRateNotification", "TarvixSiteData",
                "SkinTemp", "ActivityRecognition", "HeartRateConfiguration", "Zombie", "Msa",
                "Udpa", "WaterDetection", "Offloading", "Trajectory"}));
  // A second manager cannot take the connection.
  EXPECT_EQ(SensorClientsManagerImpl::Start(
                &callback_, [] {}, lock_),
            nullptr);
  GoalConfig goal;
  goal.data_type = SensorDataType::kStepCounterAlwaysOn;
  EXPECT_FALSE(manager_->AddGoal(goal));  // no health-metrics-offload client yet
  // Pairs a canonical type with the nanoapp that serves it; type 302 yields the client named
  // DISTANCE, added after the built-in ones.
  const CapabilityBuilder::HmoNanoappsCanonicalTypes found[] = {{302, kHealthAppA}};
  ASSERT_TRUE(manager_->InitializeDiscoveredHmoClients(found));
  ASSERT_EQ(manager_->hmo_clients().size(), 1u);
  EXPECT_EQ(manager_->hmo_clients()[0]->name(), "DISTANCE");
  EXPECT_EQ(Names().back(), "DISTANCE");
  // An existing canonical type stays.
  ASSERT_TRUE(manager_->InitializeDiscoveredHmoClients(found));
  // Announcing the same type again succeeds without adding a second client.
  EXPECT_EQ(manager_->hmo_clients().size(), 1u);
}

TEST_F(SensorClientsManagerTest, APauseReachesWaterDetectionOnlyAndStopReachesBoth) {
  AddNanoapp(kOffloadingAppId);
  AddNanoapp(kWaterDetectionAppId);
  StartManager();
  // Waits for both clients, because requests made before a nanoapp is connected would not show up
  // as the plain sequence checked below.
  ASSERT_TRUE(Eventually([&] {
    for (SensorClient* c : manager_->clients()) {
      if ((c->name() == "Offloading" || c->name() == "WaterDetection") && !c->connected()) {
        return false;
      }
    }
    return true;
  }));
  SensorClientConfig config;
  config.max_report_latency_ms = 1000;
  config.nanoapp_exercise_type = 11;
  config.offsets.push_back({SensorDataType::kDistanceWorkout});
  ASSERT_TRUE(manager_->StartTracking(config, 0, 0, false));
  ASSERT_TRUE(manager_->PauseTracking({SensorDataType::kDistanceWorkout}, 5));
  ASSERT_TRUE(manager_->StopTracking({SensorDataType::kDistanceWorkout}));
  using WaterRequest = hsvq_hal::water_detection_exercise_type::Request;
  // Start, pause and stop make three requests. Water detection is told of a pause by a
  // stop_workout, which is why the second request is already a stop.
  std::vector<WaterRequest> to_water = DecodeAll<WaterRequest>(kWaterDetectionAppId, 3);
  ASSERT_EQ(to_water.size(), 3u);
  EXPECT_TRUE(to_water[0].has_start_workout());
  EXPECT_TRUE(to_water[1].has_stop_workout());
  std::vector<hsvq_hal::rts::Request> to_offload =
      DecodeAll<hsvq_hal::rts::Request>(kOffloadingAppId, 1);
  ASSERT_EQ(to_offload.size(), 1u);
  // The first and only request is the stop, so neither the start nor the pause was sent to the
  // offloading nanoapp.
  EXPECT_TRUE(to_offload[0].has_stop_streaming());
}

TEST_F(SensorClientsManagerTest, AnAggregationTrackingAKeptTypeKeepsRunning) {
  StartManager();
  SensorClientConfig config;
  config.nanoapp_exercise_type = 2;
  ASSERT_TRUE(manager_->StartAggregation({config}, {SensorDataType::kAutoPause}, 0));
  ASSERT_EQ(manager_->GetTrackedWorkoutDataTypes(),
            std::vector<SensorDataType>{SensorDataType::kAutoPause});
  // The call succeeds, but kAutoPause is a kept type: naming it does not end its tracking. Only
  // the empty list, which stops everything, clears it.
  ASSERT_TRUE(manager_->StopAggregation({SensorDataType::kAutoPause}));
  EXPECT_EQ(manager_->GetTrackedWorkoutDataTypes().size(), 1u);
  ASSERT_TRUE(manager_->StopAggregation({}));
  EXPECT_TRUE(manager_->GetTrackedWorkoutDataTypes().empty());
}

TEST_F(SensorClientsManagerTest, PoolLengthIsMetresOrYards) {
  StartManager();
  struct Case {
    float meters;
    uint32_t length;
    int unit;
  };
  // A length that is whole in metres is stored with unit 1. 22.86 m is not, but it is 25 yards of
  // 0.9144 m, so it is stored as 25 with unit 2.
  for (Case c : {Case{25.0f, 25, 1}, Case{22.86f, 25, 2}, Case{50.0f, 50, 1}}) {
    ASSERT_TRUE(manager_->SetSwimmingPoolLength(c.meters)) << c.meters;
    const auto swim = manager_->calibration_manager().calibrations().swim_configuration();
    EXPECT_EQ(swim.pool_length(), c.length) << c.meters;
    EXPECT_EQ(swim.pool_length_unit(), c.unit) << c.meters;
  }
  // Zero and negative lengths are refused.
  EXPECT_FALSE(manager_->SetSwimmingPoolLength(0.0f));
  EXPECT_FALSE(manager_->SetSwimmingPoolLength(-3.0f));
}

TEST_F(SensorClientsManagerTest, ConfigurationsGatedByFlagsAndUnknownIdsAccepted) {
  StartManager();
  // Id 7 is unknown and accepted as it is; id 1 is known, so its bytes have to parse.
  EXPECT_TRUE(manager_->SetOemCustomConfiguration(7, {1, 2, 3}));
  EXPECT_FALSE(manager_->SetOemCustomConfiguration(1, {0xFF}));  // does not parse
  GoalConfig goal;
  // The 5 is the id by which the goal is looked up two lines below.
  goal.thresholds.push_back({GoalThreshold::ComparisonType::kLessThan, 5, 1.0f});
  ASSERT_TRUE(manager_->SetBodyResponseNotification(goal));
  EXPECT_TRUE(manager_->HasBodyResponseNotificationGoal(5));
  EXPECT_TRUE(manager_->ConfigAutoStartDetection({{2, 1000, false}}));
}

TEST_F(SensorClientsManagerTest, DumpListsTheFlagsAndEveryClient) {
  StartManager();
  char path[] = "/tmp/health_dump_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(manager_->DumpDebugInfo(fd, nullptr, 0));
  // Seeking to the end returns the file's size. The offset is then past the text, so the read uses
  // pread from position 0.
  std::string text(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  ASSERT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
  unlink(path);
  EXPECT_NE(text.find("Target Device Type: 2\n"), std::string::npos);
  EXPECT_NE(text.find("  ar_enabled_: yes\n"), std::string::npos);
  // Takes the names from the running manager, so a client added later is covered without changing
  // this test.
  for (const std::string& name : Names()) EXPECT_NE(text.find(name), std::string::npos) << name;
  EXPECT_NE(text.find("num_msl_conversions_: 0\n"), std::string::npos);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation::test
