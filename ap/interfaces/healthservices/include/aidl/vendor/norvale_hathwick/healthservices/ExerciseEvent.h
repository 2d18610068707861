#pragma once

// An event of the exercise in progress.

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

class ExerciseEvent {
 public:
  int64_t elapsedTimeSinceBootNanos = 0;
  int32_t eventType = 0;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.ExerciseEvent";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &elapsedTimeSinceBootNanos, &eventType);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, elapsedTimeSinceBootNanos, eventType);
  }
  std::string toString() const { return text::Record("ExerciseEvent", "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "eventType", eventType); }
  bool operator==(const ExerciseEvent&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
