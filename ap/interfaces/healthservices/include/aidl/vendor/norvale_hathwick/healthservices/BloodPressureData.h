#pragma once

// One blood-pressure reading.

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

class BloodPressureData {
 public:
  int64_t elapsedTimeSinceBootNanos = 0;
  float systolic = 0.0f;
  float diastolic = 0.0f;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.BloodPressureData";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &elapsedTimeSinceBootNanos, &systolic, &diastolic);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, elapsedTimeSinceBootNanos, systolic, diastolic);
  }
  std::string toString() const { return text::Record("BloodPressureData", "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "systolic", systolic, "diastolic", diastolic); }
  bool operator==(const BloodPressureData&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
