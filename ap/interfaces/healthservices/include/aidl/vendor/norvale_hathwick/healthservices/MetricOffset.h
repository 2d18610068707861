#pragma once

// The value a metric's running total starts from.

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

class MetricOffset {
 public:
  DataType dataType = DataType::PASSIVE_STEP_COUNT;
  MetricValue offsetValue;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.MetricOffset";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &dataType, &offsetValue);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, dataType, offsetValue);
  }
  std::string toString() const { return text::Record("MetricOffset", "dataType", dataType, "offsetValue", offsetValue); }
  bool operator==(const MetricOffset&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
