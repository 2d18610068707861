#pragma once

// Client proxy of IRenderSessionRequestCallback.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionRequestCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpRenderSessionRequestCallback : public ndk::BpCInterface<IRenderSessionRequestCallback> {
 public:
  explicit BpRenderSessionRequestCallback(const ndk::SpAIBinder& binder);
  ~BpRenderSessionRequestCallback() override;

  ndk::ScopedAStatus onOpened(const RenderSessionProperties& in_properties,
                              const std::shared_ptr<IRenderSession>& in_session) override;
  ndk::ScopedAStatus onOpenFailed(const std::string& in_message, bool in_retriable) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
