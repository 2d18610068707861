#include "aidl/vendor/norvale_hathwick/displayoffload3/LocaleConfig.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* LocaleConfig::descriptor = "vendor.norvale_hathwick.displayoffload3.LocaleConfig";

binder_status_t LocaleConfig::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &plusSign, &minusSign, &decimalSeparator,
                                      &groupingSeparator, &groupSizePrimary, &groupSizeSecondary,
                                      &groupSizeMin, &digits);
}

binder_status_t LocaleConfig::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, plusSign, minusSign, decimalSeparator,
                                       groupingSeparator, groupSizePrimary, groupSizeSecondary,
                                       groupSizeMin, digits);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
