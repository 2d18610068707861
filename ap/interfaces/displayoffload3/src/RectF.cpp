#include "aidl/vendor/norvale_hathwick/displayoffload3/RectF.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* RectF::descriptor = "vendor.norvale_hathwick.displayoffload3.RectF";

binder_status_t RectF::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &bottom, &left, &right, &top);
}

binder_status_t RectF::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, bottom, left, right, top);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
