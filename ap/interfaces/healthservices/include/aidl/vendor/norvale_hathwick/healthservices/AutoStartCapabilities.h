#pragma once

// The data types offered for automatically started exercises, per exercise type.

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
#include "aidl/vendor/norvale_hathwick/healthservices/ExerciseType.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

struct AutoStartCapabilitiesMembers {
  class ExerciseTypeCapabilities {
   public:
    ExerciseType exerciseType = ExerciseType::NONE;
    std::vector<DataType> dataTypes;

    static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AutoStartCapabilities.ExerciseTypeCapabilities";
    binder_status_t readFromParcel(const AParcel* parcel) {
      return aidl_support::ReadParcelable(parcel, &exerciseType, &dataTypes);
    }
    binder_status_t writeToParcel(AParcel* parcel) const {
      return aidl_support::WriteParcelable(parcel, exerciseType, dataTypes);
    }
    std::string toString() const { return text::Record("ExerciseTypeCapabilities", "exerciseType", exerciseType, "dataTypes", dataTypes); }
    bool operator==(const ExerciseTypeCapabilities&) const = default;
  };
};

class AutoStartCapabilities {
 public:
  using ExerciseTypeCapabilities = AutoStartCapabilitiesMembers::ExerciseTypeCapabilities;
  std::vector<AutoStartCapabilitiesMembers::ExerciseTypeCapabilities> capabilities;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AutoStartCapabilities";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &capabilities);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, capabilities);
  }
  std::string toString() const { return text::Record("AutoStartCapabilities", "capabilities", capabilities); }
  bool operator==(const AutoStartCapabilities&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
