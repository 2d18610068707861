#pragma once

// A heart-rate alert: its kind (1 low heart rate) and two parameters.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class HrAlertParams {
 public:
  int32_t alertType = 0;
  int32_t durationSec = 0;
  int32_t thresholdBpm = 0;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.HrAlertParams";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &alertType, &durationSec, &thresholdBpm);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, alertType, durationSec, thresholdBpm);
  }
  std::string toString() const { return text::Record("HrAlertParams", "alertType", alertType, "durationSec", durationSec, "thresholdBpm", thresholdBpm); }
  bool operator==(const HrAlertParams&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
