#pragma once

// The event an automatic start detection reports.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/ExerciseType.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class AutoStartEvent {
 public:
  ExerciseType exerciseType = ExerciseType::NONE;
  int64_t elapsedTimeSinceBootNanos = 0;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AutoStartEvent";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &exerciseType, &elapsedTimeSinceBootNanos);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, exerciseType, elapsedTimeSinceBootNanos);
  }
  std::string toString() const { return text::Record("AutoStartEvent", "exerciseType", exerciseType, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos); }
  bool operator==(const AutoStartEvent&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
