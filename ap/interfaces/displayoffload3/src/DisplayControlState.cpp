#include "aidl/vendor/norvale_hathwick/displayoffload3/DisplayControlState.h"

#include <aidl_support/aidl_support.h>

#include <cstdio>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* DisplayControlState::descriptor =
    "vendor.norvale_hathwick.displayoffload3.DisplayControlState";

binder_status_t DisplayControlState::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &displayBrightness, &displayPowerMode);
}

binder_status_t DisplayControlState::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, displayBrightness, displayPowerMode);
}

std::string DisplayControlState::toString() const {
  char brightness[64];
  std::snprintf(brightness, sizeof(brightness), "%f", static_cast<double>(displayBrightness));
  return std::string("DisplayControlState{displayBrightness: ") + brightness +
         ", displayPowerMode: " +
         ::aidl::vendor::norvale_hathwick::displayoffload3::toString(displayPowerMode) + "}";
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
