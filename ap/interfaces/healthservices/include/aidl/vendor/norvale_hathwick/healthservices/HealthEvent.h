#pragma once

// A health event (sleep, heart-rate notifications) with the metrics behind it.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/MetricData.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class HealthEvent {
 public:
  int64_t elapsedTimeSinceBootNanos = 0;
  int32_t healthEventType = 0;
  std::vector<MetricData> metrics;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.HealthEvent";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &elapsedTimeSinceBootNanos, &healthEventType, &metrics);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, elapsedTimeSinceBootNanos, healthEventType, metrics);
  }
  std::string toString() const { return text::Record("HealthEvent", "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "healthEventType", healthEventType, "metrics", metrics); }
  bool operator==(const HealthEvent&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
