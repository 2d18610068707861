#pragma once

// Client proxy of IResetCallback.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IResetCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpResetCallback : public ndk::BpCInterface<IResetCallback> {
 public:
  explicit BpResetCallback(const ndk::SpAIBinder& binder);
  ~BpResetCallback() override;

  ndk::ScopedAStatus onResetResponse(IResetCallback::Response in_response) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
