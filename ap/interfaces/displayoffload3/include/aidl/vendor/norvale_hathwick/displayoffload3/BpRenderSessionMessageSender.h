#pragma once

// Client proxy of IRenderSessionMessageSender.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageSender.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpRenderSessionMessageSender : public ndk::BpCInterface<IRenderSessionMessageSender> {
 public:
  explicit BpRenderSessionMessageSender(const ndk::SpAIBinder& binder);
  ~BpRenderSessionMessageSender() override;

  ndk::ScopedAStatus sendMessage(const RenderSessionMessage& in_message) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
