#pragma once

// Client proxy of IRenderSessionFailure.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionFailure.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpRenderSessionFailure : public ndk::BpCInterface<IRenderSessionFailure> {
 public:
  explicit BpRenderSessionFailure(const ndk::SpAIBinder& binder);
  ~BpRenderSessionFailure() override;

  ndk::ScopedAStatus onFailed(const std::string& in_reason) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
