#pragma once

// The system features the MCU supports.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class SystemFeatureFlags {
 public:
  int32_t flags = 0;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const SystemFeatureFlags&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
