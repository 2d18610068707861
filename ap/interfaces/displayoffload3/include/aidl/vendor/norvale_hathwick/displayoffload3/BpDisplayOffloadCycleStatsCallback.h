#pragma once

// Client proxy of IDisplayOffloadCycleStatsCallback.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffloadCycleStatsCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpDisplayOffloadCycleStatsCallback
    : public ndk::BpCInterface<IDisplayOffloadCycleStatsCallback> {
 public:
  explicit BpDisplayOffloadCycleStatsCallback(const ndk::SpAIBinder& binder);
  ~BpDisplayOffloadCycleStatsCallback() override;

  ndk::ScopedAStatus onOffloadCycleStats(
      const DisplayOffloadCycleStats& in_stats,
      IDisplayOffloadCycleStatsCallback::ErrorCode in_errorCode) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
