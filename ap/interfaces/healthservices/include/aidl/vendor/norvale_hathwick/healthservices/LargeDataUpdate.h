#pragma once

// A bulky update of one data type, carried as its bytes.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataType.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class LargeDataUpdate {
 public:
  DataType dataType = DataType::PASSIVE_STEP_COUNT;
  int64_t elapsedTimeSinceBootNanos = 0;
  std::vector<uint8_t> data;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.LargeDataUpdate";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &dataType, &elapsedTimeSinceBootNanos, &data);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, dataType, elapsedTimeSinceBootNanos, data);
  }
  std::string toString() const { return text::Record("LargeDataUpdate", "dataType", dataType, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "data", data); }
  bool operator==(const LargeDataUpdate&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
