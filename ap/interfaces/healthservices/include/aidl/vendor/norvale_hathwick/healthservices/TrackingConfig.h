/*
 * Carries the tracking settings between client and service as a parcelable, with its four fields
 * read, written and printed in one shared order.
 */
#pragma once

// How an exercise is tracked: its type, GPS control, report latency and offloaded communications.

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

class TrackingConfig {
 public:
  // Declaration order is also the order of brace initialization, so {ExerciseType::RUNNING, true,
  // 250, false} means GPS on and a latency of 250.
  ExerciseType exerciseType = ExerciseType::NONE;
  bool useGps = false;
  int32_t maxReportLatencyMs = 0;
  bool offloadedWearCommunications = false;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.TrackingConfig";
  binder_status_t readFromParcel(const AParcel* parcel) {
    // List the fields in the order writeToParcel uses: an AIDL parcel holds values by position,
    // without names, so a mismatch would put values into the wrong fields.
    return aidl_support::ReadParcelable(parcel, &exerciseType, &useGps, &maxReportLatencyMs, &offloadedWearCommunications);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, exerciseType, useGps, maxReportLatencyMs, offloadedWearCommunications);
  }
  std::string toString() const { return text::Record("TrackingConfig", "exerciseType", exerciseType, "useGps", useGps, "maxReportLatencyMs", maxReportLatencyMs, "offloadedWearCommunications", offloadedWearCommunications); }
  bool operator==(const TrackingConfig&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
