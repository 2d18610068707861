/*
 * Carries a goal and its time through a parcel by handing both fields to the aidl_support helpers.
 * Reading and writing must list them in the same order, goal first.
 */
#pragma once

// A goal that was reached, and when.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataTypeGoal.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class AchievedGoal {
 public:
  DataTypeGoal goal;
  // Starts at 0 so that a default object has a defined value to write and compare.
  int64_t elapsedTimeSinceBootNanos = 0;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AchievedGoal";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &goal, &elapsedTimeSinceBootNanos);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, goal, elapsedTimeSinceBootNanos);
  }
  std::string toString() const { return text::Record("AchievedGoal", "goal", goal, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos); }
  // Compares both fields, so the same goal reached at another time is not equal.
  bool operator==(const AchievedGoal&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
