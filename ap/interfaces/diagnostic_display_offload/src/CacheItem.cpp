#include "aidl/vendor/norvale/diagnostic_display_offload/CacheItem.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale::diagnostic_display_offload {

const char* CacheItem::descriptor = "vendor.norvale.diagnostic_display_offload.CacheItem";

binder_status_t CacheItem::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &index, &pathHash, &format, &size);
}

binder_status_t CacheItem::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, index, pathHash, format, size);
}

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
