#pragma once

// Client proxy of IRenderSession.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSession.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpRenderSession : public ndk::BpCInterface<IRenderSession> {
 public:
  explicit BpRenderSession(const ndk::SpAIBinder& binder);
  ~BpRenderSession() override;

  ndk::ScopedAStatus setEligibility(IRenderSession::Eligibility in_eligibility) override;
  ndk::ScopedAStatus setBoundingBox(const RectF& in_boundingBox) override;
  ndk::ScopedAStatus setZOrder(int32_t in_zOrder) override;
  ndk::ScopedAStatus close() override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
