#pragma once

// Client proxy of IBrightnessConfigCallback.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IBrightnessConfigCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpBrightnessConfigCallback : public ndk::BpCInterface<IBrightnessConfigCallback> {
 public:
  explicit BpBrightnessConfigCallback(const ndk::SpAIBinder& binder);
  ~BpBrightnessConfigCallback() override;

  ndk::ScopedAStatus onBrightnessConfigResponse(
      IBrightnessConfigCallback::Response in_response) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
