/*
 * Reads and writes the region through the aidl_support helpers, descriptor first and size second
 * in both directions, because the two orders must match.
 */
#include "aidl/android/hardware/common/Ashmem.h"

#include <aidl_support/aidl_support.h>

namespace aidl::android::hardware::common {

const char* Ashmem::descriptor = "android.hardware.common.Ashmem";

binder_status_t Ashmem::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &fd, &size);
}

binder_status_t Ashmem::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, fd, size);
}

}  // namespace aidl::android::hardware::common
