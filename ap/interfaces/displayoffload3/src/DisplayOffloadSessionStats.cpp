#include "aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadSessionStats.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* DisplayOffloadSessionStats::descriptor =
    "vendor.norvale_hathwick.displayoffload3.DisplayOffloadSessionStats";

binder_status_t DisplayOffloadSessionStats::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &value1, &value2, &value3, &value4, &value5, &value6,
                                      &value7, &value8, &value9, &value10, &value11, &array1,
                                      &array2, &array3, &array4);
}

binder_status_t DisplayOffloadSessionStats::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, value1, value2, value3, value4, value5, value6,
                                       value7, value8, value9, value10, value11, array1, array2,
                                       array3, array4);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
