#pragma once

// Exercise types and the data types tracked during them.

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

class MetricsMapping {
 public:
  std::vector<ExerciseType> exerciseTypes;
  std::vector<DataType> dataTypes;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.MetricsMapping";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &exerciseTypes, &dataTypes);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, exerciseTypes, dataTypes);
  }
  std::string toString() const { return text::Record("MetricsMapping", "exerciseTypes", exerciseTypes, "dataTypes", dataTypes); }
  bool operator==(const MetricsMapping&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
