#include "aidl/vendor/norvale_hathwick/displayoffload3/RendererInfo.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* RendererInfo::descriptor = "vendor.norvale_hathwick.displayoffload3.RendererInfo";

binder_status_t RendererInfo::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &rendererType, &maximumHeaderSizeBytes, &version,
                                      &capabilities, &featureFlags);
}

binder_status_t RendererInfo::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, rendererType, maximumHeaderSizeBytes, version,
                                       capabilities, featureFlags);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
