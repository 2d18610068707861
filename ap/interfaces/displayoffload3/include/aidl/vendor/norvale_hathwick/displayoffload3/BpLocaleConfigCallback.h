#pragma once

// Client proxy of ILocaleConfigCallback.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/ILocaleConfigCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpLocaleConfigCallback : public ndk::BpCInterface<ILocaleConfigCallback> {
 public:
  explicit BpLocaleConfigCallback(const ndk::SpAIBinder& binder);
  ~BpLocaleConfigCallback() override;

  ndk::ScopedAStatus onLocaleConfigResponse(ILocaleConfigCallback::Response in_response) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
