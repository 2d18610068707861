#pragma once

// Client proxy of IGetFramebufferCallback.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IGetFramebufferCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpGetFramebufferCallback : public ndk::BpCInterface<IGetFramebufferCallback> {
 public:
  explicit BpGetFramebufferCallback(const ndk::SpAIBinder& binder);
  ~BpGetFramebufferCallback() override;

  ndk::ScopedAStatus onGetFramebufferResponse(
      IGetFramebufferCallback::Response in_response,
      const ::aidl::android::hardware::HardwareBuffer& in_buffer) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
