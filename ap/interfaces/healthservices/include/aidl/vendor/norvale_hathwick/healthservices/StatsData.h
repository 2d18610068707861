#pragma once

// Statistics of a metric. An aggregation id of -1 means no segment.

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
#include "aidl/vendor/norvale_hathwick/healthservices/StatsValue.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class StatsData {
 public:
  DataType dataType = DataType::PASSIVE_STEP_COUNT;
  int64_t elapsedTimeSinceBootNanos = 0;
  StatsValue value;
  int32_t aggregationId = -1;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.StatsData";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &dataType, &elapsedTimeSinceBootNanos, &value, &aggregationId);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, dataType, elapsedTimeSinceBootNanos, value, aggregationId);
  }
  std::string toString() const { return text::Record("StatsData", "dataType", dataType, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "value", value, "aggregationId", aggregationId); }
  bool operator==(const StatsData&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
