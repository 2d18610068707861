#pragma once

// The statistics a metric's statistics start from, with the samples and time behind them.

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

class StatsOffset {
 public:
  DataType dataType = DataType::PASSIVE_STEP_COUNT;
  int32_t numSampleDataPoints = 0;
  int64_t activeTrackingDurationMs = 0;
  StatsValue offsetValues;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.StatsOffset";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &dataType, &numSampleDataPoints, &activeTrackingDurationMs, &offsetValues);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, dataType, numSampleDataPoints, activeTrackingDurationMs, offsetValues);
  }
  std::string toString() const { return text::Record("StatsOffset", "dataType", dataType, "numSampleDataPoints", numSampleDataPoints, "activeTrackingDurationMs", activeTrackingDurationMs, "offsetValues", offsetValues); }
  bool operator==(const StatsOffset&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
