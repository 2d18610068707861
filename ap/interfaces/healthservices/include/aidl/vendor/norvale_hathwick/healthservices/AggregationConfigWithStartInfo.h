#pragma once

// An aggregation with its id and the time it started.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AggregationConfig.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class AggregationConfigWithStartInfo {
 public:
  int32_t id = 0;
  int64_t elapsedTimeSinceBootNanos = 0;
  AggregationConfig aggregationConfig;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AggregationConfigWithStartInfo";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &id, &elapsedTimeSinceBootNanos, &aggregationConfig);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, id, elapsedTimeSinceBootNanos, aggregationConfig);
  }
  std::string toString() const { return text::Record("AggregationConfigWithStartInfo", "id", id, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "aggregationConfig", aggregationConfig); }
  bool operator==(const AggregationConfigWithStartInfo&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
