#pragma once

// Golf shot detection parameters (not used by this device).

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class GolfShotDetectionParams {
 public:
  int32_t swingType = 0;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.GolfShotDetectionParams";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &swingType);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, swingType);
  }
  std::string toString() const { return text::Record("GolfShotDetectionParams", "swingType", swingType); }
  bool operator==(const GolfShotDetectionParams&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
