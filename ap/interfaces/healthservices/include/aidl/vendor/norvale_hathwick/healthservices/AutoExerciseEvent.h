#pragma once

// An automatic pause or resume (0), stop (1) or start (2) of an exercise.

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

class AutoExerciseEvent {
 public:
  int64_t elapsedTimeSinceBootNanos = 0;
  int32_t value = 0;
  int8_t activityKind = 0;
  int32_t eventType = 0;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AutoExerciseEvent";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &elapsedTimeSinceBootNanos, &value, &activityKind, &eventType);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, elapsedTimeSinceBootNanos, value, activityKind, eventType);
  }
  std::string toString() const { return text::Record("AutoExerciseEvent", "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "value", value, "activityKind", activityKind, "eventType", eventType); }
  bool operator==(const AutoExerciseEvent&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
