#pragma once

// Client proxy of IDisplayOffloadCapabilitiesChangedListener.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffloadCapabilitiesChangedListener.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpDisplayOffloadCapabilitiesChangedListener
    : public ndk::BpCInterface<IDisplayOffloadCapabilitiesChangedListener> {
 public:
  explicit BpDisplayOffloadCapabilitiesChangedListener(const ndk::SpAIBinder& binder);
  ~BpDisplayOffloadCapabilitiesChangedListener() override;

  ndk::ScopedAStatus onDisplayOffloadCapabilitiesChanged(
      const DisplayOffloadCapabilities& in_capabilities) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
