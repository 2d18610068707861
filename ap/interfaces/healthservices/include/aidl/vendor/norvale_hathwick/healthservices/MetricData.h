#pragma once

// One metric sample. An aggregation id of -1 means the sample belongs to no segment.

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
#include "aidl/vendor/norvale_hathwick/healthservices/MetricValue.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class MetricData {
 public:
  DataType dataType = DataType::PASSIVE_STEP_COUNT;
  int64_t elapsedTimeSinceBootNanos = 0;
  MetricValue value;
  int32_t accuracy = 0;
  int32_t aggregationId = -1;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.MetricData";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &dataType, &elapsedTimeSinceBootNanos, &value, &accuracy, &aggregationId);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, dataType, elapsedTimeSinceBootNanos, value, accuracy, aggregationId);
  }
  std::string toString() const { return text::Record("MetricData", "dataType", dataType, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "value", value, "accuracy", accuracy, "aggregationId", aggregationId); }
  bool operator==(const MetricData&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
