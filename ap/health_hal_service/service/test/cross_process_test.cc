// A client in this process, the service in the test host: the metrics
// mapping the nanoapp announcement gave, and a batched data update for the
// samples the host's double plays back.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>

#include <chrono>
#include <condition_variable>

#include "health_service/health_services.h"
#include "recording_listener.h"
#include "test_util.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using vek::binder_ndk::testing::ChildProcess;

class WaitingListener : public RecordingListener {
 public:
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    RecordingListener::onDataUpdates(updates);
    arrived.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  bool WaitForData() {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [this] { return !data.empty(); });
  }
  std::condition_variable arrived;
};

TEST(HealthServicesAcrossProcesses, MappingAndBatchedUpdates) {
  vek::binder_ndk::testing::TestRoot();
  ABinderProcess_startThreadPool();  // the listener's calls arrive on this pool
  ChildProcess host({HEALTH_SERVICE_TEST_HOST});
  auto service = hs::IHealthServices::fromBinder(
      ndk::SpAIBinder(AServiceManager_waitForService(kHealthServicesInstance)));
  ASSERT_NE(service, nullptr);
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
  ASSERT_TRUE(service->setDataListener(listener).isOk());
  ASSERT_TRUE(service->setOemCustomConfiguration(0x7E57, {5}).isOk());
  ASSERT_TRUE(listener->WaitForData());
  std::lock_guard lock(listener->mutex);
  ASSERT_EQ(listener->data.size(), 1u);
  ASSERT_EQ(listener->data[0].size(), 5u);
  const hs::MetricData& last = listener->data[0][4].get<hs::DataUpdate::Tag::metricData>();
  EXPECT_EQ(last.dataType, hs::DataType::HEART_RATE_BPM);
  EXPECT_EQ(last.value, hs::MetricValue::make<hs::MetricValue::Tag::floatValue>(64.0f));
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
