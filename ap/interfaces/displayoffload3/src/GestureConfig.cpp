#include "aidl/vendor/norvale_hathwick/displayoffload3/GestureConfig.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* GestureConfig::descriptor = "vendor.norvale_hathwick.displayoffload3.GestureConfig";

binder_status_t GestureConfig::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &wakeOnTilt, &interactiveOnTilt);
}

binder_status_t GestureConfig::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, wakeOnTilt, interactiveOnTilt);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
