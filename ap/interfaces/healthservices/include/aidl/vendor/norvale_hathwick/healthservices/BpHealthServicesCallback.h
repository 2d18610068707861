#pragma once

// Client proxy of IHealthServicesCallback.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/healthservices/IHealthServicesCallback.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class BpHealthServicesCallback : public ndk::BpCInterface<IHealthServicesCallback> {
 public:
  explicit BpHealthServicesCallback(const ndk::SpAIBinder& binder);
  ~BpHealthServicesCallback() override;
  ndk::ScopedAStatus onAvailabilityUpdates(
      const std::vector<AvailabilityUpdate>& in_updates) override;
  ndk::ScopedAStatus onDataUpdates(const std::vector<DataUpdate>& in_updates) override;
  ndk::ScopedAStatus onFlushCompleted(int32_t in_id) override;
  ndk::ScopedAStatus onGoalsAchieved(const std::vector<AchievedGoal>& in_goals) override;
  ndk::ScopedAStatus onAggregationsStarted(
      const std::vector<AggregationConfigWithStartInfo>& in_aggregations) override;
  ndk::ScopedAStatus onLargeDataUpdates(const std::vector<LargeDataUpdate>& in_updates) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
