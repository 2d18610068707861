#pragma once

// Client proxy of IRenderSessionMessageReceiver.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageReceiver.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpRenderSessionMessageReceiver : public ndk::BpCInterface<IRenderSessionMessageReceiver> {
 public:
  explicit BpRenderSessionMessageReceiver(const ndk::SpAIBinder& binder);
  ~BpRenderSessionMessageReceiver() override;

  ndk::ScopedAStatus onMessageReceived(const RenderSessionMessage& in_message) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
