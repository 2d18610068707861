// The health service's nanoapp side as three processes: the scripted
// context-hub daemon with the watch's health nanoapps
// (hmo_scripted_chre_daemon --watch), health_hal_service on it, and this
// test as the service's Binder client. A running workout with heart rate,
// location and auto-pause reaches every nanoapp on its own app id, the
// nanoapps' heart rates, auto-pause record and fix reach the listener, a
// flush is acknowledged by the nanoapps of the flushed types and completes
// once, and the dump lists every client.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "daemon_process.h"
#include "health_service/health_services.h"
#include "health_service/nanoapp_clients.h"
#include "recording_listener.h"
#include "scripted_watch_nanoapps.h"
#include "test_util.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using namespace std::chrono_literals;
using vek::binder_ndk::testing::ChildProcess;
using Tag = hs::DataUpdate::Tag;
using vek::health_e2e::kHmoHeartRateAppId;

class WaitingListener : public RecordingListener {
 public:
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    RecordingListener::onDataUpdates(updates);
    changed.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onFlushCompleted(int32_t id) override {
    RecordingListener::onFlushCompleted(id);
    changed.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  // Waits (generously) until an update of 'tag' (and, for metrics, of
  // 'type') arrived.
  bool WaitForUpdate(Tag tag, std::optional<hs::DataType> type = {}) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 40s, [&] {
      for (const auto& batch : data) {
        for (const hs::DataUpdate& u : batch) {
          if (u.getTag() != tag) continue;
          if (!type.has_value() || u.get<Tag::metricData>().dataType == *type) return true;
        }
      }
      return false;
    });
  }
  bool WaitForFlush(int32_t id) {
    std::unique_lock lock(mutex);
    return changed.wait_for(
        lock, 40s, [&] { return std::find(flushes.begin(), flushes.end(), id) != flushes.end(); });
  }
  std::condition_variable changed;
};

std::string Hex(uint64_t id) {
  char text[32];
  std::snprintf(text, sizeof(text), "nanoapp 0x%llx type", static_cast<unsigned long long>(id));
  return text;
}

TEST(WatchClientsEndToEnd, WorkoutDataFlushAndDump) {
  const std::string& root = vek::binder_ndk::testing::TestRoot();
  // The device tree names a device type with activity recognition, SpO2,
  // water detection and offloading.
  std::filesystem::create_directories(root + "/proc/device-tree");
  {
    std::ofstream node(root + "/proc/device-tree/vek,device_type", std::ios::binary);
    node.write("\0\0\0\2", 4);
  }
  ABinderProcess_startThreadPool();  // the listener's calls arrive here
  DaemonProcess daemon(root, HMO_SCRIPTED_CHRE_DAEMON, "--watch");
  ASSERT_TRUE(daemon.WaitForLine("ready")) << daemon.Output();
  ChildProcess service_process({HEALTH_HAL_SERVICE});
  // Registered 2 s after the heart-rate nanoapp's announcement.
  auto service = hs::IHealthServices::fromBinder(
      ndk::SpAIBinder(AServiceManager_waitForService(kHealthServicesInstance)));
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(service->isRemote());

  auto listener = ndk::SharedRefBase::make<WaitingListener>();
  ASSERT_TRUE(service->setDataListener(listener).isOk());
  hs::TrackingConfig config;
  config.exerciseType = hs::ExerciseType::RUNNING;
  config.useGps = true;
  config.maxReportLatencyMs = 1000;
  const std::vector<hs::DataType> types = {hs::DataType::HEART_RATE_BPM, hs::DataType::LOCATION,
                                           hs::DataType::AUTO_PAUSE_DETECTION};
  ASSERT_TRUE(service->startTracking(config, types, {}, false).isOk());

  // Each nanoapp hears of the workout on its own app id.
  for (uint64_t id : {kHmoHeartRateAppId, kAutoPauseAppId, kTrajectoryAppId, kHeartRateAppId,
                      kWaterDetectionAppId, kNighttimeSpo2AppId, kTarvixAppId}) {
    EXPECT_TRUE(daemon.WaitForLine(Hex(id))) << std::hex << id << "\n" << daemon.Output();
  }
  EXPECT_TRUE(daemon.WaitForLine(Hex(kTrajectoryAppId) + " 1 request_id=1 delivery=1"))
      << daemon.Output();

  EXPECT_TRUE(listener->WaitForUpdate(Tag::metricData, hs::DataType::HEART_RATE_BPM));
  EXPECT_TRUE(listener->WaitForUpdate(Tag::autoExerciseEvent));
  {
    // The nanoapp's "paused" record reaches the listener as a pause (1).
    std::lock_guard lock(listener->mutex);
    for (const auto& batch : listener->data) {
      for (const hs::DataUpdate& u : batch) {
        if (u.getTag() == Tag::autoExerciseEvent) {
          EXPECT_EQ(u.get<Tag::autoExerciseEvent>().value, 1);
        }
      }
    }
  }
  EXPECT_TRUE(listener->WaitForUpdate(Tag::locationData));

  // The flush goes to the nanoapps of the flushed types (auto-pause events
  // are not flushed) and completes once both have acknowledged it.
  ASSERT_TRUE(service->flush(7, types).isOk());
  ASSERT_TRUE(listener->WaitForFlush(7)) << daemon.Output();
  for (uint64_t id : {kHmoHeartRateAppId, kTrajectoryAppId}) {
    char ack[40];
    std::snprintf(ack, sizeof(ack), "ack flush 0x%llx", static_cast<unsigned long long>(id));
    EXPECT_TRUE(daemon.WaitForLine(ack)) << ack << "\n" << daemon.Output();
  }
  {
    std::lock_guard lock(listener->mutex);
    EXPECT_EQ(std::count(listener->flushes.begin(), listener->flushes.end(), 7), 1);
  }

  char path[] = "/tmp/health_watch_dump_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(service->dump(fd, nullptr, 0), STATUS_OK);
  std::string dump(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  ASSERT_EQ(pread(fd, dump.data(), dump.size(), 0), static_cast<ssize_t>(dump.size()));
  close(fd);
  unlink(path);
  for (const char* name :
       {"AutoPause", "Sleep", "HeartRateNotification", "ActivityRecognition",
        "HeartRateConfiguration", "Zombie", "Trajectory", "HEART_RATE",
        "num_location_messages_received_in_workout_: 1", "is_auto_paused_: true"}) {
    EXPECT_NE(dump.find(name), std::string::npos) << name << "\n" << dump;
  }
  EXPECT_TRUE(service->stopTracking(types).isOk());
  // The service serves until it is ended.
  kill(service_process.pid(), SIGTERM);
  service_process.Stop();
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
