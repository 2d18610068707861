#pragma once

// Client proxy of IDisplayControlCallback.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayControlCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpDisplayControlCallback : public ndk::BpCInterface<IDisplayControlCallback> {
 public:
  explicit BpDisplayControlCallback(const ndk::SpAIBinder& binder);
  ~BpDisplayControlCallback() override;

  ndk::ScopedAStatus onBeginLowPowerDisplayControlResponse(
      IDisplayControlCallback::Response in_response) override;
  ndk::ScopedAStatus onBeginLowPowerDisplayUpdatesResponse(
      IDisplayControlCallback::Response in_response) override;
  ndk::ScopedAStatus onEndLowPowerDisplayUpdatesResponse(
      IDisplayControlCallback::Response in_response) override;
  ndk::ScopedAStatus onEndLowPowerDisplayControlResponse(
      IDisplayControlCallback::Response in_response, const DisplayControlState& in_state) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
