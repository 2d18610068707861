#include "aidl/vendor/norvale_hathwick/displayoffload3/BrightnessConfig.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* BrightnessConfig::descriptor =
    "vendor.norvale_hathwick.displayoffload3.BrightnessConfig";

binder_status_t BrightnessConfig::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &displayTimeoutMs, &aodLux, &interactiveLux,
                                      &aodBrightness, &interactiveBrightness);
}

binder_status_t BrightnessConfig::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, displayTimeoutMs, aodLux, interactiveLux,
                                       aodBrightness, interactiveBrightness);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
