#pragma once

// One entry of a UI-engine session's cache.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>

namespace aidl::vendor::norvale::diagnostic_display_offload {

class CacheItem {
 public:
  int32_t index = 0;
  int32_t pathHash = 0;
  int32_t format = 0;
  int32_t size = 0;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const CacheItem&) const = default;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
