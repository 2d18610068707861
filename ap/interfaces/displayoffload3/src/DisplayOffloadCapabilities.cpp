#include "aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadCapabilities.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* DisplayOffloadCapabilities::descriptor =
    "vendor.norvale_hathwick.displayoffload3.DisplayOffloadCapabilities";

binder_status_t DisplayOffloadCapabilities::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &enabled, &supportedRenderers,
                                      &supportedSystemFeatures);
}

binder_status_t DisplayOffloadCapabilities::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, enabled, supportedRenderers,
                                       supportedSystemFeatures);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
