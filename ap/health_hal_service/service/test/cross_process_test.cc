// A client in this process, the service in the test host: the metrics
// mapping the nanoapp announcement gave, a batched data update for the
// samples the host's double plays back, and the records of a transfer that
// this test stores as the MCU supervisor would.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "health_service/debug_log_file_parser.h"
#include "health_service/health_services.h"
#include "recording_listener.h"
#include "test_util.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using vek::binder_ndk::testing::ChildProcess;

// Lets the test thread sleep until the service has called in on a binder thread. The mutex and the
// recorded batches come from RecordingListener.
class WaitingListener : public RecordingListener {
 public:
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    // Recording comes before the notification, so a woken waiter finds the batch already in data.
    RecordingListener::onDataUpdates(updates);
    arrived.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  bool WaitForData(size_t n = 1) {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping and after each wake-up, so a batch that came early
    // is not missed and a spurious wake-up does no harm. It counts batches, not single updates,
    // and gives false after 30 s instead of hanging.
    return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return data.size() >= n; });
  }
  std::condition_variable arrived;
};

TEST(HealthServicesAcrossProcesses, MappingAndBatchedUpdates) {
  vek::binder_ndk::testing::TestRoot();
  ABinderProcess_startThreadPool();  // the listener's calls arrive on this pool
  ChildProcess host({HEALTH_SERVICE_TEST_HOST});
  // Waiting for the service by name covers the start-up time of the host process, so no sleep is
  // needed after launching it.
  auto service = hs::IHealthServices::fromBinder(
      ndk::SpAIBinder(AServiceManager_waitForService(kHealthServicesInstance)));
  ASSERT_NE(service, nullptr);
  // A local object would pass the calls without crossing a process boundary, and the test would
  // prove less than it claims.
  ASSERT_TRUE(service->isRemote());

  std::vector<hs::MetricsMapping> mapping;
  ASSERT_TRUE(service->getSupportedMetricsMapping(&mapping).isOk());
  bool running = false;
  for (const auto& entry : mapping) {
    if (entry.exerciseTypes != std::vector<hs::ExerciseType>{hs::ExerciseType::RUNNING}) continue;
    running = true;
    ASSERT_GE(entry.dataTypes.size(), 2u);
    EXPECT_EQ(entry.dataTypes[0], hs::DataType::HEART_RATE_BPM);
    EXPECT_EQ(entry.dataTypes[1], hs::DataType::HEART_RATE_BPM_STATS);
  }
  EXPECT_TRUE(running);

  auto listener = ndk::SharedRefBase::make<WaitingListener>();
  // The listener has to be in place before the configuration call below, because updates sent
  // without a listener are lost.
  ASSERT_TRUE(service->setDataListener(listener).isOk());
  ASSERT_TRUE(service->setOemCustomConfiguration(0x7E57, {5}).isOk());
  ASSERT_TRUE(listener->WaitForData());
  // Binder threads write to data, so reading it needs the lock. WaitForData has already given up
  // its own.
  std::lock_guard lock(listener->mutex);
  ASSERT_EQ(listener->data.size(), 1u);
  ASSERT_EQ(listener->data[0].size(), 5u);
  const hs::MetricData& last = listener->data[0][4].get<hs::DataUpdate::Tag::metricData>();
  EXPECT_EQ(last.dataType, hs::DataType::HEART_RATE_BPM);
  EXPECT_EQ(last.value, hs::MetricValue::make<hs::MetricValue::Tag::floatValue>(64.0f));
  EXPECT_EQ(host.Stop(), 0);
}

// An ASSERT in a helper returns from the helper alone, so after a failure here the test itself
// goes on.
void Append(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(HealthServicesAcrossProcesses, DebugLogTransferReachesTheListener) {
  const std::string dir = vek::binder_ndk::testing::TestRoot() + kMcuLogDirectory;
  // The directory must exist before the host starts, because a file observer cannot watch a folder
  // that is missing.
  std::filesystem::create_directories(dir);
  ABinderProcess_startThreadPool();
  ChildProcess host({HEALTH_SERVICE_TEST_HOST});
  auto service = hs::IHealthServices::fromBinder(
      ndk::SpAIBinder(AServiceManager_waitForService(kHealthServicesInstance)));
  ASSERT_NE(service, nullptr);
  auto listener = ndk::SharedRefBase::make<WaitingListener>();
  ASSERT_TRUE(service->setDataListener(listener).isOk());

  // Start marker, two records over the rotated and the current file, end
  // marker: the order in which the MCU supervisor writes them.
  Append(dir + "debug_log.tag13", {0});
  // The rotated file .1 is older and is read first. Joined, the bytes are 3, a1, a2, a3, 1, b1: a
  // record of three bytes that crosses the file border, then a record of one.
  Append(dir + "debug_log.tag10.1", {3, 0xa1, 0xa2});
  Append(dir + "debug_log.tag10", {0xa3, 1, 0xb1});
  Append(dir + "debug_log.tag14", {0});
  ASSERT_TRUE(listener->WaitForData());
  {
    std::lock_guard lock(listener->mutex);
    ASSERT_EQ(listener->data[0].size(), 2u);
    const hs::MetricData& first = listener->data[0][0].get<hs::DataUpdate::Tag::metricData>();
    EXPECT_EQ(first.dataType, static_cast<hs::DataType>(65548));
    EXPECT_EQ(first.value, hs::MetricValue::make<hs::MetricValue::Tag::byteValue>(
                               std::vector<uint8_t>{0xa1, 0xa2, 0xa3}));
  }
  // The files may be removed shortly after the listener is called, so the test polls for up to 100
  // times 10 ms before it checks.
  for (int i = 0; i < 100 && std::filesystem::exists(dir + "debug_log.tag10"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "debug_log.tag10"));
  EXPECT_FALSE(std::filesystem::exists(dir + "debug_log.tag10.1"));
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
