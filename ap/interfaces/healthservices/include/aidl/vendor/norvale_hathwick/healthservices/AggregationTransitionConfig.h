#pragma once

// The aggregation to start when a goal is reached.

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
#include "aidl/vendor/norvale_hathwick/healthservices/DataTypeGoal.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class AggregationTransitionConfig {
 public:
  DataTypeGoal goal;
  AggregationConfig aggregationConfig;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AggregationTransitionConfig";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &goal, &aggregationConfig);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, goal, aggregationConfig);
  }
  std::string toString() const { return text::Record("AggregationTransitionConfig", "goal", goal, "aggregationConfig", aggregationConfig); }
  bool operator==(const AggregationTransitionConfig&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
