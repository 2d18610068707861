#include "aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadCycleStats.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

const char* DisplayOffloadCycleStats::descriptor =
    "vendor.norvale_hathwick.displayoffload3.DisplayOffloadCycleStats";

binder_status_t DisplayOffloadCycleStats::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(
      parcel, &array1, &array2, &array3, &array4, &float1, &float2, &value1, &value2, &value3,
      &value4, &value5, &value6, &value7, &value8, &value9, &value10, &value11, &value12, &value13,
      &value14, &value15, &value16, &value17, &value18, &value19, &sessionStats);
}

binder_status_t DisplayOffloadCycleStats::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, array1, array2, array3, array4, float1, float2,
                                       value1, value2, value3, value4, value5, value6, value7,
                                       value8, value9, value10, value11, value12, value13, value14,
                                       value15, value16, value17, value18, value19, sessionStats);
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
