// The health-metrics-offload road as two processes: the context-hub daemon
// stand-in (hmo_scripted_chre_daemon) hosting the scripted nanoapp, and this test as
// the service's side with the connections manager and the clients of the
// distance and elevation-gain families. A tracking start reaches the
// nanoapp as a SetTracking (tag 1), a two-chunk DataUpdates batch comes
// back as one batch of events, and a geoid-height poll brings a
// SetGeoidHeight from the altitude lookup.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon_process.h"
#include "health_service/hmo_client.h"
#include "pathroot/pathroot.h"
#include "scripted_hmo_nanoapp.h"
#include "virtual_timers.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using namespace std::chrono_literals;

class Listener : public SensorClientCallback {
 public:
  void OnSensorEvent(SensorEventType type, const std::vector<SensorEvent>& events) override {
    std::lock_guard lock(mutex_);
    if (type == SensorEventType::kMetricDataEvent) batches_.push_back(events);
    cv_.notify_all();
  }
  void OnFlushCompleted(const std::vector<SensorDataType>&) override {}
  void OnAvailabilityUpdate(const std::vector<Availability>&) override {}
  void OnLargeDataUpdate(
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&&) override {}
  std::vector<std::vector<SensorEvent>> WaitForBatch() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 20s, [&] { return !batches_.empty(); });
    return batches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::vector<SensorEvent>> batches_;
};

template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

std::vector<hmo::msg::DataTypeDerivation> Derivations(int32_t type) {
  std::vector<hmo::msg::DataTypeDerivation> list;
  for (int32_t d : GetDerivationsForCanonicalType(type)) {
    list.push_back(static_cast<hmo::msg::DataTypeDerivation>(d));
  }
  return list;
}

TEST(HmoRoadE2eTest, TrackingDataAndGeoidHeightAcrossTheDaemon) {
  char pattern[] = "/tmp/health_hmo_e2e_XXXXXX";
  const std::string root = mkdtemp(pattern);
  {
    vek::pathroot::ScopedRoot scoped(root);
    DaemonProcess daemon(root, HMO_SCRIPTED_CHRE_DAEMON);
    ASSERT_TRUE(daemon.WaitForLine("ready")) << daemon.Output();

    VirtualTimers timers;
    CapabilityBuilder builder(timers, CapabilityFlagsForDeviceType(2));
    auto manager = NanoappConnectionsManager::MakeInstance(builder);
    ASSERT_NE(manager, nullptr);
    GlobalLock lock;
    Listener listener;
    const uint64_t app = vek::health_e2e::kScriptedHmoAppId;
    HmoClient distance("DISTANCE", hmo::msg::CANONICAL_TYPE_DISTANCE, Derivations(302), &listener,
                       app, lock);
    HmoClient::Options options;
    options.altitude.provider = [](std::chrono::milliseconds) {
      return std::make_shared<TableAltitudeService>(
          std::vector<TableAltitudeService::Entry>{{37.5, -122.0, -32.5}});
    };
    options.altitude.atoms = [](const auto&) { return true; };
    HmoClient elevation("ELEVATION_GAIN", hmo::msg::CANONICAL_TYPE_ELEVATION_GAIN, Derivations(305),
                        &listener, app, lock, options);
    manager->Register(&distance);
    manager->Register(&elevation);
    ASSERT_TRUE(NanoappConnectionsManager::ConnectToChre());
    ASSERT_TRUE(Eventually([&] { return distance.connected() && elevation.connected(); }));
    ASSERT_TRUE(daemon.WaitForLine("type 7 endpoint 0x9026 SetHostId bytes=0"));
    // The nanoapp's announcements reached the capability builder.
    ASSERT_TRUE(Eventually([&] { return builder.nanoapps().size() == 2; }));

    SensorTrackingConfig running{1, false, 1000, 2, 0, false};
    ASSERT_TRUE(distance.StartWorkoutTracking(running, {SensorDataType::kDistanceWorkout},
                                              GetElapsedRealtimeMilli(), 0, false));
    EXPECT_TRUE(
        daemon.WaitForLine("type 1 endpoint 0x9026 SetTracking canonical_type=302 "
                           "command=1 derivations=21,"))
        << daemon.Output();
    std::vector<std::vector<SensorEvent>> batches = listener.WaitForBatch();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(batches[0][i].sensor_data_type, SensorDataType::kDistanceWorkout);
      EXPECT_EQ(batches[0][i].time_stamp_ns, 2000000000u + i * 1000000000u);
      EXPECT_EQ(std::get<float>(batches[0][i].value), 10.0f * static_cast<float>(i + 1));
      EXPECT_EQ(batches[0][i].accuracy, 4);
    }

    ASSERT_TRUE(elevation.StartWorkoutTracking(running, {SensorDataType::kElevationGainWorkout},
                                               GetElapsedRealtimeMilli(), 0, false));
    EXPECT_TRUE(daemon.WaitForLine("SetGeoidHeight height=-32.50 expiration=")) << daemon.Output();
    EXPECT_TRUE(daemon.WaitForLine("latitude=375000000 longitude=-1220000000")) << daemon.Output();
    manager->Unregister(&distance);
    manager->Unregister(&elevation);
    NanoappConnectionsManager::DestroyInstance();
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
