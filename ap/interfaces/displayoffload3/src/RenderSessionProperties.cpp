#include "aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionProperties.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* RenderSessionProperties::descriptor =
    "vendor.norvale_hathwick.displayoffload3.RenderSessionProperties";

binder_status_t RenderSessionProperties::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &sessionId, &rendererInfo, &messageSender);
}

binder_status_t RenderSessionProperties::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, sessionId, rendererInfo, messageSender);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
