#pragma once

// A listener that records what the service sends it.

#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServicesCallback.h>

#include <mutex>
#include <vector>

namespace vendor::norvale_hathwick::healthservices::implementation {

class RecordingListener : public ::aidl::vendor::norvale_hathwick::healthservices::BnHealthServicesCallback {
 public:
  using Hs = ::aidl::vendor::norvale_hathwick::healthservices::IHealthServicesCallback;
  ndk::ScopedAStatus onAvailabilityUpdates(
      const std::vector<::aidl::vendor::norvale_hathwick::healthservices::AvailabilityUpdate>& u)
      override {
    std::lock_guard lock(mutex);
    availability.push_back(u);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onDataUpdates(
      const std::vector<::aidl::vendor::norvale_hathwick::healthservices::DataUpdate>& u) override {
    std::lock_guard lock(mutex);
    data.push_back(u);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onFlushCompleted(int32_t id) override {
    std::lock_guard lock(mutex);
    flushes.push_back(id);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onGoalsAchieved(
      const std::vector<::aidl::vendor::norvale_hathwick::healthservices::AchievedGoal>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onAggregationsStarted(
      const std::vector<
          ::aidl::vendor::norvale_hathwick::healthservices::AggregationConfigWithStartInfo>&)
      override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onLargeDataUpdates(
      const std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&)
      override {
    return ndk::ScopedAStatus::ok();
  }

  std::mutex mutex;
  std::vector<std::vector<::aidl::vendor::norvale_hathwick::healthservices::AvailabilityUpdate>>
      availability;
  std::vector<std::vector<::aidl::vendor::norvale_hathwick::healthservices::DataUpdate>> data;
  std::vector<int32_t> flushes;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
