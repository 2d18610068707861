#include "aidl/vendor/norvale_hathwick/displayoffload3/SystemFeatureFlags.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* SystemFeatureFlags::descriptor =
    "vendor.norvale_hathwick.displayoffload3.SystemFeatureFlags";

binder_status_t SystemFeatureFlags::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &flags);
}

binder_status_t SystemFeatureFlags::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, flags);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
