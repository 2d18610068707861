#pragma once

// Automatic start of one exercise type, with its detection latency.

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

class AutoStartConfig {
 public:
  ExerciseType exerciseType = ExerciseType::NONE;
  int64_t latencyMs = 0;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AutoStartConfig";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &exerciseType, &latencyMs);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, exerciseType, latencyMs);
  }
  std::string toString() const { return text::Record("AutoStartConfig", "exerciseType", exerciseType, "latencyMs", latencyMs); }
  bool operator==(const AutoStartConfig&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
