#pragma once

// A listener that records what the service sends it.

#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServicesCallback.h>

#include <mutex>
#include <string>
#include <vector>

namespace vendor::norvale_hathwick::healthservices::implementation {

class RecordingListener
    : public ::aidl::vendor::norvale_hathwick::healthservices::BnHealthServicesCallback {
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
    order.push_back("data");
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onFlushCompleted(int32_t id) override {
    std::lock_guard lock(mutex);
    flushes.push_back(id);
    order.push_back("flush " + std::to_string(id));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onGoalsAchieved(
      const std::vector<::aidl::vendor::norvale_hathwick::healthservices::AchievedGoal>& g)
      override {
    std::lock_guard lock(mutex);
    goals.push_back(g);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onAggregationsStarted(
      const std::vector<
          ::aidl::vendor::norvale_hathwick::healthservices::AggregationConfigWithStartInfo>& a)
      override {
    std::lock_guard lock(mutex);
    aggregations.push_back(a);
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
  std::vector<std::vector<::aidl::vendor::norvale_hathwick::healthservices::AchievedGoal>> goals;
  std::vector<
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::AggregationConfigWithStartInfo>>
      aggregations;
  std::vector<std::string> order;  // "data", "flush <id>", in arrival order
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
